/*
 * Checks start-up piece by piece, without running an application or a command loop. Each test
 * makes a controller with recording rooms and a kept log, then calls the framework's callbacks,
 * the toast callback or the start handler directly. With no loop to take commands out, whatever a
 * callback enqueues stays in the controller's queue until the test drains it. The results are read
 * from three places: the queued commands, the calls the rooms recorded and the log lines.
 */
#include "desktop/internal/desktop/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/desktop/profile.hpp"
#include "desktop/internal/desktop/startup_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "koravel/app_icon_png.hpp"

namespace koravel::desktop {
namespace {

namespace application = fenro::application;
namespace notifications = fenro::services::notifications;
using fenro::internal::testsupport::eventually;
using testing::jsonLog;
using testing::recordingAssembly;
using testing::recordingWindow;
using calls = std::vector<std::string>;

// The expected webview folder, /profiles/one/webview, is this path with its last part replaced.
constexpr std::string_view kSettings = "/profiles/one/settings.json";

// Empty types whose instances serve as services; only their identity and order are compared.
struct firstService {};
struct secondService {};

// A controller as start-up makes it, with the recording rooms attached and its log kept.
struct started {
  explicit started(config::Config cfg = {}, bool automatic = false) {
    app = newController(cfg, std::string(kSettings), automatic, log.logger);
    rooms.rooms.attach(*app);
  }
  // Everything queued so far, in order.
  std::vector<command> queued() const {
    // Draining empties the queue, so a second call returns only what was enqueued in between. It
    // can be const because the queue belongs to the controller, not to this struct.
    std::vector<command> out;
    while (std::optional<command> c = app->commands.TryReceive()) out.push_back(std::move(*c));
    return out;
  }
  [[nodiscard]] application::Options options(frameworkInputs inputs = {}) const {
    // Only the path is filled in. A test that gives no `variable` passes an empty function, so the
    // options are also made without an environment to ask.
    if (inputs.settingsPath.empty()) inputs.settingsPath = std::string(kSettings);
    return frameworkOptions(app, std::move(inputs));
  }

