/*
 * Drives a real Updater against a recording host, a fake provider and fake install steps, and
 * checks what reaches the window and the page. A test builds a windowRig, sets the provider's
 * answer, runs a check or an install, delivers page events as the host would, and compares the
 * recorded options, calls, events and debug lines. Calls named take also empty the record, so a
 * later comparison sees just what came after. Work that an event starts runs on its own task, so
 * its outcome is awaited with eventually.
 */
#include "framework/pkg/updater/window_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/updater/builtin_page.hpp"
#include "framework/pkg/updater/updater.hpp"
#include "framework/pkg/updater/updater_testing.hpp"

namespace fenro::updater {
namespace {

using internal::testsupport::eventually;
using nlohmann::json;
using testing::fakeProvider;
using testing::fakeSteps;
using testing::fixedWindow;
using testing::recordingHost;
using testing::release;

// The full set a session listens for; its size is also the listener total expected while one
// session is open.
const std::vector<std::string> pageEvents{EventUserInstall, EventUserCancel,  EventUserSkip,
                                          EventUserRemind,  EventUserRestart, EventWindowReady};

// Members are initialised in the order they are declared, and the order matters: the fakes need
// the folder, and New needs both the host and the fakes.
struct windowRig {
  std::filesystem::path folder = [] {
    std::random_device rd;
    // Two random numbers keep the folders of rigs that exist at the same time apart.
    auto dir = std::filesystem::temp_directory_path() /
               ("updater-window-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
  }();
  std::shared_ptr<recordingHost> host = std::make_shared<recordingHost>();
  std::shared_ptr<fakeProvider> provider = std::make_shared<fakeProvider>("feed");
  fakeSteps fakes{folder};
  std::unique_ptr<Updater> updater = New(host, fakes.steps(*host));

  explicit windowRig(WindowOption window = {}) {
    EXPECT_TRUE(updater->Init(
        {.CurrentVersion = "1.0.0", .Providers = {provider}, .Window = std::move(window)}));
  }
  ~windowRig() {
    // The updater goes first, since ending it waits for running tasks, which could otherwise still
    // be using the folder while it is deleted.
    updater.reset();
    std::filesystem::remove_all(folder);
  }
};

TEST(UpdaterWindow, TheBuiltInPageOpensWithTheOptionsItIsGiven) {
  struct Case {
    const char* name;
    WindowOption window;
    WindowOptions want;
    std::string page;
  };
  // Width 0 counts as not set, so the default 348 stays beside the given 600.
  BuiltinWindow tall{.Options = {.Width = 0, .Height = 600}};
  // No height is given, so 161 is expected. The InitialHTML set here must not reach the window:
  // the composed page takes its place.
  BuiltinWindow styled{.CSS = "p{}",
                       .Options = {.Title = "Updates",
                                   .Width = 400,
                                   .Frameless = true,
                                   .AlwaysOnTop = true,
                                   .DisableResize = true,
                                   .InitialHTML = "<p>not used</p>"}};
  // A record with its own HTML is expected to open with exactly that text.
  BuiltinWindow own{.HTML = "<p>mine</p>"};
  std::vector<Case> cases{
      {"not set",
       {},
       {.Title = "Software Update", .Width = 348, .Height = 161},
       composeHTML(nullptr)},
      {"only a height",
       tall,
       {.Title = "Software Update", .Width = 348, .Height = 600},
       composeHTML(&tall)},
      {"title, width, flags and a style",
       styled,
       {.Title = "Updates",
        .Width = 400,
        .Height = 161,
        .Frameless = true,
        .AlwaysOnTop = true,
        .DisableResize = true},
       composeHTML(&styled)},
      {"a page of its own",
       own,
       {.Title = "Software Update", .Width = 348, .Height = 161},
       "<p>mine</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    windowRig r(c.window);
    // The provider has no release to offer, so this succeeds without a download and leaves the
    // window open for inspection.
    ASSERT_TRUE(r.updater->CheckAndInstall({}));
    auto opened = r.host->opened();
    ASSERT_EQ(opened.size(), 1u);
    const WindowOptions& o = opened[0];
    EXPECT_EQ(o.Title, c.want.Title);
    EXPECT_EQ(o.Width, c.want.Width);
    EXPECT_EQ(o.Height, c.want.Height);
    EXPECT_EQ(o.Frameless, c.want.Frameless);
    EXPECT_EQ(o.AlwaysOnTop, c.want.AlwaysOnTop);
    EXPECT_EQ(o.DisableResize, c.want.DisableResize);
    EXPECT_EQ(o.InitialHTML, c.page);
    for (const auto& name : pageEvents) EXPECT_EQ(r.host->listenerCount(name), 1u) << name;
  }
  // The expected pages above come from composeHTML itself, so they would agree even if it dropped
  // the style. This looks for the style directly.
  EXPECT_NE(composeHTML(&styled).find("<style>p{}</style>"), std::string::npos);
}

TEST(UpdaterWindow, TheWindowTakesEachStatesSize) {
  windowRig r;
  r.provider->answerRelease(release("2.0.0"));
  ASSERT_TRUE(r.updater->CheckAndInstall({}));
  auto window = r.host->window(0);
  ASSERT_NE(window, nullptr);
  // checking, available, downloading, verifying, installing, ready.
  EXPECT_EQ(window->takeCalls(),
            (std::vector<std::string>{"SetSize 348x161", "SetSize 520x540", "SetSize 520x540",
                                      "SetSize 520x540", "SetSize 520x540", "SetSize 520x540"}));

  r.provider->answerError("offline");
  EXPECT_FALSE(r.updater->CheckAndInstall({}));
  // The first window was closed and a second one opened, which follows the check to its error.
  auto closed = r.host->window(0)->calls();
  // takeCalls has already removed the six resizes, which leaves the closing as the one call on
  // record.
  EXPECT_EQ(closed, std::vector<std::string>{"Close"});
  // Checking and error both use the small size, hence the same call twice.
  EXPECT_EQ(r.host->window(1)->calls(),
            (std::vector<std::string>{"SetSize 348x161", "SetSize 348x161"}));
  // A count of two would mean that the first session's listeners had outlived it.
  for (const auto& name : pageEvents) EXPECT_EQ(r.host->listenerCount(name), 1u) << name;
}

TEST(UpdaterWindow, TheUsersChoicesFromThePage) {
  // Remind and close only close the window; skip also remembers the version.
  for (const char* choice : {EventUserRemind, EventUserCancel, EventUserSkip}) {
    SCOPED_TRACE(choice);
    windowRig r;
    r.provider->answerRelease(release("2.0.0"));
    // Without this failure the run would go straight on to ready. It stops in the error state with
    // the window still open, and the Check below brings the state back to available without
    // opening another window.
    r.fakes.downloadFails = Error("held at the download");
    EXPECT_FALSE(r.updater->CheckAndInstall({}));
    ASSERT_TRUE(r.updater->Check({}));  // pending 2.0.0, state available

    r.host->deliver(choice);
    EXPECT_EQ(r.host->window(0)->calls().back(), "Close");
    EXPECT_EQ(r.host->allListeners(), 0u);
    // Closing the window leaves the update where it was; the release stays available.
    EXPECT_EQ(r.updater->GetState(), StateAvailable);
    bool skip = std::string(choice) == EventUserSkip;
    EXPECT_EQ(r.updater->SkippedVersion(), skip ? "2.0.0" : "");
    // After a skip the check still succeeds but holds no release, because 2.0.0 is the skipped
    // version. After remind or cancel it offers 2.0.0 again.
    auto again = r.updater->Check({});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->has_value(), !skip);
  }

  windowRig r;
  r.provider->answerRelease(release("2.0.0"));
  r.fakes.downloadFails = Error("offline");
  EXPECT_FALSE(r.updater->CheckAndInstall({}));
  EXPECT_EQ(r.updater->GetState(), StateError);
  // "Try Again" installs the pending release on a task of its own.
  r.fakes.downloadFails = std::nullopt;
  r.host->deliver(EventUserInstall);
  ASSERT_TRUE(eventually([&] { return r.updater->GetState() == StateReady; }));
  r.host->deliver(EventUserRestart);
  ASSERT_TRUE(eventually([&] { return r.host->quits == 1; }));
  // What is restarted must be the file that the updater reports as downloaded.
  EXPECT_EQ(r.fakes.restarts.at(0).first, r.updater->DownloadedPath());
}

// Installing, restarting and skipping are decided in the update window only: the same events
// from another window's page, or from native code, change nothing and leave a debug line.
TEST(UpdaterWindow, OnlyTheUpdateWindowDecides) {
  for (const bool builtin : {true, false}) {
    SCOPED_TRACE(builtin ? "built-in window" : "the product's own window");
    // Made in both rounds, but handed to the updater just in the second, where its name is the one
    // accepted as sender.
    auto own = std::make_shared<testing::recordingWindow>("product-window");
    auto r = builtin ? std::make_unique<windowRig>() : std::make_unique<windowRig>(byoWindow{own});
    r->provider->answerRelease(release("2.0.0"));
    r->fakes.downloadFails = Error("held at the download");
    EXPECT_FALSE(r->updater->CheckAndInstall({}));
    ASSERT_TRUE(r->updater->Check({}));  // pending 2.0.0, state available
    // From here on a download would succeed, so the sender check alone keeps the state at
    // available.
    r->fakes.downloadFails = std::nullopt;
    const std::string mine = builtin ? r->host->window(0)->Name() : own->Name();
    // The attempt that failed may already be in this count, so the end of the test compares
    // against it and not against zero.
    const std::size_t downloads = r->fakes.stagingDirs.size();
    (void)r->host->takeDebugLines();

    // The empty name stands for an event raised by native code, which has no window.
    const std::string others[] = {"another-window", ""};
    for (const std::string& other : others) {
      r->host->deliverFrom(other, EventUserInstall);
      r->host->deliverFrom(other, EventUserSkip);
    }
    // The refusal happens while the event is being delivered, before a task is started, so these
    // checks need no waiting.
    EXPECT_EQ(r->updater->GetState(), StateAvailable);
    EXPECT_EQ(r->updater->SkippedVersion(), "");
    EXPECT_EQ(r->host->allListeners(), pageEvents.size()) << "the session goes on";
    // One line for each refused event, in delivery order: install then skip from the other window,
    // then the same pair from native code.
    EXPECT_EQ(r->host->takeDebugLines(),
              (std::vector<std::string>{
                  "updater: fenro:updater:user:install ignored: sent by \"another-window\", not "
                  "by the update window \"" +
                      mine + "\"",
                  "updater: fenro:updater:user:skip ignored: sent by \"another-window\", not by "
                  "the update window \"" +
                      mine + "\"",
                  "updater: fenro:updater:user:install ignored: sent by native code, not by the "
                  "update window \"" +
                      mine + "\"",
                  "updater: fenro:updater:user:skip ignored: sent by native code, not by the "
                  "update window \"" +
                      mine + "\""}));

    r->host->deliverFrom(mine, EventUserInstall);
    ASSERT_TRUE(eventually([&] { return r->updater->GetState() == StateReady; }));
    for (const std::string& other : others) r->host->deliverFrom(other, EventUserRestart);
    // One refused restart for each of the two other senders; the four earlier lines were already
    // taken.
    EXPECT_EQ(r->host->takeDebugLines().size(), 2u);
    r->host->deliverFrom(mine, EventUserRestart);
    ASSERT_TRUE(eventually([&] { return r->host->quits == 1; }));
    r->host->deliverFrom(mine, EventUserSkip);
    // A skip still counts once the update is ready, since the release is still pending then.
    EXPECT_EQ(r->updater->SkippedVersion(), "2.0.0");
    EXPECT_EQ(r->host->allListeners(), 0u) << "skipping ends the session";
    // Ending the updater waits for the tasks the events started: one download, one restart.
    r->updater.reset();
    // Exactly one more than before: the two refused installs began no download.
    EXPECT_EQ(r->fakes.stagingDirs.size(), downloads + 1);
    EXPECT_EQ(r->fakes.restarts.size(), 1u);
    // Events that are accepted leave no debug line.
    EXPECT_TRUE(r->host->takeDebugLines().empty());
  }
}

TEST(UpdaterWindow, AWindowOfTheProductsOwnOrNoneAtAll) {
  auto own = std::make_shared<testing::recordingWindow>();
  windowRig mine(byoWindow{own});
  mine.provider->answerRelease(release("2.0.0"));
  mine.fakes.downloadFails = Error("offline");
  EXPECT_FALSE(mine.updater->CheckAndInstall({}));
  // The updater uses the handle it was given and asks the host for no window.
  EXPECT_TRUE(mine.host->opened().empty());
  auto calls = own->takeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "SetSize 348x161");  // resized, never shown by the updater
  mine.host->deliver(EventUserCancel);
  // Cancel closes the product's window just as it would the built-in one. The earlier calls were
  // taken, so this is the one left.
  EXPECT_EQ(own->calls(), std::vector<std::string>{"Close"});

