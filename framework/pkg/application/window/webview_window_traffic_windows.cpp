// The page's traffic back to the window: its messages, dropped files, web requests (stamped, and
// handed to the asset server when they address the asset host) and fullscreen requests.

#include <fmt/format.h>

#include <memory>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/queues.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/window/webview_window_traffic.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {

constexpr std::string_view kWindowIdHeader = "x-fenro-window-id";
constexpr std::string_view kUserAgentHeader = "User-Agent";

// A page's request to the asset host. The runtime holds the page's request open until the record
// is released; it answers with the default response set here, a 500, unless a response replaced
// it first.
class webview2AssetRequest final : public webViewAssetRequest {
 public:
  static Result<std::shared_ptr<webview2AssetRequest>> make(
      App& app, edge::ICoreWebView2Environment* environment,
      edge::ICoreWebView2WebResourceRequestedEventArgs* args, unsigned windowId,
      std::string windowName) {
    if (environment == nullptr) return std::unexpected(errs::Errorf("no environment"));
    Result<w32::ComPtr<edge::ICoreWebView2WebResourceRequest>> request = args->GetRequest();
    if (!request || !*request) {
      return std::unexpected(request ? errs::Errorf("GetRequest failed: no request")
                                     : errs::Wrapf(request.error(), "GetRequest failed"));
    }
    Result<w32::ComPtr<edge::ICoreWebView2WebResourceResponse>> response =
        environment->CreateWebResourceResponse({}, 500, "Internal Server Error", "");
    if (!response) {
      return std::unexpected(errs::Wrapf(response.error(), "CreateWebResourceResponse failed"));
    }
    if (Result<> put = args->PutResponse(response->get()); !put) {
      return std::unexpected(errs::Wrapf(put.error(), "PutResponse failed"));
    }
    Result<w32::ComPtr<edge::ICoreWebView2Deferral>> deferral = args->GetDeferral();
    if (!deferral) return std::unexpected(errs::Wrapf(deferral.error(), "GetDeferral failed"));
    auto made = std::shared_ptr<webview2AssetRequest>(new webview2AssetRequest(app));
    made->url_ = (*request)->GetUri().value_or("");
    made->response_ = std::move(*response);
    made->deferral_ = std::move(*deferral);
    made->windowId_ = windowId;
    made->windowName_ = std::move(windowName);
    return made;
  }

  webview2AssetRequest(const webview2AssetRequest&) = delete;
  webview2AssetRequest& operator=(const webview2AssetRequest&) = delete;

  // The runtime's objects belong to the main thread: the deferral completes there.
  ~webview2AssetRequest() override {
    auto held = std::make_shared<runtimeObjects>(std::move(response_), std::move(deferral_));
    app_.dispatchOnMainThread([held] {
      if (held->deferral) (void)held->deferral->Complete();
      held->deferral.reset();
      held->response.reset();
    });
  }

  [[nodiscard]] std::string URL() const override { return url_; }
  [[nodiscard]] unsigned windowId() const override { return windowId_; }
  [[nodiscard]] std::string windowName() const override { return windowName_; }

 private:
  explicit webview2AssetRequest(App& app) : app_(app) {}

  struct runtimeObjects {
    w32::ComPtr<edge::ICoreWebView2WebResourceResponse> response;
    w32::ComPtr<edge::ICoreWebView2Deferral> deferral;
  };

  App& app_;
  std::string url_;
  w32::ComPtr<edge::ICoreWebView2WebResourceResponse> response_;
  w32::ComPtr<edge::ICoreWebView2Deferral> deferral_;
  unsigned windowId_ = 0;
  std::string windowName_;
};

}  // namespace

void windowsWebviewWindow::processMessage(const std::string& text, edge::ICoreWebView2* sender,
                                          edge::ICoreWebView2WebMessageReceivedEventArgs* args) {
  OriginInfo origin;
  if (Result<std::string> top =
          sender != nullptr ? sender->GetSource()
                            : Result<std::string>(std::unexpected(errs::Errorf("no sender")));
      top) {
    origin.TopOrigin = std::move(*top);
  } else {
    app_.error("Unable to get source from sender: {}", top.error().Text());
  }
  if (Result<std::string> source = args->GetSource(); source) {
    origin.Origin = std::move(*source);
  } else {
    app_.error("Unable to get source from args: {}", source.error().Text());
  }
  // The runtime raises the webview's message event for the top-level document alone.
  (void)app_.queues().windowMessageQueue.Send(windowMessage{
      .windowId = parent_.ID(),
      .message = text,
      .originInfo = std::move(origin),
      .childFrame = false,
  });
}

