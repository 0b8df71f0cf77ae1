#pragma once
// The main window's two collection operations, as the file-missing and the
// preference dialogs call them.
namespace qv {

class TCollectionChooser {
 public:
  virtual ~TCollectionChooser() = default;
  // True when a new collection file was made; no collection is open then,
  // and LastCollectionSFSFile names the new one.
  virtual bool NewCollection() = 0;
  // True when a collection file was chosen; no collection is open then, and
  // LastCollectionSFSFile names the chosen one.  A cancelled or wrong choice
  // changes nothing.
  virtual bool OpenCollection() = 0;
};

}  // namespace qv
