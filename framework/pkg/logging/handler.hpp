#pragma once

// What a logger hands to its output, and the interface of that output.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/pkg/logging/level.hpp"
#include "framework/pkg/logging/value.hpp"

namespace fenro::logging {

struct Record {
  Time time;
  Level level = Level::Info;
  std::string message;
  std::vector<Attr> attrs;
};

// Handlers are shared by every copy of a logger and called from many threads at once: Handle must
// be safe to call concurrently and must write each line whole.
class Handler {
 public:
  virtual ~Handler() = default;

  // Whether a line of this level would be written; the logger asks before it builds a record.
  [[nodiscard]] virtual bool Enabled(Level level) const = 0;
  virtual void Handle(const Record& record) = 0;
  // A handler writing to the same output whose lines carry `attrs` before the record's own.
  [[nodiscard]] virtual std::shared_ptr<Handler> WithAttrs(std::span<const Attr> attrs) const = 0;
};

struct HandlerOptions {
  // Lines below this level are dropped.
  Level level = Level::Info;
};

// Writes nothing; Enabled is false for every level.
class DiscardHandler final : public Handler {
 public:
  [[nodiscard]] bool Enabled(Level) const override { return false; }
  void Handle(const Record&) override {}
  [[nodiscard]] std::shared_ptr<Handler> WithAttrs(std::span<const Attr>) const override;
};

}  // namespace fenro::logging
