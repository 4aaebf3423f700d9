/*
 * Keeps bound methods in two indexes, by name and by id, that share the same objects. Adding a
 * service takes two passes under one lock: the first numbers and checks its methods without
 * touching the indexes, the second sets their callbacks and publishes them, so a refusal leaves
 * the registry as it was. Lookups hand out shared pointers that stay usable after the lock is
 * released.
 */
#include "framework/pkg/application/bindings/bindings.hpp"

#include <fmt/format.h>

#include <utility>

#include "framework/internal/hash/hash.hpp"

namespace fenro::application {

Bindings::Bindings(BindingsOptions options)
    : marshalError_(wrapErrorMarshaler(std::move(options.MarshalError), defaultMarshalError)),
      methodAliases_(std::move(options.Aliases)),
      logger_(std::move(options.Logger)),
      panicHandler_(std::move(options.PanicHandler)) {}

Result<> Bindings::addListed(std::vector<BoundMethod> methods,
                             const ErrorMarshaler& serviceMarshaler) {
  // The service's marshaller is asked first; what it leaves unanswered goes to marshalError_,
  // which itself falls back to the default.
  const ErrorMarshaler marshal =
      serviceMarshaler ? wrapErrorMarshaler(serviceMarshaler, marshalError_) : marshalError_;
  auto held = registry_.Lock();
  // Checked against what is bound and against the service's own earlier methods, so that two
  // declarations of one service never replace each other.
  std::map<std::string, const BoundMethod*, std::less<>> names;
  std::unordered_map<std::uint32_t, const BoundMethod*> ids;
  for (BoundMethod& method : methods) {
    method.ID = internal::hash::Fnv(method.FQN);
    // Equal names give equal hashes, so the name is tested before the id; otherwise a duplicate
    // would be reported as a hash collision.
    if (held->byName.contains(method.FQN) || names.contains(method.FQN)) {
      return std::unexpected(errs::Errorf(
          "bound method '{}' is already registered. Please note that you can register at most one "
          "service of each type; additional instances must be wrapped in dedicated structs",
          method.FQN));
    }
    const BoundMethod* other = nullptr;
    if (auto bound = held->byID.find(method.ID); bound != held->byID.end()) {
      other = bound->second.get();
    } else if (auto own = ids.find(method.ID); own != ids.end()) {
      other = own->second;
    }
    if (other != nullptr) {
      return std::unexpected(errs::Errorf(
          "oh wow, we're sorry about this! Amazingly, a hash collision was detected for method "
          "'{}' (it generates the same hash as '{}'). To use this method, please rename it. Sorry "
          ":(",
          method.FQN, other->FQN));
    }
    // Both maps point into methods, so the vector must not be resized during this loop.
    names.emplace(method.FQN, &method);
    ids.emplace(method.ID, &method);
    std::vector<logging::Attr> attrs{{"fqn", method.FQN}, {"id", method.ID}};
    // The table runs in ascending alias order, so a method with several aliases is logged with the
    // lowest one.
    for (const auto& [alias, target] : methodAliases_) {
      if (target == method.ID) {
        attrs.push_back({"alias", alias});
        break;
      }
    }
    logger_.Log(logging::Level::Debug, "Registering bound method:", attrs);
  }
  for (BoundMethod& method : methods) {
    method.marshalError = marshal;
    // The closure keeps a bare this, so the method may be called only while this Bindings exists.
    method.onPanic = [this](const BoundMethod& m, const panics::PanicDetails& details) {
      reportPanic(m, details);
    };
    // The callbacks must be set before this move, since the shared object is const.
    auto shared = std::make_shared<const BoundMethod>(std::move(method));
    held->byName.emplace(shared->FQN, shared);
    held->byID.emplace(shared->ID, shared);
  }
  return {};
}

std::shared_ptr<const BoundMethod> Bindings::Get(std::string_view name) const {
  auto held = registry_.RLock();
  auto found = held->byName.find(name);
  return found == held->byName.end() ? nullptr : found->second;
}

std::shared_ptr<const BoundMethod> Bindings::GetByID(std::uint32_t id) const {
  // An alias is replaced once; one that points at another alias is not followed further.
  if (auto alias = methodAliases_.find(id); alias != methodAliases_.end()) id = alias->second;
  auto held = registry_.RLock();
  auto found = held->byID.find(id);
  return found == held->byID.end() ? nullptr : found->second;
}

void Bindings::reportPanic(const BoundMethod& method, const panics::PanicDetails& details) const {
  if (panicHandler_) {
    panicHandler_(details);
    return;
  }
  logger_.Error(fmt::format("panic in bound method {}: {}\n{}", method.FQN, details.Error.Text(),
                            details.StackTrace));
}

}  // namespace fenro::application
