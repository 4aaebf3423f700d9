/*
 * Drives the real tray and application menu inside a test application, with a recording platform
 * half in place of the native icon. Clicks are made on the menu model and read back as commands
 * from the client's queue; state changes go in through updateTray and come out as labels, tooltip,
 * picture and recorded calls. Label and visibility changes are queued for the application's main
 * thread, so a test calls settle() between asking for a change and reading the items. The record
 * is written by the platform half and read by the tests, both under its mutex. The last test needs
 * no application and checks the decoded pictures themselves.
 */
#include "desktop/internal/desktop/tray.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/tray_icons.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/tray/system_tray.hpp"
#include "framework/pkg/application/tray/system_tray_native.hpp"
#include "framework/pkg/w32/image.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::desktop {
namespace {

namespace fa = fenro::application;
using testing::clientFixture;
using testing::guarded;
using testing::kNonce;
using calls = std::vector<std::string>;
using namespace std::chrono_literals;

// Which of the client's pictures the bytes are.
std::string pictureName(std::span<const std::uint8_t> bytes) {
  for (const bool unread : {false, true}) {
    const std::span<const std::uint8_t> picture = trayPicture(unread);
    // The four-iterator form compares lengths too, so a truncated picture, or one with extra bytes
    // at its end, is reported as "other" and not as a match.
    if (std::equal(bytes.begin(), bytes.end(), picture.begin(), picture.end())) {
      return unread ? "unread" : "plain";
    }
  }
  return "other";
}

// What the tray's platform half was given, and the model it serves.
struct trayRecord {
  std::mutex mu;
  // Stays null until the platform half has run. It is stored after the tip and the picture under
  // the same lock, so whoever sees it set also finds those two filled in.
  fa::SystemTray* model = nullptr;
  std::string tip;
  std::string picture;
  int pictures = 0;  // icons made since the tray ran

  [[nodiscard]] bool running() {
    std::lock_guard guard(mu);
    return model != nullptr;
  }
};

// Notes only what these tests compare, which is the tip, the picture and the number of later
// pictures; the remaining operations do nothing or return an empty result. It shares ownership of
// the record with the fixture, so the record lasts as long as either of them.
class recordingTrayHalf final : public fa::systemTrayImpl {
 public:
  recordingTrayHalf(fa::SystemTray& parent, std::shared_ptr<trayRecord> record)
      : parent_(parent), record_(std::move(record)) {}

  void Hide() override {}
  void Show() override {}
  fenro::Result<fa::Rect> bounds() override { return fa::Rect{}; }
  void destroy() override {}
  fenro::Result<std::shared_ptr<fa::Screen>> getScreen() override { return nullptr; }
  void openMenu() override {}
  fenro::Result<> positionWindow(const std::shared_ptr<fa::Window>&, int) override { return {}; }
  void run() override {
    std::lock_guard guard(record_->mu);
    // The first tip and picture are read from the model, since they were set before the
    // application ran. This picture is not counted, so the count starts at 0 for the one made at
    // start-up.
    record_->tip = parent_.tooltipOrLabel();
    record_->picture = pictureName(parent_.icon());
    record_->model = &parent_;
  }
  void setDarkModeIcon(const std::vector<std::uint8_t>&) override {}
  void setIcon(const std::vector<std::uint8_t>& icon) override {
    std::lock_guard guard(record_->mu);
    record_->picture = pictureName(icon);
    ++record_->pictures;
  }
  void setIconPosition(fa::IconPosition) override {}
  void setLabel(const std::string&) override {}
  void setMenu(const std::shared_ptr<fa::Menu>&) override {}
  void setTemplateIcon(const std::vector<std::uint8_t>&) override {}
  // The argument is ignored in favour of the text the model works out from its tooltip and label,
  // so the record holds what the model would have shown. That relies on the model storing the new
  // tooltip before it calls here.
  void setTooltip(const std::string&) override {
    std::lock_guard guard(record_->mu);
    record_->tip = parent_.tooltipOrLabel();
  }

 private:
  fa::SystemTray& parent_;
  std::shared_ptr<trayRecord> record_;
};

// A native counterpart of a menu item that notes each change and whether it came on the main
// thread.
class threadNotingItem final : public fa::menuItemImpl {
 public:
  threadNotingItem(fa::App& app, std::shared_ptr<std::vector<std::string>> notes,
                   std::shared_ptr<std::mutex> mu)
      : app_(app), notes_(std::move(notes)), mu_(std::move(mu)) {}

