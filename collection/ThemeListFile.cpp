/*
 * Loads ThemeList.xml from the resources container into Store.ThemeList and writes a one-theme
 * default file. LoadXmlStoreFile gets a Prepare step that empties the list, ReadThemeList for a
 * readable root, and CreateDefaultThemeList with a request to read the file again after the
 * default is written. ReadThemeList turns each Theme element into a TThemeDetails keyed by its ID,
 * using a table of member pointers for the three decorated areas. The two parse functions turn
 * attribute text into colours and placements and never fail.
 */
#include "ThemeListFile.h"

#include <functional>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStoreFile.h"

namespace qv {

namespace {

// The decorated areas of a theme: a colour, an image and its placement each.
struct TThemeArea {
  // Element name inside a theme, compared case-sensitively.
  QStringView Element;
  TColor TThemeDetails::*Color;
  std::string TThemeDetails::*Image;
  TDirection TThemeDetails::*Direction;
};

// Each area reads Color, Image and Direction; PadHeading also has BorderColor, which is read after
// the loop.
constexpr TThemeArea kThemeAreas[] = {
    {u"Pad", &TThemeDetails::PadColor, &TThemeDetails::PadImage, &TThemeDetails::PadDirection},
    {u"OuterBorder", &TThemeDetails::OuterBorderColor, &TThemeDetails::OuterBorderImage,
     &TThemeDetails::OuterBorderDirection},
    {u"PadHeading", &TThemeDetails::PadHeadingColor, &TThemeDetails::PadHeadingImage,
     &TThemeDetails::PadHeadingDirection},
};

}  // namespace

TColor TThemeListFile::ParseThemeColor(const QString& text) {
  // An empty colour fills nothing, like an unknown one.
  if (text.isEmpty()) return clNone;
  // Names such as clWhite go through IdentToColor first, and the tests show that case is ignored
  // there (clbtnface works). Anything else is tried as a number, which per the tests takes 0x and
  // $ forms; an unknown name like clPink gives clNone.
  const std::string s = To8Bit(text);
  if (const auto color = IdentToColor(s)) return *color;
  if (const auto value = TryStrToInt(s)) return *value;
  return clNone;
}

TDirection TThemeListFile::ParseThemeDirection(const QString& text) {
  // An empty placement draws no image.
  if (text.isEmpty()) return 0;
  // Only the low eight bits are kept: 357 gives 101, 300 gives 44, and -155 becomes 0xFFFFFF65 and
  // so 101.
  if (const auto value = TryStrToInt(To8Bit(text)))
    return static_cast<TDirection>(static_cast<uint32_t>(*value) & 0xFF);
  // Text that is no number, such as abc, gives 101.
  return 101;
}

void TThemeListFile::LoadThemeList() {
  // A file that stays unreadable leaves the list as the last reading left it.
  LoadXmlStoreFile(Store.ResourceContainer.get(),
                   {.Name = TCollectionStore::kThemeListFile,
                    .Root = QStringLiteral("ThemeList"),
                    .Read = std::bind_front(&TThemeListFile::ReadThemeList, this),
                    .MakeDefault = std::bind_front(&TThemeListFile::CreateDefaultThemeList, this),
                    .RereadAfterDefault = true,
                    .Prepare = [this] { ClearListObjects(&Store.ThemeList); }});
}

void TThemeListFile::ReadThemeList(const TXmlElement& root) {
  for (const TXmlElement& themeElement : root.Children) {
    // Other elements beside themes, such as Note, are skipped.
    if (themeElement.Name != u"Theme") continue;
    // A missing ID gives an empty key. Duplicate IDs are both added, and the tests show that Find
    // returns the first.
    const std::string id = To8Bit(themeElement.Attribute(u"ID"));
    auto owned = std::make_unique<TThemeDetails>();
    TThemeDetails& t = *owned;
    // Added before it is filled; t refers to the object the list now owns.
    Store.ThemeList.Add(id, std::move(owned));
    t.ID = id;
    for (const TXmlElement& e : themeElement.Children) {
      // Unknown elements fall through to the area loop and match nothing. Elements absent from a
      // theme leave the TThemeDetails defaults, which the tests show as colour 0 and placement 0.
      if (e.Name == u"Name") {
        t.Name = e.Text;
      } else if (e.Name == u"General") {
        // A missing attribute reads as empty and so as clNone.
        t.HeadingColor = ParseThemeColor(e.Attribute(u"HeadingColor"));
        t.LinkColor = ParseThemeColor(e.Attribute(u"LinkColor"));
        t.TitleColor = ParseThemeColor(e.Attribute(u"TitleColor"));
        t.TextColor = ParseThemeColor(e.Attribute(u"TextColor"));
      } else {
        for (const TThemeArea& area : kThemeAreas) {
          if (e.Name != area.Element) continue;
          t.*area.Color = ParseThemeColor(e.Attribute(u"Color"));
          t.*area.Image = To8Bit(e.Attribute(u"Image"));
          t.*area.Direction = ParseThemeDirection(e.Attribute(u"Direction"));
        }
        if (e.Name == u"PadHeading")
          t.PadHeadingBorderColor = ParseThemeColor(e.Attribute(u"BorderColor"));
      }
    }
  }
}

bool TThemeListFile::CreateDefaultThemeList() {
  // Built in the same attribute order as kDefaultThemeList; empty Image values are still written,
  // as Image = "".
  TXmlElement root(QStringLiteral("ThemeList"));
  TXmlElement& theme = root.AddChild(QStringLiteral("Theme"));
  theme.SetAttribute(QStringLiteral("ID"), QStringLiteral("0"));
  theme.AddChild(QStringLiteral("Name"), QStringLiteral("Plain"));
  TXmlElement& general = theme.AddChild(QStringLiteral("General"));
  general.SetAttribute(QStringLiteral("HeadingColor"), QStringLiteral("clWhite"));
  general.SetAttribute(QStringLiteral("LinkColor"), QStringLiteral("0x00CC6600"));
  general.SetAttribute(QStringLiteral("TitleColor"), QStringLiteral("clBlack"));
  general.SetAttribute(QStringLiteral("TextColor"), QStringLiteral("clGray"));
  TXmlElement& pad = theme.AddChild(QStringLiteral("Pad"));
  pad.SetAttribute(QStringLiteral("Color"), QStringLiteral("0x004080FF"));
  pad.SetAttribute(QStringLiteral("Image"), QString());
  pad.SetAttribute(QStringLiteral("Direction"), QStringLiteral("101"));
  TXmlElement& border = theme.AddChild(QStringLiteral("OuterBorder"));
  border.SetAttribute(QStringLiteral("Color"), QStringLiteral("clWhite"));
  border.SetAttribute(QStringLiteral("Image"), QString());
  border.SetAttribute(QStringLiteral("Direction"), QStringLiteral("101"));
  TXmlElement& heading = theme.AddChild(QStringLiteral("PadHeading"));
  heading.SetAttribute(QStringLiteral("Color"), QStringLiteral("0x00C08000"));
  heading.SetAttribute(QStringLiteral("BorderColor"), QStringLiteral("clNavy"));
  heading.SetAttribute(QStringLiteral("Image"), QString());
  heading.SetAttribute(QStringLiteral("Direction"), QStringLiteral("101"));
  // True when the write went through.
  return Store.WriteXml(Store.ResourceContainer.get(), TCollectionStore::kThemeListFile, root);
}

}  // namespace qv
