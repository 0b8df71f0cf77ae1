#pragma once
// What a modal dialog answers its caller.

namespace qv {

inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

}  // namespace qv
