/*
 * Drives a notificationLifecycle against a scripted backend that records what was called and on
 * which thread, then compares that record and the answer's text with what is expected. Each test
 * begins with a worker that is not started yet, and the backend's script decides whether a start,
 * a permission request or a send succeeds, fails or hangs. Shut-downs are timed against
 * kWorkerShutdownWait, because a worker that was merely given up on would otherwise look like one
 * that ended.
 */
#include "desktop/internal/desktop/notification_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/desktop/notifications_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/testing/host_testing.hpp"

namespace koravel::desktop {
namespace {

using fenro::internal::testsupport::eventually;
using testing::scriptedBackend;
using names = std::vector<std::string>;
using namespace std::chrono_literals;

class Worker : public ::testing::Test {
 protected:
  // The release comes first: a call still held in the backend would make the shut-down wait out
  // its limit. A test may have shut the worker down already, so this can be its second
  // ServiceShutdown.
  ~Worker() override {
    backend->release();
    (void)worker->ServiceShutdown();
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void start() { ASSERT_TRUE(worker->ServiceStartup(fenro::conc::Background(), {})); }
  // The request's answer: "" for success, else the error's text.
  static std::string answerText(const fenro::Result<>& r) { return r ? "" : r.error().Text(); }

  // Declared before `worker`, whose initialiser reads it.
  std::shared_ptr<scriptedBackend> backend = std::make_shared<scriptedBackend>();
  std::shared_ptr<notificationLifecycle> worker = std::make_shared<notificationLifecycle>(backend);
};

TEST_F(Worker, AnswersEachRequestFromOneThreadOfItsOwn) {
  start();
  EXPECT_TRUE(backend->calls().empty()) << "the toast service starts with the first request";
  // The rows share one worker and build on each other: the first starts the service, so no later
  // row lists "startup". `calls` holds only what its own row added to the backend's record.
  struct {
    const char* name;
    std::function<void()> script;
    notificationRequest request;
    std::string answer;
    names calls;
  } cases[] = {
      {"initialize starts the service", [] {}, {.initialize = true}, "", {"startup"}},
      {"initialize again needs nothing", [] {}, {.initialize = true}, "", {}},
      {"granted", [] {}, {.authorize = true}, "", {"authorize"}},
      {"refused without an error",
       [&] { backend->answerAuthorization(false); },
       {.authorize = true},
       std::string(kNotGranted),
       {"authorize"}},
      {"authorisation fails",
       [&] { backend->answerAuthorization(std::unexpected(fenro::Error("denied by policy"))); },
       {.authorize = true},
       "denied by policy",
       {"authorize"}},
      {"authorize wins over initialize",
       [&] { backend->answerAuthorization(true); },
       {.authorize = true, .initialize = true},
       "",
       {"authorize"}},
      {"send", [] {}, {.options = {.ID = "chat:1", .Title = "A"}}, "", {"send chat:1"}},
      {"send fails",
       [&] { backend->failSends("toast refused"); },
       {.options = {.ID = "chat:2", .Title = "A"}},
       "toast refused",
       {"send chat:2"}},
  };
  for (auto& c : cases) {
    c.script();
    // Marks where this row's calls begin. At "granted" the record is {"startup"}, so `before` is 1
    // and the slice from there must be {"authorize"}.
    const std::size_t before = backend->calls().size();
    EXPECT_EQ(answerText(worker->call(std::move(c.request))), c.answer) << c.name;
    const names all = backend->names();
    EXPECT_EQ(names(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.calls)
        << c.name;
  }

  const auto shutdownStarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker->ServiceShutdown());
  EXPECT_LT(std::chrono::steady_clock::now() - shutdownStarted, kWorkerShutdownWait)
      << "an idle worker ends at once";
  EXPECT_EQ(backend->names().back(), "shutdown");
  // A copy taken after the shut-down, so the thread check covers "shutdown" too, and its size is
  // the mark that the late send must not move.
  const auto calls = backend->calls();
  for (const auto& c : calls) {
    EXPECT_EQ(c.thread, calls.front().thread) << c.what << " came from another thread";
    EXPECT_NE(c.thread, std::this_thread::get_id()) << c.what << " ran on the caller's thread";
  }
  EXPECT_EQ(answerText(worker->send({.ID = "late", .Title = "A"})), kShuttingDown);
  EXPECT_EQ(backend->calls().size(), calls.size()) << "a request after the shut-down reached it";
}

TEST_F(Worker, AFailedStartIsThatRequestsAnswerAndTheNextRequestStartsAgain) {
  backend->failStarts(1);
  start();
  // The failed start ends this request: "send 1" is missing from the record below, and the request
  // is not retried once a later start works.
  EXPECT_EQ(answerText(worker->send({.ID = "1", .Title = "A"})), "no toast platform");
  EXPECT_EQ(answerText(worker->send({.ID = "2", .Title = "A"})), "");
  EXPECT_EQ(backend->names(), (names{"startup", "startup", "send 2"}));
}

TEST_F(Worker, AShutdownWithTheServiceNeverStartedMakesNoCallIntoIt) {
  start();
  EXPECT_TRUE(worker->ServiceShutdown());
  backend->failStarts(0);
  EXPECT_EQ(answerText(worker->initialize()), kShuttingDown);
  EXPECT_TRUE(backend->calls().empty());

  // Nor does one of a worker that never started, which has nothing to wait for.
  auto unstarted = std::make_shared<notificationLifecycle>(backend);
  // Timed because waiting for a worker task that does not exist would use up the whole limit.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(unstarted->ServiceShutdown());
  EXPECT_LT(std::chrono::steady_clock::now() - began, kWorkerShutdownWait);
  EXPECT_TRUE(backend->calls().empty());
}

TEST_F(Worker, AStuckToastServiceHoldsTheShutdownUpForTwoSecondsAtMost) {
  start();
  ASSERT_EQ(answerText(worker->initialize()), "");
  backend->hold("send");
  // One request inside the toast service, one waiting for the worker to take it.
  std::atomic<int> answered = 0;
  std::string inside;
  std::string queued;
  std::thread first([&] {
    inside = answerText(worker->send({.ID = "stuck", .Title = "A"}));
    ++answered;
  });
  // Makes sure the first send is the one inside the backend. The second needs no such wait: the
  // held worker cannot take it, and its answer is the same whether it arrives before or after the
  // stop.
  ASSERT_TRUE(eventually([&] { return backend->waiting() == 1; }));
  std::thread second([&] {
    queued = answerText(worker->send({.ID = "behind", .Title = "A"}));
    ++answered;
  });

  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker->ServiceShutdown());
  const auto took = std::chrono::steady_clock::now() - began;
  // With a limit of 2 s the shut-down must take from 1.9 s to under 3.5 s: the lower bound shows
  // that it did wait for the worker, the upper one leaves room for a slow machine.
  EXPECT_GE(took, kWorkerShutdownWait - 100ms);
  EXPECT_LT(took, kWorkerShutdownWait + 1500ms);
  // Neither caller waits for the stuck call.
  EXPECT_TRUE(eventually([&] { return answered.load() == 2; }));
  // Joined before the plain strings `inside` and `queued` are read, as the two threads write them.
  first.join();
  second.join();
  EXPECT_EQ(inside, kShuttingDown);
  EXPECT_EQ(queued, kShuttingDown);