  jsonLog log;
  recordingAssembly rooms;
  // Declared last, so this reference is released first, while the rooms the controller points to
  // and the log still exist.
  std::shared_ptr<desktopApp> app;
};

TEST(FrameworkOptions, EveryFieldStartUpSets) {
  started client;
  jsonLog framework;
  const application::Service first = application::NewService(std::make_shared<firstService>());
  const application::Service second = application::NewService(std::make_shared<secondService>());
  const application::Options o =
      client.options({.frameworkLogger = framework.logger, .services = {first, second}});

  EXPECT_EQ(o.Name, "Koravel");
  EXPECT_EQ(o.Description, "Koravel desktop and chat");
  EXPECT_EQ(o.Icon, std::vector<std::uint8_t>(kAppIconPNG.begin(), kAppIconPNG.end()));
  // A PNG whose header (IHDR) says 256 x 256.
  ASSERT_GT(o.Icon.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(o.Icon.begin(), o.Icon.begin() + 4),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  // A PNG has 8 signature bytes, then the first chunk's 4-byte length and 4-byte type, so its
  // width starts at byte 16 and its height at byte 20. Both are big-endian: 0, 0, 1, 0 is 1 x 256
  // = 256. The size check above keeps these iterators inside the data.
  EXPECT_EQ(std::vector<std::uint8_t>(o.Icon.begin() + 16, o.Icon.begin() + 24),
            (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_TRUE(o.Windows.DisableQuitOnLastWindowClosed);
  EXPECT_EQ(pathFromUTF8(o.Windows.WebviewUserDataPath), pathFromUTF8("/profiles/one/webview"));
  ASSERT_EQ(o.Services.size(), 2u);
  EXPECT_EQ(o.Services[0].Instance(), first.Instance());
  EXPECT_EQ(o.Services[1].Instance(), second.Instance());
  // The same handler means that lines go to the very logger passed in, not to a new one with like
  // settings.
  EXPECT_EQ(o.Logger.handler(), framework.logger.handler());
  EXPECT_EQ(o.LogLevel, fenro::logging::Level::Warn);
  // Here the callbacks only have to be set; the FrameworkCallbacks tests call them.
  EXPECT_TRUE(o.ErrorHandler && o.ShouldQuit && o.RawMessageHandler && o.OnShutdown &&
              o.PostShutdown);
  ASSERT_TRUE(o.SingleInstance);
  EXPECT_EQ(o.SingleInstance->UniqueID, singleInstanceID(kSettings));
  EXPECT_TRUE(o.SingleInstance->OnSecondInstanceLaunch);
  EXPECT_TRUE(o.SingleInstance->AdditionalData.empty());
  EXPECT_EQ(o.SingleInstance->ExitCode, 0);
  EXPECT_EQ(o.SingleInstance->EncryptionKey, application::encryptionKey{});

  // What the client leaves at the framework's defaults.
  EXPECT_FALSE(o.PanicHandler);
  EXPECT_FALSE(o.WarningHandler);
  EXPECT_FALSE(o.MarshalError);
  EXPECT_FALSE(o.Assets.Handler);
  EXPECT_FALSE(o.Transport);
  EXPECT_TRUE(o.KeyBindings.empty());
  EXPECT_TRUE(o.FileAssociations.empty());
  EXPECT_TRUE(o.Flags.empty());
  EXPECT_FALSE(o.DisableDefaultSignalHandler);

  // Without log files the framework keeps its own logger, which writes nothing.
  EXPECT_FALSE(client.options().Logger.Enabled(fenro::logging::Level::Error));
}

TEST(FrameworkOptions, LinuxNamesFollowTheProductsSandbox) {
  // The sandbox's ID counts only when it is the product's own, and then it gives both names.
  // Unset, empty or another program's ID falls back to "koravel" with no application ID.
  struct {
    std::optional<std::string> sandbox;
    std::string programName;
    std::string applicationID;
  } const cases[] = {
      {std::nullopt, "koravel", ""},
      {"com.koravel.desktop", "com.koravel.desktop", "com.koravel.desktop"},
      {"org.other.App", "koravel", ""},
      {"", "koravel", ""},
  };
  started client;
  for (const auto& c : cases) {
    // Answers for FLATPAK_ID alone, so reading the ID from another variable would fail the second
    // row.
    const application::Options o = client.options({.variable = [&](std::string_view name) {
      return name == "FLATPAK_ID" ? c.sandbox : std::nullopt;
    }});
    // Keeps an unset variable apart from an empty one in a failure message.
    const std::string shown = c.sandbox.value_or("<unset>");
    EXPECT_TRUE(o.Linux.DisableQuitOnLastWindowClosed) << shown;
    EXPECT_EQ(o.Linux.ProgramName, c.programName) << shown;
    EXPECT_EQ(o.Linux.ApplicationID, c.applicationID) << shown;
  }
}

TEST(FrameworkCallbacks, PageMessagesUpToTheLimitAreQueued) {
  started client;
  const application::Options o = client.options();
  const auto window = std::make_shared<recordingWindow>("main");
  const application::OriginInfo origin{.Origin = "https://koravel.example/a",
                                       .TopOrigin = "https://koravel.example/",
                                       .IsMainFrame = true};
  // 131072 is 128 x 1024, and the limit is inclusive: this message passes and the next, one byte
  // longer, is dropped. The different letters show which of the two was queued.
  o.RawMessageHandler(window, std::string(131072, 'x'), origin);
  o.RawMessageHandler(window, std::string(131073, 'y'), origin);
  const std::vector<command> queued = client.queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].action, "message");
  EXPECT_EQ(queued[0].raw, std::string(131072, 'x'));
  EXPECT_EQ(queued[0].window, windowRef(window));
  ASSERT_TRUE(queued[0].origin);
  EXPECT_EQ(queued[0].origin->Origin, origin.Origin);
  EXPECT_EQ(queued[0].origin->TopOrigin, origin.TopOrigin);
  // The message that is too long is dropped without a log line.
  EXPECT_TRUE(client.log.lines().empty());
}

TEST(FrameworkCallbacks, SecondLaunchOpensTheMainWindowUnlessStartedBySignIn) {
  // The argument must match exactly but may stand anywhere in the list, so the table puts it both
  // in the middle and at the end.
  struct {
    std::vector<std::string> args;
    bool automatic;
  } const cases[] = {
      {{"Koravel.exe"}, false},
      {{"Koravel.exe", "--autostart", "--profile", "C:\\p"}, true},
      {{"Koravel.exe", "--profile", "C:\\p", "--autostart"}, true},
      // Only the very argument the sign-in entry writes counts.
      {{"Koravel.exe", "-autostart"}, false},
      {{"Koravel.exe", "--autostart=true"}, false},
      {{"Koravel.exe", "koravel://open"}, false},
  };
  for (const auto& c : cases) {
    // A new client for each row, so the queue and the log hold this launch alone.
    started client;
    const application::Options o = client.options();
    o.SingleInstance->OnSecondInstanceLaunch({.Args = c.args, .WorkingDir = "C:\\"});
    const std::vector<command> queued = client.queued();
    const std::string shown = c.args.back();
    if (c.automatic) {
      EXPECT_TRUE(queued.empty()) << shown;
    } else {
      ASSERT_EQ(queued.size(), 1u) << shown;
      EXPECT_EQ(queued[0].action, "open-main") << shown;
      EXPECT_EQ(queued[0].raw, "") << shown;
    }
    // Logged in both cases; the `automatic` field is what tells a launch that opened nothing from
    // one that did.
    const auto lines = client.log.with("Second launch received");
    ASSERT_EQ(lines.size(), 1u) << shown;
    EXPECT_EQ(lines[0]["level"], "INFO");
    EXPECT_EQ(lines[0]["automatic"], c.automatic) << shown;
  }
}

TEST(FrameworkCallbacks, QuitIsAlwaysAgreedAndLoggedOnce) {
  started client;
  const application::Options o = client.options();
  EXPECT_TRUE(o.ShouldQuit());
  // Asked twice on purpose: the answer must stay true while the log keeps a single line.
  EXPECT_TRUE(o.ShouldQuit());
  const auto lines = client.log.with("Framework quit requested");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["level"], "INFO");
  EXPECT_TRUE(lines[0]["stack"].is_string());
}

TEST(FrameworkCallbacks, ShutdownEndsTheLoopsInputAndIsLogged) {
  started client;
  const application::Options o = client.options();
  // Enqueued before the shut-down, to show that closing the signal does not empty the queue.
  client.app->enqueue({.action = "tick"});
  o.OnShutdown();
  EXPECT_TRUE(client.app->done.Closed());
  // From now on a sender's command is dropped without a word.
  client.app->enqueue({.action = "open-main"});
  o.PostShutdown();
  const auto lines = client.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["msg"], "Application shutdown started");
  EXPECT_EQ(lines[1]["msg"], "Application shutdown completed");
  // The one command left is the "tick" from before the shut-down; "open-main" came after it and
  // was not added.
  EXPECT_EQ(client.app->commands.Size(), 1u);
}

TEST(FrameworkCallbacks, FatalFrameworkErrorsAreToldApartFromOthers) {
  const fenro::Error cause("the window class cannot be registered");
  const fenro::Error fatal = fenro::panics::MakeFatalError(cause, false);
  // The wrapped row matters most: the fatal error must be found beneath the text added around it,
  // not just when it is the outermost error.
  struct {
    std::string_view name;
    fenro::Error err;
    std::string_view message;
  } const cases[] = {
      {"plain", cause, "Framework error"},
      {"fatal", fatal, "Fatal framework error"},
      {"wrapped fatal", fenro::errs::Wrapf(fatal, "while starting"), "Fatal framework error"},
  };
  for (const auto& c : cases) {
    started client;
    client.options().ErrorHandler(c.err);
    const auto lines = client.log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0]["level"], "ERROR") << c.name;
    EXPECT_EQ(lines[0]["msg"], c.message) << c.name;
    // The whole text is logged, so a wrapped error keeps the words added by its wrapper.
    EXPECT_EQ(lines[0]["error"], c.err.Text()) << c.name;
    // Only fatal errors carry a stack.
    EXPECT_EQ(lines[0].contains("stack"), c.message == "Fatal framework error") << c.name;
  }
}

