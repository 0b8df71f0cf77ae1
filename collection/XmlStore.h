#pragma once
// The XML files kept in the containers: one element tree for reading and
// writing, a writer of our own that produces the exact bytes every earlier run
// wrote, and a reader on pugixml with the reading rules those files need.
//
// Byte form of every written file (files of earlier runs must read back, so
// these bytes are the contract):
//
//   <?xml version = "1.0"?> CR LF        declaration: no encoding, no BOM
//   CR LF <Root a = "v">                  each element starts with CR LF and
//   CR LF + 3 spaces <Child b = "w"/>     three spaces per level of depth
//   CR LF + 3 spaces <T>escaped text</T>  text stays on the start tag's line
//   CR LF </Root>                         no line break after the root
//
//   attribute        one space, name, " = ", '"', escaped value, '"'; always
//                    written, also when empty
//   text             empty, or only characters 1..32: not written ("/>")
//   encoding         each 16-bit code unit alone: < 0x80 one byte, < 0x800
//                    two, else three (a surrogate pair becomes 2 x 3 bytes)
//   before writing   references in the value are resolved (see below); in
//                    attributes tab, CR, LF and CR LF become one space
//   escaping         "<" as "&lt;"; '"' as "&quot;" in attributes; "&" as
//                    "&amp;" unless a valid reference ends at the next ";"
//                    before the next "&"; everything else as it is
//
// References: "&" ... ";" with no "&" between.  "&amp;" "&lt;" "&gt;" "&quot;"
// "&apos;" and "&#n;" / "&#xh;" are characters; any other name stays as it
// is; nothing, blanks only, or "#" without a number is not a reference.
#include <QString>
#include <QStringView>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class TSingleFileSystem;

// A file that cannot be read: not well formed, no root element, or against
// the reading rules.  Never quotes the file's content.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Levels of elements below the root that a file may hold.  Our files use two;
// a deeper file is unreadable, so that no reading or freeing of the element
// tree goes deeper than this.
inline constexpr int kMaxXmlDepth = 64;

struct TXmlElement {
  explicit TXmlElement(QString name = {}) : Name(std::move(name)) {}

  // Building, in the order the file is to have.
  void SetAttribute(const QString& name, const QString& value);
  TXmlElement& AddChild(const QString& name, const QString& text = {});

  // Reading: the name's ASCII letters match in any case; the first match wins.
  const QString* FindAttribute(QStringView name) const;
  // "" when missing.
  QString Attribute(QStringView name) const;

  QString Name;
  std::vector<std::pair<QString, QString>> Attributes;
  // Resolved; empty when the element holds no text.
  QString Text;
  std::vector<TXmlElement> Children;
};

// The bytes of a whole file.
std::string WriteXmlDocument(const TXmlElement& root);
// The root element of a file, or nothing when the file holds no element;
// raises EXmlError when it is not well formed or breaks the reading rules.
// Accepts UTF-8 with or without a byte-order mark, and UTF-16 with one.
std::optional<TXmlElement> ParseXmlDocument(std::string_view bytes);

// Resolves the references of a value.  Strict (reading) raises EXmlError for
// an "&" with no ";" after it and for an invalid reference; otherwise such an
// "&" stays as it is.
QString ResolveReferences(QStringView value, bool strict);
// One code unit at a time, as the files are written.
std::string EncodeUtf8(QStringView text);
// Accepts what EncodeUtf8 writes and four-byte sequences; a byte that fits no
// sequence becomes U+FFFD.
QString DecodeUtf8(std::string_view bytes);

inline QString YesNo(bool value) {
  return value ? QStringLiteral("y") : QStringLiteral("n");
}
// Only "y" is true: "Y", "yes" and "" are not.
inline bool IsYes(const QString& value) {
  return value == u"y";
}

// Whole stored files.  Reading raises the container's errors.  Writing
// replaces the stored file whole: at every instant it reads back as its old
// content or the new one.
std::string ReadStoredFile(TSingleFileSystem& sfs, const std::string& name);
void WriteStoredFile(TSingleFileSystem& sfs, const std::string& name, std::string_view bytes);
// The root of a stored file when it bears rootName (case counts); nothing
// when it bears another name or none.  Raises when the file is unreadable.
std::optional<TXmlElement> ReadStoredXml(TSingleFileSystem& sfs, const std::string& name,
                                         QStringView rootName);

}  // namespace qv
