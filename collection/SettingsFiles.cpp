/*
 * Reads and writes Settings.xml and Connection.xml in the settings container, filling
 * Store.AppVars and Store.Connection. Each load hands LoadXmlStoreFile a root name, a Read
 * callback that copies values from the parsed root element, and a MakeDefault callback; the tests
 * show that this callback runs when the file is missing or unreadable. Each save builds a
 * TXmlElement tree and passes it to Store.WriteXml. The connection file is driven by one table of
 * member pointers, so reading and writing share its names and writing follows its order.
 */
#include "SettingsFiles.h"

#include <functional>

#include "CollectionStore.h"
#include "XmlStoreFile.h"

namespace qv {

namespace {

// The children of Connection.xml in the order they are written: a text, or
// the one flag.
struct TConnectionField {
  // Element name, compared case-sensitively with each child's name in ReadConnection.
  QStringView Name;
  // Exactly one of Text and Flag is set in every table entry; Text marks a string field copied as
  // it stands.
  QString TConnectionDetails::*Text;
  // Flag marks a bool that is read with IsYes and written with YesNo.
  bool TConnectionDetails::*Flag;
};

// This order is the order SaveConnection writes, as kDefaultConnection shows byte for byte.
constexpr TConnectionField kConnectionFields[] = {
    {u"FTPHost", &TConnectionDetails::FTPHost, nullptr},
    {u"FTPUsername", &TConnectionDetails::FTPUsername, nullptr},
    {u"FTPPassword", &TConnectionDetails::FTPPassword, nullptr},
    {u"FTPFolder", &TConnectionDetails::FTPFolder, nullptr},
    {u"FTPPort", &TConnectionDetails::FTPPort, nullptr},
    {u"ProxyUse", nullptr, &TConnectionDetails::ProxyUse},
    {u"ProxyHost", &TConnectionDetails::ProxyHost, nullptr},
    {u"ProxyUsername", &TConnectionDetails::ProxyUsername, nullptr},
    {u"ProxyPassword", &TConnectionDetails::ProxyPassword, nullptr},
    {u"ProxyPort", &TConnectionDetails::ProxyPort, nullptr},
};

}  // namespace

void TSettingsFiles::LoadAppSettings() {
  // The bound callbacks hold this, so they are only valid while this object lives.
  LoadXmlStoreFile(Store.SettingsContainer.get(),
                   {.Name = TCollectionStore::kSettingsFile,
                    .Root = QStringLiteral("Settings"),
                    .Read = std::bind_front(&TSettingsFiles::ReadAppSettings, this),
                    .MakeDefault = std::bind_front(&TSettingsFiles::SetDefaultAppSettings, this)});
}

void TSettingsFiles::ReadAppSettings(const TXmlElement& root) {
  TAppVars& a = Store.AppVars;
  // Attribute lookup ignores ASCII case, so editmode matches. A missing attribute gives an empty
  // string, which the tests expect to read as false, so a file without ShowLink turns ShowLink off
  // rather than keeping its default of true.
  a.EditMode = IsYes(root.Attribute(u"EditMode"));
  a.ShowLink = IsYes(root.Attribute(u"ShowLink"));
  a.ShowLinkModified = IsYes(root.Attribute(u"ShowLinkModified"));
  a.FTPModified = IsYes(root.Attribute(u"FTPModified"));
  // Each LastCollectionSFSFile child assigns in turn, so the last one wins; with none, the earlier
  // value stays.
  for (const TXmlElement& child : root.Children)
    if (child.Name == u"LastCollectionSFSFile") a.LastCollectionSFSFile = child.Text;
}

bool TSettingsFiles::SetDefaultAppSettings() {
  TAppVars& a = Store.AppVars;
  a.LastCollectionSFSFile.clear();
  a.EditMode = false;
  a.ShowLink = true;
  // The defaults go to disk at once, and the result of that write is what the caller gets.
  return SaveAppSettings();
}

bool TSettingsFiles::SaveAppSettings() {
  const TAppVars& a = Store.AppVars;
  // Attributes are written in call order, matching kDefaultProgramSettings; an empty
  // LastCollectionSFSFile is written as a self-closing element.
  TXmlElement root(QStringLiteral("Settings"));
  root.SetAttribute(QStringLiteral("EditMode"), YesNo(a.EditMode));
  root.SetAttribute(QStringLiteral("ShowLink"), YesNo(a.ShowLink));
  root.SetAttribute(QStringLiteral("ShowLinkModified"), YesNo(a.ShowLinkModified));
  root.SetAttribute(QStringLiteral("FTPModified"), YesNo(a.FTPModified));
  root.AddChild(QStringLiteral("LastCollectionSFSFile"), a.LastCollectionSFSFile);
  return Store.WriteXml(Store.SettingsContainer.get(), TCollectionStore::kSettingsFile, root);
}

void TSettingsFiles::LoadConnection() {
  // Rewritten from the values in memory when unreadable.
  LoadXmlStoreFile(Store.SettingsContainer.get(),
                   {.Name = TCollectionStore::kConnectionFile,
                    .Root = QStringLiteral("Connection"),
                    .Read = std::bind_front(&TSettingsFiles::ReadConnection, this),
                    .MakeDefault = std::bind_front(&TSettingsFiles::CreateDefaultConnection, this),
                    .RereadAfterDefault = true});
}

void TSettingsFiles::ReadConnection(const TXmlElement& root) {
  TConnectionDetails& c = Store.Connection;
  // Any order; a name given twice is set twice, so the later one wins.
  for (const TXmlElement& child : root.Children) {
    for (const TConnectionField& field : kConnectionFields) {
      // Children not in the table match no entry and are dropped; an empty element such as
      // <FTPPort/> sets the field to an empty string.
      if (child.Name != field.Name) continue;
      if (field.Text != nullptr)
        c.*field.Text = child.Text;
      else
        c.*field.Flag = IsYes(child.Text);
    }
  }
}

bool TSettingsFiles::CreateDefaultConnection() {
  // SaveConnection returns nothing, so true is returned whatever the write did; the reread that
  // follows works on whatever file is then stored.
  SaveConnection();
  return true;
}

void TSettingsFiles::SaveConnection() {
  const TConnectionDetails& c = Store.Connection;
  // Every table entry is written, flags as YesNo; a value of only blanks or control characters is
  // written as an empty element and reads back empty.
  TXmlElement root(QStringLiteral("Connection"));
  // The passwords stay plain text: the file format says so, and files of
  // earlier runs must read back.  The container is private to its owner.
  for (const TConnectionField& field : kConnectionFields)
    root.AddChild(field.Name.toString(),
                  field.Text != nullptr ? c.*field.Text : YesNo(c.*field.Flag));
  // The WriteXml result is dropped, so callers learn nothing of a failed write.
  Store.WriteXml(Store.SettingsContainer.get(), TCollectionStore::kConnectionFile, root);
}

}  // namespace qv
