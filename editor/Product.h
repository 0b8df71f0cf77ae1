#pragma once
// The program's name, version and web pages: the one place to change them.
#include <string>

namespace qv {

inline constexpr const char* ApplicationTitle = "Quorvalimbrette";
inline const std::string VersionMajor = "1";
// The "." and the minor part are shown only when it is not empty.
inline const std::string VersionMinor = "2";

// The project's own pages, opened by the link picture and the Donate dialog.
// The reserved ".example" domain stands until the site has its address.
inline const std::string HomePageURL = "https://quorvalimbrette.example/";
inline const std::string DonationPageURL = "https://quorvalimbrette.example/donate";

}  // namespace qv
