/*
 * Implements the detail records' setters and Assign copies. Setters raise a field's Modified flag
 * only when the value differs, and each Assign copies only from a source of its own dynamic type,
 * ignoring other types and itself.
 */
#include "Details.h"

namespace qv {

// The base Assign copies nothing.
void TPersistent::Assign(const TPersistent& /*source*/) {}

void TPictureDetails::SetTitle(const QString& value) {
  // A setter raises the flag but never clears it: only a publish does.
  if (value == FTitle) return;
  TitleModified = true;
  FTitle = value;
}

void TPictureDetails::SetComment(const QString& value) {
  if (value == FComment) return;
  CommentModified = true;
  FComment = value;
}

void TPictureDetails::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TPictureDetails*>(&source);
  if (s == nullptr || s == this) return;
  // Flags are copied as they stand, not raised through the setters.
  ImageModified = s->ImageModified;
  TitleModified = s->TitleModified;
  CommentModified = s->CommentModified;
  FTitle = s->FTitle;
  FComment = s->FComment;
  ID = s->ID;
}

void TPictureDetailsClip::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TPictureDetailsClip*>(&source);
  if (s == nullptr || s == this) return;
  // The nested details copy through their own Assign.
  FDetails.Assign(s->FDetails);
  FBitmap = s->FBitmap;
}

void TGalleryDetails::SetTitle(const QString& value) {
  if (value == FTitle) return;
  TitleModified = true;
  FTitle = value;
}

void TThemeDetails::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TThemeDetails*>(&source);
  if (s == nullptr || s == this) return;
  *this = *s;
}

void TConnectionDetails::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TConnectionDetails*>(&source);
  if (s == nullptr || s == this) return;
  *this = *s;
}

int TPictureSlots::FilledCount() const {
  int n = 0;
  // Counts the non-null slots.
  for (const auto& slot : Slots) n += slot != nullptr;
  return n;
}

}  // namespace qv
