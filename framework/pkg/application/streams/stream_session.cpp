/*
 * Queues frames for one page and hands them to its poll, within counted limits. Producers enter
 * through enqueue or open, which take room in the session and in the process's budget before a
 * frame is appended; awaitFrames removes frames, gives both back and signals waiting producers.
 * mu_ guards the queue, its counters, the connection map and the closed flag, while budget calls
 * and connection shutdowns are made outside it. After close, producers and polls are turned away.
 */
#include "framework/pkg/application/streams/stream_session.hpp"

#include <utility>

#include "framework/pkg/application/streams/stream_errors.hpp"
#include "framework/pkg/application/streams/stream_manager.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

namespace {
// What a frame costs of a poll's byte limit beside its data: id, kind and length.
constexpr std::size_t frameHeaderBytes = 9;
}  // namespace

streamSession::streamSession(std::string id, std::uint64_t windowID, std::uint64_t generation,
                             std::shared_ptr<streamManager> manager)
    : id_(std::move(id)),
      windowID_(windowID),
      generation_(generation),
      mgr_(std::move(manager)),
      lastSeen_(conc::Clock::now()) {}

streamSession::~streamSession() {
  close();
}

// Judges the session's own share only; the caller holds mu_. Data, controls and closes have
// separate counters, so a queue full of data still leaves room for an error or a close frame.
bool streamSession::roomLocked(frameKind kind, std::size_t size) const {
  const streamLimits& limits = mgr_->limits();
  switch (kind) {
    case frameKind::data:
      // With no data queued, a frame of any size is let in; otherwise one larger than
      // sessionDataBytes could never be sent.
      if (outDataFrames_ == 0) return true;
      // The size test comes first to keep the unsigned subtraction from wrapping. With a limit of
      // 100 and 60 bytes queued, 40 more fit (60 <= 60) and 41 do not (60 <= 59).
      return outDataFrames_ < limits.sessionDataFrames && size <= limits.sessionDataBytes &&
             outBytes_ <= limits.sessionDataBytes - size;
    case frameKind::open:
    case frameKind::error:
      return outControls_ < limits.sessionControls;
    case frameKind::close:
      return outCloses_ < limits.sessionCloses;
  }
  return false;
}

// The counters are unsigned, so a frame must be taken off with the same kind and size it was added
// with, or they wrap around.
void streamSession::countLocked(frameKind kind, std::size_t size, int sign) {
  auto apply = [sign](std::size_t& counter, std::size_t n) {
    counter = sign > 0 ? counter + n : counter - n;
  };
  switch (kind) {
    case frameKind::data:
      apply(outDataFrames_, 1);
      apply(outBytes_, size);
      break;
    case frameKind::open:
    case frameKind::error:
      apply(outControls_, 1);
      break;
    case frameKind::close:
      apply(outCloses_, 1);
      break;
  }
}

Result<> streamSession::enqueue(const StreamConn* conn, std::uint32_t connID, frameKind kind,
                                std::string data, bool wait) {
  const bool isData = kind == frameKind::data;
  // An ended connection stops its data only; its error and close frames still go out.
  auto connEnded = [&] { return isData && conn != nullptr && conn->Context().Err(); };
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_ || connEnded()) return std::unexpected(ErrStreamClosed());
    if (!roomLocked(kind, data.size())) {
      if (!wait) return std::unexpected(ErrStreamSendBufferFull());
      space_.wait(lock);
      continue;
    }
    // No lock of the session is held while the process's budget is waited for.
    lock.unlock();
    const conc::Context* ctx = isData && conn != nullptr ? &conn->Context() : nullptr;
    if (Result<> reserved = mgr_->budgets().reserveOutbound(kind, data.size(), wait, ctx);
        !reserved) {
      return reserved;
    }
    lock.lock();
    // The session may have closed or the connection ended while unlocked; the reservation then has
    // to go back, or the budget stays short by it.
    if (closed_ || connEnded()) {
      lock.unlock();
      mgr_->budgets().releaseOutbound(kind, data.size());
      return std::unexpected(ErrStreamClosed());
    }
    if (!roomLocked(kind, data.size())) {
      // Taken by another producer meanwhile.
      lock.unlock();
      mgr_->budgets().releaseOutbound(kind, data.size());
      if (!wait) return std::unexpected(ErrStreamSendBufferFull());
      lock.lock();
      continue;
    }
    countLocked(kind, data.size(), +1);
    out_.push_back({connID, kind, std::move(data)});
    lock.unlock();
    wake();
    return {};
  }
}

