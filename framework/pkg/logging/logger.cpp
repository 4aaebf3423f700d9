/*
 * Filters by level, stamps the time and passes a record to the handler; loggers without a handler
 * share one that discards.
 */
#include "framework/pkg/logging/logger.hpp"

#include <chrono>

namespace fenro::logging {

namespace {

const std::shared_ptr<Handler>& SharedDiscardHandler() {
  static const std::shared_ptr<Handler> handler = std::make_shared<DiscardHandler>();
  return handler;
}

}  // namespace

std::shared_ptr<Handler> DiscardHandler::WithAttrs(std::span<const Attr>) const {
  return SharedDiscardHandler();
}

Logger::Logger() : Logger(nullptr) {}

Logger::Logger(std::shared_ptr<Handler> handler, Clock clock)
    : handler_(std::move(handler)), clock_(clock) {
  // Enabled, Log and With dereference handler_ unchecked and rely on this replacement.
  if (!handler_) handler_ = SharedDiscardHandler();
}

void Logger::Log(Level level, std::string_view msg, std::span<const Attr> attrs) const {
  // Asked before the record is built, so a disabled level costs no clock call and no copy of the
  // message or attributes.
  if (!handler_->Enabled(level)) return;
  Record record{
      .time = clock_ != nullptr ? clock_() : std::chrono::system_clock::now(),
      .level = level,
      .message = std::string(msg),
      .attrs = std::vector<Attr>(attrs.begin(), attrs.end()),
  };
  handler_->Handle(record);
}

Logger Logger::With(std::span<const Attr> attrs) const {
  if (attrs.empty()) return *this;
  // The clock is passed on, so derived loggers keep a fixed test time.
  return Logger(handler_->WithAttrs(attrs), clock_);
}

Logger Discard() {
  return Logger();
}

}  // namespace fenro::logging
