#include "framework/pkg/application/tray/system_tray_windows.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/core/windows_app_windows.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/popup_windows_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {
namespace {

using testing::eventually;

// One Shell_NotifyIconW call as the tray made it, and what the shell answered.
struct notifyCall {
  DWORD message = 0;
  UINT flags = 0;
  HWND window = nullptr;
  UINT id = 0;
  UINT callback = 0;
  UINT version = 0;
  HICON icon = nullptr;
  std::u16string tip;
  DWORD state = 0;
  bool succeeded = false;
};

// The tray's popup menu as the native menus would give it, recording what the tray asks of it.
struct popupLog {
  std::mutex mu;
  HWND parent = nullptr;
  std::vector<std::pair<int, int>> shownAt;
  std::vector<WORD> commands;
  int updates = 0;
  bool destroyed = false;
  const Menu* model = nullptr;
};

class recordingPopup final : public trayPopupMenu {
 public:
  recordingPopup(std::shared_ptr<popupLog> log, std::shared_ptr<Menu> menu)
      : log_(std::move(log)), menu_(std::move(menu)) {
    std::lock_guard guard(log_->mu);
    log_->model = menu_.get();
  }
  ~recordingPopup() override {
    std::lock_guard guard(log_->mu);
    log_->destroyed = true;
  }
  void showAt(int x, int y) override {
    std::lock_guard guard(log_->mu);
    log_->shownAt.emplace_back(x, y);
  }
  bool processCommand(WORD id) override {
    std::lock_guard guard(log_->mu);
    log_->commands.push_back(id);
    return true;
  }
  void setModel(std::shared_ptr<Menu> menu) override {
    menu_ = std::move(menu);
    std::lock_guard guard(log_->mu);
    log_->model = menu_.get();
  }
  void requestUpdate() override {
    std::lock_guard guard(log_->mu);
    ++log_->updates;
  }
  const Menu* model() const override { return menu_.get(); }

 private:
  std::shared_ptr<popupLog> log_;
  std::shared_ptr<Menu> menu_;
};

// The real shell, recorded; the icon's rectangle stands in for Shell_NotifyIconGetRect, which Wine
// does not have (E_NOTIMPL), at the right end of the real taskbar.
struct shellLog {
  std::mutex mu;
  std::vector<notifyCall> calls;
  std::shared_ptr<popupLog> popup = std::make_shared<popupLog>();
  // What the shell does while a call is in progress, on the calling thread; nothing by default.
  std::function<void(DWORD message, const NOTIFYICONDATAW& data)> during;

  void setDuring(std::function<void(DWORD, const NOTIFYICONDATAW&)> fn) {
    std::lock_guard guard(mu);
    during = std::move(fn);
  }

