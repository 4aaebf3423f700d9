#pragma once

// The request bridge over the runtime's own COM objects.

#include <memory>

#include "framework/internal/assetserver/webview/request.hpp"
#include "framework/internal/webview2/pkg/edge/bindings.hpp"

namespace fenro::internal::assetserver::webview {

// NewRequest for the window's environment and the arguments of its WebResourceRequested
// callback, both only lent for the call.
[[nodiscard]] Result<std::shared_ptr<Request>> NewRequest(
    webview2::edge::ICoreWebView2Environment* environment,
    webview2::edge::ICoreWebView2WebResourceRequestedEventArgs* args, InvokeSync invokeSync);

}  // namespace fenro::internal::assetserver::webview
