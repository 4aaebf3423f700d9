// The asset server's side of a page's request: a task (or a worker) per request, the HTTP request
// built from it, its answer through the request's own writer, and its close.

#include <utility>

#include "framework/internal/assetserver/asset_server.hpp"
#include "framework/internal/assetserver/content_type_sniffer.hpp"
#include "framework/internal/assetserver/request_context_writer.hpp"
#include "framework/internal/scope/scope_exit.hpp"
#include "framework/internal/url/url.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::internal::assetserver {

namespace {

// Requests waiting for a worker are held in a ring of at least this size.
constexpr std::size_t dispatchRingSize = 50;

bool isMethodToken(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

// A request that cannot be served is answered 500 with the error's text; the log names the
// request without its scheme and host.
void webviewRequestErrorHandler(const logging::Logger& logger, std::string_view uri,
                                httpmodel::ResponseWriter& w, const Error& err) {
  std::string details(uri);
  if (Result<url::parsedURL> parsed = url::parseURL(uri); parsed && parsed->HasAuthority) {
    const std::string origin = parsed->Scheme + "://" + parsed->HostPort();
    if (std::size_t at = details.find(origin); at != std::string::npos)
      details.erase(at, origin.size());
  }
  logger.Error("Error processing request (HttpResponse=500)",
               {{"details", details}, {"error", err}});
  httpmodel::Error(w, err.Text(), httpmodel::StatusInternalServerError);
}

}  // namespace

void AssetServer::ServeWebViewRequest(std::shared_ptr<Request> request) {
  std::call_once(dispatchInit_, [this] {
    if (dispatchWorkers_ <= 0) return;
    std::weak_ptr<AssetServer> self = weak_from_this();
    dispatch_ = std::make_unique<dispatchPool>(
        dispatchWorkers_, dispatchRingSize, [self](const std::shared_ptr<Request>& r) {
          if (std::shared_ptr<AssetServer> server = self.lock()) server->processWebViewRequest(r);
        });
  });
  if (dispatch_) {
    dispatch_->submit(std::move(request));
    return;
  }
  conc::Spawn([self = shared_from_this(), request = std::move(request)] {
    self->processWebViewRequest(request);
  });
}

void AssetServer::processWebViewRequest(const std::shared_ptr<Request>& request) {
  const std::string uri = request->URL().value_or("");
  processWebViewRequestInternal(*request);
  if (Result<> closed = request->Close(); !closed) {
    options_.Logger.Error("Unable to call close for request for uri.",
                          {{"uri", uri}, {"error", closed.error()}});
  }
}

void AssetServer::processWebViewRequestInternal(Request& request) {
  const logging::Logger& logger = options_.Logger;
  auto [ctx, cancel] = RequestContext(request);
  requestContextResponseWriter rcw(request.Response(), ctx);
  contentTypeSniffer sniffer(rcw);
  std::string uri;
  // Also after an error: a handler that wrote nothing answers 501, and the context ends.
  scope::Exit finished([&] {
    sniffer.WriteHeader(httpmodel::StatusNotImplemented);
    if (Result<> sent = sniffer.complete(); !sent) {
      logger.Error("Error writing response data.", {{"uri", uri}, {"error", sent.error()}});
    }
    if (Result<> done = rcw.Finish(); !done) {
      logger.Error("Error finishing request.", {{"uri", uri}, {"error", done.error()}});
    }
    cancel();
  });
  const auto fail = [&](const Error& err, std::string_view what) {
    webviewRequestErrorHandler(logger, uri, sniffer, errs::Wrapf(err, "{}", what));
  };

  Result<std::string> address = request.URL();
  if (!address) return fail(address.error(), "URL");
  uri = *address;
  Result<std::string> method = request.Method();
  if (!method) return fail(method.error(), "HTTP-Method");
  Result<httpmodel::Header*> header = request.Header();
  if (!header) return fail(header.error(), "HTTP-Header");
  // Only taken here: the handler that wants it reads it, through its own limit.
  Result<httpmodel::Body> body = request.Body();
  if (!body) return fail(body.error(), "HTTP-Body");

  Result<url::parsedURL> parsed = url::parseURL(uri);
  if (!parsed) return fail(parsed.error(), "HTTP-Request");
  if (!isMethodToken(*method)) {
    return fail(errs::Errorf("invalid method {}", errs::Quote(*method)), "HTTP-Request");
  }
  httpmodel::Request r;
  r.Method = std::move(*method);
  // Handlers see the path and the query only.
  r.URL = parsed->Path;
  if (parsed->HasQuery) r.URL += "?" + parsed->Query;
  if (*header != nullptr) r.Headers = **header;
  r.Body = std::move(*body);
  // The length the handler is told is the body's own, whatever the page claimed; none when the
  // body's length is not known before it is read.
  if (std::optional<std::size_t> length = r.Body.Length(); length && *length != 0) {
    r.Headers.Set("Content-Length", std::to_string(*length));
  } else {
    r.Headers.Del("Content-Length");
  }
  r.Context = ctx;
  r.Logger = logger;

  std::string host = parsed->HostPort();
  if (std::string sent = r.Headers.Get("Host"); !sent.empty()) host = std::move(sent);
  if (!expectedWebViewHost_.empty() && expectedWebViewHost_ != host &&
      !uri.starts_with("fenro://")) {
    return webviewRequestErrorHandler(
        logger, uri, sniffer,
        errs::Errorf("expected host '{}' in request, but was '{}'", expectedWebViewHost_, host));
  }
  serve(sniffer, r);
}

}  // namespace fenro::internal::assetserver