TEST(ToastResponses, AClickBecomesANotificationClickCommand) {
  // A value that is not text counts as missing, and keys are matched by case, so "Kind" is not
  // "kind". Even with nothing usable the click still gives one command, with empty fields.
  struct {
    std::string_view name;
    notifications::DataMap data;
    std::string session, kind, path;
  } const cases[] = {
      {"all three",
       {{"kind", "chat"}, {"path", "/acme/chat"}, {"session", "s1"}},
       "s1",
       "chat",
       "/acme/chat"},
      {"none", {}, "", "", ""},
      {"not texts", {{"kind", 3}, {"path", true}, {"session", nullptr}}, "", "", ""},
      {"other keys only", {{"Kind", "chat"}, {"url", "/x"}}, "", "", ""},
  };
  for (const auto& c : cases) {
    started client;
    toastResponses(client.app)({.Response = {.ID = "chat:1", .UserInfo = c.data}});
    const std::vector<command> queued = client.queued();
    ASSERT_EQ(queued.size(), 1u) << c.name;
    EXPECT_EQ(queued[0].action, "notification-click") << c.name;
    EXPECT_EQ(queued[0].raw, c.session) << c.name;
    EXPECT_EQ(queued[0].notice.Kind, c.kind) << c.name;
    EXPECT_EQ(queued[0].notice.Path, c.path) << c.name;
  }
  started client;
  // The data holds a valid kind, so it is the error alone that keeps the command from being
  // queued.
  toastResponses(client.app)(
      {.Response = {.UserInfo = {{"kind", "chat"}}}, .Error = fenro::Error("activation failed")});
  EXPECT_TRUE(client.queued().empty());
}

