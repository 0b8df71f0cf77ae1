/*
 * Runs the read-and-fall-back loop for one described XML file, and writes whole documents into a
 * container. Every exception from reading or writing is caught here, so callers only ever see a
 * boolean.
 */
#include "XmlStoreFile.h"

#include "container/SingleFileSystem.h"

namespace qv {

bool LoadXmlStoreFile(TSingleFileSystem* container, const TXmlStoreFile& file) {
  if (container == nullptr) return false;
  // There are at most two rounds. Round 0 reads, runs the fallback and loops once; round 1 returns
  // false on any failure without running the fallback again.
  for (int round = 0;; ++round) {
    if (file.Prepare) file.Prepare();
    bool readable = true;
    if (!container->FileExists(file.Name)) {
      if (file.MakeMissing) {
        if (!file.MakeMissing()) return false;
      } else if (file.MakeDefault) {
        file.MakeDefault();
      } else {
        readable = false;
      }
    }
    bool raised = false;
    if (readable) {
      try {
        // A root with another name yields nothing, so the round fails with raised still false.
        if (const auto root = ReadStoredXml(*container, file.Name, file.Root)) {
          file.Read(*root);
          return true;
        }
      } catch (...) {
        raised = true;
      }
    }
    if (round > 0) return false;
    const bool again = file.Fallback      ? file.Fallback(raised)
                       : file.MakeDefault ? file.MakeDefault() && file.RereadAfterDefault
                                          : false;
    if (!again) return false;
  }
}

bool SaveXmlStoreFile(TSingleFileSystem* container, const std::string& name,
                      const TXmlElement& root) {
  if (container == nullptr) return false;
  try {
    const std::string bytes = WriteXmlDocument(root);
    WriteStoredFile(*container, name, bytes);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace qv