  std::vector<notifyCall> snapshot() {
    std::lock_guard guard(mu);
    return calls;
  }
  // The calls with `message`, oldest first.
  std::vector<notifyCall> of(DWORD message) {
    std::vector<notifyCall> found;
    for (const notifyCall& call : snapshot()) {
      if (call.message == message) found.push_back(call);
    }
    return found;
  }
};

w32::RECT standInIconRect() {
  std::optional<APPBARDATA> taskbar = w32::GetTaskbarPosition();
  if (!taskbar) return {628, 770, 652, 794};
  const ::RECT& bar = taskbar->rc;
  const LONG middle = bar.left + (bar.right - bar.left) / 2;
  return {middle - 12, bar.top, middle + 12, bar.bottom};
}

// With `nativeMenus` the tray's popups are the system's own menus, otherwise recording ones.
trayShell recordedShell(const std::shared_ptr<shellLog>& log, bool nativeMenus) {
  trayShell shell = systemTrayShell();
  shell.notifyIcon = [log, real = shell.notifyIcon](DWORD message, NOTIFYICONDATAW& data) {
    std::function<void(DWORD, const NOTIFYICONDATAW&)> during;
    {
      std::lock_guard guard(log->mu);
      during = log->during;
    }
    if (during) during(message, data);
    const bool ok = real(message, data);
    const DWORD error = GetLastError();
    notifyCall call{message,
                    data.uFlags,
                    data.hWnd,
                    data.uID,
                    data.uCallbackMessage,
                    data.uVersion,
                    data.hIcon,
                    std::u16string(reinterpret_cast<const char16_t*>(data.szTip)),
                    data.dwState,
                    ok};
    {
      std::lock_guard guard(log->mu);
      log->calls.push_back(std::move(call));
    }
    SetLastError(error);
    return ok;
  };
  shell.iconRect = [](HWND, UINT) -> Result<w32::RECT> { return standInIconRect(); };
  if (nativeMenus) return shell;
  shell.newPopupMenu = [log](HWND parent, std::shared_ptr<Menu> menu, SystemTray::Handler,
                             SystemTray::Handler) -> Result<std::unique_ptr<trayPopupMenu>> {
    {
      std::lock_guard guard(log->popup->mu);
      log->popup->parent = parent;
    }
    return std::make_unique<recordingPopup>(log->popup, std::move(menu));
  };
  return shell;
}

// The Windows platform with the recorded tray shell; its windows get recording native halves, so
// that an attached window needs no browser.
class trayTestPlatform final : public platform {
 public:
  trayTestPlatform(std::shared_ptr<platform> windows, App*& app)
      : windows_(std::move(windows)), app_(app) {}
  Result<> handleHelperMode() override { return windows_->handleHelperMode(); }
  Result<std::unique_ptr<platformApp>> newPlatformApp(App& app) override {
    return windows_->newPlatformApp(app);
  }
  Result<singleInstanceAcquired> acquireSingleInstance(App& app,
                                                       const SingleInstanceOptions& o) override {
    return windows_->acquireSingleInstance(app, o);
  }
  Result<std::unique_ptr<globalShortcutImpl>> newGlobalShortcutImpl(App& app) override {
    return windows_->newGlobalShortcutImpl(app);
  }
  void logPlatformInfo(App&) override {}
  std::map<std::string, nlohmann::json> platformEnvironment(const Options&) override { return {}; }
  internal::operatingsystem::OS probeOperatingSystem() override {
    return windows_->probeOperatingSystem();
  }
  Result<std::unique_ptr<internal::autostart::autostartImpl>> newAutostartImpl(App& app) override {
    return windows_->newAutostartImpl(app);
  }
  Result<std::unique_ptr<clipboardImpl>> newClipboard() override {
    return windows_->newClipboard();
  }
  Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(WebviewWindow& window) override {
    auto impl = std::make_unique<testing::recordingWebviewImpl>(window, *app_);
    impl->change([](auto& s) {
      s.width = 300;
      s.height = 200;
    });
    std::lock_guard guard(mu_);
    made_.push_back(impl.get());
    return impl;
  }
  Result<std::shared_ptr<Transport>> newHTTPTransport(const logging::Logger& l) override {
    return windows_->newHTTPTransport(l);
  }
  Result<std::shared_ptr<AssetServer>> newAssetServer(AssetServerOptions o) override {
    return windows_->newAssetServer(std::move(o));
  }
  Result<std::unique_ptr<streamEndpoint>> newStreamManager(App& app) override {
    return windows_->newStreamManager(app);
  }
  Result<std::string> runtimeJS() override { return windows_->runtimeJS(); }
  Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(SystemTray& tray) override {
    return windows_->newSystemTrayImpl(tray);
  }
  Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) override {
    return windows_->newMenuImpl(menu);
  }
  Result<std::unique_ptr<messageDialogImpl>> newMessageDialogImpl(MessageDialog& d) override {
    return windows_->newMessageDialogImpl(d);
  }
  Result<std::unique_ptr<openFileDialogImpl>> newOpenFileDialogImpl(
      OpenFileDialogStruct& d) override {
    return windows_->newOpenFileDialogImpl(d);
  }
  Result<std::unique_ptr<saveFileDialogImpl>> newSaveFileDialogImpl(
      SaveFileDialogStruct& d) override {
    return windows_->newSaveFileDialogImpl(d);
  }

  [[nodiscard]] std::vector<testing::recordingWebviewImpl*> windows() {
    std::lock_guard guard(mu_);
    return made_;
  }

 private:
  std::shared_ptr<platform> windows_;
  App*& app_;
  std::mutex mu_;
  std::vector<testing::recordingWebviewImpl*> made_;
};

