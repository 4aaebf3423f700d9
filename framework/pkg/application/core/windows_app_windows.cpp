#include "framework/pkg/application/core/windows_app_windows.hpp"

#include <algorithm>
#include <any>
#include <chrono>
#include <thread>

#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/application/core/windows_app.hpp"
#include "framework/pkg/application/dialog/windows_dialog_windows.hpp"
#include "framework/pkg/application/keys/global_shortcut_windows.hpp"
#include "framework/pkg/application/single_instance/single_instance_windows.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/w32/dpi_windows.hpp"
#include "framework/pkg/w32/process_windows.hpp"
#include "framework/pkg/w32/screens_windows.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/theme_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"
#include "framework/pkg/w32/windowdata_windows.hpp"

namespace fenro::application {

namespace {

// The platform application whose main thread this is. Every window of the class belongs to the
// main thread, so its procedure finds its application here (tests run several, each on a thread
// of its own).
thread_local windowsApp* threadApp = nullptr;

// One re-add of the tray icons serves every delivery of one taskbar broadcast.
constexpr auto kTaskbarRestartPause = std::chrono::milliseconds(500);

// The system's resource number of the default application icon.
constexpr WORD kApplicationIconResource = 32512;

UINT registeredMessage(std::string_view name) {
  Result<UINT> message = w32::RegisterWindowMessage(name);
  if (!message) {
    panics::Panic(errs::Wrapf(message.error(), "RegisterWindowMessage {}", name));
  }
  return *message;
}

}  // namespace

UINT invokeCallbackMessage() {
  static const UINT message = registeredMessage("FenroV0.InvokeCallback");
  return message;
}

UINT taskbarCreatedMessage() {
  static const UINT message = registeredMessage("TaskbarCreated");
  return message;
}

Result<int> runMessageLoop(const std::function<Result<bool>(MSG&)>& get) {
  MSG message{};
  for (;;) {
    Result<bool> got = get(message);
    // GetMessageW answers -1 for a failure and leaves the record as it was: dispatching it would
    // run the last message again, and the failure would repeat for ever.
    if (!got) return std::unexpected(errs::Wrapf(got.error(), "GetMessageW failed"));
    if (!*got) return static_cast<int>(message.wParam);
    w32::TranslateMessage(message);
    w32::DispatchMessage(message);
  }
}

windowsApp::windowsApp(App& app) : parent_(app) {
  // Before any window or webview: the webview needs this thread in a single-threaded apartment.
  apartment_ = internal::webview2::edge::InitializeCOM();
  const Options& options = parent_.options();
  if (options.Windows.UseVisualHosting) {
    if (Result<> set = w32::SetEnvironmentVariable("COREWEBVIEW2_FORCED_HOSTING_MODE",
                                                   "COREWEBVIEW2_HOSTING_MODE_WINDOW_TO_VISUAL");
        !set) {
      parent_.handleError(errs::Wrapf(set.error(), "cannot ask for visual hosting"));
    }
  }
  if (Result<> aware = w32::MakeProcessDpiAware(); !aware) parent_.handleError(aware.error());
  instance_ = w32::GetApplicationHandle();
  // Windows are placed in DIP from their first creation on: without a layout nothing can be.
  if (Result<> screens = processAndCacheScreens(); !screens) {
    parent_.handleFatalError(screens.error());
  }
  init();
  initMainLoop();
  // Registered now, so the first broadcast is recognised.
  (void)invokeCallbackMessage();
  (void)taskbarCreatedMessage();
}

windowsApp::~windowsApp() {
  if (threadApp == this) threadApp = nullptr;
}

void windowsApp::init() {
  className_ = w32::MustStringToUTF16(parent_.options().Windows.WndClass);
  windowClass_.cbSize = sizeof(WNDCLASSEXW);
  windowClass_.style = CS_HREDRAW | CS_VREDRAW;
  windowClass_.lpfnWndProc = &windowsApp::wndProc;
  windowClass_.hInstance = instance_;
  windowClass_.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass_.hIcon = w32::LoadIcon(instance_, MAKEINTRESOURCEW(kApplicationIconResource));
  windowClass_.hIconSm = windowClass_.hIcon;
  windowClass_.hCursor = w32::LoadCursor(nullptr, IDC_ARROW);
  windowClass_.lpszClassName = className_.c_str();
  if (Result<ATOM> registered = w32::RegisterClassEx(windowClass_); !registered) {
    // The class is never unregistered: an application made earlier in this process left it, with
    // this same procedure.
    const w32::SystemError* code = w32::AsSystemError(registered.error());
    if (code == nullptr || code->Code() != ERROR_CLASS_ALREADY_EXISTS) {
      parent_.handleFatalError(errs::Wrapf(registered.error(), "RegisterClassExW failed"));
    }
  }
  w32::InitTheme(parent_.Logger);
  isCurrentlyDarkMode_ = w32::IsCurrentlyDarkMode();
  isSystemCurrentlyDarkMode_ = w32::IsSystemCurrentlyDarkMode();
}

void windowsApp::initMainLoop() {
  if (mainLoopInitialised_) panics::Panic("initMainLoop was already called");
  mainLoopInitialised_ = true;
  threadApp = this;
  Result<w32::UniqueWindow> window =
      w32::CreateWindowEx(0, parent_.options().Windows.WndClass, kHiddenWindowTitle, WS_DISABLED,
                          CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance_, nullptr);
  if (!window) {
    parent_.handleFatalError(errs::Wrapf(window.error(), "cannot create the main thread window"));
  }
  // Destroyed by the quit sequence, on this thread; other threads read its handle.
  hiddenWindowOwner_ = std::move(*window);
  HWND hidden = hiddenWindowOwner_.get();
  mainThreadID_.store(w32::GetWindowThreadProcessId(hidden).first);
  hiddenWindow_.store(hidden);
}

Result<HWND> windowsApp::hotKeyWindow() const {
  HWND hidden = hiddenWindow_.load();
  if (hidden == nullptr || hiddenDestroyed_.load()) {
    return std::unexpected(errShortcutsNeedRunningApp());
  }
  return hidden;
}

bool windowsApp::isOnMainThread() {
  return w32::GetCurrentThreadId() == mainThreadID_.load();
}

void windowsApp::dispatchOnMainThread(std::uint64_t id) {
  HWND hidden = hiddenWindow_.load();
  if (hidden == nullptr) panics::Panic("initMainLoop was not called");
  if (isOnMainThread()) {
    parent_.runStoredCallback(id);
    return;
  }
  // A lost post is made good by the next wake-up, which runs every stored closure; after the
  // hidden window is gone the end of the loop releases whoever waits.
  if (hiddenDestroyed_.load()) return;
  (void)w32::PostMessage(hidden, invokeCallbackMessage(), static_cast<WPARAM>(id), 0);
}

void windowsApp::invokeCallback() {
  parent_.invokeCallback();
}

Result<int> windowsApp::runMainLoop() {
  if (!isOnMainThread()) {
    panics::Panic(
        "invokeRequired for runMainLoop, the mainloop must be running on the same OSThread as the "
        "mainThreadWindow has been created on");
  }
  return runMessageLoop([](MSG& message) { return w32::GetMessage(message, nullptr, 0, 0); });
}

Result<> windowsApp::run() {
  setupCommonEvents(parent_.Event, parent_.queues().applicationEventQueue);
  queueEvent(events::Windows::ApplicationStarted, emptyApplicationEventContext());

  const launchAnnouncement launch =
      announcedLaunch(processArguments(), parent_.options().FileAssociations);
  switch (launch.what) {
    case launchAnnouncement::kind::url:
      parent_.debug("Application launched with argument, potentially a URL from custom protocol",
                    {{"url", launch.args.front()}});
      queueEvent(events::Common::ApplicationLaunchedWithUrl,
                 std::make_shared<ApplicationEventContext>(
                     std::map<std::string, std::any>{{"url", launch.args.front()}}));
      break;
    case launchAnnouncement::kind::file:
      parent_.debug("Application launched with file via file association",
                    {{"file", launch.args.front()}});
      queueEvent(events::Common::ApplicationOpenedWithFile,
                 std::make_shared<ApplicationEventContext>(
                     std::map<std::string, std::any>{{"filename", launch.args.front()}}));
      break;
    case launchAnnouncement::kind::multipleArguments:
      parent_.debug("Application launched with multiple arguments",
                    {{"args", nlohmann::json(launch.args).dump()}});
      break;
    case launchAnnouncement::kind::none:
      break;
  }

  // The exit code is not passed on; a failing loop is.
  Result<int> ended = runMainLoop();
  // No window or webview is left to need it.
  apartment_.reset();
  if (!ended) return std::unexpected(ended.error());
  return {};
}

void windowsApp::destroy() {
  if (!parent_.shouldQuit()) return;
  parent_.cleanup();
  // Destroying it delivers WM_DESTROY, which asks for the quit again; it is destroyed only once.
  if (!hiddenDestroyed_.exchange(true)) hiddenWindowOwner_.reset();
  w32::PostQuitMessage(0);
}

void windowsApp::queueEvent(events::ApplicationEventType id,
                            std::shared_ptr<ApplicationEventContext> context) {
  parent_.queues().applicationEventQueue.Send(
      std::make_shared<ApplicationEvent>(id, std::move(context)));
}

LRESULT CALLBACK windowsApp::wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  windowsApp* app = threadApp;
  if (app == nullptr) return w32::DefWindowProc(window, message, wParam, lParam);
  return app->handle(window, message, wParam, lParam);
}

