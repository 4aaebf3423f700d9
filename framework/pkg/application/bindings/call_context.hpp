#pragma once

// What a bound method is called with beside its arguments, and what a runtime call answers.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "framework/pkg/conc/context.hpp"

namespace fenro::application {

class Window;

// A method that takes it as its first parameter learns whether the page cancelled the call
// (Context ends) and which window's page called it.
struct CallContext {
  conc::Context Context;
  // Null when the call named no window.
  std::shared_ptr<application::Window> Window;
};

// A runtime call's answer: nothing (sent as "{}"), a text (sent as plain text) or a JSON value.
using CallAnswer = std::variant<std::monostate, std::string, nlohmann::json>;

}  // namespace fenro::application
