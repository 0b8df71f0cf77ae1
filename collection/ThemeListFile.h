#pragma once
// ThemeList.xml of the resources container: the themes on offer, and the
// one-theme default file written when it is missing or unreadable.
#include <QString>

#include "Details.h"

namespace qv {

class TCollectionStore;
struct TXmlElement;

class TThemeListFile {
 public:
  explicit TThemeListFile(TCollectionStore& store) : Store(store) {}

  void LoadThemeList();
  // True when the default file was written.
  bool CreateDefaultThemeList();
  // Never fail: an empty colour is clNone, an empty placement 0 (no image).
  static TColor ParseThemeColor(const QString& text);
  static TDirection ParseThemeDirection(const QString& text);

 private:
  void ReadThemeList(const TXmlElement& root);

  TCollectionStore& Store;
};

}  // namespace qv
