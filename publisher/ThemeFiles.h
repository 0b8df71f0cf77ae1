#pragma once
// The chosen theme's files of the site, copied from the resources container
// into the staging folder: its style sheet, its background images and the
// "Made with" button.
//
//   \Themes\<theme ID>\qvl.css      the style sheet the pages link
//   \Themes\<theme ID>\qvl_bg*      background images, any extension
//   \Themes\qvl-button.gif          the button, only with ShowLink
#include <QString>
#include <functional>
#include <string>

#include "PageGenerator.h"

namespace qv {

class TCollectionStore;

using TShowMessage = std::function<void(const QString& text)>;

// Copies one stored file of the resources container (source, in its current
// folder) to destination in the collection, making the destination's
// folders.  A missing source is told by a message "Not Found, <source>,
// <destination>"; other failures are silent.  True when copied.
bool CopyResourceToCollection(TCollectionStore& store, const TShowMessage& showMessage,
                              const std::string& source, const std::string& destination);

// Stages the theme's files and appends their names: "qvl.css", the
// backgrounds in the order the container's search gives them, then the
// button when ShowLink is set.  A file that is missing simply adds nothing;
// names a server could not take are left out.  The resources container's
// current folder is the root again afterwards.
void CopyThemeFilesForPublish(TCollectionStore& store, const TShowMessage& showMessage,
                              const std::string& themeID, TUploadNames& names);

inline const std::string kStyleSheetName = "qvl.css";
inline const std::string kLinkButtonName = "qvl-button.gif";

}  // namespace qv
