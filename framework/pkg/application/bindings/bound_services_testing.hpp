#pragma once

// Services with bound methods for the tests of bindings and of the Call object. They live in a
// namespace of their own: pages name bound methods by their namespaces, type and method.

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "framework/pkg/application/bindings/method_list.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application::bindingstest {

// A record of the service's own, read by its from_json.
struct point {
  int x = 0;
  int y = 0;
};
inline void from_json(const nlohmann::json& j, point& p) {
  p.x = j.at("x").get<int>();
  p.y = j.at("y").get<int>();
}
inline void to_json(nlohmann::json& j, const point& p) {
  j = {{"x", p.x}, {"y", p.y}};
}

class greeter {
 public:
  std::string Greet(const std::string& name) { return "Hello " + name; }
  Result<int> Add(const CallContext&, int a, int b) {
    if (a < 0) return std::unexpected(Error("negative numbers are not added"));
    return a + b;
  }
  int Sum(const std::vector<int>& numbers) const {
    int total = 0;
    for (int n : numbers) total += n;
    return total;
  }
  point Mirror(point p) { return {p.y, p.x}; }
  std::tuple<int, std::string> Both() { return {1, "one"}; }
  void Nothing() {}
  Result<> Maybe(bool fail) {
    if (fail) return std::unexpected(Error("asked to fail"));
    return {};
  }
  // Two errors at once, and a value that an error makes go.
  std::tuple<int, Result<>, Result<>> Twice() {
    return {7, std::unexpected(Error("first")), std::unexpected(Error("second"))};
  }
  std::string Panics() { panics::Panic("bound method broke"); }
  std::string Caller(const CallContext& ctx) { return ctx.Window ? ctx.Window->Name() : "none"; }
  Result<> ServiceStartup() { return {}; }

  static void BoundMethods(BoundMethodList<greeter>& methods) {
    methods.Method("Greet", &greeter::Greet)
        .Method("Add", &greeter::Add)
        .Method("Sum", &greeter::Sum)
        .Method("Mirror", &greeter::Mirror)
        .Method("Both", &greeter::Both)
        .Method("Nothing", &greeter::Nothing)
        .Method("Maybe", &greeter::Maybe)
        .Method("Twice", &greeter::Twice)
        .Method("Panics", &greeter::Panics)
        .Method("Caller", &greeter::Caller)
        .Method("ServiceStartup", &greeter::ServiceStartup);
  }
};

// Waits until the page or the window's end cancels the call.
class waiter {
 public:
  std::string Wait(const CallContext& ctx) {
    started.Set();
    (void)ctx.Context.Done().Receive();
    return "cancelled";
  }
  conc::Cell<void> started;

  static void BoundMethods(BoundMethodList<waiter>& methods) {
    methods.Method("Wait", &waiter::Wait);
  }
};

// Declares one name twice.
class twice {
 public:
  int One() { return 1; }
  int Other() { return 2; }
  static void BoundMethods(BoundMethodList<twice>& methods) {
    methods.Method("One", &twice::One).Method("One", &twice::Other);
  }
};

// Two methods whose full names have the same FNV-1a hash.
class collider {
 public:
  int MCxNGglLV() { return 1; }
  int MfAkTVgbJ() { return 2; }
  static void BoundMethods(BoundMethodList<collider>& methods) {
    methods.Method("MCxNGglLV", &collider::MCxNGglLV).Method("MfAkTVgbJ", &collider::MfAkTVgbJ);
  }
};

// Two services, one method each, whose full names have the same hash.
class left {
 public:
  int MrJRHWUpN() { return 1; }
  static void BoundMethods(BoundMethodList<left>& methods) {
    methods.Method("MrJRHWUpN", &left::MrJRHWUpN);
  }
};
class right {
 public:
  int MqKNntyYy() { return 2; }
  int Fine() { return 3; }
  static void BoundMethods(BoundMethodList<right>& methods) {
    methods.Method("Fine", &right::Fine).Method("MqKNntyYy", &right::MqKNntyYy);
  }
};

template <class T>
class box {
 public:
  T Get() { return T(); }
  static void BoundMethods(BoundMethodList<box>& methods) { methods.Method("Get", &box::Get); }
};

// Declares nothing: binds nothing.
class plain {
 public:
  int Hidden() { return 0; }
};

}  // namespace fenro::application::bindingstest