LRESULT windowsApp::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == invokeCallbackMessage()) {
    invokeCallback();
    return 0;
  }
  // A handle outlives its window and may name another one later: show must not reach it.
  if (message == WM_DESTROY) forgetHiddenWindow(window);
  if (const auto& interceptor = parent_.options().Windows.WndProcInterceptor) {
    auto [result, handled] = interceptor(window, message, wParam, lParam);
    if (handled) return static_cast<LRESULT>(result);
  }
  if (window == hiddenWindow_.load()) {
    switch (message) {
      case WM_CLOSE:
        parent_.Quit();
        // The default would destroy the hidden window even when the quit was vetoed.
        return 0;
      case WM_ENDSESSION:
        // FALSE: the end of the session was called off, and the program goes on.
        if (wParam == FALSE) break;
        parent_.Quit();
        break;
      case WM_DESTROY:
        parent_.Quit();
        break;
      case WM_DISPLAYCHANGE:
        refreshScreens();
        break;
      case WM_SETTINGCHANGE:
        if (wParam == SPI_SETWORKAREA) refreshScreens();
        break;
      default:
        break;
    }
  }
  if (message == WM_HOTKEY) {
    if (parent_.GlobalShortcut) parent_.GlobalShortcut->dispatch(static_cast<std::int64_t>(wParam));
    return 0;
  }
  if (message == taskbarCreatedMessage()) {
    if (!restartingTaskbar_.exchange(true)) {
      reshowSystrays();
      conc::Spawn([this] {
        std::this_thread::sleep_for(kTaskbarRestartPause);
        restartingTaskbar_.store(false);
      });
    }
  } else if (message == WM_SETTINGCHANGE) {
    handleSettingChange(lParam);
    return 0;
  } else if (message == WM_POWERBROADCAST) {
    if (auto event = powerBroadcastEvent(wParam)) {
      queueEvent(*event, emptyApplicationEventContext());
    }
    return 0;
  }
  // Only the main thread writes the map, and this is the main thread.
  if (auto it = windowMap_.find(window); it != windowMap_.end() && it->second) {
    // A copy: the procedure may unregister its window (and so erase the original) while it runs.
    windowProcedure procedure = it->second;
    return procedure(window, message, wParam, lParam);
  }
  windowProcedure tray;
  {
    std::lock_guard guard(systrayMapLock_);
    if (auto it = systrayMap_.find(window); it != systrayMap_.end()) tray = it->second.procedure;
  }
  if (tray) return tray(window, message, wParam, lParam);
  return w32::DefWindowProc(window, message, wParam, lParam);
}