  // A handle that cannot be resized keeps its size.
  auto fixed = std::make_shared<fixedWindow>();
  windowRig rigid(byoWindow{fixed});
  // The updater must get through its state changes without a resize and still be able to close the
  // window.
  ASSERT_TRUE(rigid.updater->CheckAndInstall({}));
  rigid.host->deliver(EventUserRemind);
  EXPECT_EQ(fixed->closes, 1);

  // Without a window the page events are still heard: a page of the product drives the updater.
  windowRig none(windowNoneType{});
  none.provider->answerRelease(release("2.0.0"));
  none.fakes.downloadFails = Error("offline");
  EXPECT_FALSE(none.updater->CheckAndInstall({}));
  EXPECT_TRUE(none.host->opened().empty());
  for (const auto& name : pageEvents) EXPECT_EQ(none.host->listenerCount(name), 1u) << name;
  none.fakes.downloadFails = std::nullopt;
  // In this mode the sender is not compared with anything, as there is no update window to name.
  none.host->deliver(EventUserInstall);
  EXPECT_TRUE(eventually([&] { return none.updater->GetState() == StateReady; }));
}

TEST(UpdaterWindow, AnEndedUpdaterStopsListeningAndLeavesItsWindowToTheApplication) {
  windowRig r;
  ASSERT_TRUE(r.updater->CheckAndInstall({}));
  auto window = r.host->window(0);
  // Makes sure there were listeners to begin with; otherwise the zero below would prove nothing.
  ASSERT_GT(r.host->allListeners(), 0u);
  r.updater.reset();
  EXPECT_EQ(r.host->allListeners(), 0u);
  // Closed by the application's own ending, which may already have destroyed it.
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"SetSize 348x161", "SetSize 348x161"}));
}

