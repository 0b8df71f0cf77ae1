#pragma once
// The one run-time state record, handed by pointer to the dialogs that edit it.
#include <QString>
#include <string>

#include "Details.h"

namespace qv {

struct TAppVars {
  // Program settings (Settings.xml of the settings container).
  bool EditMode = false;
  bool ShowLink = false;
  // Not stored: the running publish sends everything.
  bool PublishAll = false;
  bool FTPModified = false;

  // Collection settings (Settings.xml and GalleryList.xml of the collection).
  QString CollectionTitle;
  QString LastCollectionSFSFile;
  std::string LastGalleryID;
  std::string LastThumbID;
  std::string LastThemeID;
  std::string LastScrollPos;
  std::string NewGalleryID;
  // Not stored: the first gallery of GalleryList.xml when it was last read.
  std::string FirstGalleryID;

  // What changed since the last complete publish.
  bool GalleryOrderModified = false;
  bool GalleryTitleModified = false;
  bool CollectionNameModified = false;
  bool ShowLinkModified = false;
  bool ThemeModified = false;

  // Copies of the applied theme's colours, for painting.
  TColor LinkColor = 0;
  TColor TextColor = 0;
  TColor PadHeadingColor = 0;
  TColor PadHeadingBorderColor = 0;
  TDirection PadHeadingDirection = 0;
  TColor PadColor = 0;
  TDirection PadDirection = 0;
  TColor OuterBorderColor = 0;
  TDirection OuterBorderDirection = 0;
};

}  // namespace qv
