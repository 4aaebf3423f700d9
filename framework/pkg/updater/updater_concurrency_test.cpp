/*
 * Runs the updater against fake providers, steps and a recording host to check how overlapping
 * calls behave: a second installation, the periodic check and its stop, and many page clicks at
 * once. Cells hold a provider callback at a known point, so an overlap is arranged rather than
 * left to timing. Where a test has a scratch folder, it destroys the updater before removing it,
 * because the destructor waits for tasks that may still use the folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/updater/updater.hpp"
#include "framework/pkg/updater/updater_testing.hpp"

namespace fenro::updater {
namespace {

using namespace std::chrono_literals;
using internal::testsupport::eventually;
using testing::fakeProvider;
using testing::fakeSteps;
using testing::recordingHost;
using testing::release;

// Two random numbers in the name keep parallel runs apart. The caller removes the folder.
std::filesystem::path scratchFolder() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("updater-concurrency-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(UpdaterConcurrency, ASecondInstallationFailsAtOnceWhileOneRuns) {
  auto folder = scratchFolder();
  auto host = std::make_shared<recordingHost>();
  auto feed = std::make_shared<fakeProvider>("feed");
  fakeSteps fakes(folder);
  auto updater = New(host, fakes.steps(*host));
  ASSERT_TRUE(
      updater->Init({.CurrentVersion = "1", .Providers = {feed}, .Window = windowNoneType{}}));
  feed->answerRelease(release("2.0.0"));
  // `entered` tells the test that the download is running; `release_` keeps it there until the
  // second call has been tried.
  conc::Cell<void> entered, release_;
  feed->download([&](const conc::Context&, Writer& out, const ProgressFunc&) -> Result<void> {
    entered.Set();
    release_.Wait();
    static const std::vector<std::uint8_t> bytes{1};
    if (auto written = out.Write(bytes); !written) return std::unexpected(written.error());
    return {};
  });
  // Finds the pending release that DownloadAndInstall needs.
  ASSERT_TRUE(updater->Check({}));

  conc::Cell<Result<void>> first;
  conc::Spawn([&] { first.Set(updater->DownloadAndInstall({})); });
  // Without this wait the second call could come first and be the one that runs.
  ASSERT_TRUE(entered.WaitFor(20s));
  // The refused call must leave no trace: no event, and the state still that of the first
  // download.
  auto before = host->events().size();
  auto second = updater->DownloadAndInstall({});
  ASSERT_FALSE(second);
  EXPECT_TRUE(errs::Is(second.error(), ErrDownloadInProgress()));
  EXPECT_EQ(host->events().size(), before);
  EXPECT_EQ(updater->GetState(), StateDownloading);

  release_.Set();
  const Result<void>* done = first.WaitFor(20s);
  // WaitFor gives a null pointer on timeout, so this must stop the test before the result is read.
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(*done);
  EXPECT_EQ(updater->GetState(), StateReady);
  updater.reset();
  std::filesystem::remove_all(folder);
}

TEST(UpdaterConcurrency, ThePeriodicCheckRunsUntilAnUpdateIsReadyAndStopsWhenAsked) {
  auto folder = scratchFolder();
  auto host = std::make_shared<recordingHost>();
  auto feed = std::make_shared<fakeProvider>("feed");
  fakeSteps fakes(folder);
  auto updater = New(host, fakes.steps(*host));
  ASSERT_TRUE(updater->Init({.CurrentVersion = "1",
                             .Providers = {feed},
                             .CheckInterval = 20ms,
                             .Window = windowNoneType{}}));

  // Up to date and failed checks are checked again.
  ASSERT_TRUE(
      eventually([&] { return feed->asked() >= 2 && updater->GetState() == StateUpToDate; }));
  feed->answerError("offline");
  // Two more requests are awaited because the second one shows that a failed check does not end
  // the periodic task.
  auto failedAt = feed->asked();
  ASSERT_TRUE(eventually(
      [&] { return feed->asked() >= failedAt + 2 && updater->GetState() == StateError; }));

  // A found release is installed; once it is ready no check starts any more.
  feed->answerRelease(release("2.0.0"));
  ASSERT_TRUE(eventually([&] { return updater->GetState() == StateReady; }));
  auto readyAt = feed->asked();
  std::this_thread::sleep_for(150ms);  // several intervals, in which a check would have been asked
  EXPECT_EQ(feed->asked(), readyAt);

  // Stopping waits for a check that is running.
  updater->SkipVersion("2.0.0");
  ASSERT_TRUE(updater->Check({}));  // up to date again, so the periodic task checks once more
  conc::Cell<void> entered, finish;
  std::atomic<bool> finished{false};
  // Holds the next periodic check inside the provider, so that the stop below meets a running one.
  feed->answer([&](const conc::Context&) -> Result<std::optional<Release>> {
    entered.Set();
    finish.Wait();
    finished = true;
    return std::nullopt;
  });
  ASSERT_TRUE(entered.WaitFor(20s));
  conc::Cell<void> stopped;
  // Stopping blocks until the held check returns, so it runs on a task of its own while the test
  // keeps the means to release it.
  conc::Spawn([&] {
    updater->StopPeriodicCheck();
    stopped.Set();
  });
  // A stop that returned within these 100 ms would not have waited for the check, which cannot end
  // before `finish` is set.
  EXPECT_FALSE(stopped.WaitFor(100ms));
  finish.Set();
  ASSERT_TRUE(stopped.WaitFor(20s));
  EXPECT_TRUE(finished);
  auto stoppedAt = feed->asked();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(feed->asked(), stoppedAt);
  updater->StopPeriodicCheck();  // a second stop does nothing

  updater.reset();
  std::filesystem::remove_all(folder);
}

// Covers both ways to have no periodic task: before Init, and after an Init that gives no
// CheckInterval.
TEST(UpdaterConcurrency, StoppingWithoutAPeriodicCheckReturnsAtOnce) {
  auto updater = New(std::make_shared<recordingHost>());
  updater->StopPeriodicCheck();
  ASSERT_TRUE(
      updater->Init({.CurrentVersion = "1", .Providers = {std::make_shared<fakeProvider>("f")}}));
  updater->StopPeriodicCheck();
}

TEST(UpdaterConcurrency, RacingPageClicksLeaveOneStagedRelease) {
  auto folder = scratchFolder();
  auto host = std::make_shared<recordingHost>();
  auto feed = std::make_shared<fakeProvider>("feed");
  fakeSteps fakes(folder);
  auto updater = New(host, fakes.steps(*host));
  // The window setting keeps its default here, unlike in the tests above, because the clicks need
  // a window session that listens to page events.
  ASSERT_TRUE(updater->Init({.CurrentVersion = "1", .Providers = {feed}}));
  feed->answerRelease(release("2.0.0"));
  // The failed installation leaves the session open with the release still pending, the position
  // from which a click on install tries again.
  fakes.downloadFails = Error("offline");
  EXPECT_FALSE(updater->CheckAndInstall({}));
  fakes.downloadFails = std::nullopt;

  std::vector<std::thread> clicks;
  for (int i = 0; i < 8; ++i) {
    clicks.emplace_back([&] {
      // Each of the eight threads asks for an installation and also reports the window ready, so
      // state replays race with the installations.
      host->deliver(EventUserInstall);
      host->deliver(EventWindowReady);
    });
  }
  for (auto& t : clicks) t.join();
  // The first installation to finish satisfies this; tasks of other clicks may still be running.
  ASSERT_TRUE(eventually([&] { return updater->GetState() == StateReady; }));
  // Destroying the updater waits for the tasks the clicks started. Each installation discarded
  // the one before it, and none ran beside another.
  updater.reset();
  // Read after the updater is gone, when no task can add to stagingDirs any more. However many
  // installations ran, one folder may still hold app.exe.
  int staged = 0;
  for (const auto& dir : fakes.stagingDirs) staged += std::filesystem::exists(dir / "app.exe");
  EXPECT_EQ(staged, 1);
  // Discarded staging folders must be removed themselves, not merely emptied.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fenro::updater
