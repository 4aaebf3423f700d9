/*
 * Answers the framework's own paths on the asset host and hands every other request to the next
 * handler, or answers 404 when there is none. The middleware and the handlers it makes share one
 * constant copy of the routes, so none of them depends on the caller's object. A path is tested
 * against the two prefixes first, then against whole names.
 */
#include "framework/pkg/application/page_bridge/asset_router.hpp"

#include <memory>
#include <utility>

#include "framework/internal/assetserver/serve_file.hpp"
#include "framework/pkg/application/events/payload_store.hpp"

namespace fenro::application {

namespace httpmodel = internal::httpmodel;

namespace {

void notFound(httpmodel::ResponseWriter& w) {
  httpmodel::Error(w, "404 page not found", httpmodel::StatusNotFound);
}

void serveScript(const frameworkRoutes& routes, httpmodel::ResponseWriter& w, std::string_view name,
                 const std::string& script) {
  if (auto served = internal::assetserver::ServeFile(w, name, script); !served) {
    routes.fatal(errs::Wrapf(served.error(), "unable to serve {}", name));
  }
}

}  // namespace

internal::assetserver::Middleware frameworkAssetRouter(frameworkRoutes routes) {
  auto shared = std::make_shared<const frameworkRoutes>(std::move(routes));
  return [shared](httpmodel::Handler next) -> httpmodel::Handler {
    return [shared, next = std::move(next)](httpmodel::ResponseWriter& w,
                                            const httpmodel::Request& r) {
      const frameworkRoutes& routes = *shared;
      std::string path = r.Path();
      if (path.starts_with(eventPayloadPathPrefix)) {
        // Called without a test for an empty handler, unlike stream below, so whoever fills the
        // routes has to set it.
        routes.eventPayload(w, r);
      } else if (path.starts_with("/fenro/stream/")) {
        if (routes.stream) {
          routes.stream(w, r);
        } else {
          notFound(w);
        }
      } else if (path == "/fenro/runtime.js") {
        // Asked on each request, so the script may differ from one load to the next.
        std::optional<std::string> runtime = routes.runtimeJS ? routes.runtimeJS() : std::nullopt;
        if (runtime) {
          serveScript(routes, w, "runtime.js", *runtime);
        } else {
          notFound(w);
        }
      } else if (path == "/fenro/transport.js") {
        std::optional<std::string> client =
            routes.transportJS ? routes.transportJS() : std::nullopt;
        // A missing client is a 200 with an empty body, where a missing runtime is a 404.
        serveScript(routes, w, "transport.js", client.value_or(""));
      } else if (path == "/fenro/custom.js") {
        notFound(w);
      } else if (next) {
        next(w, r);
      } else {
        notFound(w);
      }
    };
  };
}

}  // namespace fenro::application
