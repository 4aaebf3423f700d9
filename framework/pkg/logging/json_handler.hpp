#pragma once

// One JSON object per line: "time", "level", "msg", then the attributes in order, groups as nested
// objects. Durations, times and errors are written as text ("1.5s", RFC 3339, the error's text),
// so that the file reads the same as the text handler's output.

#include <memory>
#include <string>

#include "framework/pkg/logging/handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::logging {

class JSONHandler final : public Handler {
 public:
  explicit JSONHandler(std::shared_ptr<Sink> sink, HandlerOptions options = {});

  [[nodiscard]] bool Enabled(Level level) const override { return level >= options_.level; }
  void Handle(const Record& record) override;
  [[nodiscard]] std::shared_ptr<Handler> WithAttrs(std::span<const Attr> attrs) const override;

 private:
  std::shared_ptr<Sink> sink_;
  HandlerOptions options_;
  // The attributes given through WithAttrs, encoded once, each with its leading comma.
  std::string preset_;
};

}  // namespace fenro::logging
