/*
 * Puts the application's asset handler behind a fixed chain. ServeHTTP gives the request the
 * configured logger, and serve wraps the writer in a sniffer and runs the handler built in the
 * constructor: the middleware, if set, around route. For each request route chooses between
 * refusing a WebSocket upgrade, the index page with its fallback, an attached service and the
 * assets. Services are looked up per request, so they can be attached after construction.
 */
#include "framework/internal/assetserver/asset_server.hpp"

#include <chrono>
#include <utility>

#include "framework/internal/assetserver/content_type_sniffer.hpp"
#include "framework/internal/assetserver/fallback_response_writer.hpp"
#include "framework/internal/assetserver/serve_file.hpp"
#include "framework/internal/scope/scope_exit.hpp"

namespace fenro::internal::assetserver {

namespace {

void notFound(httpmodel::ResponseWriter& w, const httpmodel::Request&) {
  httpmodel::Error(w, "404 page not found", httpmodel::StatusNotFound);
}

// Ignores ASCII case but wants the whole value: "WebSocket" matches, a list such as "websocket,
// h2c" does not. The size check also keeps the index into websocket in range.
bool isWebSocketUpgrade(const httpmodel::Request& r) {
  const std::string upgrade = r.Headers.Get("Upgrade");
  constexpr std::string_view websocket = "websocket";
  if (upgrade.size() != websocket.size()) return false;
  for (std::size_t i = 0; i < upgrade.size(); ++i) {
    const char c = upgrade[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != websocket[i]) return false;
  }
  return true;
}

// The part of a path-and-query URL before its query: the path as the page wrote it.
std::string_view escapedPathOf(std::string_view url) {
  // Without a query or fragment the search gives npos and substr returns the whole URL.
  return url.substr(0, url.find_first_of("?#"));
}

// A decoded path written back into a URL: what would read as something else is escaped again,
// so the handler decodes exactly this path.
std::string escapedPath(std::string_view path) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // Unsigned, because a negative char would index outside hex. A space (0x20) becomes "%20" and
    // '%' becomes "%25", so "a b%" turns into "a%20b%25".
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '?' || c == '#') {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void indexFallback(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  w.Headers().Set("Content-Type", "text/html; charset=utf-8");
  writeBlob(w, r, "index.html", "index.html not found");
}

}  // namespace

Result<> Options::Validate() const {
  if (!Handler && !Middleware) {
    return std::unexpected(
        errs::Errorf("AssetServer options invalid: either Handler or Middleware must be set"));
  }
  return {};
}

Result<std::shared_ptr<AssetServer>> NewAssetServer(Options options) {
  if (Result<> valid = options.Validate(); !valid) return std::unexpected(valid.error());
  return std::shared_ptr<AssetServer>(new AssetServer(std::move(options)));
}

AssetServer::AssetServer(Options options) : options_(std::move(options)) {
  // With only a Middleware set, whatever it passes on to the assets ends in notFound.
  httpmodel::Handler assets = options_.Handler ? options_.Handler : httpmodel::Handler(notFound);
  // Captures this, so the server must stay at its address while handler_ exists; NewAssetServer
  // creates it on the heap. The middleware runs before route and sees upgrades and service
  // requests too.
  httpmodel::Handler inner = [this, assets = std::move(assets)](httpmodel::ResponseWriter& w,
                                                                const httpmodel::Request& r) {
    route(w, r, assets);
  };
  handler_ = options_.Middleware ? options_.Middleware(std::move(inner)) : std::move(inner);
}

void AssetServer::AttachServiceHandler(std::string route, httpmodel::Handler handler) {
  services_.push_back({std::move(route), std::move(handler)});
}

void AssetServer::ServeHTTP(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  // A copy, since the request is const; every handler down the chain then logs through the
  // server's logger.
  httpmodel::Request withLogger = r;
  withLogger.Logger = options_.Logger;
  serve(w, withLogger);
}

void AssetServer::serve(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  const auto start = std::chrono::steady_clock::now();
  contentTypeSniffer sniffer(w);
  // Also when the chain panics: what the handler wrote goes out.
  scope::Exit completed([&] {
    if (Result<> sent = sniffer.complete(); !sent) {
      r.Logger.Error("Error writing response data.", {{"uri", r.URL}, {"error", sent.error()}});
    }
  });
  handler_(sniffer, r);
  // Skips building the attributes when debug logging is off. An exception from the chain skips
  // this record, but completed still runs.
  if (r.Logger.Enabled(logging::Level::Debug)) {
    r.Logger.Debug("Asset Request:", {{"windowName", r.Headers.Get("x-fenro-window-name")},
                                      {"windowID", r.Headers.Get("x-fenro-window-id")},
                                      {"code", sniffer.status()},
                                      {"method", r.Method},
                                      {"path", escapedPathOf(r.URL)},
                                      {"duration", std::chrono::steady_clock::now() - start}});
  }
}

void AssetServer::route(httpmodel::ResponseWriter& w, const httpmodel::Request& r,
                        const httpmodel::Handler& assets) {
  if (isWebSocketUpgrade(r)) {
    w.WriteHeader(httpmodel::StatusNotImplemented);
    return;
  }
  const std::string path = r.Path();
  // Tested before the services, so one attached at "/" never gets these two paths.
  if (path == "/" || path == "/index.html") {
    static const httpmodel::Handler fallback = indexFallback;
    fallbackResponseWriter withFallback(w, r, fallback);
    assets(withFallback, r);
    return;
  }
  for (const service& s : services_) {
    // Routes are plain prefixes tried in the order attached, and the first match wins: "/a"
    // attached before "/a/b" takes both.
    if (!path.starts_with(s.route)) continue;
    httpmodel::Request routed = r;
    // The path is decoded here, so the rest must be escaped again: with route "/svc", "/svc/a%20b"
    // reaches the handler as "/a%20b". The raw query is still encoded and is appended unchanged.
    routed.URL = escapedPath(std::string_view(path).substr(s.route.size()));
    if (std::string query = r.RawQuery(); !query.empty()) routed.URL += "?" + query;
    s.handler(w, routed);
    return;
  }
  assets(w, r);
}

void writeBlob(httpmodel::ResponseWriter& w, const httpmodel::Request& r, std::string_view name,
               std::string_view data) {
  if (Result<> served = ServeFile(w, name, data); !served) {
    r.Logger.Error("Error writing file content.", {{"filename", name}, {"error", served.error()}});
    w.WriteHeader(httpmodel::StatusInternalServerError);
  }
}

}  // namespace fenro::internal::assetserver
