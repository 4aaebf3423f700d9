/*
 * Keeps the live sessions in one map under a mutex and decides which page loads may add to it.
 * Admission looks an id up, checks its window's retired generations and the session bounds, and
 * may retire the window's older sessions. Wherever sessions are removed in bulk, they leave the
 * map under the lock and are closed after it is released. The first admission that gives a
 * matching session also starts a background task that reaps idle ones on a ticker. That task holds
 * the manager only weakly and ends once close() has closed the stop queue.
 */
#include "framework/pkg/application/streams/stream_manager.hpp"

#include <utility>

#include "framework/pkg/application/streams/stream_session.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

namespace {
constexpr std::size_t maxStreamName = 256;
}  // namespace

// Sessions and the reaper take shared_from_this() and weak_from_this(), so the manager must be
// owned by a shared_ptr; a manager built on the stack could admit nothing.
std::shared_ptr<streamManager> streamManager::make(std::shared_ptr<ServiceHost> host,
                                                   streamLimits limits) {
  return std::make_shared<streamManager>(std::move(host), limits);
}

streamManager::streamManager(std::shared_ptr<ServiceHost> host, streamLimits limits)
    : host_(std::move(host)), limits_(limits), budgets_(std::make_shared<streamBudgets>(limits_)) {}

void streamManager::HandleStream(const std::string& name, StreamHandler handler) {
  if (name.empty() || name.size() > maxStreamName || !handler) return;
  std::lock_guard guard(mu_);
  handlers_[name] = std::move(handler);
}

// The handler is copied out under the lock, so it can run without the lock and a later replacement
// does not disturb it.
std::optional<StreamHandler> streamManager::handler(const std::string& name) {
  std::lock_guard guard(mu_);
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return std::nullopt;
  return it->second;
}

streamManager::admitted streamManager::sessionWithAdmission(const std::string& id,
                                                            std::uint64_t windowID,
                                                            std::uint64_t generation,
                                                            bool mayReplace) {
  std::shared_ptr<streamSession> session;
  std::vector<std::shared_ptr<streamSession>> retired;
  {
    std::lock_guard guard(mu_);
    if (closed_) return {};
    if (auto it = sessions_.find(id); it != sessions_.end()) {
      session = it->second;
      if (session->windowID() != windowID || session->generation() != generation) {
        // A mismatch leaves early: the session is not touched, so a foreign request does not keep
        // it alive, and nothing is retired.
        return {session};
      }
    } else {
      if (windowID != 0) {
        auto retiredIt = retiredThrough_.find(windowID);
        // With a mark of 5, generations 1 to 5 are refused and 6 passes. forCapacity stays false,
        // which lets the caller tell a stale page load from a full window.
        if (retiredIt != retiredThrough_.end() && retiredIt->second >= generation) return {};
      }
      std::size_t ofWindow = 0;
      bool older = false;
      if (windowID != 0) {
        for (const auto& [otherID, other] : sessions_) {
          if (other->windowID() != windowID) continue;
          ++ofWindow;
          if (mayReplace && other->generation() < generation) older = true;
        }
      }
      // An older session waives both bounds because the loop below erases it before the lock is
      // released. With 1024 sessions in all, a replacing poll makes 1025 for a moment and leaves
      // at most 1024.
      if (!older && ((windowID != 0 && ofWindow >= limits_.sessionsPerWindow) ||
                     sessions_.size() >= limits_.sessionsTotal)) {
        return {.forCapacity = true};
      }
      session = std::make_shared<streamSession>(id, windowID, generation, shared_from_this());
      sessions_.emplace(id, session);
    }
    if (windowID != 0 && mayReplace) {
      std::uint64_t& through = retiredThrough_[windowID];
      // Generations that never had a session here are retired too. The guard matters for
      // generation 0, where 0 - 1 would wrap to the largest value and retire the window for good.
      if (generation > 1) through = std::max(through, generation - 1);
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second->windowID() == windowID && it->second->generation() < generation) {
          through = std::max(through, it->second->generation());
          retired.push_back(it->second);
          it = sessions_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  startReaper();
  // mu_ is not recursive, so closing after the lock is released leaves a session free to call back
  // into the manager.
  closeAll(retired);
  session->touch();
  return {session};
}

std::shared_ptr<streamSession> streamManager::existingSession(const std::string& id) {
  std::lock_guard guard(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void streamManager::removeSession(const std::shared_ptr<streamSession>& session) {
  std::lock_guard guard(mu_);
  auto it = sessions_.find(session->id());
  // The id may have been given to a new session since, so the pointer is compared too; a late
  // removal of the old one must not take out its successor.
  if (it != sessions_.end() && it->second == session) sessions_.erase(it);
}

void streamManager::dropWindow(std::uint64_t windowID) {
  std::vector<std::shared_ptr<streamSession>> dropped;
  {
    std::lock_guard guard(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->windowID() == windowID) {
        std::uint64_t& through = retiredThrough_[windowID];
        // The mark rises only to the highest generation found here: dropping sessions of
        // generation 2 still lets generation 3 in.
        through = std::max(through, it->second->generation());
        dropped.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  closeAll(dropped);
}

void streamManager::close() {
  std::vector<std::shared_ptr<streamSession>> all;
  {
    std::lock_guard guard(mu_);
    // Set in the same locked section that empties the map, so no admission can add a session
    // afterwards that nobody would close.
    closed_ = true;
    for (auto& [id, session] : sessions_) all.push_back(session);
    sessions_.clear();
    retiredThrough_.clear();
  }
  budgets_->close();
  closeAll(all);
  janitor_.MarkDone();
  stopOnce_.Do([this] { stop_.Close(); });
}

std::size_t streamManager::sessionCount() {
  std::lock_guard guard(mu_);
  return sessions_.size();
}

void streamManager::closeAll(const std::vector<std::shared_ptr<streamSession>>& sessions) {
  for (const auto& session : sessions) session->close();
}

void streamManager::startReaper() {
  janitor_.Do([this] {
    // Only a weak pointer is captured, so the task does not keep the manager alive; if the manager
    // goes without close(), the next tick ends the task.
    conc::Spawn([self = weak_from_this(), stop = stop_, every = limits_.reapInterval] {
      panics::Protect([&] {
        conc::Ticker ticker(every);
        for (bool stopped = false; !stopped;) {
          conc::Select(conc::OnReceive(stop, [&](std::optional<conc::Unit>) { stopped = true; }),
                       conc::OnReceive(ticker.Ticks(), [&](std::optional<conc::TimePoint> now) {
                         if (auto manager = self.lock()) {
                           manager->reap(now.value_or(conc::Clock::now()));
                         } else {
                           stopped = true;
                         }
                       }));
        }
      });
    });
  });
}

void streamManager::reap(conc::TimePoint now) {
  std::vector<std::shared_ptr<streamSession>> idle;
  {
    std::lock_guard guard(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      const streamSession::liveness seen = it->second->seen();
      const conc::Duration allowed =
          seen.hasConns ? limits_.idleWithConns : limits_.idleWithoutConns;
      // With the default times, a session without connections goes at the first tick more than 60
      // seconds after its last sign of life, so roughly between 60 and 80. retiredThrough_ is left
      // alone, so the same page load may be admitted again.
      if (now - seen.lastSeen > allowed) {
        idle.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  closeAll(idle);
}

}  // namespace fenro::application
