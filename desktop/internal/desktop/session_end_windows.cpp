#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "desktop/internal/desktop/session_end.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace koravel::desktop {

namespace {

namespace w32 = fenro::w32;
using Clock = std::chrono::steady_clock;

// Of the few seconds Windows gives, what the save may take; the framework's quit needs the rest.
constexpr auto kSaveLimit = std::chrono::seconds(3);
// How often the wait looks at the save when no message wakes it.
constexpr auto kPoll = std::chrono::milliseconds(10);

// One question round's save. Only the main thread reaches it; the flag is set by whichever task
// finishes the save.
class sessionEnd {
 public:
  explicit sessionEnd(std::shared_ptr<desktopApp> app) : app_(std::move(app)) {}

  std::pair<std::intptr_t, bool> handle(std::uint32_t message, std::uintptr_t wParam) {
    if (message == WM_QUERYENDSESSION) {
      startSave();
      return {TRUE, true};
    }
    if (message == WM_ENDSESSION) {
      if (wParam == FALSE) {
        saved_.reset();
      } else {
        startSave();
        if (!waitForSave()) app_->logger.Warn("Session-end save deadline reached");
      }
    }
    // The framework's own handling follows: at the end of a session, its quit.
    return {0, false};
  }

 private:
  // Every window of the program gets the question: the first one starts the round's save.
  void startSave() {
    if (saved_) return;
    auto saved = std::make_shared<std::atomic<bool>>(false);
    saved_ = saved;
    // The main thread never waits for the queue: the loop may be waiting for the main thread.
    fenro::conc::Spawn([post = app_->poster(), saved] {
      const bool queued = post.enqueueWaiting({.inspect = [saved](desktopApp& app) {
        app.login->saveBeforeSessionEnd(app, [saved] { saved->store(true); });
      }});
      // The loop has ended: nothing is left to save.
      if (!queued) saved->store(true);
    });
  }

  // Serves the main thread's messages until the save is done, or the loop has ended and nothing
  // will save any more; false when the limit came first. The save needs those messages: the loop's
  // window calls and the browser's cookie answers run here.
  bool waitForSave() {
    const std::shared_ptr<std::atomic<bool>> saved = saved_;
    const Clock::time_point deadline = Clock::now() + kSaveLimit;
    while (!saved->load() && !app_->done.Closed()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      (void)w32::procMsgWaitForMultipleObjectsEx(0, nullptr,
                                                 static_cast<DWORD>(std::min(left, kPoll).count()),
                                                 QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      MSG msg;
      while (!saved->load() && w32::procPeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
        if (msg.message == WM_QUIT) {
          // The program's own loop must still see it.
          w32::procPostQuitMessage(static_cast<int>(msg.wParam));
          return saved->load();
        }
        w32::procTranslateMessage(&msg);
        w32::procDispatchMessageW(&msg);
      }
    }
    return true;
  }

  std::shared_ptr<desktopApp> app_;
  std::shared_ptr<std::atomic<bool>> saved_;
};

}  // namespace

procedureInterceptor sessionEndInterceptor(const std::shared_ptr<desktopApp>& app) {
  auto end = std::make_shared<sessionEnd>(app);
  return [end](void*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
    if (message != WM_QUERYENDSESSION && message != WM_ENDSESSION) {
      return std::pair<std::intptr_t, bool>{0, false};
    }
    return end->handle(message, wParam);
  };
}

}  // namespace koravel::desktop