Result<> windowsApp::processAndCacheScreens() {
  Result<std::vector<w32::Screen>> monitors = w32::GetAllScreens();
  if (!monitors) return std::unexpected(monitors.error());
  std::vector<application::Screen> screens;
  screens.reserve(monitors->size());
  for (const w32::Screen& monitor : *monitors) {
    const w32::RECT& m = monitor.RcMonitor;
    const w32::RECT& w = monitor.RcWork;
    const Rect bounds{m.Left, m.Top, m.Right - m.Left, m.Bottom - m.Top};
    const Rect work{w.Left, w.Top, w.Right - w.Left, w.Bottom - w.Top};
    screens.push_back(application::Screen{
        .ID = std::to_string(reinterpret_cast<std::uintptr_t>(monitor.HMonitor)),
        .Name = w32::WideToUtf8(std::wstring_view(monitor.SzDevice.data())),
        .ScaleFactor = monitor.ScaleFactor,
        .X = bounds.X,
        .Y = bounds.Y,
        .Size = bounds.Size(),
        .Bounds = bounds,
        .PhysicalBounds = bounds,
        .WorkArea = work,
        .PhysicalWorkArea = work,
        .IsPrimary = monitor.IsPrimary,
        .Rotation = 0,
    });
  }
  return parent_.Screen.LayoutScreens(std::move(screens));
}

