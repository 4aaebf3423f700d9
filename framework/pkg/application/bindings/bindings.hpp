#pragma once

// The registry of the methods that services offer pages: filled while the application starts its
// services, in their order, and read by the runtime-call object Call. A method is found by its
// fully qualified name or by its id, the 32-bit FNV-1a hash of that name; the application's alias
// table may give a method a second id.
//
//   Bindings bindings({.MarshalError = ..., .Aliases = {{1, greetID}}});
//   if (auto added = bindings.Add(std::make_shared<greeter>(), nullptr); !added) ...
//   std::shared_ptr<const BoundMethod> greet = bindings.GetByID(1);

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/pkg/application/bindings/bound_method.hpp"
#include "framework/pkg/application/bindings/error_marshal.hpp"
#include "framework/pkg/application/bindings/method_list.hpp"
#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

struct BindingsOptions {
  // The application's marshaller; defaultMarshalError answers what it has nothing for.
  ErrorMarshaler MarshalError;
  // An alias id and the id it stands for.
  std::map<std::uint32_t, std::uint32_t> Aliases;
  logging::Logger Logger;
  // Receives a bound method's panic; without one the panic is logged at Error level.
  std::function<void(const panics::PanicDetails&)> PanicHandler;
};

class Bindings {
 public:
  explicit Bindings(BindingsOptions options);
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;

  // Binds the methods the service declares (method_list.hpp), with the service's marshaller over
  // the application's. Either every method is bound or none is: a name already bound, or an id
  // that another method has, fails the whole service.
  template <class T>
  Result<> Add(const std::shared_ptr<T>& instance, const ErrorMarshaler& serviceMarshaler) {
    Result<std::vector<BoundMethod>> listed = getMethods(instance);
    if (!listed) return std::unexpected(listed.error());
    return addListed(std::move(*listed), serviceMarshaler);
  }
  [[nodiscard]] Result<> addListed(std::vector<BoundMethod> methods,
                                   const ErrorMarshaler& serviceMarshaler);

  // By fully qualified name, exactly; no aliases.
  [[nodiscard]] std::shared_ptr<const BoundMethod> Get(std::string_view name) const;
  // By id, an alias replaced by the id it stands for.
  [[nodiscard]] std::shared_ptr<const BoundMethod> GetByID(std::uint32_t id) const;

 private:
  struct registry {
    std::map<std::string, std::shared_ptr<const BoundMethod>, std::less<>> byName;
    std::unordered_map<std::uint32_t, std::shared_ptr<const BoundMethod>> byID;
  };

  void reportPanic(const BoundMethod& method, const panics::PanicDetails& details) const;

  const ErrorMarshaler marshalError_;
  const std::map<std::uint32_t, std::uint32_t> methodAliases_;
  const logging::Logger logger_;
  const std::function<void(const panics::PanicDetails&)> panicHandler_;
  conc::Guarded<registry> registry_;
};

}  // namespace fenro::application
