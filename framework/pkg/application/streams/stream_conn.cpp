/*
 * Carries one stream's messages both ways. Outgoing ones are checked for size and handed to the
 * sink; incoming ones enter through deliverWithBackpressure, wait in `in_` and leave through
 * Receive, counted against this connection's limits and the process budget. Close and closedByPeer
 * compete for one flag, so just the first of them acts, and both end in shutdown, which does its
 * work once. `mu_` guards the queue and its byte count and is not held across calls to the budgets
 * or the sink.
 */
#include "framework/pkg/application/streams/stream_conn.hpp"

#include <utility>

#include "framework/pkg/application/streams/stream_errors.hpp"
#include "framework/pkg/application/streams/stream_manager.hpp"

namespace fenro::application {

StreamConn::StreamConn(std::uint32_t id, std::string name, std::uint64_t windowID,
                       std::shared_ptr<streamSink> sink, std::shared_ptr<streamManager> manager)
    : id_(id),
      name_(std::move(name)),
      windowID_(windowID),
      sink_(std::move(sink)),
      manager_(std::move(manager)) {
  auto [ctx, cancel] = conc::WithCancel(conc::Background());
  ctx_ = ctx;
  cancel_ = cancel;
}

StreamConn::~StreamConn() {
  shutdown();
}

std::shared_ptr<Window> StreamConn::Window() const {
  const std::shared_ptr<ServiceHost>& host = manager_->host();
  // Checked before the cast, which would otherwise cut a larger id down to that of another window.
  if (!host || windowID_ == 0 || !std::in_range<unsigned>(windowID_)) return nullptr;
  return host->WindowByID(static_cast<unsigned>(windowID_));
}

Result<> StreamConn::Send(std::string message) {
  if (message.size() > manager_->limits().maxMessage) {
    return std::unexpected(ErrStreamFrameTooLarge());
  }
  return sink_->enqueue(this, id_, frameKind::data, std::move(message), true);
}

Result<> StreamConn::TrySend(std::string message) {
  if (message.size() > manager_->limits().maxMessage) {
    return std::unexpected(ErrStreamFrameTooLarge());
  }
  return sink_->enqueue(this, id_, frameKind::data, std::move(message), false);
}

Result<> StreamConn::SendJSON(const nlohmann::json& value) {
  std::string text;
  try {
    // Strict handling throws on text that is not valid UTF-8; the catch turns that into an error
    // result.
    text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(errs::Errorf("cannot encode the stream message: {}", e.what()));
  }
  return Send(std::move(text));
}

bool StreamConn::roomLocked(std::size_t size) const {
  const streamLimits& limits = manager_->limits();
  // An empty queue takes a message of any size, so one above connBytes does not wait forever.
  // Otherwise `size` is checked first to keep the subtraction from wrapping: with connBytes 10 and
  // 8 held, 3 more do not fit, as 8 > 7.
  if (in_.empty()) return true;
  return in_.size() < limits.connMessages && size <= limits.connBytes &&
         inBytes_ <= limits.connBytes - size;
}

Result<> StreamConn::deliverWithBackpressure(std::string message, bool wait) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (ctx_.Err()) return std::unexpected(ErrStreamClosed());
    if (!roomLocked(message.size())) {
      if (!wait) return std::unexpected(ErrStreamSendBufferFull());
      inCond_.wait(lock);
      continue;
    }
    // The budget may make this call wait, and Receive needs `mu_` to free room meanwhile. The
    // queue may fill or the connection end in that time, so both are checked again, and a
    // reservation that no longer fits is given back before the next try.
    lock.unlock();
    if (Result<> reserved = manager_->budgets().reserveInbound(message.size(), wait, ctx_);
        !reserved) {
      return reserved;
    }
    lock.lock();
    if (!ctx_.Err() && roomLocked(message.size())) {
      inBytes_ += message.size();
      in_.push_back(std::move(message));
      lock.unlock();
      inCond_.notify_all();
      return {};
    }
    lock.unlock();
    manager_->budgets().releaseInbound(message.size());
    lock.lock();
  }
}

Result<std::string> StreamConn::Receive() {
  std::unique_lock lock(mu_);
  // Deliveries waiting for room share this condition, so a wakeup alone does not mean there is a
  // message.
  inCond_.wait(lock, [&] { return !in_.empty() || ctx_.Err(); });
  if (in_.empty()) return std::unexpected(ErrStreamClosed());
  std::string message = std::move(in_.front());
  in_.pop_front();
  inBytes_ -= message.size();
  lock.unlock();
  inCond_.notify_all();
  manager_->budgets().releaseInbound(message.size());
  return message;
}

Result<nlohmann::json> StreamConn::ReceiveJSON() {
  Result<std::string> message = Receive();
  if (!message) return std::unexpected(message.error());
  nlohmann::json value = nlohmann::json::parse(*message, nullptr, false);
  if (value.is_discarded()) return std::unexpected(Error("the stream message is not JSON"));
  return value;
}

void StreamConn::Close() {
  if (closing_.exchange(true)) return;
  cancel_();
  // Without waiting: a page whose queue is full loses the close frame, and learns of the end
  // from its session.
  (void)sink_->enqueue(this, id_, frameKind::close, {}, false);
  shutdown();
}

void StreamConn::closedByPeer() {
  if (closing_.exchange(true)) return;
  shutdown();
}

void StreamConn::shutdown() {
  if (shutDown_.exchange(true)) return;
  // Cancelling comes before the queue is cleared: a delivery checks the context under `mu_`, so
  // none can add a message afterwards whose budget would stay taken.
  cancel_();
  sink_->removeConn(id_, this);
  std::size_t droppedBytes = 0;
  std::size_t droppedMessages = 0;
  {
    std::lock_guard guard(mu_);
    droppedBytes = inBytes_;
    droppedMessages = in_.size();
    in_.clear();
    inBytes_ = 0;
  }
  inCond_.notify_all();
  if (droppedMessages > 0) manager_->budgets().releaseInbound(droppedBytes, droppedMessages);
  manager_->budgets().releaseConn();
  manager_->budgets().wakeWaiters();
  sink_->wakeProducers();
  sink_->wake();
}

}  // namespace fenro::application
