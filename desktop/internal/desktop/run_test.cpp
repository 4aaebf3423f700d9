/*
 * Runs the client's start and shutdown through runWithLogger on a second thread, with a test
 * platform and recording rooms standing in for the system. start launches that thread, and the
 * newApplication hook hands the created application back through a cell on which app waits. The
 * test thread then polls for effects, asks for the quit and collects the result with wait.
 * Services write to a shared journal, which shows the order of their starts and stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/internal/desktop/profile.hpp"
#include "desktop/internal/desktop/startup.hpp"
#include "desktop/internal/desktop/startup_testing.hpp"
#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace koravel::desktop {
namespace {

namespace application = fenro::application;
using application::testing::eventually;
using testing::jsonLog;
using testing::recordingAssembly;
using calls = std::vector<std::string>;

// What the framework did with the client's services, in order.
struct serviceJournal {
  void add(std::string line) {
    std::lock_guard guard(mu);
    lines.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so a test can compare it while the run's thread goes on
  // adding lines.
  [[nodiscard]] calls get() const {
    std::lock_guard guard(mu);
    return lines;
  }
  // Mutable so that the const get can lock it.
  mutable std::mutex mu;
  calls lines;
};

class journalService final : public application::StartableService,
                             public application::StoppableService,
                             public application::NamedService {
 public:
  journalService(std::shared_ptr<serviceJournal> journal, std::string name, bool fails = false)
      : journal_(std::move(journal)), name_(std::move(name)), fails_(fails) {}
  fenro::Result<> ServiceStartup(const fenro::conc::Context&,
                                 const application::ServiceOptions&) override {
    // Written before the failure check, so a service that fails to start still leaves its "start"
    // line.
    journal_->add("start " + name_);
    if (fails_) return std::unexpected(fenro::Error("no taskbar"));
    return {};
  }
  fenro::Result<> ServiceShutdown() override {
    journal_->add("stop " + name_);
    return {};
  }
  [[nodiscard]] std::string ServiceName() const override { return name_; }

 private:
  std::shared_ptr<serviceJournal> journal_;
  std::string name_;
  bool fails_;
};

// runWithLogger on a thread that becomes the test platform's main thread.
class Run : public ::testing::Test {
 protected:
  Run() {
    application::testing::installTestPlatform();
    // Answers as if this process were the first instance, which lets the run continue, and keeps
    // the id it was asked for.
    application::testing::parts().acquireSingleInstance =
        [this](application::App&, const application::SingleInstanceOptions& options) {
          std::lock_guard guard(mu_);
          uniqueID_ = options.UniqueID;
          return application::singleInstanceAcquired{};
        };
  }
  // Joins the thread before the members go, because the run uses the log, the rooms and the cells
  // of this fixture.
  ~Run() override {
    // Null when the run ended, or a test failed, before an application was made; there is then
    // nothing to quit or close.
    application::App* const* made = app_.TryGet();
    // A test that failed half-way leaves the run going.
    if (main_.joinable()) {
      if (made != nullptr) (*made)->Quit();
      main_.join();
    }
    // Ends the dispatcher tasks of the application, which outlives the test.
    if (made != nullptr) (*made)->queues().closeAll();
  }

  // The configuration is copied into the thread, so the caller may pass a temporary such as {}.
  void start(config::Config cfg) {
    main_ = std::thread([this, cfg] {
      result_.Set(runWithLogger(settings, false, std::nullopt, cfg, std::nullopt,
                                {.logger = log.logger,
                                 .rooms = &rooms,
                                 .newApplication = [this](application::Options options) {
                                   // The run shares its process with the test runner, whose signal
                                   // handling must stay as it is.
                                   options.DisableDefaultSignalHandler = true;
                                   application::App* made = application::newApplication(
                                       std::move(options), application::frameworkQueues{});
                                   // Set before the run goes on, so the test and the destructor
                                   // can reach the application even if a later step of the start
                                   // fails.
                                   app_.Set(made);
                                   return made;
                                 }}));
    });
  }
  // Blocks until the hook has made the application; call it after start.
  application::App& app() { return *app_.Wait(); }
  // Once joined, the thread has set its result, so the second wait returns at once. The join also
  // tells the destructor that no run is left to quit.
  fenro::Result<> wait() {
    main_.join();
    return result_.Wait();
  }
  [[nodiscard]] std::string uniqueID() {
    std::lock_guard guard(mu_);
    return uniqueID_;
  }
  [[nodiscard]] bool roomsDid(const std::string& call) const {
    const calls made = rooms.rooms.calls();
    return std::find(made.begin(), made.end(), call) != made.end();
  }

  // The run gets this path directly, and the expected instance id is computed from the same text.
  const std::string settings = settingsPath(pathFromUTF8("/profiles/run"));
  std::shared_ptr<serviceJournal> journal = std::make_shared<serviceJournal>();
  jsonLog log;
  recordingAssembly rooms;

 private:
  std::thread main_;
  fenro::conc::Cell<fenro::Result<>> result_;
  fenro::conc::Cell<application::App*> app_;
  // Guards uniqueID_, which the run's thread writes and the test thread reads.
  std::mutex mu_;
  std::string uniqueID_;
};

TEST_F(Run, StartsTheClientOnTheFrameworkAndEndsWithItsShutdown) {
  rooms.given = {application::NewService(std::make_shared<journalService>(journal, "worker")),
                 application::NewService(std::make_shared<journalService>(journal, "badges"))};
  start({});
  // The message loop's start reaches the start handler on the loop: no server, so openMain.
  ASSERT_TRUE(eventually([&] { return roomsDid("openMain "); }));
  // The toasts and the dock have to be attached before the application exists, the tray and the
  // menu made after it.
  EXPECT_EQ(rooms.steps(), (calls{"attach toasts dock before New", "makeTray", "makeMenu"}));
  EXPECT_EQ(rooms.applicationAttached(), "after New, before makeTray");
  EXPECT_EQ(uniqueID(), singleInstanceID(settings));
  EXPECT_EQ(journal->get(), (calls{"start worker", "start badges"}));

  // The system's wake is a tick of the loop.
  app().Event.handleApplicationEvent(std::make_shared<application::ApplicationEvent>(
      fenro::events::Common::SystemDidWake, application::emptyApplicationEventContext()));
  ASSERT_TRUE(eventually([&] { return roomsDid("updateBadges"); }));

  app().Quit();
  ASSERT_TRUE(wait());
  // Services stop in the reverse of their starting order: worker, badges going up, then badges,
  // worker coming down.
  EXPECT_EQ(journal->get(), (calls{"start worker", "start badges", "stop badges", "stop worker"}));
  calls messages;
  // Compares the message texts alone, so times and other fields of a log line don't matter.
  for (const auto& line : log.lines()) messages.push_back(line["msg"].get<std::string>());
  EXPECT_EQ(messages, (calls{"Desktop started", "Framework quit requested",
                             "Application shutdown started", "Application shutdown completed"}));
}

// The second service fails after the first has started, which shows that a partial start is
// undone. "badges" has a start line but no stop line, since it never came up.
TEST_F(Run, AServiceThatCannotStartEndsTheRunWithItsError) {
  rooms.given = {
      application::NewService(std::make_shared<journalService>(journal, "worker")),
      application::NewService(std::make_shared<journalService>(journal, "badges", true))};
  start({});
  const fenro::Result<> ran = wait();
  ASSERT_FALSE(ran);
  // Joins the name from ServiceName with the text of the service's own error.
  EXPECT_EQ(ran.error().Text(), "error starting service 'badges': no taskbar");
  // The started one is shut down; the loop never started the client.
  EXPECT_EQ(journal->get(), (calls{"start worker", "start badges", "stop worker"}));
  EXPECT_TRUE(rooms.rooms.calls().empty());
}

}  // namespace
}  // namespace koravel::desktop
