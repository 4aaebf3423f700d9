#pragma once

// The logger every part of the program writes through: a cheap, copyable front of a shared
// handler. A default-constructed logger discards everything.

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "framework/pkg/logging/handler.hpp"

namespace fenro::logging {

class Logger {
 public:
  // Where record times come from; tests fix it so that whole lines can be compared.
  using Clock = Time (*)();

  Logger();
  // A null handler gives a discarding logger; a null clock the system clock.
  explicit Logger(std::shared_ptr<Handler> handler, Clock clock = nullptr);

  [[nodiscard]] bool Enabled(Level level) const { return handler_->Enabled(level); }

  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::Debug, msg, attrs);
  }
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::Info, msg, attrs);
  }
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::Warn, msg, attrs);
  }
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(Level::Error, msg, attrs);
  }
  void Log(Level level, std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    Log(level, msg, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  // For attributes collected at run time.
  void Log(Level level, std::string_view msg, std::span<const Attr> attrs) const;

  // A logger whose lines carry `attrs` first, before those of each call.
  [[nodiscard]] Logger With(std::initializer_list<Attr> attrs) const {
    return With(std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  [[nodiscard]] Logger With(std::span<const Attr> attrs) const;

  [[nodiscard]] const std::shared_ptr<Handler>& handler() const { return handler_; }

 private:
  std::shared_ptr<Handler> handler_;
  Clock clock_;
};

// A logger that writes nothing and reports every level as disabled.
[[nodiscard]] Logger Discard();

}  // namespace fenro::logging
