#pragma once

// Test support of the asset server's tests: a logger that keeps what is logged.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/logging/logger.hpp"

namespace fenro::internal::assetserver::testing {

class logRecorder final : public logging::Handler,
                          public std::enable_shared_from_this<logRecorder> {
 public:
  [[nodiscard]] bool Enabled(logging::Level) const override { return true; }
  void Handle(const logging::Record& record) override {
    std::lock_guard guard(mu_);
    records_.push_back(record);
  }
  [[nodiscard]] std::shared_ptr<logging::Handler> WithAttrs(
      std::span<const logging::Attr>) const override {
    return std::const_pointer_cast<logRecorder>(shared_from_this());
  }

  [[nodiscard]] std::vector<logging::Record> records() const {
    std::lock_guard guard(mu_);
    return records_;
  }
  // The first record with this message, if any.
  [[nodiscard]] std::optional<logging::Record> find(const std::string& message) const {
    std::lock_guard guard(mu_);
    for (const logging::Record& r : records_) {
      if (r.message == message) return r;
    }
    return std::nullopt;
  }
  [[nodiscard]] logging::Logger logger() { return logging::Logger(shared_from_this()); }

 private:
  mutable std::mutex mu_;
  std::vector<logging::Record> records_;
};

// The attribute's value as text (texts as they are, errors by their text, numbers in decimal).
inline std::string attrText(const logging::Record& record, const std::string& key) {
  for (const logging::Attr& a : record.attrs) {
    if (a.key != key) continue;
    switch (a.value.kind()) {
      case logging::Value::Kind::String:
        return a.value.AsString();
      case logging::Value::Kind::Error:
        return a.value.AsError().Text();
      case logging::Value::Kind::Int64:
        return std::to_string(a.value.AsInt64());
      case logging::Value::Kind::Uint64:
        return std::to_string(a.value.AsUint64());
      default:
        return "<other>";
    }
  }
  return "<missing>";
}

}  // namespace fenro::internal::assetserver::testing
