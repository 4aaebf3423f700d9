#pragma once

// The page bundles of the client windows as compiled into the program: the document-start script
// and the bridge script, each one minified bundle of the modules beside this file, compiled in
// gzip-compressed (the bridge holds the real-time client, about 140 KB) and inflated when asked.
//
//   clientWindowRoom windows{pagescripts::bundled()};

#include "desktop/internal/desktop/injection.hpp"

namespace koravel::pagescripts {

[[nodiscard]] desktop::pageScripts bundled();

}  // namespace koravel::pagescripts
