#pragma once

// A request of a page to the asset host as the window hands it to the asset server: the window's
// request (bound to the window's request cancellation when it runs one), with the window it came
// from. The window's id and name reach the server as headers, put in place of whatever the page
// sent under those names.

#include <memory>
#include <optional>
#include <string>

#include "framework/internal/assetserver/webview_request.hpp"

namespace fenro::application {

class webViewAssetRequest final : public internal::assetserver::Request {
 public:
  webViewAssetRequest(std::shared_ptr<internal::assetserver::Request> request, unsigned windowId,
                      std::string windowName)
      : request_(std::move(request)), windowId_(windowId), windowName_(std::move(windowName)) {}

  Result<internal::httpmodel::Body> Body() override { return request_->Body(); }
  Result<> Close() override { return request_->Close(); }
  // With "x-fenro-window-id" and, for a named window, "x-fenro-window-name".
  Result<internal::httpmodel::Header*> Header() override;
  Result<std::string> Method() override { return request_->Method(); }
  internal::assetserver::ResponseWriter& Response() override { return request_->Response(); }
  Result<std::string> URL() override { return request_->URL(); }
  [[nodiscard]] std::optional<conc::Context> Context() const override {
    return request_->Context();
  }

  [[nodiscard]] unsigned windowId() const { return windowId_; }
  [[nodiscard]] const std::string& windowName() const { return windowName_; }

 private:
  std::shared_ptr<internal::assetserver::Request> request_;
  unsigned windowId_;
  std::string windowName_;
};

}  // namespace fenro::application