void windowsWebviewWindow::processMessageWithAdditionalObjects(
    const std::string& text, edge::ICoreWebView2* sender,
    edge::ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Whether a message without objects comes with an empty collection is the runtime's choice:
  // any other message goes the plain road rather than being lost.
  if (!nativewindow::isFileDropMessage(text)) {
    processMessage(text, sender, args);
    return;
  }
  Result<w32::ComPtr<edge::ICoreWebView2ObjectCollectionView>> objects =
      args->GetAdditionalObjects();
  if (!objects) {
    app_.handleError(objects.error());
    return;
  }
  if (!*objects) return;
  Result<std::uint32_t> count = (*objects)->GetCount();
  if (!count) {
    app_.error("cannot get count: {}", count.error().Text());
    return;
  }
  std::vector<std::string> paths;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto object = (*objects)->GetValueAtIndex(i);
    if (!object || !*object) {
      app_.error("cannot get value at {}: {}", i, object ? "no object" : object.error().Text());
      return;
    }
    // A page may attach objects other than the dropped files.
    w32::ComPtr<edge::ICoreWebView2File> file = (*object)->GetICoreWebView2File();
    if (!file) continue;
    Result<std::string> path = file->GetPath();
    if (!path) {
      app_.error("cannot get path for object at {}: {}", i, path.error().Text());
      return;
    }
    paths.push_back(std::move(*path));
  }
  const auto [x, y] = nativewindow::fileDropPoint(text);
  parent_.InitiateFrontendDropProcessing(paths, x, y);
}

void windowsWebviewWindow::processRequest(edge::ICoreWebView2WebResourceRequest* request,
                                          edge::ICoreWebView2WebResourceRequestedEventArgs* args) {
  // Every request carries the window and the framework's token, the remote service's included.
  if (Result<w32::ComPtr<edge::ICoreWebView2HttpRequestHeaders>> headers = request->GetHeaders();
      headers && *headers) {
    const std::string agent = (*headers)->GetHeader(kUserAgentHeader).value_or("");
    if (Result<> set =
            (*headers)->SetHeader(kUserAgentHeader, nativewindow::stampedUserAgent(agent));
        !set) {
      app_.fatal("error setting UserAgent header: {}", set.error().Text());
    }
    if (Result<> set = (*headers)->SetHeader(kWindowIdHeader, std::to_string(parent_.ID())); !set) {
      app_.fatal("error setting WindowId header: {}", set.error().Text());
    }
  }

  if (!app_.assets) return;
  Result<std::string> uri = request->GetUri();
  Result<nativewindow::requestAddress> address =
      uri ? nativewindow::parseRequestAddress(*uri)
          : Result<nativewindow::requestAddress>(std::unexpected(uri.error()));
  if (!address) {
    app_.error("unable to parse request uri: uri='{}' error='{}'", uri.value_or(""),
               address.error().Text());
    return;
  }
  if (!nativewindow::servedByAssetServer(*address)) return;

  Result<std::shared_ptr<webview2AssetRequest>> asset = webview2AssetRequest::make(
      app_, chromium_ ? chromium_->Environment() : nullptr, args, parent_.ID(), parent_.Name());
  if (!asset) {
    app_.error("{}: NewRequest failed: {}", *uri, asset.error().Text());
    return;
  }
  (void)app_.queues().webviewRequestQueue.Send(std::move(*asset));
}

void windowsWebviewWindow::fullscreenChanged(edge::ICoreWebView2* sender) {
  Result<bool> contains = sender != nullptr
                              ? sender->GetContainsFullScreenElement()
                              : Result<bool>(std::unexpected(errs::Errorf("no sender")));
  if (!contains) {
    app_.fatal("fatal error in callback fullscreenChanged: {}", contains.error().Text());
  }
  if (*contains) {
    fullscreen();
  } else {
    unfullscreen();
  }
}

}  // namespace fenro::application
