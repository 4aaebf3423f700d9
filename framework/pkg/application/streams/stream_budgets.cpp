/*
 * Keeps process-wide limits on what streams hold: queued bytes and frames, messages, connections
 * and chunks, each as an atomic counter. A reservation either fits under its limit or leaves the
 * counters as they were, and its release must name the same amounts. Outbound and inbound
 * reservations can wait for room on one shared condition, which releases and closing wake.
 */
#include "framework/pkg/application/streams/stream_budgets.hpp"

#include "framework/pkg/application/streams/stream_errors.hpp"

namespace fenro::application {

// Retries until the counter is changed from the value that was checked, so callers at the same
// time cannot pass the limit together.
bool streamBudgets::take(std::atomic<std::size_t>& counter, std::size_t n, std::size_t limit) {
  std::size_t current = counter.load(std::memory_order_relaxed);
  do {
    // Testing n first keeps limit - n from wrapping below zero. With a limit of 10 and 7 in use, 3
    // fits and 4 does not, since 7 is more than 6.
    if (n > limit || current > limit - n) return false;
  } while (!counter.compare_exchange_weak(current, current + n, std::memory_order_acq_rel));
  return true;
}

// Stops at zero, because an unsigned counter that wrapped would look full for good.
void streamBudgets::give(std::atomic<std::size_t>& counter, std::size_t n) {
  std::size_t current = counter.load(std::memory_order_relaxed);
  while (!counter.compare_exchange_weak(current, current > n ? current - n : 0,
                                        std::memory_order_acq_rel)) {
  }
}

// Control and close frames have counters of their own, so a backlog of data cannot keep a stream
// from being closed.
bool streamBudgets::tryOutbound(frameKind kind, std::size_t bytes) {
  switch (kind) {
    case frameKind::data:
      if (!take(outBytes_, bytes, limits_.processOutBytes)) return false;
      if (!take(outFrames_, 1, limits_.processOutFrames)) {
        // The bytes were already taken, so they go back when no frame is left.
        give(outBytes_, bytes);
        return false;
      }
      return true;
    case frameKind::open:
    case frameKind::error:
      return take(outControls_, 1, limits_.processControls);
    case frameKind::close:
      return take(outCloses_, 1, limits_.processCloses);
  }
  return false;
}

// Has to mirror tryOutbound: the kind picks the counters, so a release with another kind would
// drain the wrong ones.
void streamBudgets::giveOutbound(frameKind kind, std::size_t bytes) {
  switch (kind) {
    case frameKind::data:
      give(outBytes_, bytes);
      give(outFrames_, 1);
      break;
    case frameKind::open:
    case frameKind::error:
      give(outControls_, 1);
      break;
    case frameKind::close:
      give(outCloses_, 1);
      break;
  }
}

bool streamBudgets::tryInbound(std::size_t bytes) {
  if (!take(inBytes_, bytes, limits_.processInBytes)) return false;
  if (!take(inMessages_, 1, limits_.processInMessages)) {
    give(inBytes_, bytes);
    return false;
  }
  return true;
}

// Checks for the end before and after taking, so a close in between is not missed.
template <class Try, class GiveBack>
Result<> streamBudgets::reserve(bool wait, const conc::Context* ctx, Try tryTake,
                                GiveBack giveBack) {
  auto ended = [&] { return closed_.load() || (ctx != nullptr && ctx->Err()); };
  std::unique_lock lock(waitMu_);
  for (;;) {
    if (ended()) return std::unexpected(ErrStreamClosed());
    if (tryTake()) {
      // Closed in that moment: what was taken goes back.
      if (ended()) {
        giveBack();
        // wakeWaiters takes the same mutex, so calling it with the lock held would deadlock.
        lock.unlock();
        wakeWaiters();
        return std::unexpected(ErrStreamClosed());
      }
      return {};
    }
    if (!wait) return std::unexpected(ErrStreamSendBufferFull());
    // A wake promises nothing: the loop looks at the end and the counters again, as another waiter
    // may have taken the room.
    room_.wait(lock);
  }
}

Result<> streamBudgets::reserveOutbound(frameKind kind, std::size_t bytes, bool wait,
                                        const conc::Context* ctx) {
  return reserve(
      wait, ctx, [&] { return tryOutbound(kind, bytes); }, [&] { giveOutbound(kind, bytes); });
}

void streamBudgets::releaseOutbound(frameKind kind, std::size_t bytes) {
  giveOutbound(kind, bytes);
  wakeWaiters();
}

Result<> streamBudgets::reserveInbound(std::size_t bytes, bool wait, const conc::Context& ctx) {
  return reserve(
      wait, &ctx, [&] { return tryInbound(bytes); },
      [&] {
        give(inBytes_, bytes);
        give(inMessages_, 1);
      });
}

void streamBudgets::releaseInbound(std::size_t bytes, std::size_t messages) {
  give(inBytes_, bytes);
  give(inMessages_, messages);
  wakeWaiters();
}

// Never waits; a refused connection is reported at once.
bool streamBudgets::reserveConn() {
  return !closed_.load() && take(conns_, 1, limits_.processConns);
}

void streamBudgets::releaseConn() {
  give(conns_, 1);
  wakeWaiters();
}

bool streamBudgets::reserveChunk(std::size_t bytes, std::size_t parts) {
  if (!take(chunkBytes_, bytes, limits_.processChunkBytes)) return false;
  if (!take(chunkParts_, parts, limits_.processChunkParts)) {
    give(chunkBytes_, bytes);
    return false;
  }
  return true;
}

// No wake is needed, since chunk reservations fail at once and nobody waits for them.
void streamBudgets::releaseChunk(std::size_t bytes, std::size_t parts) {
  give(chunkBytes_, bytes);
  give(chunkParts_, parts);
}

void streamBudgets::wakeWaiters() {
  // Taking the lock orders this wake after a waiter's last look at the counters.
  { std::lock_guard guard(waitMu_); }
  room_.notify_all();
}

void streamBudgets::close() {
  // Set before the wake, so that a woken waiter sees it and returns with the closed error.
  closed_.store(true);
  wakeWaiters();
}

// The counters are read one after another, so the result may mix moments while streams are active.
streamBudgets::usage streamBudgets::inUse() const {
  return {outBytes_.load(),   outFrames_.load(),  outControls_.load(),
          outCloses_.load(),  conns_.load(),      inBytes_.load(),
          inMessages_.load(), chunkBytes_.load(), chunkParts_.load()};
}

}  // namespace fenro::application
