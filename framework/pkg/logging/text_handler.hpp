#pragma once

// Human-readable lines: `time=... level=INFO msg="Window created" window=main count=3`. A key or
// value is quoted (as a JSON string literal) when it is empty or holds a space, '=', a quote, a
// backslash, a control character or bytes that are not UTF-8; group members get dotted keys
// ("window.id=3").

#include <memory>
#include <string>

#include "framework/pkg/logging/handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::logging {

class TextHandler final : public Handler {
 public:
  explicit TextHandler(std::shared_ptr<Sink> sink, HandlerOptions options = {});

  [[nodiscard]] bool Enabled(Level level) const override { return level >= options_.level; }
  void Handle(const Record& record) override;
  [[nodiscard]] std::shared_ptr<Handler> WithAttrs(std::span<const Attr> attrs) const override;

 private:
  std::shared_ptr<Sink> sink_;
  HandlerOptions options_;
  // The attributes given through WithAttrs, encoded once, each with its leading blank.
  std::string preset_;
};

}  // namespace fenro::logging