TEST(Controller, StartsWithTheSettingsCopyANonceAndTheStartupMode) {
  // The stored mode counts only when the start is automatic and start with Windows is on; if
  // either is missing the mode is empty, whatever is stored.
  struct {
    bool automatic;
    bool startWithWindows;
    std::string stored;
    std::string mode;
  } const cases[] = {
      {true, true, "tray", "tray"}, {true, true, "taskbar", "taskbar"},
      {true, false, "taskbar", ""}, {false, true, "taskbar", ""},
      {false, false, "tray", ""},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.StartWithWindows = c.startWithWindows;
    cfg.StartupMode = c.stored;
    started client(cfg, c.automatic);
    EXPECT_EQ(client.app->startupMode, c.mode)
        << c.automatic << c.startWithWindows << " " << c.stored;
  }

  config::Config unchosen;
  unchosen.Notifications = true;
  // Toasts are on in the settings but the user has not chosen, so the controller's copy has them
  // off.
  EXPECT_FALSE(started(unchosen).app->cfg.Notifications);
  config::Config chosen = unchosen;
  chosen.NotificationChoiceMade = true;
  const started client(chosen);
  // Once the choice is made the copy equals the settings in full, so nothing else is altered on
  // the way.
  EXPECT_EQ(client.app->cfg, chosen);
  EXPECT_EQ(client.app->settings, kSettings);
  EXPECT_EQ(client.app->status, kConnecting);
  // 64 lowercase hex digits, which is 32 bytes at two digits each.
  EXPECT_EQ(client.app->nonce.size(), 64u);
  EXPECT_TRUE(std::all_of(client.app->nonce.begin(), client.app->nonce.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  // The same settings give a different nonce for each controller.
  EXPECT_NE(client.app->nonce, started(chosen).app->nonce);
}

TEST(StartHandler, OpensTheMainWindowAsTheStartAsks) {
  // A window is placed by start-up itself only when there is both a start-up mode and a server.
  // The third row has the mode "tray" but no server, so it opens as it would for the user. The
  // order counts too: the window comes before the toasts.
  struct {
    std::string_view name;
    bool automatic;
    std::string stored;
    std::string server;
    calls rooms;
  } const cases[] = {
      {"tray at sign-in",
       true,
       "tray",
       "https://koravel.example",
       {"newWindow main Koravel https://koravel.example 1400x900", "initializeNotifications"}},
      {"taskbar at sign-in",
       true,
       "taskbar",
       "https://koravel.example",
       {"newWindow main Koravel https://koravel.example 1400x900", "initializeNotifications"}},
      {"sign-in without a server", true, "tray", "", {"openMain ", "initializeNotifications"}},
      {"by the user",
       false,
       "taskbar",
       "https://koravel.example",
       {"openMain ", "initializeNotifications"}},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.Server = c.server;
    cfg.StartWithWindows = true;
    cfg.StartupMode = c.stored;
    cfg.MainWidth = 1400;
    cfg.MainHeight = 900;
    cfg.ChatInWindow = true;
    started client(cfg, c.automatic);
    // Called straight on the test's thread rather than through the loop, so its calls are complete
    // when it returns.
    startDesktop(client.app);
    EXPECT_EQ(client.rooms.rooms.calls(), c.rooms) << c.name;
    // The new window is kept as the main window; openMain keeps its own.
    EXPECT_EQ(client.app->main != nullptr, c.rooms[0].starts_with("newWindow")) << c.name;
    const auto lines = client.log.with("Desktop started");
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0]["closeToTray"], true) << c.name;
    EXPECT_EQ(lines[0]["chatInWindow"], true) << c.name;
    // A start by the user logs an empty mode although "taskbar" is stored.
    EXPECT_EQ(lines[0]["startupMode"], c.automatic ? c.stored : "") << c.name;
    EXPECT_EQ(client.rooms.steps(), calls{}) << c.name;
  }
}

// The toast room decides whether to start the service and does it on a task it counts, which the
// rooms wait for before they go: start-up itself leaves no task behind.
TEST(StartHandler, HandsTheToastStartToTheToastRoom) {
  // The table above leaves the choice unmade, so toasts are off there. Here they are on, and the
  // calls must be the same: start-up does not look at the setting.
  config::Config cfg;
  cfg.Notifications = true;
  cfg.NotificationChoiceMade = true;
  started client(cfg);
  startDesktop(client.app);
  EXPECT_EQ(client.rooms.rooms.calls(), (calls{"openMain ", "initializeNotifications"}));
  EXPECT_EQ(client.rooms.steps(), calls{});
  // The start handler does its work directly and queues nothing for later.
  EXPECT_EQ(client.app->commands.Size(), 0u);
}

}  // namespace
}  // namespace koravel::desktop