  // Once the call comes back the worker ends, shutting the service down, and takes nothing more.
  backend->release();
  EXPECT_TRUE(eventually([&] { return backend->names().back() == "shutdown"; }));
  EXPECT_EQ(backend->names(), (names{"startup", "send stuck", "shutdown"}));
}

// The framework shuts services down on the main thread, and the toast service's own shut-down
// needs that thread: the waiting shut-down lends it, rather than both waiting out the deadline.
TEST_F(Worker, TheToastServicesShutdownGetsTheMainThreadThatWaitsForIt) {
  const auto host = std::make_shared<fenro::application::testing::recordingHost>();
  ASSERT_TRUE(worker->ServiceStartup(fenro::conc::Background(), {.Host = host}));
  ASSERT_EQ(answerText(worker->initialize()), "");
  // Stays empty if the work is never run, which then fails the comparison with this thread's id.
  std::optional<std::thread::id> ranOn;
  backend->atShutdownOnMainThread([&]() -> fenro::Result<> {
    ranOn = std::this_thread::get_id();
    return {};
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker->ServiceShutdown());
  // Half the limit is 1 s, so a shut-down that ran into its deadline cannot pass.
  EXPECT_LT(std::chrono::steady_clock::now() - began, kWorkerShutdownWait / 2);
  EXPECT_EQ(backend->mainThreadOutcome(), "");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(host->pendingCalls(), 0u);
}

}  // namespace
}  // namespace koravel::desktop
