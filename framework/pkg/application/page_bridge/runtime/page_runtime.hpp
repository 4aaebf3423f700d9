#pragma once

#include <string_view>

namespace fenro::application {

// The page runtime script that the asset host serves at "/fenro/runtime.js": one minified
// JavaScript module, bundled from this folder's modules at build time and compiled in compressed;
// the first call inflates it, and the text lives as long as the program.
[[nodiscard]] std::string_view PageRuntimeScript();

}  // namespace fenro::application
