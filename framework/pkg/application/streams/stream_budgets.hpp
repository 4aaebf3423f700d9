#pragma once

// The process-wide budgets of streams: what all sessions have queued for pages, what all
// connections hold from pages, the live connections and the parts of messages being reassembled.
// The counters are atomics taken and given back without a lock; the lock only serves producers
// that wait for room, which every release wakes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "framework/pkg/application/streams/stream_limits.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// Frame kinds, as the wire carries them.
enum class frameKind : std::uint8_t { data = 0, open = 1, close = 2, error = 3 };

class streamBudgets {
 public:
  explicit streamBudgets(const streamLimits& limits) : limits_(limits) {}

  // One frame queued for a page: a data frame takes its bytes and a frame slot, an open or error
  // frame a control slot, a close frame a close slot. Without room a caller that does not wait
  // gets ErrStreamSendBufferFull; one that waits does so until room comes, `ctx` (when given)
  // ends or the budgets close, which give ErrStreamClosed.
  Result<> reserveOutbound(frameKind kind, std::size_t bytes, bool wait, const conc::Context* ctx);
  void releaseOutbound(frameKind kind, std::size_t bytes);
  // Messages held for handlers, in the same way.
  Result<> reserveInbound(std::size_t bytes, bool wait, const conc::Context& ctx);
  void releaseInbound(std::size_t bytes, std::size_t messages = 1);
  // A live connection; never waits.
  [[nodiscard]] bool reserveConn();
  void releaseConn();
  // Parts of messages being reassembled; never waits.
  [[nodiscard]] bool reserveChunk(std::size_t bytes, std::size_t parts);
  void releaseChunk(std::size_t bytes, std::size_t parts);

  // Wakes every waiting producer, to see a closed context or closed budgets.
  void wakeWaiters();
  // From now on every reservation fails with ErrStreamClosed.
  void close();

  struct usage {
    std::size_t outBytes, outFrames, outControls, outCloses, conns, inBytes, inMessages, chunkBytes,
        chunkParts;
    friend bool operator==(const usage&, const usage&) = default;
  };
  [[nodiscard]] usage inUse() const;

 private:
  // Adds `n` to `counter` when it stays within `limit`.
  static bool take(std::atomic<std::size_t>& counter, std::size_t n, std::size_t limit);
  static void give(std::atomic<std::size_t>& counter, std::size_t n);
  bool tryOutbound(frameKind kind, std::size_t bytes);
  // Gives back what tryOutbound took for a frame of `kind`, without waking anyone.
  void giveOutbound(frameKind kind, std::size_t bytes);
  bool tryInbound(std::size_t bytes);
  template <class Try, class GiveBack>
  Result<> reserve(bool wait, const conc::Context* ctx, Try tryTake, GiveBack giveBack);

  const streamLimits limits_;
  std::atomic<std::size_t> outBytes_{0}, outFrames_{0}, outControls_{0}, outCloses_{0};
  std::atomic<std::size_t> conns_{0};
  std::atomic<std::size_t> inBytes_{0}, inMessages_{0};
  std::atomic<std::size_t> chunkBytes_{0}, chunkParts_{0};
  std::atomic<bool> closed_{false};
  std::mutex waitMu_;
  std::condition_variable room_;
};

}  // namespace fenro::application
