/*
 * Puts the internal asset server behind the application's AssetServer interface. The factory
 * builds the internal server from the options and wraps it, and the wrapper then hands on HTTP
 * requests, page requests and service routes unchanged.
 */
#include "framework/pkg/application/core/asset_server.hpp"

#include <utility>

#include "framework/internal/assetserver/asset_server.hpp"
#include "framework/pkg/application/core/webview_asset_request.hpp"

namespace fenro::application {

namespace {

class applicationAssetServer final : public AssetServer {
 public:
  explicit applicationAssetServer(std::shared_ptr<internal::assetserver::AssetServer> server)
      : server_(std::move(server)) {}

  void ServeHTTP(internal::httpmodel::ResponseWriter& w,
                 const internal::httpmodel::Request& r) override {
    server_->ServeHTTP(w, r);
  }
  void ServeWebViewRequest(const std::shared_ptr<webViewAssetRequest>& request) override {
    server_->ServeWebViewRequest(request);
  }
  void AttachServiceHandler(const std::string& route,
                            internal::httpmodel::Handler handler) override {
    server_->AttachServiceHandler(route, std::move(handler));
  }

 private:
  // Shared ownership keeps the internal server alive at least as long as the wrapper.
  std::shared_ptr<internal::assetserver::AssetServer> server_;
};

}  // namespace

Result<std::shared_ptr<AssetServer>> newApplicationAssetServer(AssetServerOptions options) {
  Result<std::shared_ptr<internal::assetserver::AssetServer>> server =
      internal::assetserver::NewAssetServer({
          .Handler = std::move(options.Handler),
          .Middleware = std::move(options.Middleware),
          .Logger = std::move(options.Logger),
      });
  // The error is passed on before a wrapper exists, so the wrapper's methods can use server_
  // without testing it.
  if (!server) return std::unexpected(server.error());
  return std::make_shared<applicationAssetServer>(std::move(*server));
}

}  // namespace fenro::application
