#pragma once

// One page load's streams: the frames queued for the page, oldest first, the connections it
// opened and the hand-off to its one waiting poll. Every queue is bounded by the session's share
// and by the process's budget; producers wait for room or are refused.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/pkg/application/streams/stream_chunks.hpp"
#include "framework/pkg/application/streams/stream_conn.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace fenro::application {

// One frame waiting for the page.
struct outFrame {
  std::uint32_t connID = 0;
  frameKind kind = frameKind::data;
  std::string data;
  friend bool operator==(const outFrame&, const outFrame&) = default;
};

class streamSession final : public streamSink, public std::enable_shared_from_this<streamSession> {
 public:
  streamSession(std::string id, std::uint64_t windowID, std::uint64_t generation,
                std::shared_ptr<streamManager> manager);
  ~streamSession() override;

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] std::uint64_t windowID() const { return windowID_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  // Opens connection `connID` to the handler of `name` and queues its open frame; without a
  // handler an error frame for the connection id is queued instead.
  Result<> open(std::uint32_t connID, const std::string& name);

  struct polled {
    std::vector<outFrame> frames;
    // Frames are still queued after these.
    bool more = false;
    // False once the session has closed.
    bool alive = true;
  };
  // Waits until frames are queued, `ctx` ends, `limit` passes or a newer poll comes, and takes
  // the oldest frames up to `bytes` (data and 9 bytes a frame; always one at least).
  polled awaitFrames(const conc::Context& ctx, conc::Duration limit, std::size_t bytes);

  // The live connection of that id, or null.
  [[nodiscard]] std::shared_ptr<StreamConn> conn(std::uint32_t connID);
  // Made on first use.
  [[nodiscard]] streamChunkStore& chunks();
  // Ends the session and every connection; only the first call acts.
  void close();

  // When the session last showed a sign of life, and whether it has connections.
  struct liveness {
    conc::TimePoint lastSeen;
    bool hasConns = false;
  };
  [[nodiscard]] liveness seen();
  void touch();

  // --- streamSink
  Result<> enqueue(const StreamConn* conn, std::uint32_t connID, frameKind kind, std::string data,
                   bool wait) override;
  void removeConn(std::uint32_t connID, const StreamConn* conn) override;
  void wake() override;
  void wakeProducers() override;

 private:
  [[nodiscard]] bool roomLocked(frameKind kind, std::size_t size) const;
  void countLocked(frameKind kind, std::size_t size, int sign);

  const std::string id_;
  const std::uint64_t windowID_;
  const std::uint64_t generation_;
  const std::shared_ptr<streamManager> mgr_;

  std::mutex mu_;
  std::condition_variable space_;
  std::deque<outFrame> out_;
  std::size_t outBytes_ = 0;
  std::size_t outDataFrames_ = 0;
  std::size_t outControls_ = 0;
  std::size_t outCloses_ = 0;
  std::map<std::uint32_t, std::shared_ptr<StreamConn>> conns_;
  bool closed_ = false;
  std::uint64_t pollGen_ = 0;
  conc::TimePoint lastSeen_;
  std::unique_ptr<streamChunkStore> chunkStore_;
  // Capacity 1, signalled without blocking: a signal is never lost and never holds anyone up.
  conc::Queue<conc::Unit> notify_{1};
};

}  // namespace fenro::application
