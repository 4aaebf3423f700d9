/*
 * Drives the client with packets as its pages would send them and checks what each one changes. A
 * test builds a packet, runs it as a command from the main, chat or settings window, and then
 * compares the app's fields and the calls recorded by the rooms and windows. Where nothing may
 * happen, a fingerprint taken before the packet is compared with one taken after it. Recorded
 * calls pile up until clearCalls(), so a test that checks a later step on its own clears them
 * first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"

namespace koravel::desktop {
namespace {

using testing::clientFixture;
using testing::guarded;
using testing::kNonce;
using testing::kServer;
using calls = std::vector<std::string>;

// Joins the test framework's base with the client fixture that supplies the app, its windows and
// the recorders. The framework builds a new object for each test, so fields that one test sets
// don't reach the next.
class Bridge : public ::testing::Test, public clientFixture {};

// Every way a packet must be turned away; none of them may change anything.
TEST_F(Bridge, DropsRejectedPacketsWithoutAnyEffect) {
  const std::string ready = packetText("ready");
  // Most rows spoil one property of a valid "ready" packet, so a failure names the check that let
  // it through. The length rows sit just outside the limits: "read" has 4 characters and
  // "ready-ready-ready-ready-r" has 25, against 5 to 24. "reboot" has a fitting length and gets as
  // far as dispatch(), where no branch takes it.
  struct {
    std::string_view name;
    command cmd;
  } cases[] = {
      {"not JSON", pageMessage(main, "ready")},
      {"truncated", pageMessage(main, ready.substr(0, ready.size() - 1))},
      {"array", pageMessage(main, "[" + ready + "]")},
      {"too deep", pageMessage(main, packetText("ready", R"("notice":{"id":[1]})"))},
      {"version 2", pageMessage(main, R"({"version":2,"nonce":")" + std::string(kNonce) +
                                          R"(","type":"ready"})")},
      {"version missing",
       pageMessage(main, R"({"nonce":")" + std::string(kNonce) + R"(","type":"ready"})")},
      {"nonce of another run", pageMessage(main, R"({"version":1,"nonce":"ffff","type":"ready"})")},
      {"nonce in other case",
       pageMessage(main, R"({"version":1,"nonce":")" + std::string(kNonce).replace(0, 2, "AA") +
                             R"(","type":"ready"})")},
      {"nonce missing", pageMessage(main, R"({"version":1,"type":"ready"})")},
      {"wrongly typed key", pageMessage(main, packetText("ready", R"("x":"1")"))},
      {"type too short", pageMessage(main, packetText("read"))},
      {"type too long", pageMessage(main, packetText("ready-ready-ready-ready-r"))},
      {"unknown type", pageMessage(main, packetText("reboot"))},
      {"foreign window", pageMessage(std::make_shared<testing::recordingWindow>("other"), ready)},
      {"no window", pageMessage(nullptr, ready)},
  };
  for (auto& c : cases) {
    // Taken anew for each row, so one failing row doesn't make the following ones fail too.
    const std::string before = fingerprint();
    app.run(c.cmd);
    EXPECT_EQ(fingerprint(), before) << c.name;
  }
}

TEST_F(Bridge, AcceptsOnlyTheServersOwnOrigin) {
  // The host's letter case and a path after it make no difference, while another scheme, port or
  // host, or user details in the address, do. A top-level origin that is present has to match as
  // well; an empty one counts as unknown.
  struct {
    std::string_view origin;
    std::string_view top;
    bool accepted;
  } const cases[] = {
      {"https://koravel.example", "", true},
      {"https://KORAVEL.example/page", "https://koravel.example", true},
      {"https://koravel.example.evil.test", "", false},
      {"https://evil-koravel.example", "", false},
      {"https://koravel.examplee", "", false},
      {"https://koravel.example:8443", "", false},
      {"http://koravel.example", "", false},
      {"wss://koravel.example", "", false},
      {"https://koravel.example@evil.test", "", false},
      {"https://user@koravel.example", "", false},
      {"https://user:pw@koravel.example", "", false},
      {"https://evil.test/https://koravel.example", "", false},
      {"https://evil.test\\@koravel.example", "", false},
      {"https://koravel.example\\.evil.test", "", false},
      {"null", "", false},
      {"", "", false},
      {"about:blank", "", false},
      {"https://koravel.example", "https://evil.test", false},  // service frame, foreign page
      {"https://evil.test", "https://koravel.example", false},  // foreign frame, service page
  };
  for (const auto& c : cases) {
    // A "ready" packet sets lastReady once it is accepted, so clearing the field first turns it
    // into a yes-or-no answer for this row.
    app.lastReady = {};
    command cmd = pageMessage(main, packetText("ready"));
    cmd.origin->Origin = std::string(c.origin);
    cmd.origin->TopOrigin = std::string(c.top);
    app.run(cmd);
    EXPECT_EQ(app.lastReady != fenro::conc::TimePoint{}, c.accepted) << c.origin << " " << c.top;
  }
  // A packet with no origin at all is refused, which differs from the row above whose origin is an
  // empty string.
  command noOrigin = pageMessage(main, packetText("ready"));
  noOrigin.origin.reset();
  app.lastReady = {};
  app.run(noOrigin);
  EXPECT_EQ(app.lastReady, fenro::conc::TimePoint{});

  // Another server configured: its pages count from the next message on, the old one's no more.
  app.cfg.Server = "https://other.example";
  // The first round makes fromServer() rebuild its matcher, since cfg.Server no longer equals the
  // stored address; the second shows that the old address went with it.
  for (const auto& [origin, accepted] :
       {std::pair{"https://other.example", true}, std::pair{"https://koravel.example", false}}) {
    app.lastReady = {};
    command cmd = pageMessage(main, packetText("ready"));
    cmd.origin->Origin = origin;
    cmd.origin->TopOrigin = origin;
    app.run(cmd);
    EXPECT_EQ(app.lastReady != fenro::conc::TimePoint{}, accepted) << origin;
  }
}

TEST_F(Bridge, TakesEachTypeOnlyFromTheWindowsThatMaySendIt) {
  // From the chat window, the main window's own types change nothing.
  for (std::string_view type : {"status", "session", "notice", "snapshot"}) {
    const std::string before = fingerprint();
    // One body carries the fields of all four types, so a type that slipped through would have
    // something to change.
    send(chat, type, R"("status":"x","session":"s","notice":{"id":"1","kind":"notification"})");
    EXPECT_EQ(fingerprint(), before) << type;
  }
  // The settings window's types count from no other window, and its page sends nothing else.
  for (std::string_view type : {"settings-ready", "configure", "test-notification"}) {
    send(main, type);
    send(chat, type);
  }
  // Both types work from the main and chat windows, but message() returns from the settings branch
  // before it can reach dispatch().
  send(setup, "ready");
  send(setup, "open-chat");
  // Nothing was cleared since the start, so this covers every packet sent in the test, those of
  // the first loop included.
  EXPECT_EQ(rooms.calls(), calls{});
}

TEST_F(Bridge, SettingsWindowPacketsNeedNoServerOrigin) {
  // The same command is sent three times with just its raw text replaced, so the foreign origin
  // set below applies to all three.
  command cmd = pageMessage(setup, packetText("configure", R"("server":"https://new.example")"));
  cmd.origin->Origin = "about:blank";
  app.run(cmd);
  cmd.raw = packetText("settings-ready");
  app.run(cmd);
  cmd.raw = packetText("test-notification", R"("notifications":true)");
  app.run(cmd);
  EXPECT_EQ(rooms.calls(),
            (calls{"configure https://new.example", "refreshSettings", "testNotification true"}));
}

TEST_F(Bridge, PacketEffects) {
  // Each row gives the sender and the exact calls expected from the rooms and from the main
  // window; empty lists mean that nothing may happen. The script address needs the raw string
  // delimiter j because its text contains a bracket followed by a quote, which would end a plain
  // raw string.
  struct {
    std::string_view type;
    std::string_view more;
    bool fromChat;
    calls rooms;
    calls main;
  } const cases[] = {
      {"open-tab", R"("path":"/x","duplicate":true)", true, {"openPageTab /x duplicate"}, {}},
      {"tab-menu",
       R"("x":3,"y":4,"path":"/t","tabId":9,"pinned":true)",
       true,
       {"showTabMenu chat 3,4 /t 9 pinned"},
       {}},
      {"app-menu", R"("x":1,"y":2,"theme":"dark")", false, {"showAppMenu main 1,2 dark"}, {}},
      {"open-chat", "", true, {"openChatView"}, {}},
      {"open-main", R"("path":"/inbox")", true, {"openMain /inbox"}, {}},
      {"open-chat-tab", "", false, {"openChatTab"}, {}},
      {"session-cookie-changed", "", true, {"scheduleSessionSave"}, {}},
      {"refresh-session", "", true, {}, {guarded(tickCall(kNonce, true))}},
      {"user-preferences-changed", "", false, {}, {guarded(refreshAppearanceCall(kNonce))}},
      {"chat-call", "", true, {}, {}},  // no chat path known
      {"external",
       R"("url":"https://docs.example/a?b")",
       true,
       {"openURL https://docs.example/a?b"},
       {}},
      {"external",
       R"("url":"mailto:someone@example.org")",
       false,
       {"openURL mailto:someone@example.org"},
       {}},
      {"external", R"("url":"http://docs.example/")", false, {"openURL http://docs.example/"}, {}},
      {"external", R"j("url":"javascript:alert(1)")j", false, {}, {}},
      {"external", R"("url":"file:///C:/Windows/system32/calc.exe")", false, {}, {}},
      {"external", R"("url":"https://user@docs.example/")", false, {}, {}},
      {"external", R"("url":"https://user:pw@docs.example/")", false, {}, {}},
      {"external", R"("url":"//docs.example/")", false, {}, {}},
      {"external", R"("url":"ms-settings:privacy")", false, {}, {}},
      {"external", R"("url":"https://docs.example/\u0000x")", false, {}, {}},
      {"external", R"("url":"")", false, {}, {}},
  };
  for (const auto& c : cases) {
    // Keeps the rows independent: each comparison below is with the whole list of calls, not with
    // its end.
    clearCalls();
    send(c.fromChat ? windowRef(chat) : windowRef(main), c.type, c.more);
    EXPECT_EQ(rooms.calls(), c.rooms) << c.type << " " << c.more;
    EXPECT_EQ(main->calls(), c.main) << c.type << " " << c.more;
  }
  // Left behind by the app-menu row. The later rows send no app-menu packet, so nothing has
  // replaced it.
  EXPECT_EQ(app.theme, "dark");
  // The appearance refresh reaches the chat window too.
  EXPECT_EQ(chat->calls(), calls{});
  // In the table the packet came from the main window, and the calls it made were cleared by the
  // rows after it. This one comes from the chat window.
  send(chat, "user-preferences-changed");
  EXPECT_EQ(chat->calls(), calls{guarded(refreshAppearanceCall(kNonce))});
}

TEST_F(Bridge, ReadyAndStatusKeepTheConnectionAlive) {
  send(chat, "ready");
  EXPECT_NE(app.lastReady, fenro::conc::TimePoint{});
  // The state goes to the main window although the chat window sent the packet, because "ready"
  // publishes it whoever reports.
  EXPECT_EQ(main->calls(), calls{guarded(desktopStateCall(kNonce, {.chatVisible = true}))});

  app.lastReady = {};
  // 150 characters go in and the limit is 100. The z's at the end show which part is kept: they
  // would appear if the cut were made at the front.
  send(main, "status", R"("status":")" + std::string(140, 'a') + std::string(10, 'z') + "\"");
  EXPECT_EQ(app.status, std::string(100, 'a'));
  EXPECT_NE(app.lastReady, fenro::conc::TimePoint{});
  // Characters, not bytes: 150 two-byte characters become 100.
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "é";
  send(main, "status", R"("status":")" + wide + "\"");
  // In UTF-8 each é takes two bytes, so 300 bytes go in and 100 characters, or 200 bytes, remain.
  // A cut by bytes would leave 50 characters.
  EXPECT_EQ(characterCount(app.status), 100u);
  EXPECT_EQ(app.status.size(), 200u);
  EXPECT_EQ(rooms.calls().back(), "updateTray " + app.status);
}

TEST_F(Bridge, SessionFlow) {
  app.cfg.ChatInWindow = true;
  // sessionFlow() opens the chat window by itself just when there is none, so the fixture's window
  // has to go first.
  app.chat.reset();
  send(main, "session",
       R"("session":"s1","chatPath":"/chat","companyName":"  )" + std::string(170, 'C') +
           R"( ","companyPath":"/acme")");
  EXPECT_EQ(app.session, "s1");
  EXPECT_EQ(app.chatPath, "/chat");
  // The name was sent with blanks around 170 letters; they are trimmed away and the letters are
  // then cut to 160.
  EXPECT_EQ(app.companyName, std::string(160, 'C'));
  EXPECT_EQ(app.companyPath, "/acme");
  // The first sign-in opens the wanted chat window but navigates nowhere.
  EXPECT_EQ(rooms.calls(), (calls{"preserveSession", "closeChatWindow", "updateWindowTitles",
                                  "showChatMenuItems true", "updateTray Connecting…",
                                  "openChatWindow automatic", "maybeAskForNotifications"}));
  EXPECT_EQ(main->calls(), calls{});

  // Activity counters start again with another login; the company's page opens.
  app.chatActivity = 5;
  // Values other than zero, so that the reset by the next login can be seen.
  app.notificationActivity = 6;
  clearCalls();
  // The session goes from "s1" to "s2", both non-empty, and that is what allows the navigation.
  send(main, "session", R"("session":"s2","chatPath":"/chat","companyPath":"/beta")");
  EXPECT_EQ(app.chatActivity, 0u);
  EXPECT_EQ(app.notificationActivity, 0u);
  EXPECT_EQ(main->calls(), calls{"SetURL https://koravel.example/beta"});
  // Counts over the whole test, so it also shows that the first sign-in logged no navigation.
  EXPECT_EQ(log->count("Company navigation"), 1u);

  // The same session again with no chat: no navigation, the chat goes and the inbox keeps only
  // its notification count.
  app.state.Snapshot(std::vector<std::string>{"c:1"}, 4);
  app.chatActivity = 2;
  clearCalls();
  // The session is still "s2", so it is the empty chat path alone that closes the chat window and
  // resets chatActivity here.
  send(main, "session", R"("session":"s2","chatPath":"","companyPath":"/beta")");
  EXPECT_EQ(main->calls(), calls{});
  EXPECT_EQ(app.state.Counts(), (inbox::Unread{.Chats = 0, .Notifications = 4}));
  EXPECT_EQ(app.chatActivity, 0u);
  EXPECT_EQ(rooms.calls(), (calls{"preserveSession", "closeChatWindow", "updateWindowTitles",
                                  "showChatMenuItems false", "updateTray Connecting…",
                                  "maybeAskForNotifications"}));

  // A company path that leaves the server is not followed.
  clearCalls();
  // The session changes from one login to another and a company path is given, so the check for an
  // address within the server is the one condition left to stop the navigation.
  send(main, "session", R"("session":"s3","chatPath":"","companyPath":"https://evil.test/")");
  EXPECT_EQ(main->calls(), calls{});
}

TEST_F(Bridge, SessionFlowDuringAnAutomaticStart) {
  app.startupMode = "tray";
  send(main, "session", R"("session":"")");
  // sessionFlow() doesn't clear startupMode itself, so the single log line expected below holds
  // only if something it calls has ended the automatic start after the first packet.
  send(main, "session", R"("session":"")");
  EXPECT_EQ(log->count("Automatic startup needs sign-in"), 1u);
  const auto made = rooms.calls();
  // The blank at the end belongs to the recorded text: it stands before the path, which is empty
  // here.
  EXPECT_EQ(std::count(made.begin(), made.end(), "openMain "), 1);
  // An empty session is no login, so there is nothing to preserve.
  EXPECT_EQ(std::count(made.begin(), made.end(), "preserveSession"), 0);
}

TEST_F(Bridge, PendingChatTabOpensOnceAChatIsKnown) {
  app.pendingChatTab = true;
  // Both wishes are set on purpose: when the chat path arrives, the tab has to win and no chat
  // window may open beside it.
  app.cfg.ChatInWindow = true;
  // Without a chat path the wish must survive the packet, or the tab would never open after the
  // next one.
  send(main, "session", R"("session":"s","chatPath":"")");
  EXPECT_TRUE(app.pendingChatTab);
  send(main, "session", R"("session":"s","chatPath":"/chat")");
  EXPECT_FALSE(app.pendingChatTab);
  const auto made = rooms.calls();
  EXPECT_EQ(std::count(made.begin(), made.end(), "openChatTab"), 1);
  EXPECT_EQ(std::count(made.begin(), made.end(), "openChatWindow automatic"), 0);
}

TEST_F(Bridge, NoticeFlow) {
  app.cfg.Notifications = true;
  const std::string chatNotice = R"("session":"s","notice":{"id":"1","kind":"chat"})";
  const std::string workNotice = R"("session":"s","notice":{"id":"2","kind":"notification"})";
  // Before any session with a chat path: a chat notice is ignored.
  send(main, "session", R"("session":"s","chatPath":"")");
  clearCalls();
  send(main, "notice", chatNotice);
  EXPECT_EQ(rooms.calls(), calls{});

  // The same session again, now with a chat path. Notice "1" was turned away above before Accept()
  // saw it, so it still counts as new below.
  send(main, "session", R"("session":"s","chatPath":"/chat")");
  clearCalls();
  send(main, "notice", chatNotice);
  send(main, "notice", chatNotice);  // seen already
  // Its id is new, so the foreign session is the reason it is dropped.
  send(main, "notice", R"("session":"other","notice":{"id":"3","kind":"chat"})");
  send(main, "notice", workNotice);
  // Four packets lead to two pairs of calls: the repeated chat notice and the one of the other
  // session leave no trace, not even a tray update.
  EXPECT_EQ(rooms.calls(), (calls{"updateTray Connecting…", "deliver chat:1",
                                  "updateTray Connecting…", "deliver notification:2"}));
  EXPECT_EQ(app.chatActivity, 1u);
  EXPECT_EQ(app.notificationActivity, 1u);

  // No toast while a permission request runs, or with notifications off.
  app.notificationAuthorizing = true;
  clearCalls();
  send(main, "notice", R"("session":"s","notice":{"id":"4","kind":"notification"})");
  // Each of the two conditions is tried alone: notice "4" comes while a request runs with
  // notifications on, notice "5" with notifications off and no request running.
  app.notificationAuthorizing = false;
  app.cfg.Notifications = false;
  send(main, "notice", R"("session":"s","notice":{"id":"5","kind":"notification"})");
  EXPECT_EQ(rooms.calls(), (calls{"updateTray Connecting…", "updateTray Connecting…"}));
  // Notices "2", "4" and "5" count as unread, whether or not they were delivered.
  EXPECT_EQ(app.state.Counts().Notifications, 3);
}

TEST_F(Bridge, SnapshotFlow) {
  send(main, "session", R"("session":"s","chatPath":"")");
  // With no chat path the two chats are dropped, but the count of 3 is taken over.
  send(main, "snapshot", R"("session":"s","chats":["a","b"],"notificationCount":3)");
  EXPECT_EQ(app.state.Counts(), (inbox::Unread{.Chats = 0, .Notifications = 3}));
  send(main, "session", R"("session":"s","chatPath":"/chat")");
  send(main, "snapshot", R"("session":"s","chats":["a","b"],"notificationCount":2)");
  EXPECT_EQ(app.state.Counts(), (inbox::Unread{.Chats = 2, .Notifications = 2}));
  // A late snapshot of another session would set both counts to zero if it were accepted.
  send(main, "snapshot", R"("session":"old","chats":[],"notificationCount":0)");
  EXPECT_EQ(app.state.Counts(), (inbox::Unread{.Chats = 2, .Notifications = 2}));
}

TEST_F(Bridge, ChatCallCountsOnlyWithAChat) {
  // No chat path is known yet, so the call returns before the counter moves.
  send(main, "chat-call");
  EXPECT_EQ(app.chatActivity, 0u);
  send(main, "session", R"("session":"s","chatPath":"/chat")");
  // The sign-in above asked for the chat window to be closed, so it is put in place again before
  // it sends; the published state below has to show it as visible.
  app.chat = chat;
  clearCalls();
  send(chat, "chat-call");
  EXPECT_EQ(app.chatActivity, 1u);
  EXPECT_EQ(main->calls(),
            calls{guarded(desktopStateCall(kNonce, {.chatVisible = true, .chatActivity = 1}))});
}

TEST_F(Bridge, WhileQuittingOnlyTheFirstExitReadyOfTheMainWindowCounts) {
  app.quitting = true;
  send(chat, "exit-ready");
  // These three have an effect in normal running; while quitting, the type is compared with
  // "exit-ready" before anything else is looked at.
  send(main, "ready");
  send(main, "open-main");
  send(setup, "configure");
  EXPECT_FALSE(app.exitReady);
  EXPECT_EQ(rooms.calls(), calls{});
  EXPECT_EQ(main->calls(), calls{});
  // The shutdown page is the client's own: it is not a page of the server.
  command cmd = pageMessage(main, packetText("exit-ready"));
  cmd.origin->Origin = "about:blank";
  app.run(cmd);
  EXPECT_TRUE(app.exitReady);
  // The second report finds exitReady set already, which is why preserveSession is recorded once
  // below.
  app.run(cmd);
  EXPECT_EQ(rooms.calls(), calls{"preserveSession"});
  // Before quitting it is an unknown type.
  app.quitting = false;
  app.exitReady = false;
  // At 10 characters the type passes the length check and reaches dispatch(), which has no branch
  // for it.
  send(main, "exit-ready");
  EXPECT_FALSE(app.exitReady);
}

// Random mutations of valid packets: nothing crashes, and a mutation that turns the packet away
// (decoding, version, nonce, type length) leaves every field and every room as it was.
TEST_F(Bridge, MutatedPacketsNeverCrashAndRejectedOnesChangeNothing) {
  // Short valid packets of several types, so that a few edits can hit the envelope, a string, a
  // number or a nested object.
  const std::vector<std::string> seeds = {
      packetText("ready"),
      packetText("status", R"("status":"Online")"),
      packetText("session", R"("session":"s","chatPath":"/chat","companyPath":"/a")"),
      packetText("notice", R"("session":"s","notice":{"id":"1","kind":"chat","path":"/c"})"),
      packetText("snapshot", R"("session":"s","chats":["a"],"notificationCount":1)"),
      packetText("external", R"("url":"https://docs.example/")"),
      packetText("tab-menu", R"("x":1,"y":2,"tabId":3)"),
  };
  // A fixed seed makes a failing round come back when the test is run again with the same library.
  std::mt19937 rng(20261216);
  // Gives an index from 0 to n - 1, so n must not be 0; the caller adds 1 to the text's size for
  // this reason and so that the end is a possible position.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  // JSON punctuation, digits and letters of its literals turn up often, which keeps many edits
  // close to valid JSON; the bytes above 0x7f, picked singly, mostly break the UTF-8.
  const std::string alphabet = "{}[]\",:0123456789.-+eE\\u nulltruefalse\xc3\xa9\xff\x00";
  int rejected = 0;
  for (int round = 0; round < 20000; ++round) {
    clearCalls();
    std::string text = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
      // May equal the size of the text: an insertion then appends, while the other edits leave the
      // text alone.
      const std::size_t at = pick(text.size() + 1);
      switch (pick(4)) {
        case 0:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, alphabet[pick(alphabet.size())]);
          break;
        case 2:
          if (at < text.size()) text[at] = alphabet[pick(alphabet.size())];
          break;
        default:
          // Flips a single bit, which also reaches byte values that the alphabet doesn't hold.
          if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << pick(8)));
      }
    }
    const auto p = decodePacket(text);
    const std::size_t length = p ? characterCount(p->Type) : 0;
    // Repeats the checks of message() in the test's own terms, so a change to the version or the
    // length limits there has to be made here too. The sender is always the main or chat window,
    // so the role is not part of it.
    const bool refused = !p || p->Version != 1 || p->Nonce != kNonce || length < 5 || length > 24;
    // Accepted packets may change anything, so a fingerprint is needed for refused ones alone. The
    // app is not reset between rounds, and refused packets therefore meet many different states.
    const std::string before = refused ? fingerprint() : std::string();
    app.run(pageMessage(round % 3 == 0 ? windowRef(chat) : windowRef(main), text));
    if (refused) {
      ++rejected;
      // Stops at the first failure and prints the text that caused it, rather than reporting
      // thousands of rounds.
      ASSERT_EQ(fingerprint(), before) << text;
    }
  }
  // Guards against a run that proves nothing: if the edits hardly ever spoiled a packet, the check
  // above would rarely be made.
  EXPECT_GT(rejected, 1000);
}

}  // namespace
}  // namespace koravel::desktop
