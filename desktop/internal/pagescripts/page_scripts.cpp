/*
 * Passes both embedded bundles to the inflater and caches nothing here, so every call repeats both
 * Inflate calls.
 */
#include "desktop/internal/pagescripts/page_scripts.hpp"

#include "desktop/internal/pagescripts/bridge_bundle.hpp"
#include "desktop/internal/pagescripts/document_start_bundle.hpp"
#include "framework/internal/packedscript/packed_script.hpp"

namespace koravel::pagescripts {

desktop::pageScripts bundled() {
  namespace packedscript = fenro::internal::packedscript;
  // The sizes travel with the data because gzip bytes may include zeros, so no terminator could
  // mark the end.
  return {.documentStart = packedscript::Inflate(kDocumentStartBundle, kDocumentStartBundleSize),
          .bridge = packedscript::Inflate(kBridgeBundle, kBridgeBundleSize)};
}

}  // namespace koravel::pagescripts
