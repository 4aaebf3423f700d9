/*
 * Runs toastNotifications with the test's own thread in the part of the command loop. A test calls
 * a method, whose task reaches the scripted backend or the scripted dialog and queues a closure in
 * the controller's commands; runReturned() then runs that closure. Since nothing else runs the
 * queue, a test can change the controller between the call and runReturned() and be sure that the
 * change comes before the answer is handled. Results are read from the controller's fields, the
 * settings file, the scripts sent to the windows, the tray updates and the backend's record.
 */
#include "desktop/internal/desktop/notifications.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/notifications_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace koravel::desktop {
namespace {

using fenro::internal::testsupport::eventually;
using testing::kNonce;
using testing::toastFixture;
using calls = std::vector<std::string>;
namespace application = fenro::application;

// The helpers are public because a case lambda calls breakSettingsFile through a Question&, and
// protected access from a derived test class does not extend to a reference of its base type.
class Notifications : public ::testing::Test, public toastFixture {
 public:
  // The settings the file holds now.
  config::Config stored() const { return config::Load(settingsPath()).first; }
  // A settings file that cannot be written: its folder is a file.
  void breakSettingsFile() {
    // A regular file in the place of a folder makes the save fail whatever rights the tests run
    // with, which a read-only folder would not ensure.
    config::testing::writeAll(folder / "file", "");
    app.settings = config::pathText(folder / "file" / "settings.json");
  }
};

TEST_F(Notifications, TheQuestionIsDueOnlyWhileTheUserCanAnswerIt) {
  // Each row changes one thing in a state where the question is due, so a wrong result points at
  // that one condition.
  const struct {
    const char* name;
    std::function<void(desktopApp&)> change;
    bool due;
  } cases[] = {
      {"signed in, main window shown, settings window hidden", [](desktopApp&) {}, true},
      {"no settings window", [](desktopApp& a) { a.setup.reset(); }, true},
      {"choice already made", [](desktopApp& a) { a.cfg.NotificationChoiceMade = true; }, false},
      {"question showing", [](desktopApp& a) { a.notificationPromptShowing = true; }, false},
      {"no login known", [](desktopApp& a) { a.session.clear(); }, false},
      {"automatic start", [](desktopApp& a) { a.startupMode = "tray"; }, false},
      {"quitting", [](desktopApp& a) { a.quitting = true; }, false},
      {"no main window", [](desktopApp& a) { a.main.reset(); }, false},
  };
  for (const auto& c : cases) {
    // Every row starts from the full state again, as the changes of earlier rows, such as a reset
    // window pointer or a cleared session, would otherwise carry over.
    app.cfg = {};
    app.session = "s";
    app.startupMode.clear();
    app.quitting = false;
    app.notificationPromptShowing = false;
    app.main = main;
    app.setup = setup;
    main->show(true);
    setup->show(false);
    c.change(app);
    EXPECT_EQ(notificationQuestionDue(app), c.due) << c.name;
  }
  const struct {
    const char* name;
    bool mainShown, mainMinimised, settingsShown;
  } windows[] = {
      {"main window hidden", false, false, false},
      {"main window minimised", true, true, false},
      {"settings window in view", true, false, true},
  };
  for (const auto& w : windows) {
    main->show(w.mainShown, w.mainMinimised);
    setup->show(w.settingsShown);
    EXPECT_FALSE(notificationQuestionDue(app)) << w.name;
  }
}

// The question as the platform shows it: its record, and the button it presses (none: it could
// not be shown).
struct shownQuestions {
  // Guards both fields below: the question is shown from a task while the test's thread sets
  // `press` and reads `shown`.
  std::mutex mu;
  std::vector<application::MessageDialogOptions> shown;
  std::string press;
};

class pressingDialog final : public application::messageDialogImpl {
 public:
  // Keeps a reference to the dialog, which must outlive this object, and reads its options only in
  // show(), when the buttons have been added.
  pressingDialog(application::MessageDialog& dialog, std::shared_ptr<shownQuestions> log)
      : dialog_(dialog), log_(std::move(log)) {}
  // Records the question, then presses the button with the scripted label; a label that matches no
  // button presses nothing. The label is copied so that the callback runs without the lock, since
  // it runs code that this class does not control and `mu` cannot be locked twice by one thread.
  void show() override {
    std::string press;
    {
      std::lock_guard guard(log_->mu);
      log_->shown.push_back(dialog_.options);
      press = log_->press;
    }
    for (const auto& b : dialog_.options.Buttons) {
      if (b && b->Label == press && b->Callback) b->Callback();
    }
  }

