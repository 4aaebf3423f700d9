#pragma once

// A host of services for their tests. The thread that makes it stands in for the main thread:
// main-thread work asked there runs at once, and work asked from any other thread waits until the
// test runs it there (runPending), so that a test sees what a service sends to the main thread and
// what it does without it. It notes the errors reported, the events emitted and the lines logged.
//
//   auto host = std::make_shared<testing::recordingHost>("FenroTest");
//   service.ServiceStartup(conc::Background(), {.Host = host});
//   std::thread other([&] { service.SomethingOnTheMainThread(); });
//   ASSERT_TRUE(eventually([&] { return host->pendingCalls() == 1; }));
//   host->runPending();

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/host/host.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::application::testing {

class recordingHost final : public ServiceHost {
 public:
  explicit recordingHost(std::string name = "FenroTest", std::vector<std::uint8_t> icon = {});
  // Work still waiting is let go with ErrMainThreadUnavailable, as the application does when
  // its loop ends.
  ~recordingHost() override;

  [[nodiscard]] std::string Name() const override { return name_; }
  [[nodiscard]] std::vector<std::uint8_t> Icon() const override { return icon_; }
  [[nodiscard]] logging::Logger Logger() const override { return logger_; }
  Result<> InvokeSync(std::function<void()> fn) override;
  Result<> InvokeSyncWithError(std::function<Result<>()> fn) override;
  void InvokeAsync(std::function<void()> fn) override;
  [[nodiscard]] std::shared_ptr<Window> WindowByID(unsigned id) override;
  [[nodiscard]] std::shared_ptr<Window> WindowByName(const std::string& name) override;
  [[nodiscard]] std::shared_ptr<Window> CurrentWindow() override;
  // Notes the event's name; never cancels it.
  bool EmitEvent(const std::shared_ptr<CustomEvent>& event) override;
  void ReportError(const Error& err) override;

  // The windows found by id and name, and the current one (null for none).
  void setWindows(std::vector<std::shared_ptr<Window>> windows);
  void setCurrentWindow(std::shared_ptr<Window> window);

  // Whether the calling thread is running main-thread work of this host now.
  [[nodiscard]] bool insideMainThreadCall() const;
  // Main-thread work asked from other threads that has not run yet.
  [[nodiscard]] std::size_t pendingCalls() const;
  // Runs that work, on the main thread.
  void runPending();

  [[nodiscard]] std::vector<std::string> errors() const;
  [[nodiscard]] std::vector<std::string> eventNames() const;
  [[nodiscard]] std::vector<std::string> logLines() const;

 private:
  struct pendingCall {
    std::function<void()> run;
    std::function<void()> abandoned;
  };
  [[nodiscard]] bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // Runs `fn` as main-thread work; the caller is the main thread.
  void runHere(const std::function<void()>& fn);
  // Queues the call, or abandons it at once when the host is going away.
  void queue(pendingCall call);

  const std::string name_;
  const std::vector<std::uint8_t> icon_;
  const std::thread::id mainThread_;
  std::shared_ptr<logging::MemorySink> log_ = std::make_shared<logging::MemorySink>();
  logging::Logger logger_;

  mutable std::mutex mu_;
  int depth_ = 0;
  std::deque<pendingCall> pending_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::shared_ptr<Window> current_;
  std::vector<std::string> errors_;
  std::vector<std::string> events_;
};

}  // namespace fenro::application::testing
