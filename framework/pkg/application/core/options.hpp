#pragma once

// The options record given to New, and the services it carries.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/internal/assetserver/middleware.hpp"
#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/application/bindings/bindings.hpp"
#include "framework/pkg/application/bindings/error_marshal.hpp"
#include "framework/pkg/application/bindings/type_name.hpp"
#include "framework/pkg/application/host/windows_options.hpp"
#include "framework/pkg/application/keys/key_binding.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/level.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

using PanicDetails = panics::PanicDetails;

// Defined with the single-instance code.
struct SingleInstanceOptions;
// The application as the host of services (host/host.hpp).
class ServiceHost;

struct ServiceOptions {
  std::string Name;
  std::string Route;  // a path prefix on the asset host that the service answers
  // The JSON its bound methods' errors carry to pages; over the application's marshaller.
  ErrorMarshaler MarshalError;
  // What the service may ask of the application; Run hands the application's own when empty.
  std::shared_ptr<ServiceHost> Host;
};

// The optional operations of a service; a service implements those it needs.
class StartableService {
 public:
  virtual ~StartableService() = default;
  virtual Result<> ServiceStartup(const conc::Context& ctx, const ServiceOptions& options) = 0;
};
class StoppableService {
 public:
  virtual ~StoppableService() = default;
  virtual Result<> ServiceShutdown() = 0;
};
class NamedService {
 public:
  virtual ~NamedService() = default;
  [[nodiscard]] virtual std::string ServiceName() const = 0;
};

// A service that answers the requests under its route on the asset host.
class HTTPService {
 public:
  virtual ~HTTPService() = default;
  virtual void ServeHTTP(internal::httpmodel::ResponseWriter& w,
                         const internal::httpmodel::Request& r) = 0;
};

class Service {
 public:
  // Services are registered by pointer; the optional operations are looked up here, and the
  // methods a service offers pages come from its declaration (bindings/method_list.hpp).
  template <class T>
  static Service New(std::shared_ptr<T> instance, ServiceOptions options = {}) {
    Service s;
    s.options = std::move(options);
    s.typeName_ = demangledTypeName(typeid(T).name());
    s.bind_ = [instance](Bindings& bindings, const ErrorMarshaler& marshal) {
      return bindings.Add(instance, marshal);
    };
    if constexpr (std::is_polymorphic_v<T>) {
      s.startup_ = dynamic_cast<StartableService*>(instance.get());
      s.shutdown_ = dynamic_cast<StoppableService*>(instance.get());
      s.named_ = dynamic_cast<NamedService*>(instance.get());
      s.http_ = dynamic_cast<HTTPService*>(instance.get());
    }
    s.instance_ = std::move(instance);
    return s;
  }

  [[nodiscard]] const std::shared_ptr<void>& Instance() const { return instance_; }
  [[nodiscard]] StartableService* startup() const { return startup_; }
  [[nodiscard]] StoppableService* shutdown() const { return shutdown_; }
  [[nodiscard]] HTTPService* http() const { return http_; }
  // Options.Name, else the instance's ServiceName, else the name of its type.
  [[nodiscard]] std::string getServiceName() const;
  // Enters the methods the service declares for pages; nothing for a service that declares none.
  [[nodiscard]] Result<> bindMethods(Bindings& bindings) const {
    return bind_ ? bind_(bindings, options.MarshalError) : Result<>();
  }

  ServiceOptions options;

 private:
  std::function<Result<>(Bindings&, const ErrorMarshaler&)> bind_;
  std::shared_ptr<void> instance_;
  StartableService* startup_ = nullptr;
  StoppableService* shutdown_ = nullptr;
  NamedService* named_ = nullptr;
  HTTPService* http_ = nullptr;
  std::string typeName_;
};

template <class T>
[[nodiscard]] Service NewService(std::shared_ptr<T> instance, ServiceOptions options = {}) {
  return Service::New(std::move(instance), std::move(options));
}

struct LinuxOptions {
  bool DisableQuitOnLastWindowClosed = false;
  std::string ProgramName;
  std::string ApplicationID;
};
// Carried only; the Windows build reads none of them.
struct MacOptions {};
struct IOSOptions {};
struct AndroidOptions {};

class Transport;

struct AssetOptions {
  // The application's assets on the asset host; none answers 404.
  internal::httpmodel::Handler Handler;
  // Wraps every request before the framework's paths.
  internal::assetserver::Middleware Middleware;
  // The asset server then logs nothing.
  bool DisableLogging = false;
};

// How a build that serves the application over the network would listen. Carried only: the
// Windows build serves its pages inside the process and reads none of it.
struct ServerTLSOptions {
  std::string CertFile;
  std::string KeyFile;
};
struct ServerOptions {
  std::string Host;
  int Port = 0;
  conc::Duration ReadTimeout{};
  conc::Duration WriteTimeout{};
  conc::Duration IdleTimeout{};
  conc::Duration ShutdownTimeout{};
  // The origins whose pages may open a web socket to the server.
  std::vector<std::string> WebSocketOrigins;
  // None serves plain http.
  std::optional<ServerTLSOptions> TLS;
};

using RawMessageHandlerFunc =
    std::function<void(const std::shared_ptr<Window>&, const std::string&, const OriginInfo&)>;

struct Options {
  std::string Name;
  std::string Description;
  std::vector<std::uint8_t> Icon;
  MacOptions Mac;
  WindowsOptions Windows;
  LinuxOptions Linux;
  IOSOptions IOS;
  AndroidOptions Android;
  std::vector<Service> Services;
  AssetOptions Assets;
  // The JSON bound methods' errors carry to pages; over defaultMarshalError.
  ErrorMarshaler MarshalError;
  // An alias id of a bound method and the id it stands for.
  std::map<std::uint32_t, std::uint32_t> BindAliases;
  // A default logger discards every line.
  logging::Logger Logger;
  // Carried, never read.
  logging::Level LogLevel = logging::Level::Info;
  std::map<std::string, nlohmann::json> Flags;
  std::function<void(const PanicDetails&)> PanicHandler;
  bool DisableDefaultSignalHandler = false;
  std::map<std::string, keyBindingCallback> KeyBindings;
  std::function<void()> OnShutdown;
  std::function<void()> PostShutdown;
  std::function<bool()> ShouldQuit;
  RawMessageHandlerFunc RawMessageHandler;
  std::function<void(const std::string&)> WarningHandler;
  std::function<void(const Error&)> ErrorHandler;
  std::vector<std::string> FileAssociations;
  std::shared_ptr<SingleInstanceOptions> SingleInstance;
  // The runtime-call transport; none means the page bridge's HTTP transport.
  std::shared_ptr<application::Transport> Transport;
  ServerOptions Server;
};

inline constexpr std::string_view kDefaultName = "My Fenro Application";
inline constexpr std::string_view kDefaultDescription = "An application written using Fenro";
inline constexpr std::string_view kDefaultWndClass = "FenroWebviewWindow";

}  // namespace fenro::application
