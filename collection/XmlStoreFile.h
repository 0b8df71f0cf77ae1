#pragma once
// The XML store pattern, once for every XML file kept in a container: how a
// file is read, what a missing or unreadable one falls back to, and how one is
// written whole.  Each file is described by data (its stored name, its root
// element, its reader, its default maker, whether it is read again after the
// default); this is the one place that catches what a reading raises.
#include <QString>
#include <functional>
#include <string>

#include "XmlStore.h"

namespace qv {

class TSingleFileSystem;

struct TXmlStoreFile {
  // In the root folder of its container.
  std::string Name{};
  // A root of another name (case counts), or none, is a failed reading.
  QString Root{};
  // Takes the values of the root element.  Raises for a value it cannot use;
  // what it took before that stays.
  std::function<void(const TXmlElement& root)> Read{};
  // Sets the defaults in memory and writes them; true when the file was
  // written.  Runs first for a missing file, and after a failed reading.
  std::function<bool()> MakeDefault{};
  // After a failed reading, the file the default maker wrote is read again.
  bool RereadAfterDefault = false;
  // Runs before every reading (empties the list the reading fills).
  std::function<void()> Prepare{};

  // Files that fall back otherwise.  For a missing file, in place of the
  // default maker: false means nothing is read and nothing falls back.
  // Without either, a missing file is a failed reading.
  std::function<bool()> MakeMissing{};
  // After a failed reading, in place of the default maker: answers whether
  // to read again.  Raised: the reading raised (not well formed, a bad
  // value), rather than finding no file or another root.
  std::function<bool(bool raised)> Fallback{};
};

// Reads a file by its pattern: one reading, then after a failure the fallback
// and at most one more reading, since a rewrite that fails silently leaves the
// unreadable file in place.  No container: nothing is read and nothing takes
// a default.  Returns whether a reading succeeded.
bool LoadXmlStoreFile(TSingleFileSystem* container, const TXmlStoreFile& file);

// Writes a whole file: the document is complete before the stored file is
// replaced.  Every error is swallowed; returns whether the file was written.
bool SaveXmlStoreFile(TSingleFileSystem* container, const std::string& name,
                      const TXmlElement& root);

}  // namespace qv
