#include "framework/pkg/application/page_bridge/runtime/page_runtime.hpp"

#include <string>

#include "framework/internal/packedscript/packed_script.hpp"
#include "framework/pkg/application/page_bridge/runtime/page_runtime_bundle.hpp"

namespace fenro::application {

std::string_view PageRuntimeScript() {
  // Inflated once, at the first page that asks: compressed, the module is a third of its text.
  static const std::string script =
      internal::packedscript::Inflate(pageRuntimeBundle, pageRuntimeBundleSize);
  return script;
}

}  // namespace fenro::application