  void destroy() override {}
  void setAccelerator(const fa::accelerator&) override {}
  void setBitmap(const std::vector<std::uint8_t>&) override {}
  void setChecked(bool) override {}
  void setDisabled(bool) override {}
  // Visibility and label changes go into the same list, so their order across several items can be
  // compared.
  void setHidden(bool hidden) override { note(hidden ? "hidden" : "shown"); }
  void setLabel(const std::string& label) override { note(label); }
  void setTooltip(const std::string&) override {}

 private:
  void note(const std::string& change) {
    // The thread is judged at the moment of the change, before waiting for the lock. With no
    // platform application there is no main thread to be on, and that counts as off it.
    const bool onMain = app_.impl() != nullptr && app_.impl()->isOnMainThread();
    std::lock_guard guard(*mu_);
    // The suffix is part of the noted text, so a change from the wrong thread fails a plain
    // comparison of the list.
    notes_->push_back(change + (onMain ? "" : " (off the main thread)"));
  }

  fa::App& app_;
  std::shared_ptr<std::vector<std::string>> notes_;
  std::shared_ptr<std::mutex> mu_;
};

// A menu's items as a user would read them.
std::string shown(const fa::Menu& menu) {
  // Items are joined by "|", a separator reads "-", and the state follows the label, so a hidden
  // chat item becomes "Open chat (hidden)". One string comparison then covers order, labels and
  // state together.
  std::string out;
  for (const auto& item : menu.Items()) {
    if (!out.empty()) out += "|";
    out += item->IsSeparator() ? "-" : item->Label();
    if (!item->Enabled()) out += " (disabled)";
    if (item->Hidden()) out += " (hidden)";
  }
  return out;
}

// The client with its real tray and application menu, made before a test application runs.
class Tray : public ::testing::Test, public clientFixture {
 protected:
  Tray() {
    // The factory has to be replaced before the application starts, or the tray would get its
    // usual platform half. The lambda holds its own reference to the record.
    fa::testing::parts().newSystemTrayImpl = [record = record](fa::SystemTray& parent) {
      return std::make_unique<recordingTrayHalf>(parent, record);
    };
    // makeTray creates the icon through app.app, so the application must be in place first. Both
    // menus are then built before start(), while there is no main thread and items can be changed
    // directly.
    app.app = running.app;
    app.tray = &tray;
    tray.makeTray(app);
    tray.makeMenu(app);
    running.start();
    // Starting does not by itself mean the tray has run. Waiting here lets the tests use the
    // record's model without a null check.
    EXPECT_TRUE(fa::testing::eventually([&] { return record->running(); }));
  }

  // Relies on the constructor's wait: run() is the only writer of this pointer and has stored it
  // by then.
  [[nodiscard]] fa::SystemTray& model() { return *record->model; }
  [[nodiscard]] fa::Menu& trayMenu() { return *model().menu(); }
  [[nodiscard]] fa::Menu& productMenu() {
    // The product's submenu is the first entry of the application menu; the Edit menu comes
    // second.
    return *running.app->Menu.GetApplicationMenu()->ItemAt(0)->GetSubmenu();
  }
  // The next command a click put on the loop's queue.
  [[nodiscard]] command nextCommand() {
    fenro::conc::Received<command> got = app.commands.ReceiveFor(20s);
    // On a timeout this fails the test and the next line returns the action "none", so the
    // caller's comparison fails too and an empty value is never read.
    EXPECT_EQ(got.status, fenro::conc::RecvStatus::Item);
    return got.value.value_or(command{.action = "none"});
  }
  // What the tray handed to the main thread has run.
  void settle() {
    // An empty call queued behind the pending changes: once it returns, those ahead of it have
    // run. The assertion leaves only this helper, so a failure here does not stop the calling
    // test.
    ASSERT_TRUE(fa::InvokeSync(*running.app, [] {}));
  }

