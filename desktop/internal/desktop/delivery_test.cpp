/*
 * Checks how notices become toasts, when a toast is sent at all, and how an activation becomes a
 * command. The first two tests call the conversion functions directly on tables of cases. The
 * others use a fixture whose backend records calls and can be told to refuse sends, and compare
 * that record with the app's error, the tray updates and the scripts of the settings window.
 * Records that are not cleared between cases are compared by their growth.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/notifications.hpp"
#include "desktop/internal/desktop/notifications_testing.hpp"

namespace koravel::desktop {
namespace {

using testing::kServer;
using testing::toastFixture;
using texts = std::vector<std::string>;

// `n` characters of two bytes each.
std::string twoByteCharacters(std::size_t n) {
  std::string out;
  // Makes bytes and characters differ: 121 of these are 242 bytes, and a cut at 120 characters
  // keeps 240 bytes, where a cut at 120 bytes would keep only 60 characters.
  for (std::size_t i = 0; i < n; ++i) out += "\xc3\xa9";
  return out;
}

// Texts are tested at the limits of 120 and 240 characters and one above. Paths off the server
// must turn into "/", while an empty path stays empty and an accepted address keeps even its
// capitals.
TEST(ToastOptions, CutsTheTextsAndCarriesWhatTheClickOpens) {
  const struct {
    const char* name;
    inbox::Notice notice;
    std::string id, title, body, path;
  } cases[] = {
      {"a chat message",
       {.ID = "41", .Kind = "chat", .Title = "Tom", .Body = "hi", .Path = "/chat/7"},
       "chat:41",
       "Tom",
       "hi",
       "/chat/7"},
      {"the same id as a notification",
       {.ID = "41", .Kind = "notification", .Title = "Due", .Path = "/tasks/3?x=1#top"},
       "notification:41",
       "Due",
       "",
       "/tasks/3?x=1#top"},
      {"an address on the server stays as it was written",
       {.ID = "1", .Kind = "notification", .Title = "A", .Path = "https://KORAVEL.example/a"},
       "notification:1",
       "A",
       "",
       "https://KORAVEL.example/a"},
      {"no path", {.ID = "1", .Kind = "notification", .Title = "A"}, "notification:1", "A", "", ""},
      {"a workspace path off the server",
       {.ID = "1", .Kind = "notification", .Title = "A", .Path = "https://elsewhere.example/a"},
       "notification:1",
       "A",
       "",
       "/"},
      {"a chat path off the server",
       {.ID = "1", .Kind = "chat", .Title = "A", .Path = "//elsewhere.example/a"},
       "chat:1",
       "A",
       "",
       "/"},
      {"a script address",
       {.ID = "1", .Kind = "notification", .Title = "A", .Path = "javascript:alert(1)"},
       "notification:1",
       "A",
       "",
       "/"},
      {"titles and bodies at their limit",
       {.ID = "1", .Kind = "chat", .Title = std::string(120, 't'), .Body = std::string(240, 'b')},
       "chat:1",
       std::string(120, 't'),
       std::string(240, 'b'),
       ""},
      {"longer ones are cut",
       {.ID = "1", .Kind = "chat", .Title = std::string(121, 't'), .Body = std::string(241, 'b')},
       "chat:1",
       std::string(120, 't'),
       std::string(240, 'b'),
       ""},
      {"cut by characters, not bytes",
       {.ID = "1", .Kind = "chat", .Title = twoByteCharacters(121), .Body = twoByteCharacters(241)},
       "chat:1",
       twoByteCharacters(120),
       twoByteCharacters(240),
       ""},
  };
  for (const auto& c : cases) {
    const notifications::NotificationOptions toast = toastOptions(kServer, "login-1", c.notice);
    EXPECT_EQ(toast.ID, c.id) << c.name;
    EXPECT_EQ(toast.Title, c.title) << c.name;
    EXPECT_EQ(toast.Body, c.body) << c.name;
    EXPECT_EQ(toast.Data, (notifications::DataMap{
                              {"kind", c.notice.Kind}, {"path", c.path}, {"session", "login-1"}}))
        << c.name;
    // Nothing else: no sound, category, attachments or schedule of its own.
    notifications::NotificationOptions rest = toast;
    rest.ID = rest.Title = rest.Body = {};
    rest.Data.clear();
    EXPECT_EQ(rest, notifications::NotificationOptions{}) << c.name;
  }
}

TEST(ToastClick, TheActivationsDataBecomesTheClickCommand) {
  using notifications::NotificationResult;
  // Without a value in click, the activation must give no command at all, which differs from a
  // command whose texts are empty.
  const struct {
    const char* name;
    NotificationResult result;
    std::optional<command> click;
  } cases[] = {
      {"a click",
       {.Response = {.ID = "chat:1",
                     .ActionIdentifier = "DEFAULT_ACTION",
                     .UserInfo = {{"kind", "chat"}, {"path", "/c/1"}, {"session", "s"}}}},
       command{
           .action = "notification-click", .raw = "s", .notice = {.Kind = "chat", .Path = "/c/1"}}},
      {"values missing or not texts count as empty",
       {.Response = {.UserInfo = {{"kind", 3}, {"path", nullptr}}}},
       command{.action = "notification-click"}},
      {"an activation that failed",
       {.Error = fenro::Error("failed to decode base64 payload")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<command> click = notificationClick(c.result);
    // Stops the test on a mismatch, so the expected command can be dereferenced below whenever the
    // actual one exists.
    ASSERT_EQ(click.has_value(), c.click.has_value()) << c.name;
    if (!click) continue;
    EXPECT_EQ(click->action, c.click->action) << c.name;
    EXPECT_EQ(click->raw, c.click->raw) << c.name;
    EXPECT_EQ(click->notice.Kind, c.click->notice.Kind) << c.name;
    EXPECT_EQ(click->notice.Path, c.click->notice.Path) << c.name;
    // The inspect flag must stay unset, since an activation's data is not meant to fill it.
    EXPECT_FALSE(click->inspect) << c.name;
  }
}

class Delivery : public ::testing::Test, public toastFixture {};

// A toast goes out only if the choice was made, it is on and no authorization is pending. Each of
// the last three cases breaks exactly one of these.
TEST_F(Delivery, AToastIsAskedForOnlyWhileNotificationsAreOn) {
  const struct {
    const char* name;
    bool chosen, on, authorizing;
    std::optional<std::string> sendFailure;
    // The error text that the caller gets back; the next field is what stays in the app for the
    // tray. They differ when a send fails: "toast refused" against the general text.
    std::string answer;
    std::string error;
    texts sent;
  } cases[] = {
      {"on", true, true, false, std::nullopt, "", "", {"send chat:1"}},
      {"the toast fails",
       true,
       true,
       false,
       "toast refused",
       "toast refused",
       std::string(kUnavailableCheckSystem),
       {"send chat:1"}},
      {"off",
       true,
       false,
       false,
       std::nullopt,
       std::string(kNotificationsOffFirst),
       std::string(kUnavailableCheckSystem),
       {}},
      {"not chosen",
       false,
       true,
       false,
       std::nullopt,
       std::string(kNotificationsOffFirst),
       std::string(kUnavailableCheckSystem),
       {}},
      {"asking for permission",
       true,
       true,
       true,
       std::nullopt,
       std::string(kNotificationsOffFirst),
       std::string(kUnavailableCheckSystem),
       {}},
  };
  for (const auto& c : cases) {
    app.cfg.NotificationChoiceMade = c.chosen;
    app.cfg.Notifications = c.on;
    app.notificationAuthorizing = c.authorizing;
    // A leftover error would make the successful case update the tray, where no room call is
    // expected.
    app.notificationError.clear();
    backend->failSends(c.sendFailure);
    clearCalls();
    // The backend's names and the log run on through all cases, so both are measured from here.
    // With two names before and three after, only the third belongs to this case.
    const std::size_t before = backend->names().size();
    const std::size_t logged = log->count("Notification could not be shown");
    const fenro::Result<> shown =
        toasts.deliverNotice(app, {.ID = "1", .Kind = "chat", .Title = "Tom"});
    EXPECT_EQ(shown ? "" : shown.error().Text(), c.answer) << c.name;
    EXPECT_EQ(app.notificationError, c.error) << c.name;
    const texts all = backend->names();
    texts sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // A start-up of the service may stand among the names; it is not what this test compares.
    std::erase(sent, "startup");
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_EQ(log->count("Notification could not be shown") - logged, shown ? 0u : 1u) << c.name;
    // Success without an earlier error leaves the tray alone; each failure updates it once.
    EXPECT_EQ(rooms.calls(), shown ? texts{} : texts{"updateTray Connecting…"}) << c.name;
  }

  // A toast that works again puts the tray back to the connection status.
  app.notificationAuthorizing = false;
  backend->failSends(std::nullopt);
  app.notificationError = std::string(kUnavailableCheckSystem);
  clearCalls();
  toasts.deliver(app, {.ID = "2", .Kind = "chat", .Title = "Tom"});
  EXPECT_EQ(app.notificationError, "");
  EXPECT_EQ(rooms.calls(), texts{"updateTray Connecting…"});
}

TEST_F(Delivery, TheToastCarriesTheCurrentLogin) {
  chooseNotifications();
  // Set after notifications were switched on: the toast must carry the login at the time of
  // delivery.
  app.session = "login-2";
  toasts.deliver(app, {.ID = "9", .Kind = "notification", .Title = "A", .Path = "/n/9"});
  const auto sent = backend->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0],
            toastOptions(kServer, "login-2",
                         {.ID = "9", .Kind = "notification", .Title = "A", .Path = "/n/9"}));
}

// Follows the settings page's test button through three outcomes: unchecked, checked with a toast
// that works or fails, and checked with settings that cannot be saved.
TEST_F(Delivery, TheTestToast) {
  // Unchecked on the page: only the reason, and the settings stay as they are.
  toasts.testNotification(app, false);
  EXPECT_EQ(setup->scripts(), texts{showResultCall(kNotificationsOffFirst)});
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
  EXPECT_EQ(app.cfg, config::Config{.Server = std::string(kServer)});
  EXPECT_TRUE(backend->calls().empty());

  // Checked: the choice is saved as made and on before the toast is sent.
  const struct {
    const char* name;
    std::optional<std::string> sendFailure;
    std::string result;
  } cases[] = {
      {"shown", std::nullopt, std::string(kTestSent)},
      {"the toast fails", "toast refused", showResultCall("Notification failed: toast refused")},
  };
  for (const auto& c : cases) {
    // Back to no choice made, so that the choice read from the file below must come from this
    // call.
    app.cfg = {.Server = std::string(kServer)};
    backend->failSends(c.sendFailure);
    clearCalls();
    const std::size_t sentBefore = backend->sent().size();
    toasts.testNotification(app, true);
    const config::Config stored = config::Load(settingsPath()).first;
    EXPECT_TRUE(stored.NotificationChoiceMade && stored.Notifications) << c.name;
    // Authorization is still open at this point: the choice is saved, but the toast has to wait
    // for the answer.
    EXPECT_TRUE(app.notificationAuthorizing) << c.name;
    EXPECT_EQ(backend->sent().size(), sentBefore) << c.name << ": sent before the permission";
    // Runs what the authorization hands back to the app; only then does the callback send the
    // toast.
    ASSERT_TRUE(runReturned()) << c.name;
    const auto sent = backend->sent();
    ASSERT_EQ(sent.size(), sentBefore + 1) << c.name;
    // The number comes from the clock, so only the ID's form can be checked. The kind stands in
    // front of it.
    EXPECT_TRUE(std::regex_match(sent.back().ID, std::regex("notification:test-[0-9]+")))
        << sent.back().ID;
    EXPECT_EQ(sent.back().Title, "Koravel is ready");
    EXPECT_EQ(sent.back().Body, "Chat and workspace updates will appear here.");
    EXPECT_EQ(sent.back().Data.at("path"), "/");
    const texts scripts = setup->scripts();
    ASSERT_FALSE(scripts.empty()) << c.name;
    // Only the last script counts, as the window may have been sent others before the result.
    EXPECT_EQ(scripts.back(), c.result) << c.name;
  }

  // A settings file that cannot be written is reported, and nothing is asked of the system.
  app.cfg = {.Server = std::string(kServer)};
  // A plain file takes the place of the settings folder, so no settings file can be written
  // beneath it.
  config::testing::writeAll(folder / "file", "");
  app.settings = config::pathText(folder / "file" / "settings.json");
  const std::size_t calls = backend->calls().size();
  toasts.testNotification(app, true);
  EXPECT_EQ(app.notificationError, kUnavailableCheckApp);
  // A failed save must not leave the choice standing in memory either.
  EXPECT_FALSE(app.cfg.NotificationChoiceMade);
  EXPECT_FALSE(app.notificationAuthorizing);
  EXPECT_EQ(backend->calls().size(), calls);
}

}  // namespace
}  // namespace koravel::desktop