Result<> streamSession::open(std::uint32_t connID, const std::string& name) {
  std::optional<StreamHandler> handler = mgr_->handler(name);
  if (!handler) {
    return enqueue(nullptr, connID, frameKind::error, "no handler registered for stream " + name,
                   false);
  }
  streamBudgets& budgets = mgr_->budgets();
  if (!budgets.reserveConn()) return std::unexpected(ErrStreamSendBufferFull());
  if (Result<> control = budgets.reserveOutbound(frameKind::open, 0, false, nullptr); !control) {
    budgets.releaseConn();
    return std::unexpected(ErrStreamSendBufferFull());
  }
  // The connection gives its live-connection slot back when it shuts down.
  auto conn = std::make_shared<StreamConn>(connID, name, windowID_, shared_from_this(), mgr_);
  std::optional<Error> refused;
  {
    std::lock_guard guard(mu_);
    const streamLimits& limits = mgr_->limits();
    if (closed_) {
      refused = ErrStreamClosed();
    } else if (conns_.contains(connID)) {
      refused = ErrStreamDuplicateConn();
    } else if (conns_.size() + outCloses_ < limits.sessionConns &&
               outControls_ < limits.sessionControls) {
      conns_.emplace(connID, conn);
      countLocked(frameKind::open, 0, +1);
      out_.push_back({connID, frameKind::open, {}});
    } else {
      refused = ErrStreamSendBufferFull();
    }
  }
  if (refused) {
    budgets.releaseOutbound(frameKind::open, 0);
    // Not registered: shutting it down cancels its context and gives its slot back.
    conn->shutdown();
    return std::unexpected(*refused);
  }
  wake();
  // The open frame is already queued, so the page gets it ahead of anything the handler sends.
  conc::Spawn([conn, handler = std::move(*handler)] {
    panics::Protect([&] { handler(conn); });
    conn->Close();
  });
  return {};
}

streamSession::polled streamSession::awaitFrames(const conc::Context& ctx, conc::Duration limit,
                                                 std::size_t bytes) {
  const conc::TimePoint deadline = conc::Clock::now() + limit;
  std::uint64_t mine = 0;
  {
    std::lock_guard guard(mu_);
    mine = ++pollGen_;
    lastSeen_ = conc::Clock::now();
  }
  // An older poll still waiting wakes up, sees it is superseded and ends.
  wake();
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // Both checks come before the queue is touched: a closed session reports alive as false, and
      // a superseded poll leaves the frames to the newer one.
      if (closed_) return {.alive = false};
      if (pollGen_ != mine) return {};
      if (!out_.empty()) {
        polled got;
        std::size_t used = 0;
        while (!out_.empty()) {
          const std::size_t cost = out_.front().data.size() + frameHeaderBytes;
          // The first frame goes out even above the limit, so a large one cannot block the queue.
          // With a limit of 100 and frames of 50 and 40 bytes, the first costs 59 and the second
          // would make 108, so it stays and more is set.
          if (!got.frames.empty() && used + cost > bytes) break;
          used += cost;
          countLocked(out_.front().kind, out_.front().data.size(), -1);
          got.frames.push_back(std::move(out_.front()));
          out_.pop_front();
        }
        got.more = !out_.empty();
        lock.unlock();
        space_.notify_all();
        for (const outFrame& frame : got.frames) {
          mgr_->budgets().releaseOutbound(frame.kind, frame.data.size());
        }
        return got;
      }
    }
    bool ended = false;
    conc::Select(conc::OnReceive(notify_, [](std::optional<conc::Unit>) {}),
                 conc::OnDone(ctx, [&] { ended = true; }),
                 conc::OnDeadline(deadline, [&] { ended = true; }));
    if (ended) return {};
  }
}

std::shared_ptr<StreamConn> streamSession::conn(std::uint32_t connID) {
  std::lock_guard guard(mu_);
  auto it = conns_.find(connID);
  return it == conns_.end() ? nullptr : it->second;
}

streamChunkStore& streamSession::chunks() {
  std::lock_guard guard(mu_);
  if (!chunkStore_) {
    chunkStore_ = std::make_unique<streamChunkStore>(mgr_->limits(), mgr_->sharedBudgets());
    // A closed session's store refuses every part.
    if (closed_) chunkStore_->close();
  }
  return *chunkStore_;
}

void streamSession::close() {
  std::vector<std::shared_ptr<StreamConn>> conns;
  std::deque<outFrame> dropped;
  streamChunkStore* store = nullptr;
  {
    std::lock_guard guard(mu_);
    if (closed_) return;
    closed_ = true;
    store = chunkStore_.get();
    dropped.swap(out_);
    outBytes_ = outDataFrames_ = outControls_ = outCloses_ = 0;
    // Copied so that the connections live through their shutdown, and removeConn can take mu_ and
    // change the map meanwhile.
    for (auto& [id, conn] : conns_) conns.push_back(conn);
  }
  space_.notify_all();
  for (const outFrame& frame : dropped) {
    mgr_->budgets().releaseOutbound(frame.kind, frame.data.size());
  }
  // A store made after this is closed as it is made.
  if (store != nullptr) store->close();
  wake();
  for (const auto& conn : conns) conn->shutdown();
}

streamSession::liveness streamSession::seen() {
  std::lock_guard guard(mu_);
  return {lastSeen_, !conns_.empty()};
}

void streamSession::touch() {
  std::lock_guard guard(mu_);
  lastSeen_ = conc::Clock::now();
}

void streamSession::removeConn(std::uint32_t connID, const StreamConn* conn) {
  std::lock_guard guard(mu_);
  // The pointer is compared too: a connection must not remove another one that is registered under
  // the same id.
  if (auto it = conns_.find(connID); it != conns_.end() && it->second.get() == conn) {
    conns_.erase(it);
  }
}

void streamSession::wake() {
  notify_.TrySend(conc::Unit{});
}

// Taking mu_ for a moment waits out a producer that has checked its condition but not yet begun to
// wait; without it the notification could fall in between and be missed.
void streamSession::wakeProducers() {
  { std::lock_guard guard(mu_); }
  space_.notify_all();
}

}  // namespace fenro::application