// A Windows application whose Run runs on a thread of its own, with a tray made before it runs.
class TrayOnWindows : public ::testing::Test {
 protected:
  explicit TrayOnWindows(bool nativeMenus = false)
      : platform_(std::make_shared<trayTestPlatform>(
            windowsPlatform(recordedShell(shell, nativeMenus)), app)),
        saved_(installPlatform(platform_)) {
    Options options;
    options.DisableDefaultSignalHandler = true;
    options.Windows.DisableQuitOnLastWindowClosed = true;
    static std::atomic<int> made{0};
    options.Windows.WndClass = fmt::format("FenroTrayTestClass{}", made++);
    options.ErrorHandler = [this](const Error& err) {
      std::lock_guard guard(errorsLock_);
      errors_.push_back(err.Text());
    };
    app = newApplication(std::move(options), frameworkQueues{});
    tray = app->SystemTray.New();
  }
  ~TrayOnWindows() override {
    quit();
    app->queues().closeAll();
    (void)installPlatform(saved_);
  }

  // Runs the application and waits until the tray's icon has been added.
  void start() {
    main_ = std::thread([this] { (void)app->Run(); });
    ASSERT_TRUE(eventually([&] { return !shell->of(NIM_ADD).empty(); }));
    window = shell->of(NIM_ADD).front().window;
    windowsPlatformApp = dynamic_cast<windowsApp*>(app->impl());
    ASSERT_NE(windowsPlatformApp, nullptr);
    // Settled: whatever the start sent has been handled.
    ASSERT_TRUE(InvokeSync(*app, [] {}));
  }
  void quit() {
    if (!main_.joinable()) return;
    app->Quit();
    main_.join();
  }
  // Posts the version-4 notifications of the icon to its window, as the shell does, and waits
  // until they have been handled.
  void notify(std::initializer_list<WORD> events) {
    for (WORD event : events) {
      ASSERT_TRUE(w32::PostMessage(window, windowsSystemTray::kCallbackMessage, 0,
                                   MAKELPARAM(event, tray->ID())));
    }
    // The tray's window and the hidden window share the main thread's queue, in order.
    ASSERT_TRUE(InvokeSync(*app, [] {}));
  }
  // Whether the shell knows the icon: a change of an icon it does not have is refused.
  bool shellHasIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = tray->ID();
    data.uFlags = NIF_STATE;
    data.dwStateMask = NIS_HIDDEN;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
  }
  std::vector<std::string> errors() {
    std::lock_guard guard(errorsLock_);
    return errors_;
  }

  std::shared_ptr<shellLog> shell = std::make_shared<shellLog>();
  App* app = nullptr;
  std::shared_ptr<SystemTray> tray;
  HWND window = nullptr;
  windowsApp* windowsPlatformApp = nullptr;
  std::shared_ptr<trayTestPlatform> platform_;

 private:
  std::shared_ptr<platform> saved_;
  std::thread main_;
  std::mutex errorsLock_;
  std::vector<std::string> errors_;
};

bool isMessageOnly(HWND window) {
  for (HWND child = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); child != nullptr;
       child = FindWindowExW(HWND_MESSAGE, child, nullptr, nullptr)) {
    if (child == window) return true;
  }
  return false;
}

// Two pictures that make different icons.
std::vector<std::uint8_t> picture(bool second) {
  std::span<const std::uint8_t> png = builtInTrayIcon(second);
  return {png.begin(), png.end()};
}

