#pragma once

#include <string>

namespace harness::webview2 {

// The runtime version this copy of the stand-in reports ("130.0.2849.80"). It is the one thing
// the current copy and the old one differ in, so it is compiled into each DLL on its own while the
// rest is compiled once for both.
const char* standinVersion();

// The same, as the runtime's wide strings carry it.
std::wstring standinVersionWide();

}  // namespace harness::webview2
