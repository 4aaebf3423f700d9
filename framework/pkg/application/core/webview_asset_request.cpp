#include "framework/pkg/application/core/webview_asset_request.hpp"

namespace fenro::application {

Result<internal::httpmodel::Header*> webViewAssetRequest::Header() {
  Result<internal::httpmodel::Header*> header = request_->Header();
  if (!header || *header == nullptr) return header;
  (*header)->Set("x-fenro-window-id", std::to_string(windowId_));
  // A page cannot speak for a window it is not in.
  if (windowName_.empty()) {
    (*header)->Del("x-fenro-window-name");
  } else {
    (*header)->Set("x-fenro-window-name", windowName_);
  }
  return header;
}

}  // namespace fenro::application
