// The page's traffic back to the window: its messages, dropped files, web requests (stamped, and
// handed to the asset server when they address the asset host) and fullscreen requests.

#include <fmt/format.h>

#include <memory>

#include "framework/internal/assetserver/webview/runtime_objects_windows.hpp"
#include "framework/pkg/application/window/webview_window_traffic.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/application/window/window_traffic.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {

// HTTP header names are compared without regard to case, so the lower-case spelling matches any
// other.
constexpr std::string_view kWindowIdHeader = "x-fenro-window-id";
constexpr std::string_view kUserAgentHeader = "User-Agent";

}  // namespace

// Gathers the message's two origins and posts it to the host's queue. A failed origin lookup is
// reported but doesn't hold the message back: the field keeps its default and the message is still
// posted.
void windowsWebviewWindow::processMessage(const std::string& text, edge::ICoreWebView2* sender,
                                          edge::ICoreWebView2WebMessageReceivedEventArgs* args) {
  OriginInfo origin;
  // A null sender is turned into an error result, so it takes the same path as a failing
  // GetSource.
  if (Result<std::string> top =
          sender != nullptr ? sender->GetSource()
                            : Result<std::string>(std::unexpected(errs::Errorf("no sender")));
      top) {
    origin.TopOrigin = std::move(*top);
  } else {
    host_.error("Unable to get source from sender: {}", top.error().Text());
  }
  if (Result<std::string> source = args->GetSource(); source) {
    origin.Origin = std::move(*source);
  } else {
    host_.error("Unable to get source from args: {}", source.error().Text());
  }
  // The runtime raises the webview's message event for the top-level document alone.
  host_.postWindowMessage(windowMessage{
      .windowId = parent_.ID(),
      .message = text,
      .originInfo = std::move(origin),
      .childFrame = false,
  });
}

// Turns a drop message and its attached file objects into paths and a point for the parent window.
// A drop handled here is not posted as a page message too, and an error while reading the objects
// ends the whole drop.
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
    host_.handleError(objects.error());
    return;
  }
  // The call can succeed and still give a null collection; there is nothing to read then, and the
  // drop ends without an error.
  if (!*objects) return;
  Result<std::uint32_t> count = (*objects)->GetCount();
  if (!count) {
    host_.error("cannot get count: {}", count.error().Text());
    return;
  }
  std::vector<std::string> paths;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto object = (*objects)->GetValueAtIndex(i);
    // Either the call failed or it gave a null object, and the report tells which. Paths collected
    // so far are discarded, so the page never gets part of a drop because of an error.
    if (!object || !*object) {
      host_.error("cannot get value at {}: {}", i, object ? "no object" : object.error().Text());
      return;
    }
    // A page may attach objects other than the dropped files.
    w32::ComPtr<edge::ICoreWebView2File> file = (*object)->GetICoreWebView2File();
    // The loop goes on, so for a file, another object and a file, two paths are delivered in their
    // original order.
    if (!file) continue;
    Result<std::string> path = file->GetPath();
    if (!path) {
      host_.error("cannot get path for object at {}: {}", i, path.error().Text());
      return;
    }
    paths.push_back(std::move(*path));
  }
  // An unreadable coordinate doesn't stop the drop: "file:drop:12:x" is delivered at 12, 0. The
  // path list may be empty if none of the objects was a file.
  const auto [x, y] = nativewindow::fileDropPoint(text);
  parent_.InitiateFrontendDropProcessing(paths, x, y);
}

// Stamps the request's headers, then hands it to the asset server if it is addressed there.
// Stamping comes first because the returns below leave the request to the runtime, and it must
// carry the headers by then.
void windowsWebviewWindow::processRequest(edge::ICoreWebView2WebResourceRequest* request,
                                          edge::ICoreWebView2WebResourceRequestedEventArgs* args) {
  // Every request carries the window and the framework's token, the remote service's included.
  if (Result<w32::ComPtr<edge::ICoreWebView2HttpRequestHeaders>> headers = request->GetHeaders();
      headers && *headers) {
    // The old value is read before SetHeader replaces it. A missing header counts as empty, which
    // makes the new value " Fenro" with its leading blank.
    const std::string agent = (*headers)->GetHeader(kUserAgentHeader).value_or("");
    if (Result<> set =
            (*headers)->SetHeader(kUserAgentHeader, nativewindow::stampedUserAgent(agent));
        !set) {
      host_.fatal("error setting UserAgent header: {}", set.error().Text());
    }
    if (Result<> set = (*headers)->SetHeader(kWindowIdHeader, std::to_string(parent_.ID())); !set) {
      host_.fatal("error setting WindowId header: {}", set.error().Text());
    }
  }

  if (!host_.servesAssets()) return;
  Result<std::string> uri = request->GetUri();
  // A failed GetUri is carried over as the address's error, so both failures share one report;
  // that is why the report reads the uri with value_or.
  Result<nativewindow::requestAddress> address =
      uri ? nativewindow::parseRequestAddress(*uri)
          : Result<nativewindow::requestAddress>(std::unexpected(uri.error()));
  if (!address) {
    host_.error("unable to parse request uri: uri='{}' error='{}'", uri.value_or(""),
                address.error().Text());
    return;
  }
  if (!nativewindow::servedByAssetServer(*address)) return;

  // The callback below holds the host's address and not `this`, so the host must outlive every
  // call of it.
  windowHost* host = &host_;
  Result<std::shared_ptr<internal::assetserver::Request>> asset =
      internal::assetserver::webview::NewRequest(
          chromium_ ? chromium_->Environment() : nullptr, args, [host](std::function<void()> fn) {
            return InvokeSync(host->mainThread(), std::move(fn));
          });
  if (!asset) {
    // Dereferencing uri is valid here, as an address could only be parsed from a uri that was
    // read.
    host_.error("{}: NewRequest failed: {}", *uri, asset.error().Text());
    return;
  }
  std::shared_ptr<internal::assetserver::Request> served = std::move(*asset);
  // Served under a context that ends when the page gives the request up.
  if (requestCancellation_ && !requestCancellation_->closed()) {
    served = requestCancellation_->tracker().Wrap(std::move(served));
  }
  // Ownership moves to the host along with the window's id and name, so nothing here may touch the
  // request afterwards.
  host_.postAssetRequest(std::move(served), parent_.ID(), parent_.Name());
}

// Asks the sender for its present state instead of toggling, so a repeated event asks for the same
// state again and can't invert it.
void windowsWebviewWindow::fullscreenChanged(edge::ICoreWebView2* sender) {
  Result<bool> contains = sender != nullptr
                              ? sender->GetContainsFullScreenElement()
                              : Result<bool>(std::unexpected(errs::Errorf("no sender")));
  if (!contains) {
    host_.fatal("fatal error in callback fullscreenChanged: {}", contains.error().Text());
  }
  if (*contains) {
    fullscreen();
  } else {
    unfullscreen();
  }
}

}  // namespace fenro::application