  // Declared before the other members, so it is built before the constructor's body replaces the
  // factory and destroyed after the application has gone.
  fa::testing::savedFactories restore;
  std::shared_ptr<fa::testing::errorLog> errors = std::make_shared<fa::testing::errorLog>();
  fa::testing::runningApp running{fa::testing::reportingTo(errors)};
  std::shared_ptr<trayRecord> record = std::make_shared<trayRecord>();
  desktopTray tray;
};

// Nothing has called updateTray yet, so this is the state makeTray and makeMenu leave: the tip has
// no counts, the chat item is hidden and the status line shows the client's initial status.
TEST_F(Tray, StartsWithItsItemsTheProductsTipAndThePlainPicture) {
  {
    std::lock_guard guard(record->mu);
    EXPECT_EQ(record->tip, "Koravel");
    EXPECT_EQ(record->picture, "plain");
  }
  EXPECT_EQ(shown(trayMenu()),
            "Open Koravel|Open chat (hidden)|-|No unread activity (disabled)|Connecting… "
            "(disabled)|-|Settings…|Reconnect|Quit Koravel");

  const std::shared_ptr<fa::Menu> applicationMenu = running.app->Menu.GetApplicationMenu();
  ASSERT_NE(applicationMenu, nullptr);
  ASSERT_EQ(applicationMenu->Items().size(), 2u);
  EXPECT_EQ(applicationMenu->ItemAt(0)->Label(), "Koravel");
  EXPECT_EQ(shown(productMenu()), "Open Koravel|Open chat (hidden)|Settings…|Reload|-|Quit");
  EXPECT_EQ(applicationMenu->ItemAt(1)->GetRole(), fa::Role::EditMenu);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(errors->get().empty()) << errors->get().front();
}

TEST_F(Tray, EveryClickBecomesItsCommandForTheLoop) {
  struct {
    bool inTray;
    std::string_view label;
    std::string_view action;
    // Tells the two quit items apart: both send "quit", but this text names the menu it came from.
    // For the other items it stays empty.
    std::string_view raw;
  } const cases[] = {
      {true, "Open Koravel", "open-main", ""},
      {true, "Open chat", "open-chat", ""},
      {true, "Settings…", "settings", ""},
      {true, "Reconnect", "reload", ""},
      {true, "Quit Koravel", "quit", "tray menu"},
      {false, "Open Koravel", "open-main", ""},
      {false, "Open chat", "open-chat", ""},
      {false, "Settings…", "settings", ""},
      {false, "Reload", "reload", ""},
      {false, "Quit", "quit", "application menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.inTray ? "tray " : "application menu ") + std::string(c.label));
    // Lookup is by label and also finds the hidden chat item, so its command is checked without
    // showing it first.
    const std::shared_ptr<fa::MenuItem> item =
        (c.inTray ? trayMenu() : productMenu()).FindByLabel(c.label);
    ASSERT_NE(item, nullptr);
    // Each click is followed by taking one command, so a click that queued nothing, or the wrong
    // thing, fails under its own label.
    item->handleClick();
    const command got = nextCommand();
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.raw, c.raw);
  }
  // The lines show; they do nothing.
  for (const std::string_view line : {"No unread activity", "Connecting…"}) {
    EXPECT_FALSE(trayMenu().FindByLabel(line)->HasCallback()) << line;
  }
  // A click on the icon itself opens the main window; the right click keeps the menu's default.
  model().clickHandler()();
  EXPECT_EQ(nextCommand().action, "open-main");
  // An empty queue at the end shows that no click queued a second command.
  EXPECT_EQ(app.commands.Size(), 0u);
}

// The rows run in order against one tray and depend on each other through the picture count. The
// picture goes from plain to unread at the third row, back to plain at the markup row and to
// unread again at the last, so the count ends at 3.
TEST_F(Tray, UpdatesItsLinesTipAndPictureFromTheClientState) {
  struct {
    std::string_view name;
    // Decides the form of the unread line: with a path both counts are named, even when one is 0;
    // without one only the notifications are. When both counts are 0 the path makes no difference.
    std::string_view chatPath;
    std::vector<std::string> chats;
    std::int64_t notifications;
    std::string_view status;
    // When not empty it takes the place of the status in the menu line, while the status itself is
    // left as it was.
    std::string_view notificationError;
    std::string_view unreadLine;
    // The label as stored in the item, after escaping: the ampersand is doubled, and the tab and
    // the line break become one space each, so "Tom & Jerry\tare\nlive" turns into "Tom && Jerry
    // are live".
    std::string_view statusLine;
    std::string_view picture;
  } const cases[] = {
      {"connecting", "", {}, 0, kConnecting, "", "No unread activity", "Connecting…", "plain"},
      {"unavailable",
       "/acme/chat",
       {},
       0,
       kConnectionUnavailable,
       "",
       "No unread activity",
       "Connection unavailable · use Reconnect",
       "plain"},
      {"chats and notifications with a chat",
       "/acme/chat",
       {"a", "b", "c"},
       2,
       "Online",
       "",
       "3 unread chats · 2 notifications",
       "Online",
       "unread"},
      {"notifications without a chat",
       "",
       {},
       2,
       "Online",
       "",
       "2 notifications",
       "Online",
       "unread"},
      {"a chat only",
       "/acme/chat",
       {"a"},
       0,
       "Online",
       "",
       "1 unread chats · 0 notifications",
       "Online",
       "unread"},
      {"the notification error in place of the status",
       "/acme/chat",
       {"a"},
       0,
       "Online",
       "Notification could not be shown: denied",
       "1 unread chats · 0 notifications",
       "Notification could not be shown: denied",
       "unread"},
      // The page's status is shown as written, never read as menu markup.
      {"a status with markup",
       "",
       {},
       0,
       "Tom & Jerry\tare\nlive",
       "",
       "No unread activity",
       "Tom && Jerry are live",
       "plain"},
      {"the largest counts",
       "/acme/chat",
       {},
       std::numeric_limits<std::int64_t>::max(),
       "Online",
       "",
       "0 unread chats · 9223372036854775807 notifications",
       "Online",
       "unread"},
  };
  app.state.Session("s");
  int pictures = 0;
  // The picture the tray started with; a row equal to the one before it must not add to the count.
  std::string previous = "plain";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the calls of earlier rows, so the exact comparisons below see this row's alone.
    clearCalls();
    app.chatPath = std::string(c.chatPath);
    app.state.Snapshot(c.chats, c.notifications);
    app.status = std::string(c.status);
    app.notificationError = std::string(c.notificationError);
    app.tray->updateTray(app);
    // The two menu lines are changed by a queued call, so they may still hold the previous row's
    // text before this.
    settle();

    // The tip repeats the unread line and leaves out the status. The last row gives the longest
    // one, 60 UTF-16 units.
    const std::string tip = "Koravel · " + std::string(c.unreadLine);
    // Items 3 and 4 are found by position because their labels change: the two open items and a
    // separator come before them.
    EXPECT_EQ(trayMenu().ItemAt(3)->Label(), c.unreadLine);
    EXPECT_EQ(trayMenu().ItemAt(4)->Label(), c.statusLine);
    if (c.picture != previous) ++pictures;
    previous = std::string(c.picture);
    {
      std::lock_guard guard(record->mu);
      EXPECT_EQ(record->tip, tip);
      EXPECT_EQ(record->picture, c.picture);
      EXPECT_EQ(record->pictures, pictures) << "an icon is made again only when it changes";
    }
    // The shell shows the whole tip: none of the client's is long enough to be cut.
    EXPECT_EQ(fa::trayTip(tip), fenro::w32::Utf8ToUtf16(tip));
    // Then the badges, and the state the main page is told.
    const inbox::Unread unread = app.state.Counts();
    // One update asks for the badges once, whether or not the counts differ from the previous row.
    EXPECT_EQ(rooms.calls(), calls{"updateBadges"});
    EXPECT_EQ(
        main->calls(),
        calls{guarded(desktopStateCall(kNonce, {.chatVisible = true,
                                                .unreadChats = unread.Chats,
                                                .unreadNotifications = unread.Notifications}))});
  }
  EXPECT_TRUE(errors->get().empty()) << errors->get().front();
}

