#pragma once

// The streams of one application: the handlers registered by name, the sessions of page loads
// with the generations of each window that are retired, the process-wide budgets and the reaping
// of idle sessions. Sessions are admitted here; the wire (stream_wire.hpp) is its HTTP face.
//
//   auto streams = streamManager::make(app.Host());
//   streams->HandleStream("echo", echo);
//   streamManager::admitted got = streams->sessionWithAdmission("s1", 3, 17, true);
//   ...
//   streams->close();  // at shut-down: every session ends, waiting producers are released

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/host/host.hpp"
#include "framework/pkg/application/page_bridge/stream_handler.hpp"
#include "framework/pkg/application/streams/stream_budgets.hpp"
#include "framework/pkg/application/streams/stream_limits.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::application {

class streamSession;

class streamManager final : public std::enable_shared_from_this<streamManager> {
 public:
  // `host` may be null (no window is then found for a connection).
  [[nodiscard]] static std::shared_ptr<streamManager> make(std::shared_ptr<ServiceHost> host,
                                                           streamLimits limits = {});
  streamManager(std::shared_ptr<ServiceHost> host, streamLimits limits);
  streamManager(const streamManager&) = delete;
  streamManager& operator=(const streamManager&) = delete;

  // Registers the handler, replacing one of the same name; an empty name, one over 256 bytes or
  // an absent handler is ignored.
  void HandleStream(const std::string& name, StreamHandler handler);
  [[nodiscard]] std::optional<StreamHandler> handler(const std::string& name);

  struct admitted {
    std::shared_ptr<streamSession> session;
    // Refused because the window or the process has as many sessions as it may.
    bool forCapacity = false;
  };
  // The session of `id`, made when there is none. An existing one is returned as it is, even of
  // another window or generation (the caller refuses those). A new one is refused when its
  // window's generation is retired, or for capacity unless `mayReplace` and the window has an
  // older session; with `mayReplace` the window's older sessions are retired and closed.
  admitted sessionWithAdmission(const std::string& id, std::uint64_t windowID,
                                std::uint64_t generation, bool mayReplace);
  [[nodiscard]] std::shared_ptr<streamSession> existingSession(const std::string& id);
  // Forgets `session` when it is still the one under its id.
  void removeSession(const std::shared_ptr<streamSession>& session);

  // Ends every session of the window and retires their generations.
  void dropWindow(std::uint64_t windowID);
  // Ends everything; later admissions find no session and every reservation fails.
  void close();

  [[nodiscard]] const streamLimits& limits() const { return limits_; }
  [[nodiscard]] streamBudgets& budgets() { return *budgets_; }
  [[nodiscard]] const std::shared_ptr<streamBudgets>& sharedBudgets() const { return budgets_; }
  [[nodiscard]] const std::shared_ptr<ServiceHost>& host() const { return host_; }
  [[nodiscard]] std::size_t sessionCount();

 private:
  void startReaper();
  // Takes out and closes the sessions idle too long at `now`.
  void reap(conc::TimePoint now);
  static void closeAll(const std::vector<std::shared_ptr<streamSession>>& sessions);

  const std::shared_ptr<ServiceHost> host_;
  const streamLimits limits_;
  const std::shared_ptr<streamBudgets> budgets_;

  std::mutex mu_;
  std::map<std::string, StreamHandler> handlers_;
  std::map<std::string, std::shared_ptr<streamSession>> sessions_;
  std::map<std::uint64_t, std::uint64_t> retiredThrough_;
  bool closed_ = false;

  conc::Once janitor_;
  conc::Once stopOnce_;
  conc::Queue<conc::Unit> stop_{0};
};

}  // namespace fenro::application
