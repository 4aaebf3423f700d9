/*
 * Checks the service host against a running application rather than a mock. The first test goes
 * through the host's calls in turn, ending with one made after the application has quit. The
 * second checks which host reaches a service at start-up, with and without one set in its options.
 */
#include "framework/pkg/application/core/service_host.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/host_testing.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::application {
namespace {

using testing::runningApp;
using testing::seenList;

// A window with just an id and a name of its own, which is what the lookups by id and by name need
// to tell two windows apart.
class namedWindow final : public testing::inertWindow {
 public:
  namedWindow(unsigned id, std::string name) : id_(id), name_(std::move(name)) {}
  unsigned ID() const override { return id_; }
  std::string Name() const override { return name_; }

 private:
  unsigned id_;
  std::string name_;
};

TEST(ServiceHost, TheApplicationAnswersWhatItsServicesAskOfIt) {
  auto errors = std::make_shared<testing::errorLog>();
  Options options = testing::reportingTo(errors);
  options.Name = "Hosted";
  options.Icon = {1, 2, 3};
  auto sink = std::make_shared<logging::MemorySink>();
  options.Logger = logging::Logger(std::make_shared<logging::TextHandler>(sink));
  runningApp r(options);
  seenList<std::string> events;
  // Registered before the start, so the listener is in place when the host emits.
  r.app->Event.On("service:news", [&](const std::shared_ptr<CustomEvent>& e) {
    events.add(e->Name + " " + e->Data.dump());
  });
  r.start();
  const std::shared_ptr<ServiceHost> host = r.app->Host();
  ASSERT_NE(host, nullptr);

  EXPECT_EQ(host->Name(), "Hosted");
  EXPECT_EQ(host->Icon(), (std::vector<std::uint8_t>{1, 2, 3}));
  host->Logger().Info("from a service");
  EXPECT_NE(sink->Text().find("msg=\"from a service\""), std::string::npos) << sink->Text();
  host->ReportError(Error("broken"));
  EXPECT_EQ(errors->get(), std::vector<std::string>{"broken"});
  // The result is false although the listener does run, as the next lines show, so false does not
  // mean that nobody heard the event.
  EXPECT_FALSE(host->EmitEvent(std::make_shared<CustomEvent>("service:news", 7)));
  // The listener need not have finished when EmitEvent returns, so the test waits for one entry
  // before it compares.
  EXPECT_TRUE(events.waitSize(1));
  EXPECT_EQ(events.get(), std::vector<std::string>{"service:news 7"});

  auto main = std::make_shared<namedWindow>(1001, "main");
  auto chat = std::make_shared<namedWindow>(1002, "chat");
  r.app->Window.Add(main);
  r.app->Window.Add(chat);
  EXPECT_EQ(host->WindowByID(1002), chat);
  EXPECT_EQ(host->WindowByID(1003), nullptr);
  EXPECT_EQ(host->WindowByName("main"), main);
  EXPECT_EQ(host->WindowByName("none"), nullptr);
  // Adding windows makes none of them current. The answer follows the id the platform reports:
  // once that is 1002, the same call gives chat.
  EXPECT_EQ(host->CurrentWindow(), nullptr);
  r.platform->currentWindowID = 1002;
  EXPECT_EQ(host->CurrentWindow(), chat);

  // A plain vector is enough, because both synchronous calls return only after their function has
  // run. The asynchronous call below gives no such promise and needs a cell to wait on.
  std::vector<bool> onMain;
  ASSERT_TRUE(host->InvokeSync([&] { onMain.push_back(r.platform->isOnMainThread()); }));
  Result<> failed = host->InvokeSyncWithError([&]() -> Result<> {
    onMain.push_back(r.platform->isOnMainThread());
    return std::unexpected(Error("no"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "no");
  conc::Cell<bool> async;
  host->InvokeAsync([&] { async.Set(r.platform->isOnMainThread()); });
  EXPECT_TRUE(async.Wait());
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));

  r.app->Quit();
  // The run must be over before the late call, since the point is that a synchronous call then
  // returns an error, neither blocking nor running its function.
  ASSERT_TRUE(r.wait());
  bool ran = false;
  Result<> late = host->InvokeSync([&] { ran = true; });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), ErrMainThreadUnavailable().Text());
  EXPECT_FALSE(ran);
}

// Notes the host its start-up was given.
class hostedService final : public StartableService {
 public:
  Result<> ServiceStartup(const conc::Context&, const ServiceOptions& options) override {
    // Kept so that the test can compare it by pointer after the start.
    given = options.Host;
    return {};
  }
  std::shared_ptr<ServiceHost> given;
};

TEST(ServiceHost, RunHandsTheApplicationToEachServiceThatWasGivenNoOtherHost) {
  auto plain = std::make_shared<hostedService>();
  auto redirected = std::make_shared<hostedService>();
  auto other = std::make_shared<testing::recordingHost>();
  Options options;
  options.Services.push_back(NewService(plain));
  // A host set in the service's own options has to survive: the application fills in its own only
  // where none was given.
  options.Services.push_back(NewService(redirected, {.Host = other}));
  runningApp r(options);
  r.start();
  EXPECT_EQ(plain->given, r.app->Host());
  EXPECT_EQ(redirected->given, other);
}

}  // namespace
}  // namespace fenro::application