void windowsApp::refreshScreens() {
  if (Result<> screens = processAndCacheScreens(); !screens) parent_.handleError(screens.error());
}

void windowsApp::handleSettingChange(LPARAM lParam) {
  // Most settings changes carry no area name at all: lParam is then null, not a text.
  if (lParam == 0) return;
  const std::string area = w32::UTF16PtrToString(reinterpret_cast<const wchar_t*>(lParam));
  if (area != "ImmersiveColorSet") return;
  const bool dark = w32::IsCurrentlyDarkMode();
  const bool systemDark = w32::IsSystemCurrentlyDarkMode();
  if (dark == isCurrentlyDarkMode_ && systemDark == isSystemCurrentlyDarkMode_) return;
  isCurrentlyDarkMode_ = dark;
  isSystemCurrentlyDarkMode_ = systemDark;
  queueEvent(events::Windows::SystemThemeChanged,
             std::make_shared<ApplicationEventContext>(
                 std::map<std::string, std::any>{{"isDarkMode", dark}}));
}

void windowsApp::reshowSystrays() {
  // The shell is called outside the lock: while it works, the messages it delivers to tray
  // windows come through this procedure, which takes the lock. Each tray is looked up again
  // before its call, since what those messages run may have destroyed it.
  std::vector<HWND> windows;
  {
    std::lock_guard guard(systrayMapLock_);
    for (const auto& [window, tray] : systrayMap_) windows.push_back(window);
  }
  for (HWND window : windows) {
    std::function<Result<>()> reshow;
    {
      std::lock_guard guard(systrayMapLock_);
      if (auto it = systrayMap_.find(window); it != systrayMap_.end()) reshow = it->second.reshow;
    }
    if (!reshow) continue;
    if (Result<> shown = reshow(); !shown) {
      parent_.warning("failed to re-add system tray icon: {}", shown.error().Text());
    }
  }
}

void windowsApp::registerWindow(HWND window, windowProcedure procedure) {
  std::unique_lock guard(windowMapLock_);
  windowMap_[window] = std::move(procedure);
}

void windowsApp::unregisterWindow(HWND window) {
  bool empty = false;
  {
    std::unique_lock guard(windowMapLock_);
    windowMap_.erase(window);
    empty = windowMap_.empty();
  }
  // The loop ends without the quit sequence; Run shuts the services down.
  if (empty && !parent_.options().Windows.DisableQuitOnLastWindowClosed) w32::PostQuitMessage(0);
}

void windowsApp::registerSystemTray(HWND window, systemTray tray) {
  std::lock_guard guard(systrayMapLock_);
  systrayMap_[window] = std::move(tray);
}

void windowsApp::unregisterSystemTray(HWND window) {
  std::lock_guard guard(systrayMapLock_);
  systrayMap_.erase(window);
}