 private:
  application::MessageDialog& dialog_;
  std::shared_ptr<shownQuestions> log_;
};

class Question : public Notifications {
 protected:
  // The dialog factory is replaced before the application starts, so no question can reach a real
  // platform dialog. It holds its own share of `questions`, and the record therefore lives as long
  // as the factory does.
  Question() {
    application::testing::parts().newMessageDialogImpl =
        [log = questions](application::MessageDialog& d) {
          return std::make_unique<pressingDialog>(d, log);
        };
    running.start();
    app.app = running.app;
    app.session = "s";
    setup->show(false);
  }

  // Asks, lets the platform press `press`, and runs the answer on the loop.
  void ask(std::string press) {
    {
      std::lock_guard guard(questions->mu);
      questions->press = std::move(press);
    }
    toasts.maybeAskForNotifications(app);
    EXPECT_TRUE(app.notificationPromptShowing);
    ASSERT_TRUE(runReturned()) << "no answer came back";
  }

  // Declared first, so it exists before the constructor replaces the dialog factory and is
  // destroyed last, after `running`.
  application::testing::savedFactories factories;
  std::shared_ptr<shownQuestions> questions = std::make_shared<shownQuestions>();
  application::testing::runningApp running{application::Options{}};
};

TEST_F(Question, IsAskedInTheMainWindowWithNoAsItsDefaultAndCancel) {
  ask("No");
  // Held to the end of the test because `q` refers into the guarded vector.
  std::lock_guard guard(questions->mu);
  ASSERT_EQ(questions->shown.size(), 1u);
  const application::MessageDialogOptions& q = questions->shown[0];
  EXPECT_EQ(q.DialogType, application::DialogType::Question);
  EXPECT_EQ(q.Title, "Koravel notifications");
  EXPECT_EQ(q.Message,
            "Allow system notifications for chat messages and workspace updates?\n\nYou can "
            "change this anytime in App settings. Unread badges work either way.");
  EXPECT_EQ(q.window, windowRef(main));
  ASSERT_EQ(q.Buttons.size(), 2u);
  EXPECT_EQ(q.Buttons[0]->Label, "Yes");
  // Yes has to be picked on purpose: the default and the cancel role both lie on No.
  EXPECT_FALSE(q.Buttons[0]->IsDefault || q.Buttons[0]->IsCancel);
  EXPECT_EQ(q.Buttons[1]->Label, "No");
  EXPECT_TRUE(q.Buttons[1]->IsDefault && q.Buttons[1]->IsCancel);
}

TEST_F(Question, YesSavesTheChoiceAndAsksTheSystemForPermission) {
  // Runs only the question's answer, which saves the choice and sends off the permission request;
  // the request's own answer is the second runReturned() below. The in-flight flag is therefore
  // still set in between.
  ask("Yes");
  EXPECT_FALSE(app.notificationPromptShowing);
  EXPECT_TRUE(stored().NotificationChoiceMade);
  EXPECT_TRUE(stored().Notifications);
  EXPECT_TRUE(app.cfg.NotificationChoiceMade && app.cfg.Notifications);
  // The scrollbar setting was never changed, hence false; the true is the notification choice just
  // made.
  const std::string preferences =
      guardScript(testing::kServer, preferencesCall(kNonce, false, true));
  EXPECT_EQ(main->scripts(), calls{preferences});
  EXPECT_EQ(chat->scripts(), calls{preferences});
  EXPECT_TRUE(app.notificationAuthorizing);
  ASSERT_TRUE(runReturned());
  EXPECT_FALSE(app.notificationAuthorizing);
  EXPECT_EQ(backend->names(), (calls{"startup", "authorize"}));
}

TEST_F(Question, NoSavesTheChoiceWithNotificationsOff) {
  ask("No");
  EXPECT_TRUE(stored().NotificationChoiceMade);
  EXPECT_FALSE(stored().Notifications);
  EXPECT_FALSE(app.notificationAuthorizing);
  EXPECT_TRUE(backend->calls().empty());
  // Once answered it is not asked again.
  main->show(true);
  // The main window is in view here, so that a hidden one is not what holds the question back.
  toasts.maybeAskForNotifications(app);
  EXPECT_FALSE(app.notificationPromptShowing);
}

TEST_F(Question, AnAnswerThatCannotCountChangesNothingAndTheQuestionComesAgain) {
  // `meanwhile` takes the whole fixture rather than the controller, because breaking the settings
  // file needs the fixture's folder.
  const struct {
    const char* name;
    std::function<void(Question&)> meanwhile;
    std::string press;
    bool reported;
  } cases[] = {
      {"closed without an answer", [](Question&) {}, "", false},
      {"settings window chose first", [](Question& t) { t.app.cfg.NotificationChoiceMade = true; },
       "Yes", false},
      {"quitting", [](Question& t) { t.app.quitting = true; }, "Yes", false},
      {"settings file not writable", [](Question& t) { t.breakSettingsFile(); }, "Yes", true},
  };
  for (const auto& c : cases) {
    app.cfg = {};
    app.quitting = false;
    app.settings = config::pathText(settingsPath());
    app.notificationError.clear();
    clearCalls();
    {
      std::lock_guard guard(questions->mu);
      questions->press = c.press;
    }
    // The answer is held back until runReturned(), so `meanwhile` always acts while the question
    // counts as showing, however fast the dialog's task is.
    toasts.maybeAskForNotifications(app);
    c.meanwhile(*this);
    ASSERT_TRUE(runReturned()) << c.name;
    EXPECT_FALSE(app.notificationPromptShowing) << c.name;
    // Checks the usual path in all four rows; in the last one the failed save was aimed at the
    // broken path instead.
    EXPECT_FALSE(std::filesystem::exists(settingsPath())) << c.name;
    EXPECT_FALSE(app.notificationAuthorizing) << c.name;
    EXPECT_EQ(app.notificationError, c.reported ? kUnavailableCheckApp : "") << c.name;
  }
  // Of the four rows only the unwritable file is an error. The other three answers are dropped
  // without a word in the log.
  EXPECT_EQ(log->count("Notifications unavailable"), 1u);
  EXPECT_TRUE(backend->calls().empty());
  // Still unmade: the next occasion asks again.
  app.cfg = {};
  app.quitting = false;
  EXPECT_TRUE(notificationQuestionDue(app));
}

TEST_F(Notifications, OneAuthorisationAtATimeAndOnlyTheNewestContinuationRuns) {
  chooseNotifications();
  // Keeps the first request inside the backend, so the second call is certain to find it in
  // flight.
  backend->hold("authorize");
  calls ran;
  toasts.authorizeNotifications(app, [&](desktopApp&) { ran.push_back("first"); });
  ASSERT_TRUE(eventually([&] { return backend->waiting() == 1; }));
  toasts.authorizeNotifications(app, [&](desktopApp&) { ran.push_back("second"); });
  backend->release();
  ASSERT_TRUE(runReturned());
  // Both calls were accepted, yet the first continuation is gone: the second replaced it, and the
  // one answer served both.
  EXPECT_EQ(ran, calls{"second"});
  EXPECT_EQ(backend->names(), (calls{"startup", "authorize"}));
  EXPECT_FALSE(app.notificationAuthorizing);
  EXPECT_EQ(app.commands.Size(), 0u) << "a second request came back";

  // Without a choice made, or with notifications off, nothing is asked and nothing runs.
  for (bool made : {false, true}) {
    app.cfg.NotificationChoiceMade = made;
    app.cfg.Notifications = false;
    toasts.authorizeNotifications(app, [&](desktopApp&) { ran.push_back("off"); });
    EXPECT_FALSE(app.notificationAuthorizing);
  }
  EXPECT_EQ(backend->names().size(), 2u);
  EXPECT_EQ(ran, calls{"second"});
}

TEST_F(Notifications, AnAuthorisationsOutcome) {
  const std::string refusedResult =
      showResultCall("Notifications: enable Koravel notifications in your system settings");
  // An `error` of "earlier" means that the outcome was ignored, as it is the text set before each
  // request; "" means that a granted request cleared it. `setup` lists the scripts the settings
  // window got, none while it is hidden.
  const struct {
    const char* name;
    fenro::Result<bool> answer;
    std::function<void(desktopApp&)> meanwhile;
    bool settingsShown;
    bool continued;
    std::string error;
    calls setup;
  } cases[] = {
      {"granted", true, [](desktopApp&) {}, true, true, "", {}},
      {"refused",
       false,
       [](desktopApp&) {},
       true,
       false,
       std::string(kUnavailableCheckApp),
       {refusedResult}},
      {"refused, settings window hidden",
       false,
       [](desktopApp&) {},
       false,
       false,
       std::string(kUnavailableCheckApp),
       {}},
      {"failed",
       std::unexpected(fenro::Error("no platform")),
       [](desktopApp&) {},
       true,
       false,
       std::string(kUnavailableCheckApp),
       {showResultCall("Notifications: no platform")}},
      {"quitting meanwhile",
       false,
       [](desktopApp& a) { a.quitting = true; },
       true,
       false,
       "earlier",
       {}},
      {"turned off meanwhile",
       true,
       [](desktopApp& a) { a.cfg.Notifications = false; },
       true,
       false,
       "earlier",
       {}},
  };
  for (const auto& c : cases) {
    chooseNotifications();
    app.quitting = false;
    // A text that no outcome produces, so an untouched error can be told from a cleared or a newly
    // set one.
    app.notificationError = "earlier";
    setup->show(c.settingsShown);
    clearCalls();
    backend->answerAuthorization(c.answer);
    bool continued = false;
    toasts.authorizeNotifications(app, [&](desktopApp&) { continued = true; });
    c.meanwhile(app);
    ASSERT_TRUE(runReturned()) << c.name;
    EXPECT_FALSE(app.notificationAuthorizing) << c.name;
    EXPECT_FALSE(app.notificationAfterAuthorization) << c.name;
    EXPECT_EQ(continued, c.continued) << c.name;
    EXPECT_EQ(app.notificationError, c.error) << c.name;
    EXPECT_EQ(setup->scripts(), c.setup) << c.name;
    // The tray is redrawn exactly when the error text was set or cleared: in the first four rows,
    // but not in the two where the user had quit or turned notifications off.
    const bool trayUpdated = !rooms.calls().empty();
    EXPECT_EQ(trayUpdated, c.error != "earlier") << c.name;
  }
  // The two refusals and the failure. The hidden settings window spares only the script, not the
  // log entry.
  EXPECT_EQ(log->count("Notifications unavailable"), 3u);
}

TEST_F(Notifications, SavingTheChoicePublishesItOrLeavesTheSettingsAsTheyWere) {
  // Set to something other than its default, so that a save which rebuilt the settings instead of
  // changing one choice would show up in the file and in the script sent to the windows.
  app.cfg.AlwaysShowScrollbars = true;
  app.notificationError = "earlier";
  ASSERT_TRUE(toasts.saveNotificationChoice(app, true));
  EXPECT_EQ(stored(), app.cfg);
  EXPECT_TRUE(app.cfg.NotificationChoiceMade && app.cfg.Notifications);
  EXPECT_EQ(app.notificationError, "");
  const std::string preferences =
      guardScript(testing::kServer, preferencesCall(kNonce, true, true));
  EXPECT_EQ(main->scripts(), calls{preferences});
  EXPECT_EQ(chat->scripts(), calls{preferences});
  EXPECT_EQ(rooms.calls(), calls{"updateTray Connecting…"});

  clearCalls();
  const config::Config before = app.cfg;
  breakSettingsFile();
  // Tries to turn off what was just turned on, so a change adopted in spite of the failed save
  // would differ from `before`.
  fenro::Result<> failed = toasts.saveNotificationChoice(app, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(app.cfg, before);
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(rooms.calls().empty());
}

TEST_F(Notifications, TheStartOfTheToastServiceAheadOfTheFirstToast) {
  // Off, or not chosen: nothing is started.
  toasts.initializeNotifications(app);
  chooseNotifications(false);
  toasts.initializeNotifications(app);
  chooseNotifications();
  toasts.initializeNotifications(app);
  // Polled, because a start that works sends nothing back that the test could wait for.
  ASSERT_TRUE(eventually([&] { return backend->names() == calls{"startup"}; }));
  EXPECT_EQ(app.commands.Size(), 0u) << "a start that worked came back";

  // A worker whose toast service fails to start reports it, unless that no longer matters.
  const struct {
    const char* name;
    std::function<void(desktopApp&)> meanwhile;
    std::string error;
  } cases[] = {
      {"reported", [](desktopApp&) {}, std::string(kUnavailableCheckApp)},
      {"quitting meanwhile", [](desktopApp& a) { a.quitting = true; }, ""},
      {"turned off meanwhile", [](desktopApp& a) { a.cfg.Notifications = false; }, ""},
  };
  for (const auto& c : cases) {
    // Each row needs a worker of its own whose first start fails; the fixture's worker has already
    // started its service, so a further request to it would simply succeed.
    auto failing = std::make_shared<testing::scriptedBackend>();
    failing->failStarts(1);
    auto other = std::make_shared<notificationLifecycle>(failing);
    ASSERT_TRUE(other->ServiceStartup(fenro::conc::Background(), {}));
    toastNotifications starting(other);
    chooseNotifications();
    app.quitting = false;
    app.notificationError.clear();
    starting.initializeNotifications(app);
    // Waits until the failure is queued before `meanwhile` runs. The last two rows thus show that
    // quitting and the setting are looked at when the closure runs on the loop, not when the task
    // posts it.
    ASSERT_TRUE(eventually([&] { return app.commands.Size() == 1; })) << c.name;
    c.meanwhile(app);
    ASSERT_TRUE(runReturned()) << c.name;
    EXPECT_EQ(app.notificationError, c.error) << c.name;
    (void)other->ServiceShutdown();
  }
}

// What the rooms rely on when they go after the framework's run: no start task outlives them.
TEST_F(Notifications, TheToastsWaitForTheirStartTaskBeforeTheyGo) {
  chooseNotifications();
  // Holds the start task inside the backend, so the object is certain to have a running task when
  // it is destroyed.
  backend->hold("startup");
  auto starting = std::make_unique<toastNotifications>(worker);
  starting->initializeNotifications(app);
  ASSERT_TRUE(eventually([&] { return backend->waiting() == 1; }));
  std::atomic<bool> gone{false};
  // Destroyed on a second thread because the destructor blocks until the task ends, and this
  // thread has to stay free to release the backend.
  std::thread ending([&] {
    starting.reset();
    gone = true;
  });
  // Blocking can only be shown by waiting: `gone` must stay false for 100 ms with the start held,
  // and turn true once it is released.
  EXPECT_FALSE(eventually([&] { return gone.load(); }, std::chrono::milliseconds(100)));
  backend->release();
  EXPECT_TRUE(eventually([&] { return gone.load(); }));
  ending.join();
}

}  // namespace
}  // namespace koravel::desktop