// The items start hidden, so showing them and then hiding them again proves both directions. One
// call must reach both menus, since the tray keeps their chat items in one list.
TEST_F(Tray, TheOpenChatItemsOfBothMenusFollowTheChat) {
  tray.showChatMenuItems(app, true);
  settle();
  EXPECT_FALSE(trayMenu().FindByLabel("Open chat")->Hidden());
  EXPECT_FALSE(productMenu().FindByLabel("Open chat")->Hidden());
  tray.showChatMenuItems(app, false);
  settle();
  EXPECT_TRUE(trayMenu().FindByLabel("Open chat")->Hidden());
  EXPECT_TRUE(productMenu().FindByLabel("Open chat")->Hidden());
}

// The main thread reads the items whenever it builds a native menu of them, so the loop's changes
// must reach them there.
TEST_F(Tray, ItemsChangeOnTheMainThreadWhateverTaskAsks) {
  // The four items share one list and one mutex, so the notes keep the order of changes across
  // items.
  auto notes = std::make_shared<std::vector<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  const std::shared_ptr<fa::MenuItem> unreadLine = trayMenu().ItemAt(3);
  const std::shared_ptr<fa::MenuItem> statusLine = trayMenu().ItemAt(4);
  const std::shared_ptr<fa::MenuItem> trayChat = trayMenu().FindByLabel("Open chat");
  const std::shared_ptr<fa::MenuItem> productChat = productMenu().FindByLabel("Open chat");
  // As a native menu attaches its items when it builds, on the main thread.
  ASSERT_TRUE(fa::InvokeSync(*running.app, [&] {
    // Attached before the updates, because an item passes a change on only to the native
    // counterpart it has at that moment.
    for (const auto& item : {unreadLine, statusLine, trayChat, productChat}) {
      item->setImpl(std::make_shared<threadNotingItem>(*running.app, notes, mu));
    }
  }));

  app.state.Session("s");
  app.state.Snapshot({}, 4);
  app.status = "Online";
  // Both requests come from the test's own thread, in the place of the loop. A direct change to an
  // item would be noted as off the main thread.
  tray.updateTray(app);
  tray.showChatMenuItems(app, true);
  settle();
  std::lock_guard guard(*mu);
  // The unread line comes before the status line, and the two chat items follow. With no chat path
  // the four notifications are named alone, without a chat count.
  EXPECT_EQ(*notes, (calls{"4 notifications", "Online", "shown", "shown"}));
}

