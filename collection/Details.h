#pragma once
// The persistent data records of the collection: pictures, the clipboard clip,
// galleries, themes and the connection, and the lists that own them.
//
// Unicode text is QString (16-bit code units, compared unit by unit); IDs, keys
// and image names are 8-bit std::string.
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

// The class library's colour value: 0x00BBGGRR for plain colours (red in the
// lowest byte), 0x80 in the high byte for system colours.
using TColor = int32_t;
// Where a theme image goes in its area; codes 101 to 108, anything else draws none.
using TDirection = uint8_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clNone = 0x1FFFFFFF;

// Raised for an index outside a list.
class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The root of the records that copy themselves with Assign.  An Assign from a
// record of another class changes nothing.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual void Assign(const TPersistent& source);
};

class TPictureDetails : public TPersistent {
 public:
  void SetTitle(const QString& value);
  void SetComment(const QString& value);
  const QString& Title() const { return FTitle; }
  const QString& Comment() const { return FComment; }
  // Copies flags, texts and ID as they are; RotateDegree stays, because it
  // describes the stored master image of this slot, not the copied picture.
  void Assign(const TPersistent& source) override;

  bool ImageModified = false;
  bool TitleModified = false;
  bool CommentModified = false;
  std::string ID;
  int32_t RotateDegree = 0;

  static inline const QString kDefaultTitle = QStringLiteral("Title here");
  static inline const QString kDefaultComment = QStringLiteral("Comment here");

 private:
  QString FTitle = kDefaultTitle;
  QString FComment = kDefaultComment;
};

// One picture on its way through the clipboard: its record and its bitmap,
// both owned and filled by copying.
class TPictureDetailsClip : public TPersistent {
 public:
  void SetDetails(const TPictureDetails& value) { FDetails.Assign(value); }
  void SetBitmap(const QImage& value) { FBitmap = value; }
  const TPictureDetails& Details() const { return FDetails; }
  TPictureDetails& Details() { return FDetails; }
  const QImage& Bitmap() const { return FBitmap; }
  void Assign(const TPersistent& source) override;

 private:
  QImage FBitmap;
  TPictureDetails FDetails;
};

class TGalleryDetails : public TPersistent {
 public:
  void SetTitle(const QString& value);
  const QString& Title() const { return FTitle; }

  bool PictureListModified = false;
  bool PutBackFromRemoved = false;
  bool TitleModified = false;
  bool Removed = false;
  std::string ID;

 private:
  QString FTitle;
};

class TThemeDetails : public TPersistent {
 public:
  void Assign(const TPersistent& source) override;

  QString Name;
  std::string ID;
  TColor LinkColor = 0;
  TColor HeadingColor = 0;
  TColor TitleColor = 0;
  TColor TextColor = 0;
  TColor OuterBorderColor = 0;
  std::string OuterBorderImage;
  TDirection OuterBorderDirection = 0;
  TColor PadHeadingColor = 0;
  TColor PadHeadingBorderColor = 0;
  std::string PadHeadingImage;
  TDirection PadHeadingDirection = 0;
  TColor PadColor = 0;
  std::string PadImage;
  TDirection PadDirection = 0;
};

// The FTP settings.  The passwords are kept as plain text because
// Connection.xml stores them so; they must never reach a log or a message.
class TConnectionDetails : public TPersistent {
 public:
  void Assign(const TPersistent& source) override;

  QString FTPHost;
  QString FTPUsername;
  QString FTPPassword;
  QString FTPFolder;
  QString FTPPort = QStringLiteral("21");
  bool ProxyUse = false;
  QString ProxyHost;
  QString ProxyUsername;
  QString ProxyPassword;
  QString ProxyPort;
};

// An ordered list of 8-bit keys with owned objects, like the class library's
// string list with objects: unsorted, duplicates allowed, entries may have no
// object.
template <class T>
class TObjectStringList {
 public:
  struct TEntry {
    std::string String;
    std::unique_ptr<T> Object;
  };

  TObjectStringList() = default;
  TObjectStringList(const TObjectStringList&) = delete;
  TObjectStringList& operator=(const TObjectStringList&) = delete;

  int Count() const { return static_cast<int>(Entries.size()); }
  const std::string& Strings(int index) const { return At(index).String; }
  T* Objects(int index) const { return At(index).Object.get(); }
  int Add(std::string key, std::unique_ptr<T> object = nullptr) {
    Entries.push_back({std::move(key), std::move(object)});
    return Count() - 1;
  }
  void Insert(int index, std::string key, std::unique_ptr<T> object = nullptr) {
    if (index < 0 || index > Count()) throw EListError("List index out of bounds");
    Entries.insert(Entries.begin() + index, TEntry{std::move(key), std::move(object)});
  }
  // Removes the entry and frees its object.
  void Delete(int index) {
    At(index);
    Entries.erase(Entries.begin() + index);
  }
  // Removes the entry and hands its object to the caller.
  std::unique_ptr<T> Extract(int index) {
    std::unique_ptr<T> object = std::move(At(index).Object);
    Entries.erase(Entries.begin() + index);
    return object;
  }
  void Exchange(int a, int b) { std::swap(At(a), At(b)); }
  // The first entry with this key (exact comparison), or -1.
  int IndexOf(const std::string& key) const {
    for (int i = 0; i < Count(); ++i)
      if (Entries[static_cast<size_t>(i)].String == key) return i;
    return -1;
  }
  // The object of the first entry with this key, or null.
  T* Find(const std::string& key) const {
    const int i = IndexOf(key);
    return i < 0 ? nullptr : Objects(i);
  }
  // Frees every object and empties the list.
  void Clear() { Entries.clear(); }

 private:
  TEntry& At(int index) {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds");
    return Entries[static_cast<size_t>(index)];
  }
  const TEntry& At(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds");
    return Entries[static_cast<size_t>(index)];
  }

  std::vector<TEntry> Entries;
};

using TGalleryList = TObjectStringList<TGalleryDetails>;
using TThemeList = TObjectStringList<TThemeDetails>;

// Frees the objects of a list and empties it; a null list is left alone.
template <class T>
void ClearListObjects(TObjectStringList<T>* list) {
  if (list != nullptr) list->Clear();
}

// The ten picture slots of one gallery; entry k holds slot k + 1, or nothing
// for an empty slot.  Owns its records.
class TPictureSlots {
 public:
  static constexpr int kCount = 10;

  TPictureSlots() = default;
  TPictureSlots(const TPictureSlots&) = delete;
  TPictureSlots& operator=(const TPictureSlots&) = delete;

  int Count() const { return kCount; }
  TPictureDetails* Items(int index) const { return At(index).get(); }
  // Stores a record in an entry, freeing the one it held.
  void Set(int index, std::unique_ptr<TPictureDetails> details) { At(index) = std::move(details); }
  std::unique_ptr<TPictureDetails> Extract(int index) { return std::move(At(index)); }
  // Frees every record; the ten entries stay, empty.
  void Clear() {
    for (auto& slot : Slots) slot.reset();
  }
  int FilledCount() const;

 private:
  std::unique_ptr<TPictureDetails>& At(int index) {
    if (index < 0 || index >= kCount) throw EListError("List index out of bounds");
    return Slots[static_cast<size_t>(index)];
  }
  const std::unique_ptr<TPictureDetails>& At(int index) const {
    if (index < 0 || index >= kCount) throw EListError("List index out of bounds");
    return Slots[static_cast<size_t>(index)];
  }

  std::array<std::unique_ptr<TPictureDetails>, kCount> Slots;
};

}  // namespace qv
