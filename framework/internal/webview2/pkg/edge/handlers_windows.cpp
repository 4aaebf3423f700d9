#include <memory>
#include <utility>
#include <vector>

#include "framework/internal/webview2/pkg/edge/handlers.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"

namespace fenro::internal::webview2::edge {

namespace {

using environmentHandler = com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// Adapts a handler object to the loader's completion: the environment goes on to the object's
// Invoke. The object is held by a reference of its own, so that an owner gone before the
// completion leaves a disarmed object rather than a dangling one.
class environmentCreatedHandler final
    : public webviewloader::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  explicit environmentCreatedHandler(environmentHandler* handler) : originalHandler_(handler) {
    originalHandler_->vtbl->AddRef(originalHandler_);
  }
  environmentCreatedHandler(const environmentCreatedHandler&) = delete;
  environmentCreatedHandler& operator=(const environmentCreatedHandler&) = delete;
  ~environmentCreatedHandler() override { originalHandler_->vtbl->Release(originalHandler_); }

  HRESULT EnvironmentCompleted(HRESULT errorCode,
                               com::ICoreWebView2Environment* environment) override {
    return originalHandler_->vtbl->Invoke(originalHandler_, errorCode, environment);
  }

 private:
  environmentHandler* originalHandler_;
};

}  // namespace

Result<> createCoreWebView2EnvironmentWithOptions(std::string browserFolder,
                                                  std::string userDataFolder,
                                                  environmentHandler* handler,
                                                  std::string additionalBrowserArguments) {
  if (handler == nullptr) return std::unexpected(Error("no environment completion handler"));
  const std::vector<webviewloader::option> options{
      webviewloader::WithBrowserExecutableFolder(std::move(browserFolder)),
      webviewloader::WithUserDataFolder(std::move(userDataFolder)),
      webviewloader::WithAdditionalBrowserArguments(std::move(additionalBrowserArguments)),
  };
  return webviewloader::CreateCoreWebView2EnvironmentWithOptions(
      std::make_shared<environmentCreatedHandler>(handler), options);
}

}  // namespace fenro::internal::webview2::edge