TEST(TrayPictures, AreTheMarkAtTheTraysSizeAndTheUnreadOneCarriesAnOrangeDotUpperRight) {
  auto plain = fenro::w32::pngToImage(trayPicture(false));
  auto unread = fenro::w32::pngToImage(trayPicture(true));
  ASSERT_TRUE(plain.has_value()) << plain.error().Text();
  ASSERT_TRUE(unread.has_value()) << unread.error().Text();
  for (const auto* image : {&*plain, &*unread}) {
    // The pixel positions below are chosen for this size.
    EXPECT_EQ(image->Width(), 64);
    EXPECT_EQ(image->Height(), 64);
  }
  auto pixel = [](const fenro::w32::RGBAImage& image, int x, int y) {
    // Four bytes a pixel, row after row from the top without padding: x 51, y 13 in a 64-wide
    // picture gives (13 * 64 + 51) * 4 = 3532.
    const auto at = static_cast<std::size_t>((y * image.Width() + x) * 4);
    const auto pix = image.Pix();
    return std::vector<int>{pix[at], pix[at + 1], pix[at + 2], pix[at + 3]};
  };
  // The centre of the dot's place: the square's dark blue in one, opaque orange in the other.
  const std::vector<int> square = pixel(*plain, 51, 13);
  const std::vector<int> dot = pixel(*unread, 51, 13);
  EXPECT_EQ(square, (std::vector<int>{29, 53, 87, 255}));
  EXPECT_EQ(dot[3], 255);
  // Orange is checked by its order, with strong red above green above blue, so a slightly
  // different shade still passes, whereas the plain square's colour is compared exactly.
  EXPECT_GT(dot[0], 200);
  EXPECT_GT(dot[0], dot[1]);
  EXPECT_GT(dot[1], dot[2]);
  // Elsewhere they are the same mark.
  EXPECT_EQ(pixel(*plain, 22, 40), pixel(*unread, 22, 40));
  // Both sample points lie to the left of the dot and below it. They are samples, so a difference
  // elsewhere in the mark would not be noticed here.
  EXPECT_EQ(pixel(*plain, 10, 54), pixel(*unread, 10, 54));
}

}  // namespace
}  // namespace koravel::desktop
