#include "desktop/internal/desktop/tray.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/internal/desktop/menu_commands.hpp"
#include "desktop/internal/desktop/tray_icons.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/tray/system_tray.hpp"

namespace koravel::desktop {
namespace {

namespace fa = fenro::application;

constexpr std::string_view kTrayName = "Koravel";
constexpr std::string_view kNothingUnread = "No unread activity";

std::vector<std::uint8_t> pictureBytes(bool unread) {
  const std::span<const std::uint8_t> png = trayPicture(unread);
  return {png.begin(), png.end()};
}

// The text as a menu shows it, letter for letter: Windows menus read "&" as the mark of a mnemonic
// and a tab as the start of the shortcut column, and the status line carries what the page or an
// error reported.
std::string literalMenuText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&') {
      out += "&&";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string unreadLine(const inbox::Unread& unread, bool chatKnown) {
  if (unread.Chats == 0 && unread.Notifications == 0) return std::string(kNothingUnread);
  if (chatKnown) {
    return fmt::format("{} unread chats · {} notifications", unread.Chats, unread.Notifications);
  }
  return fmt::format("{} notifications", unread.Notifications);
}

// The main thread reads the items whenever it builds the native menu, so they change there too;
// before the application runs there is no main thread yet and no native menu to race with.
void changeItems(fa::App& framework, std::function<void()> change) {
  if (framework.impl() == nullptr) {
    change();
    return;
  }
  fa::InvokeAsync(framework, std::move(change));
}

}  // namespace

void desktopTray::makeTray(desktopApp& app) {
  std::shared_ptr<fa::Menu> menu = fa::NewMenu();
  menu->Add("Open Koravel")->OnClick(enqueueing(app, {.action = "open-main"}));
  std::shared_ptr<fa::MenuItem> openChat = menu->Add("Open chat");
  openChat->SetHidden(true).OnClick(enqueueing(app, {.action = "open-chat"}));
  chatItems_.push_back(openChat);
  menu->AddSeparator();
  unread_ = menu->Add(std::string(kNothingUnread));
  unread_->SetEnabled(false);
  status_ = menu->Add(literalMenuText(app.status));
  status_->SetEnabled(false);
  menu->AddSeparator();
  menu->Add("Settings…")->OnClick(enqueueing(app, {.action = "settings"}));
  menu->Add("Reconnect")->OnClick(enqueueing(app, {.action = "reload"}));
  menu->Add("Quit Koravel")->OnClick(enqueueing(app, {.action = "quit", .raw = "tray menu"}));

  icon_ = app.app->SystemTray.New();
  icon_->SetTooltip(std::string(kTrayName));
  unreadPicture_ = false;
  icon_->SetIcon(pictureBytes(unreadPicture_)).SetMenu(menu).OnClick([&app] {
    app.enqueue({.action = "open-main"});
  });
}

void desktopTray::updateTray(desktopApp& app) {
  const inbox::Unread unread = app.state.Counts();
  const std::string line = unreadLine(unread, !app.chatPath.empty());
  changeItems(*app.app, [unread = unread_, status = status_, line,
                         statusLine = literalMenuText(
                             app.notificationError.empty() ? app.status : app.notificationError)] {
    unread->SetLabel(line);
    status->SetLabel(statusLine);
  });
  std::string tooltip = fmt::format("{} · {}", kTrayName, line);
  // The diagnostic log says what the tray showed, once per change: snapshots repeat themselves.
  if (tooltip != tooltip_) {
    app.logger.Info("Tray tooltip changed", {{"tooltip", tooltip}});
    tooltip_ = tooltip;
  }
  icon_->SetTooltip(std::move(tooltip));
  const bool anything = unread.Chats > 0 || unread.Notifications > 0;
  if (anything != unreadPicture_) {
    icon_->SetIcon(pictureBytes(anything));
    unreadPicture_ = anything;
  }
  app.badges->updateBadges(app);
  app.publishDesktopState();
}

void desktopTray::showChatMenuItems(desktopApp& app, bool shown) {
  changeItems(*app.app, [items = chatItems_, shown] {
    for (const auto& item : items) item->SetHidden(!shown);
  });
}

}  // namespace koravel::desktop
