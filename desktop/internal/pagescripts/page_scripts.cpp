#include "desktop/internal/pagescripts/page_scripts.hpp"

#include <string>

#include "desktop/internal/pagescripts/bridge_bundle.hpp"
#include "desktop/internal/pagescripts/document_start_bundle.hpp"

namespace koravel::pagescripts {

desktop::pageScripts bundled() {
  return {.documentStart = std::string(kDocumentStartBundle), .bridge = std::string(kBridgeBundle)};
}

}  // namespace koravel::pagescripts
