// The client's tray icon and a service window's tab menu under Wine, on the real shell and the
// real native menus, driven as a user would: the choices must reach the command loop.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/desktop/context_menus.hpp"
#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/tray.hpp"
#include "desktop/internal/desktop/tray_icons.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/menu/native_menu.hpp"
#include "framework/pkg/application/testing/popup_windows_testing.hpp"
#include "framework/pkg/application/testing/standin_app_windows_testing.hpp"
#include "framework/pkg/application/tray/system_tray_windows.hpp"
#include "framework/pkg/w32/icons_windows.hpp"

namespace koravel::desktop {
namespace {

namespace fa = fenro::application;
using fa::testing::eventually;
using fa::testing::pressInPopup;
using fa::testing::shownPopup;

// One Shell_NotifyIconW call of the tray, as it was made.
struct notifyCall {
  DWORD message = 0;
  UINT flags = 0;
  HWND window = nullptr;
  UINT id = 0;
  HICON icon = nullptr;
  std::u16string tip;
  bool succeeded = false;
};

struct shellRecord {
  std::mutex mu;
  std::vector<notifyCall> calls;

  // The calls that carried `flags`, oldest first.
  std::vector<notifyCall> with(DWORD message, UINT flags) {
    std::lock_guard guard(mu);
    std::vector<notifyCall> found;
    for (const notifyCall& call : calls) {
      if (call.message == message && (call.flags & flags) == flags) found.push_back(call);
    }
    return found;
  }
};

// The colour samples of an icon, top row first; empty for a handle that is gone.
std::vector<std::uint8_t> iconPixels(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

// Whether the icon shows the client's picture, made as the tray makes its icons.
bool showsPicture(HICON icon, bool unread) {
  auto made = fenro::w32::CreateSmallHIconFromImage(trayPicture(unread));
  EXPECT_TRUE(made.has_value());
  const std::vector<std::uint8_t> shown = iconPixels(icon);
  return made && !shown.empty() && shown == iconPixels(made->get());
}

// The client's tray, application menu and context menus on the Windows platform with the stand-in
// runtime, its command loop running with recording rooms behind it.
class ClientShell : public fa::testing::standInApplication {
 protected:
  std::shared_ptr<fa::platform> makePlatform() override {
    fa::trayShell shell = fa::systemTrayShell();
    shell.notifyIcon = [record = shell_, real = shell.notifyIcon](DWORD message,
                                                                  NOTIFYICONDATAW& data) {
      const bool ok = real(message, data);
      const DWORD error = GetLastError();
      {
        std::lock_guard guard(record->mu);
        record->calls.push_back({message, data.uFlags, data.hWnd, data.uID, data.hIcon,
                                 std::u16string(reinterpret_cast<const char16_t*>(data.szTip)),
                                 ok});
      }
      SetLastError(error);
      return ok;
    };
    return fa::windowsPlatform(std::move(shell));
  }
  void beforeRun() override {
    client.app.app = app;
    client.app.tray = &tray;
    client.app.menus = &menus;
    tray.makeTray(client.app);
    tray.makeMenu(client.app);
  }
  void TearDown() override {
    client.app.closeDone();
    if (loop_.joinable()) loop_.join();
    fa::testing::standInApplication::TearDown();
  }

  void startLoop() {
    loop_ = std::thread([this] { client.app.loop(); });
  }
  // Whether the recording rooms saw the call.
  bool roomsSaw(const std::string& call) {
    for (const std::string& made : client.rooms.calls()) {
      if (made == call) return true;
    }
    return false;
  }

  std::shared_ptr<shellRecord> shell_ = std::make_shared<shellRecord>();
  testing::clientFixture client;
  desktopTray tray;
  pageContextMenus menus;

 private:
  std::thread loop_;
};

TEST_F(ClientShell, TheTrayIconShowsTheClientsTipAndPictureAndItsClicksReachTheLoop) {
  ASSERT_TRUE(eventually([&] { return !shell_->with(NIM_ADD, 0).empty(); }));
  ASSERT_TRUE(fa::InvokeSync(*app, [] {}));
  const notifyCall added = shell_->with(NIM_ADD, 0).front();
  ASSERT_TRUE(added.succeeded);
  const std::vector<notifyCall> tips = shell_->with(NIM_MODIFY, NIF_TIP);
  ASSERT_FALSE(tips.empty());
  EXPECT_EQ(tips.back().tip, u"Koravel");
  const std::vector<notifyCall> icons = shell_->with(NIM_MODIFY, NIF_ICON);
  ASSERT_FALSE(icons.empty());
  EXPECT_TRUE(showsPicture(icons.back().icon, false));
  EXPECT_FALSE(showsPicture(icons.back().icon, true));
  startLoop();

  // Something unread: the counts in the tip, the dotted picture on the icon.
  client.app.enqueue({.inspect = [](desktopApp& loop) {
    loop.state.Session("s");
    loop.chatPath = "/acme/chat";
    const std::vector<std::string> chats = {"a", "b", "c"};
    loop.state.Snapshot(chats, 2);
    loop.tray->updateTray(loop);
  }});
  // The tip changes first, then the icon.
  ASSERT_TRUE(eventually([&] { return shell_->with(NIM_MODIFY, NIF_ICON).size() > icons.size(); }));
  EXPECT_EQ(shell_->with(NIM_MODIFY, NIF_TIP).back().tip,
            u"Koravel · 3 unread chats · 2 notifications");
  const notifyCall unread = shell_->with(NIM_MODIFY, NIF_ICON).back();
  EXPECT_TRUE(unread.succeeded);
  EXPECT_TRUE(showsPicture(unread.icon, true));

  // A click on the icon, as the shell reports it.
  ASSERT_TRUE(PostMessageW(added.window, fa::windowsSystemTray::kCallbackMessage, 0,
                           MAKELPARAM(WM_LBUTTONUP, added.id)));
  ASSERT_TRUE(eventually([&] { return roomsSaw("openMain "); }));

  // A right click opens the menu; the user chooses with the keys, from the top or the bottom.
  struct {
    std::initializer_list<WPARAM> keys;
    std::string call;
  } const choices[] = {
      {{VK_UP, VK_UP, VK_UP, VK_RETURN}, "showSettings"},
      {{VK_DOWN, VK_RETURN}, "openMain "},
      {{VK_UP, VK_RETURN}, "quit tray menu"},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(c.call);
    client.rooms.clear();
    std::thread user([&] { pressInPopup(added.window, c.keys); });
    ASSERT_TRUE(PostMessageW(added.window, fa::windowsSystemTray::kCallbackMessage, 0,
                             MAKELPARAM(WM_CONTEXTMENU, added.id)));
    user.join();
    ASSERT_TRUE(eventually([&] { return roomsSaw(c.call); }));
  }
}

TEST_F(ClientShell, ATabMenuOpensAtThePagesPointInItsWindowAndTheChoiceReachesTheLoop) {
  auto window = open(fa::testing::named("main"));
  window->Show();
  const HWND h = hwndOf(window);
  client.app.main = window;
  client.app.session = "s";
  client.app.chatPath = "/acme/chat";
  startLoop();

  const auto [clientX, clientY] =
      fa::nativemenu::contextMenuClientPoint(40, 30, window->GetZoom(), GetDpiForWindow(h));
  POINT expected{clientX, clientY};
  ASSERT_TRUE(ClientToScreen(h, &expected));
  POINT shownAt{};
  int shownItems = -1;
  std::thread user([&] {
    ASSERT_TRUE(eventually([] { return shownPopup() != nullptr; }));
    RECT r{};
    GetWindowRect(shownPopup(), &r);
    shownAt = {r.left, r.top};
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(shownPopup(), MN_GETHMENU, 0, 0));
    shownItems = menu != nullptr ? GetMenuItemCount(menu) : -1;
    pressInPopup(h, {VK_DOWN, VK_RETURN});
  });
  // The page's packet, as the window hands it to the client.
  client.app.enqueue(client.pageMessage(
      window, testing::clientFixture::packetText(
                  "tab-menu", R"("x":40,"y":30,"path":"/acme/page","tabId":3)")));
  user.join();
  ASSERT_TRUE(eventually(
      [&] { return roomsSaw("openPageTab https://koravel.example/acme/page duplicate"); }));
  EXPECT_EQ(shownAt.x, expected.x);
  EXPECT_EQ(shownAt.y, expected.y);
  EXPECT_EQ(shownItems, 2) << "Open in new tab, Close tab";
}

}  // namespace
}  // namespace koravel::desktop
