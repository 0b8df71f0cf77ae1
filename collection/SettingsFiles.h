#pragma once
// Settings.xml and Connection.xml of the settings container: the program
// settings of the state record and the FTP connection details.
namespace qv {

class TCollectionStore;
struct TXmlElement;

class TSettingsFiles {
 public:
  explicit TSettingsFiles(TCollectionStore& store) : Store(store) {}

  void LoadAppSettings();
  // ShowLinkModified and FTPModified keep their values.  True when written.
  bool SetDefaultAppSettings();
  bool SaveAppSettings();
  // An unreadable file is rewritten from the values in memory and read again.
  void LoadConnection();
  bool CreateDefaultConnection();
  void SaveConnection();

 private:
  void ReadAppSettings(const TXmlElement& root);
  void ReadConnection(const TXmlElement& root);

  TCollectionStore& Store;
};

}  // namespace qv