void windowsApp::hide() {
  std::vector<HWND> windows;
  {
    std::lock_guard guard(hiddenWindowsLock_);
    focusedWindow_ = w32::GetForegroundWindow();
  }
  {
    std::shared_lock guard(windowMapLock_);
    for (const auto& [window, procedure] : windowMap_) windows.push_back(window);
  }
  for (HWND window : windows) {
    if (!w32::IsWindowVisible(window)) continue;
    {
      std::lock_guard guard(hiddenWindowsLock_);
      if (std::ranges::find(hiddenWindows_, window) == hiddenWindows_.end()) {
        hiddenWindows_.push_back(window);
      }
    }
    w32::ShowWindow(window, SW_HIDE);
  }
  if (HWND hidden = hiddenWindow_.load()) {
    if (HWND next = w32::GetWindow(hidden, GW_HWNDNEXT)) w32::SetForegroundWindow(next);
  }
}

void windowsApp::show() {
  std::vector<HWND> windows;
  HWND focused = nullptr;
  {
    // Shown now, they are no longer the application's to show again.
    std::lock_guard guard(hiddenWindowsLock_);
    windows = std::exchange(hiddenWindows_, {});
    focused = std::exchange(focusedWindow_, nullptr);
  }
  for (HWND window : windows) w32::ShowWindow(window, SW_SHOW);
  if (focused != nullptr) w32::SetForegroundWindow(focused);
}

std::vector<HWND> windowsApp::hiddenWindows() const {
  std::lock_guard guard(hiddenWindowsLock_);
  return hiddenWindows_;
}

void windowsApp::forgetHiddenWindow(HWND window) {
  std::lock_guard guard(hiddenWindowsLock_);
  std::erase(hiddenWindows_, window);
  if (focusedWindow_ == window) focusedWindow_ = nullptr;
}

bool windowsApp::isDarkMode() {
  return w32::IsCurrentlyDarkMode();
}

std::string windowsApp::getAccentColor() {
  Result<std::string> colour = w32::GetAccentColor();
  if (!colour) {
    parent_.handleError(errs::Wrapf(colour.error(), "failed to get accent color"));
    return "rgb(0,122,255)";
  }
  return *colour;
}

std::map<std::string, nlohmann::json> windowsApp::GetFlags(const Options& options) {
  std::map<std::string, nlohmann::json> flags = options.Flags;
  flags["system"] = nlohmann::json{
      {"resizeHandleWidth", w32::GetSystemMetrics(SM_CXSIZEFRAME)},
      {"resizeHandleHeight", w32::GetSystemMetrics(SM_CYSIZEFRAME)},
  };
  return flags;
}

void windowsApp::showAboutDialog(const std::string& name, const std::string& description,
                                 const std::vector<std::uint8_t>&) {
  // The executable's icon resource stands for the given bytes, which a message box cannot draw.
  std::shared_ptr<MessageDialog> about = parent_.Dialog.Info();
  about->SetTitle(name).SetMessage(description);
  windowsDialog(about->host(), *about, true).show();
}

// The browser runtime's version for the configured folder (the installed runtime when empty).
Result<std::string> webviewVersion(const Options& options) {
  return internal::webview2::webviewloader::GetAvailableCoreWebView2BrowserVersionString(
      options.Windows.WebviewBrowserPath);
}

void logPlatformFacts(App& app) {
  std::vector<logging::Attr> facts;
  facts.push_back(
      {"UsingBuiltInLoader", internal::webview2::webviewloader::UsingBuiltInLoader.load()});
  Result<std::string> version = webviewVersion(app.options());
  facts.push_back({"WebView2", version ? *version : "Error: " + version.error().Text()});
  for (auto& [key, value] : internal::operatingsystem::platformInfo().first.AsLogSlice()) {
    facts.push_back({key, value});
  }
  // On a task of its own: the registry and the runtime's files are read before the line is written.
  conc::Spawn([logger = app.Logger, facts = std::move(facts)] {
    logger.Log(logging::Level::Info, "Platform Info:", facts);
  });
}

}  // namespace fenro::application
