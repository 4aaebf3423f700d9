/*
 * Handles the messages that pages send to the desktop client, one packet at a time. message()
 * decodes a packet, checks its version and nonce, and then goes by the role of the sending window.
 * What passes for the main and chat windows goes on to dispatch(), which picks the action by type.
 * sessionFlow() stores the session and its paths, and notice, snapshot and chat-call packets are
 * then judged against those fields. A packet that fails a check is dropped without an answer.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/desktop.hpp"
#include "framework/internal/url/url.hpp"

namespace koravel::desktop {
namespace {

constexpr std::size_t kMaxStatus = 100;
constexpr std::size_t kMaxCompanyName = 160;
// Lengths in characters of the shortest and longest type that dispatch() knows: "ready" has 5 and
// "user-preferences-changed" has 24. A longer new type needs a higher limit, or message() drops
// it.
constexpr std::size_t kMinType = 5;
constexpr std::size_t kMaxType = 24;

// The result is a view into the caller's text and must not outlive it. For "  AB " first is 2 and
// last is 3, which gives the two characters from index 2; text of blanks alone gives an empty
// view.
std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Only web and mail addresses go to the system, and none that carries credentials.
bool openableExternally(std::string_view url) {
  auto parsed = fenro::internal::url::parseURL(url);
  if (!parsed || parsed->HasUserinfo) return false;
  return parsed->Scheme == "https" || parsed->Scheme == "http" || parsed->Scheme == "mailto";
}

}  // namespace

bool desktopApp::fromServer(const std::optional<fenro::application::OriginInfo>& origin) {
  if (!origin) return false;
  // Read the server's address again only when it changed.
  if (serverOrigin_.server() != cfg.Server) serverOrigin_ = config::OriginMatcher(cfg.Server);
  if (!serverOrigin_.matches(origin->Origin)) return false;
  // The sending document, and the top-level one when known, must be pages of the server.
  return origin->TopOrigin.empty() || origin->TopOrigin == origin->Origin ||
         serverOrigin_.matches(origin->TopOrigin);
}

void desktopApp::message(const command& cmd) {
  auto decoded = decodePacket(cmd.raw);
  if (!decoded || decoded->Version != 1) return;
  const packet& p = *decoded;
  if (p.Nonce != nonce) return;
  const std::string_view role = roleOf(cmd.window);
  // Comes before the origin check because the shutdown page is not a page of the server. exitReady
  // makes sure the session is preserved once, however often the page reports.
  if (quitting) {
    if (p.Type == "exit-ready" && role == "main" && !exitReady) {
      exitReady = true;
      login->preserveSession(*this);
    }
    return;
  }
  // Also ahead of fromServer(): the settings window may send from a page that has no server
  // origin, so its role alone decides.
  if (role == "settings") {
    if (p.Type == "settings-ready")
      settingsPage->refreshSettings(*this);
    else if (p.Type == "configure")
      settingsPage->configure(*this, p);
    else if (p.Type == "test-notification")
      notifier->testNotification(*this, p.Notifications);
    return;
  }
  if (role != "main" && role != "chat") return;
  if (!fromServer(cmd.origin)) return;
  const std::size_t length = characterCount(p.Type);
  if (length < kMinType || length > kMaxType) return;
  dispatch(p, role, cmd.window);
}

void desktopApp::dispatch(const packet& p, std::string_view role, const windowRef& window) {
  const bool fromMain = role == "main";
  const std::string_view type = p.Type;
  if (type == "ready") {
    lastReady = fenro::conc::Clock::now();
    publishDesktopState();
  } else if (type == "status") {
    if (!fromMain) return;
    status = firstCharacters(p.Status, kMaxStatus);
    lastReady = fenro::conc::Clock::now();
    tray->updateTray(*this);
  } else if (type == "session") {
    if (fromMain) sessionFlow(p);
  } else if (type == "notice") {
    if (fromMain) noticeFlow(p);
  } else if (type == "snapshot") {
    if (!fromMain || p.Session != session) return;
    // Without a chat path the snapshot's chats are dropped and just its notification count is
    // stored.
    if (chatPath.empty()) {
      state.Snapshot({}, p.Count);
    } else {
      state.Snapshot(p.Chats, p.Count);
    }
    tray->updateTray(*this);
  } else if (type == "open-tab") {
    windows->openPageTab(*this, p.Path, p.Duplicate);
  } else if (type == "tab-menu") {
    menus->showTabMenu(*this, window, p.X, p.Y, p.Path, p.TabID, p.Pinned);
  } else if (type == "app-menu") {
    // Any other value leaves the remembered theme as it was.
    if (isPageTheme(p.Theme)) theme = p.Theme;
    menus->showAppMenu(*this, window, p.X, p.Y);
  } else if (type == "external") {
    if (openableExternally(p.URL)) browser->openURL(p.URL);
  } else if (type == "chat-call") {
    if (chatPath.empty()) return;
    ++chatActivity;
    publishDesktopState();
  } else if (type == "open-chat") {
    windows->openChatView(*this);
  } else if (type == "open-main") {
    windows->openMain(*this, p.Path);
  } else if (type == "open-chat-tab") {
    windows->openChatTab(*this);
  } else if (type == "refresh-session") {
    execGuarded(main, tickCall(nonce, true));
  } else if (type == "session-cookie-changed") {
    login->scheduleSessionSave(*this);
  } else if (type == "user-preferences-changed") {
    const std::string call = refreshAppearanceCall(nonce);
    execGuarded(main, call);
    execGuarded(chat, call);
  }
}

void desktopApp::sessionFlow(const packet& p) {
  // Taken before `session` is overwritten below; it tells a switch of login from the first
  // sign-in.
  const bool knownBefore = !session.empty();
  const bool changed = state.Session(p.Session);
  if (changed) {
    chatActivity = 0;
    notificationActivity = 0;
  }
  session = p.Session;
  chatPath = p.ChatPath;
  companyPath = p.CompanyPath;
  // Trimmed before the cut, so leading blanks use up none of the 160 characters.
  companyName = firstCharacters(trimSpace(p.CompanyName), kMaxCompanyName);

  if (!startupMode.empty() && session.empty()) {
    logger.Info("Automatic startup needs sign-in");
    windows->openMain(*this, "");
  }
  if (!session.empty()) login->preserveSession(*this);
  // Closing comes before the opening further down, so that a chat window of the previous login
  // goes first.
  if (changed || chatPath.empty()) windows->closeChatWindow(*this);
  if (chatPath.empty()) {
    state.Snapshot({}, state.Counts().Notifications);
    chatActivity = 0;
  }
  windows->updateWindowTitles(*this);
  tray->showChatMenuItems(*this, !chatPath.empty());
  tray->updateTray(*this);

  // Just a switch from one login to another navigates; the first sign-in and a repeated session
  // leave the page where it is.
  if (changed && knownBefore && !session.empty() && !companyPath.empty()) {
    auto [address, internal] = config::ResolveInternal(cfg.Server, companyPath);
    if (internal) {
      logger.Info("Company navigation", {{"backgroundStartup", !startupMode.empty()}});
      if (main) main->SetURL(address);
    }
  }

  // A pending tab wins over the automatic chat window, and it stays pending as long as no chat
  // path is known.
  if (pendingChatTab && !chatPath.empty()) {
    pendingChatTab = false;
    windows->openChatTab(*this);
  } else if (cfg.ChatInWindow && !chatPath.empty() && !chat) {
    windows->openChatWindow(*this, true);
  }
  notifier->maybeAskForNotifications(*this);
}

void desktopApp::noticeFlow(const packet& p) {
  if (p.Session != session) return;
  const bool isChat = p.Notice.Kind == "chat";
  if (isChat && chatPath.empty()) return;
  // Asked last because it remembers the notice: a chat notice dropped above for want of a chat
  // path can still count when it is sent again.
  if (!state.Accept(p.Notice)) return;
  if (isChat) {
    ++chatActivity;
  } else {
    ++notificationActivity;
  }
  tray->updateTray(*this);
  // The notice is counted and the tray updated by now; the setting and a running permission
  // request hold back the delivery alone.
  if (cfg.Notifications && !notificationAuthorizing) notifier->deliver(*this, p.Notice);
}

}  // namespace koravel::desktop
