#pragma once

// The page bundles of the client windows as compiled into the program: the document-start script
// and the bridge script, each one minified bundle of the modules beside this file.
//
//   clientWindowRoom windows{pagescripts::bundled()};

#include "desktop/internal/desktop/injection.hpp"

namespace koravel::pagescripts {

[[nodiscard]] desktop::pageScripts bundled();

}  // namespace koravel::pagescripts