TEST_F(TrayOnWindows, IsAddedWithItsTipThenChangedAndRemovedAtShutDown) {
  tray->SetTooltip("Koravel");
  tray->SetIcon(picture(false));
  ASSERT_NO_FATAL_FAILURE(start());

  // Its own message-only window of the application's class.
  ASSERT_TRUE(IsWindow(window));
  EXPECT_TRUE(isMessageOnly(window));
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  EXPECT_EQ(w32::WideToUtf8(className), app->options().Windows.WndClass);

  const std::vector<notifyCall> start = shell->snapshot();
  ASSERT_GE(start.size(), 4u);
  EXPECT_EQ(start[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(start[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON));
  EXPECT_EQ(start[0].callback, 0x401u);
  EXPECT_EQ(start[0].id, tray->ID());
  EXPECT_EQ(start[1].message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_EQ(start[1].version, 4u);
  EXPECT_EQ(start[2].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(start[2].flags, static_cast<UINT>(NIF_ICON));
  const HICON first = start[2].icon;
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(start[3].flags, static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
  EXPECT_EQ(start[3].tip, u"Koravel");
  for (const notifyCall& call : start) EXPECT_TRUE(call.succeeded) << call.message;
  EXPECT_TRUE(shellHasIcon());

  tray->SetTooltip("Koravel - 3 unread");
  EXPECT_EQ(shell->snapshot().back().tip, u"Koravel - 3 unread");
  // An empty tooltip shows the label.
  tray->SetLabel("Koravel desktop");
  tray->SetTooltip("");
  EXPECT_EQ(shell->snapshot().back().tip, u"Koravel desktop");

  tray->SetIcon(picture(true));
  const notifyCall changed = shell->snapshot().back();
  EXPECT_EQ(changed.flags, static_cast<UINT>(NIF_ICON));
  EXPECT_TRUE(changed.succeeded);
  EXPECT_NE(changed.icon, first);
  // The replaced icon was the tray's own and is gone; the one shown is not.
  ICONINFO replaced{};
  EXPECT_FALSE(GetIconInfo(first, &replaced));
  ICONINFO shown{};
  ASSERT_TRUE(GetIconInfo(changed.icon, &shown));
  DeleteObject(shown.hbmColor);
  DeleteObject(shown.hbmMask);

  quit();
  const notifyCall removal = shell->snapshot().back();
  EXPECT_EQ(removal.message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_TRUE(removal.succeeded);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(shellHasIcon());
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(TrayOnWindows, ClicksAsTheShellSendsThemReachTheHandlersOnceOnTheMainThread) {
  std::atomic<int> clicks{0}, rightClicks{0}, doubleClicks{0}, enters{0}, offMain{0};
  auto counting = [&](std::atomic<int>& counter) {
    return [&] {
      if (!app->impl()->isOnMainThread()) ++offMain;
      ++counter;
    };
  };
  tray->OnClick(counting(clicks))
      .OnRightClick(counting(rightClicks))
      .OnDoubleClick(counting(doubleClicks))
      .OnMouseEnter(counting(enters));
  ASSERT_NO_FATAL_FAILURE(start());

  notify({WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT});
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_EQ(rightClicks.load(), 0);
  // A right click by mouse brings both the button's release and the context-menu request.
  notify({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
  EXPECT_EQ(rightClicks.load(), 1);
  // From the keyboard only the request comes.
  notify({WM_CONTEXTMENU});
  EXPECT_EQ(rightClicks.load(), 2);
  notify({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_POPUPOPEN});
  EXPECT_EQ(doubleClicks.load(), 1);
  EXPECT_EQ(clicks.load(), 3);
  EXPECT_EQ(enters.load(), 1);
  EXPECT_EQ(offMain.load(), 0);
}

TEST_F(TrayOnWindows, TheMenuOpensAtTheIconTakesItsCommandsAndGoesWithNoMenu) {
  std::shared_ptr<Menu> menu = NewMenu();
  menu->Add("Open Koravel");
  tray->SetMenu(menu);
  ASSERT_NO_FATAL_FAILURE(start());
  std::shared_ptr<popupLog> popup = shell->popup;
  {
    std::lock_guard guard(popup->mu);
    EXPECT_EQ(popup->parent, window);
    EXPECT_EQ(popup->model, menu.get());
  }

  // Without a right-click handler the right click opens the menu, once, at the icon.
  notify({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
  ASSERT_TRUE(w32::PostMessage(window, WM_COMMAND, MAKEWPARAM(0x8401, 0), 0));
  ASSERT_TRUE(InvokeSync(*app, [] {}));
  const w32::RECT icon = standInIconRect();
  {
    std::lock_guard guard(popup->mu);
    EXPECT_EQ(popup->shownAt, (std::vector<std::pair<int, int>>{{icon.Left, icon.Top}}));
    EXPECT_EQ(popup->commands, std::vector<WORD>{0x8401});
  }

  // A rebuilt menu rebuilds the popup that shows it, and only that one.
  menuChanged(*menu);
  menuChanged(*NewMenu());
  std::shared_ptr<Menu> next = NewMenu();
  tray->SetMenu(next);
  {
    std::lock_guard guard(popup->mu);
    EXPECT_EQ(popup->updates, 2);
    EXPECT_EQ(popup->model, next.get());
  }

  tray->SetMenu(nullptr);
  notify({WM_CONTEXTMENU});
  std::lock_guard guard(popup->mu);
  EXPECT_TRUE(popup->destroyed);
  EXPECT_EQ(popup->shownAt.size(), 1u);
}

class TrayWithNativeMenu : public TrayOnWindows {
 protected:
  TrayWithNativeMenu() : TrayOnWindows(/*nativeMenus=*/true) {}
};

TEST_F(TrayWithNativeMenu, ARightClickOpensTheMenuWhoseChosenItemRunsOnceAndFollowsItsModel) {
  std::atomic<int> opened{0};
  std::atomic<int> quits{0};
  std::shared_ptr<Menu> menu = NewMenu();
  menu->Add("Open Koravel")->OnClick([&](const Context&) { opened++; });
  std::shared_ptr<MenuItem> quitItem = menu->Add("Quit");
  quitItem->OnClick([&](const Context&) { quits++; });
  tray->SetMenu(menu);
  ASSERT_NO_FATAL_FAILURE(start());

  // The menu opens inside the main thread's dispatch of the click; the keys go to its loop.
  std::thread user([&] { testing::pressInPopup(window, {VK_DOWN, VK_DOWN, VK_RETURN}); });
  notify({WM_CONTEXTMENU});
  user.join();
  ASSERT_TRUE(eventually([&] { return quits.load() == 1; }));
  EXPECT_EQ(opened.load(), 0);

  // A label changed after the build shows in the next opening.
  quitItem->SetLabel("Quit Koravel");
  std::thread reader([&] {
    ASSERT_TRUE(eventually([] { return testing::shownPopup() != nullptr; }));
    const auto shown =
        reinterpret_cast<HMENU>(SendMessageW(testing::shownPopup(), MN_GETHMENU, 0, 0));
    wchar_t label[64]{};
    GetMenuStringW(shown, 1, label, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(label), L"Quit Koravel");
    testing::pressInPopup(window, {VK_ESCAPE});
  });
  notify({WM_CONTEXTMENU});
  reader.join();
  EXPECT_EQ(quits.load(), 1);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(TrayOnWindows, IsAddedAgainWithItsIconAndTipAfterTheTaskbarRestarts) {
  tray->SetTooltip("Koravel");
  ASSERT_NO_FATAL_FAILURE(start());
  const HICON shown = shell->of(NIM_MODIFY).front().icon;
  ASSERT_NE(shown, nullptr);

  // A restarted taskbar knows no icon until it is added again.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof(gone);
  gone.hWnd = window;
  gone.uID = tray->ID();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  ASSERT_FALSE(shellHasIcon());
  const std::size_t before = shell->snapshot().size();
  ASSERT_TRUE(w32::PostMessage(windowsPlatformApp->mainThreadWindowHWND(),
                               RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
  ASSERT_TRUE(InvokeSync(*app, [] {}));

  const std::vector<notifyCall> all = shell->snapshot();
  ASSERT_EQ(all.size(), before + 3);
  EXPECT_EQ(all[before].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(all[before].icon, shown);
  EXPECT_EQ(all[before + 1].message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_EQ(all[before + 2].tip, u"Koravel");
  for (std::size_t i = before; i < all.size(); ++i) EXPECT_TRUE(all[i].succeeded);
  EXPECT_TRUE(shellHasIcon());
}

TEST_F(TrayOnWindows, WhileTheShellAddsTheIconsAgainTheirWindowsTakeTheMessagesItSends) {
  // Each tray's click takes the other one away.
  std::shared_ptr<SystemTray> other = app->SystemTray.New();
  std::atomic<int> clicks{0};
  tray->OnClick([&] {
    ++clicks;
    other->Destroy();
  });
  other->OnClick([&] {
    ++clicks;
    tray->Destroy();
  });
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(eventually([&] { return shell->of(NIM_ADD).size() == 2; }));
  ASSERT_TRUE(InvokeSync(*app, [] {}));
  // A restarted taskbar knows no icon until it is added again.
  for (const notifyCall& added : shell->of(NIM_ADD)) {
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof(gone);
    gone.hWnd = added.window;
    gone.uID = added.id;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  }

  std::thread otherCaller;
  std::atomic<bool> through{false};
  bool mapFree = false;
  HWND clicked = nullptr;
  shell->setDuring([&](DWORD message, const NOTIFYICONDATAW& data) {
    if (message != static_cast<DWORD>(NIM_ADD) || clicked != nullptr) return;
    clicked = data.hWnd;
    // Another caller of the tray map gets through while the shell works.
    otherCaller = std::thread([&] {
      windowsPlatformApp->unregisterSystemTray(nullptr);
      through = true;
    });
    mapFree = eventually([&] { return through.load(); });
    // With the map held, the click below would wait for it for ever.
    if (!mapFree) return;
    // A click the shell delivers while the call waits for it.
    SendMessageW(data.hWnd, windowsSystemTray::kCallbackMessage, 0,
                 MAKELPARAM(WM_LBUTTONUP, data.uID));
  });
  const std::size_t before = shell->snapshot().size();
  ASSERT_TRUE(w32::PostMessage(windowsPlatformApp->mainThreadWindowHWND(),
                               RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
  EXPECT_TRUE(InvokeSync(*app, [] {}));
  if (otherCaller.joinable()) otherCaller.join();
  shell->setDuring(nullptr);

  EXPECT_TRUE(mapFree);
  EXPECT_EQ(clicks.load(), 1);
  // The tray that the click took away is not added again.
  std::vector<notifyCall> adds;
  const std::vector<notifyCall> all = shell->snapshot();
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].message == static_cast<DWORD>(NIM_ADD)) adds.push_back(all[i]);
  }
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds.front().window, clicked);
  EXPECT_TRUE(adds.front().succeeded);
}

// Sets the taskbar's theme for the test's span and puts back what was there.
class taskbarTheme {
 public:
  taskbarTheme() {
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &value, &bytes) ==
        ERROR_SUCCESS) {
      saved_ = value;
    }
  }
  ~taskbarTheme() {
    if (saved_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &*saved_, sizeof(DWORD));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
  }
  void set(bool dark) {
    const DWORD light = dark ? 0 : 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &light, sizeof(light));
  }

 private:
  static constexpr const wchar_t* kKey =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr const wchar_t* kValue = L"SystemUsesLightTheme";
  std::optional<DWORD> saved_;
};

TEST_F(TrayOnWindows, FollowsTheTaskbarsThemeWhenItHasAnIconForEach) {
  taskbarTheme theme;
  theme.set(true);
  tray->SetIcon(picture(false)).SetDarkModeIcon(picture(true));
  ASSERT_NO_FATAL_FAILURE(start());
  const HICON dark = shell->of(NIM_MODIFY).front().icon;
  ASSERT_NE(dark, nullptr);

  // As Windows tells its windows of a theme change.
  theme.set(false);
  const HWND hidden = windowsPlatformApp->mainThreadWindowHWND();
  SendMessageW(hidden, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ASSERT_TRUE(eventually([&] { return shell->of(NIM_MODIFY).back().icon != dark; }));
  const notifyCall light = shell->of(NIM_MODIFY).back();
  EXPECT_EQ(light.flags, static_cast<UINT>(NIF_ICON));
  EXPECT_TRUE(light.succeeded);
  // The dark icon stays the tray's for the next change.
  ICONINFO kept{};
  ASSERT_TRUE(GetIconInfo(dark, &kept));
  DeleteObject(kept.hbmColor);
  DeleteObject(kept.hbmMask);

  theme.set(true);
  SendMessageW(hidden, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ASSERT_TRUE(eventually([&] { return shell->of(NIM_MODIFY).back().icon == dark; }));
}

TEST_F(TrayOnWindows, PlacesAnAttachedWindowAgainstTheTaskbarOverTheIcon) {
  EXPECT_EQ(tray->PositionWindow(nullptr, 0).error().Text(), "system tray not running");
  ASSERT_NO_FATAL_FAILURE(start());
  std::shared_ptr<WebviewWindow> attached = app->Window.NewWithOptions(testing::named("panel"));
  ASSERT_TRUE(eventually([&] { return !platform_->windows().empty(); }));
  testing::recordingWebviewImpl* native = platform_->windows().front();

  ASSERT_TRUE(tray->PositionWindow(attached, 8));

  // Wine's one screen at 96 DPI, so pixels and DIP agree; its taskbar lies along the bottom.
  std::optional<APPBARDATA> taskbar = w32::GetTaskbarPosition();
  ASSERT_TRUE(taskbar);
  ASSERT_EQ(taskbar->uEdge, static_cast<UINT>(ABE_BOTTOM));
  std::shared_ptr<Screen> screen = app->Screen.GetPrimary();
  ASSERT_TRUE(screen);
  const Rect& work = screen->WorkArea;
  const w32::RECT icon = standInIconRect();
  const std::int64_t x = icon.Left + (icon.Right - icon.Left) / 2 - 300 / 2;
  const std::int64_t y = work.Y + work.Height - 200 - 8;
  EXPECT_EQ(native->callsStartingWith("setBounds"),
            std::vector<std::string>{fmt::format("setBounds {} {} 300 200", x, y)});
}

}  // namespace
}  // namespace fenro::application