TEST(UpdaterWindow, APageThatReportsReadyIsToldTheCurrentState) {
  struct Case {
    const char* name;
    std::function<void(windowRig&)> reach;
    std::vector<std::string> replay;  // after the meta event
  };
  std::vector<Case> cases{
      {"checking",
       [](windowRig& r) {
         // The page reports ready from inside the provider's answer, the moment when the state is
         // certain to be checking.
         r.provider->answer([&r](const conc::Context&) -> Result<std::optional<Release>> {
           r.host->deliver(EventWindowReady);
           return std::nullopt;
         });
         (void)r.updater->CheckAndInstall({});
       },
       {"fenro:updater:check-started"}},
      {"available",
       [](windowRig& r) {
         r.provider->answerRelease(release("2.0.0"));
         // The failed download ends in the error state, and the second check moves it back to
         // available with the release pending.
         r.fakes.downloadFails = Error("offline");
         (void)r.updater->CheckAndInstall({});
         (void)r.updater->Check({});
       },
       {"fenro:updater:update-available"}},
      {"up-to-date",
       [](windowRig& r) { (void)r.updater->CheckAndInstall({}); },
       {"fenro:updater:no-update"}},
      {"downloading",
       [](windowRig& r) {
         r.provider->answerRelease(release("2.0.0"));
         // Reporting ready from inside the download catches the updater while its state is still
         // downloading.
         r.provider->download(
             [&r](const conc::Context&, Writer&, const ProgressFunc&) -> Result<void> {
               r.host->deliver(EventWindowReady);
               return {};
             });
         (void)r.updater->CheckAndInstall({});
       },
       {"fenro:updater:download-started"}},
      {"ready",
       [](windowRig& r) {
         r.provider->answerRelease(release("2.0.0"));
         (void)r.updater->CheckAndInstall({});
       },
       {"fenro:updater:update-ready"}},
      {"error, whose details are not kept",
       [](windowRig& r) {
         r.provider->answerError("offline");
         (void)r.updater->CheckAndInstall({});
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    windowRig r;
    // Gives the meta event a skipped version to carry. It differs from 2.0.0, so the release on
    // offer is not held back by it.
    r.updater->SkipVersion("1.5.0");
    c.reach(r);
    auto events = r.host->takeEvents();
    // A meta event found here means that the case delivered the ready event itself, in the middle
    // of the operation. Otherwise the event is delivered below, after the operation has settled.
    auto meta = std::find_if(events.begin(), events.end(),
                             [](const auto& e) { return e.name == "fenro:updater:meta"; });
    std::vector<std::string> after;
    if (meta != events.end()) {
      // Asked during the operation: the replay comes first, the operation's own events follow.
      for (auto it = meta + 1; it != events.end() && after.size() < c.replay.size(); ++it) {
        after.push_back(it->name);
      }
    } else {
      r.host->deliver(EventWindowReady);
      // Replacing the vector invalidates the old iterator, so meta is set again. Here everything
      // after it is collected, so a surplus event would fail the comparison.
      events = r.host->takeEvents();
      meta = events.begin();
      ASSERT_NE(meta, events.end());
      EXPECT_EQ(meta->name, "fenro:updater:meta");
      for (auto it = meta + 1; it != events.end(); ++it) after.push_back(it->name);
    }
    EXPECT_EQ(meta->values,
              std::vector<json>{(json{{"currentVersion", "1.0.0"}, {"skippedVersion", "1.5.0"}})});
    EXPECT_EQ(after, c.replay);
    // These two events carry no release, so reading their first value would throw.
    if (!c.replay.empty() && (meta + 1)->name != "fenro:updater:check-started" &&
        (meta + 1)->name != "fenro:updater:no-update") {
      EXPECT_EQ((meta + 1)->values.at(0)["version"], "2.0.0");
    }
  }
}

}  // namespace
}  // namespace fenro::updater
