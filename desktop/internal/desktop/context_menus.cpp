#include "desktop/internal/desktop/context_menus.hpp"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/chat_page.hpp"
#include "desktop/internal/desktop/menu_commands.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace koravel::desktop {
namespace {

namespace fa = fenro::application;

constexpr std::string_view kTabMenuPrefix = "koravel-tabs";
constexpr std::string_view kAppMenuPrefix = "koravel-app";
constexpr std::string_view kOpenInNewTab = "Open in new tab";
constexpr std::string_view kOpenInNewWindow = "Open in new window";
constexpr std::string_view kCloseTab = "Close tab";

std::string contextMenuName(std::string_view prefix, const windowRef& window) {
  return fmt::format("{}-{}", prefix, window->ID());
}

// A choice acts only in a window the client still shows the service in.
bool stillAServiceWindow(const desktopApp& app, const windowRef& window) {
  const std::string_view role = app.roleOf(window);
  return role == "main" || role == "chat";
}

using menuChoice = std::function<void(desktopApp&, const windowRef&, const packet&)>;

// A click handler that decodes the opening's data and hands it, with the window, to `then` on the
// loop; data that does not decode does nothing.
fa::MenuItemCallback choiceOnLoop(desktopApp& app, const windowRef& window, menuChoice then) {
  return [&app, weak = std::weak_ptr<fa::Window>(window),
          then = std::move(then)](const fa::Context& context) {
    auto decoded = decodePacket(context.ContextMenuData());
    if (!decoded) return;
    app.enqueue({.inspect = [weak, then, p = std::move(*decoded)](desktopApp& loop) {
      // A menu still open when the exit began opens nothing.
      if (loop.quitting) return;
      then(loop, weak.lock(), p);
    }});
  };
}

// The opening's data is no more trusted than the packet was: the framework's runtime calls let a
// page open a registered menu with data of its own.
void tabMenuChoice(desktopApp& app, const windowRef& window, std::string_view label,
                   const packet& p) {
  // A menu opened before a change of login, or in a window the client has let go of.
  if (p.Session != app.session || !stillAServiceWindow(app, window)) return;
  if (label == kCloseTab) {
    if (!p.Pinned && p.TabID > 0) window->ExecJS(closeTabCall(app.nonce, p.TabID));
    return;
  }
  auto [address, internal] = config::ResolveInternal(app.cfg.Server, p.Path);
  if (!internal) return;
  if (label == kOpenInNewTab) {
    app.windows->openPageTab(app, address, true);
  } else if (label == kOpenInNewWindow && chatURL(address) && !app.chatPath.empty()) {
    app.startupMode.clear();
    app.windows->openChatWindow(app, false);
  }
}

void appSettingsChoice(desktopApp& app, const windowRef& window, const packet& p) {
  if (!stillAServiceWindow(app, window)) return;
  if (isPageTheme(p.Theme)) app.theme = p.Theme;
  app.settingsPage->showSettings(app);
}

std::shared_ptr<fa::ContextMenu> newTabMenu(desktopApp& app, const windowRef& window,
                                            const std::string& name) {
  auto menu = std::make_shared<fa::ContextMenu>(name);
  for (const std::string_view label : {kOpenInNewTab, kOpenInNewWindow, kCloseTab}) {
    menu->Add(std::string(label))
        ->OnClick(choiceOnLoop(app, window,
                               [label](desktopApp& loop, const windowRef& w, const packet& p) {
                                 tabMenuChoice(loop, w, label, p);
                               }));
  }
  app.app->ContextMenu.Add(name, menu);
  return menu;
}

void addAppMenu(desktopApp& app, const windowRef& window, const std::string& name) {
  auto menu = std::make_shared<fa::ContextMenu>(name);
  menu->Add("App Settings")->OnClick(choiceOnLoop(app, window, appSettingsChoice));
  menu->AddSeparator();
  menu->Add("Exit")->OnClick(enqueueing(app, {.action = "quit", .raw = "tab bar menu"}));
  app.app->ContextMenu.Add(name, menu);
}

// Which items an opening hides and which it shows.
using contextItemStates = std::vector<std::pair<std::shared_ptr<fa::MenuItem>, bool>>;

// The items take their state for this opening and the window opens the menu, both on the main
// thread: the loop goes on while the popup shows, and no item changes while the main thread
// builds or shows a popup of it.
void openContextMenuOnMainThread(desktopApp& app, const windowRef& window, fa::ContextMenuData data,
                                 contextItemStates hidden) {
  auto webview = std::dynamic_pointer_cast<fa::WebviewWindow>(window);
  if (!webview) return;
  fa::InvokeAsync(
      *app.app, [webview = std::move(webview), data = std::move(data), hidden = std::move(hidden)] {
        for (const auto& [item, hide] : hidden) item->SetHidden(hide);
        webview->OpenContextMenu(data);
      });
}

}  // namespace

void pageContextMenus::showTabMenu(desktopApp& app, const windowRef& window, std::int64_t x,
                                   std::int64_t y, std::string_view path, std::int64_t tabID,
                                   bool pinned) {
  auto [address, internal] = config::ResolveInternal(app.cfg.Server, path);
  if (!internal) return;
  const bool chatPage = chatURL(address);
  if (chatPage && app.chatPath.empty()) return;

  const std::string name = contextMenuName(kTabMenuPrefix, window);
  auto [menu, found] = app.app->ContextMenu.Get(name);
  if (!found) menu = newTabMenu(app, window, name);
  const packet opening{.Version = 1,
                       .Nonce = app.nonce,
                       .Type = "tab-menu",
                       .Session = app.session,
                       .TabID = tabID,
                       .Pinned = pinned,
                       .X = x,
                       .Y = y,
                       .Path = address};
  openContextMenuOnMainThread(
      app, window, {.Id = name, .X = x, .Y = y, .Data = encodePacket(opening)},
      {{menu->FindByLabel(kCloseTab), pinned || tabID < 1},
       {menu->FindByLabel(kOpenInNewWindow), !chatPage || window == app.chat}});
}

void pageContextMenus::showAppMenu(desktopApp& app, const windowRef& window, std::int64_t x,
                                   std::int64_t y) {
  const std::string name = contextMenuName(kAppMenuPrefix, window);
  if (!app.app->ContextMenu.Get(name).second) addAppMenu(app, window, name);
  const packet opening{
      .Version = 1, .Nonce = app.nonce, .Type = "app-menu", .X = x, .Y = y, .Theme = app.theme};
  openContextMenuOnMainThread(app, window,
                              {.Id = name, .X = x, .Y = y, .Data = encodePacket(opening)}, {});
}

void pageContextMenus::removeTabMenu(desktopApp& app, const windowRef& window) {
  for (const std::string_view prefix : {kTabMenuPrefix, kAppMenuPrefix}) {
    std::string name = contextMenuName(prefix, window);
    auto [menu, found] = app.app->ContextMenu.Get(name);
    if (!found) continue;
    // After any opening still queued for the main thread, which finds the menu by its name.
    fa::InvokeAsync(*app.app, [framework = app.app, name = std::move(name), menu] {
      framework->ContextMenu.Remove(name);
      menu->fa::Menu::Destroy();
    });
  }
}

}  // namespace koravel::desktop
