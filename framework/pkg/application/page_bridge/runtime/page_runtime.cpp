#include "framework/pkg/application/page_bridge/runtime/page_runtime.hpp"

#include "framework/pkg/application/page_bridge/runtime/page_runtime_bundle.hpp"

namespace fenro::application {

std::string_view PageRuntimeScript() {
  return pageRuntimeBundle;
}

}  // namespace fenro::application
