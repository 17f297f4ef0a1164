// Which platform this build targets, for the few choices that are data
// rather than code (the path syntax). The code that differs lives in the
// *_posix.cpp and *_windows.cpp halves of util/, which the build picks;
// this header and main.cpp are the only places that test _WIN32.
#pragma once

namespace blandify {

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

}  // namespace blandify
