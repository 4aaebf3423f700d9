// The window's WebView2 instance: its making, configuration, first navigation and completed
// navigations.

#include <fmt/format.h>

#include "framework/internal/assetserver/start_url.hpp"
#include "framework/internal/capabilities/capabilities.hpp"
#include "framework/internal/runtime/runtime.hpp"
#include "framework/internal/scope/scope_exit.hpp"
#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/application/host/native_shell.hpp"
#include "framework/pkg/application/host/windows_options.hpp"
#include "framework/pkg/application/page_bridge/page_origin_guard.hpp"
#include "framework/pkg/application/window/webview_window_native.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {
// Runtime version handed to HasCapability before the swipe navigation setting is touched.
constexpr std::string_view kSwipeCapability = "94.0.992.31";
constexpr edge::CoreWebView2PermissionState kPermissionAllow = 1;
}  // namespace

// Makes the instance with what has to be known before it is embedded. The remaining callbacks and
// settings are added by setupChromium, which works on chromium_, not on this return value.
std::unique_ptr<edge::Chromium> windowsWebviewWindow::newChromium() {
  std::unique_ptr<edge::Chromium> chromium = edge::NewChromium();
  const WebviewWindowOptions o = options();
  chromium->NonClientRegionSupportEnabled = o.Windows.NonClientRegionSupport;
  chromium->CompositionControllerEnabled = o.Windows.WebView2CompositionHosting;
  chromium->SetCursorChangedCallback(
      whileLive([this](HCURSOR cursor, std::uint32_t id) { applyCompositionCursor(cursor, id); }));
  if (const auto& handler = host_.errorHandler()) chromium->SetErrorCallback(handler);
  return chromium;
}

// Reports a failed configuration step and returns false, so that setupChromium can return the call
// itself. A failure during recovery is only logged, while one at first start is fatal.
bool windowsWebviewWindow::setupChromiumConfigError(bool recovery, const Error& err) {
  if (recovery) {
    host_.error("webview2: controller recovery configuration failed: {}", err.Text());
  } else {
    host_.handleFatalError(err);
  }
  return false;
}

// Configures chromium_, embeds it in the window and arranges the first navigation. chromium_ must
// be set already. The order matters: arguments, paths, permissions and callbacks come before
// embedding, settings after it since they need a live webview, and navigation last. With recovery
// set, the instance replaces a failed one and errors do not end the application.
bool windowsWebviewWindow::setupChromium(bool recovery) {
  // A rebuilt instance that did not come up is closed on the way out.
  internal::scope::Exit closeOnFailure([recovery, chromium = chromium_.get()] {
    // The pointer is taken when the guard is made, so this closes the instance that setup began
    // with.
    if (recovery && chromium != nullptr) chromium->Close();
  });

  edge::Chromium& chromium = *chromium_;
  const WindowsOptions& appOptions = host_.windowsOptions();
  const WebviewWindowOptions o = options();
  const bool debug = windowHost::isDebugMode();

  // Asked before anything is embedded: without an installed runtime there is no version, and setup
  // stops here.
  Result<std::string> version =
      internal::webview2::webviewloader::GetAvailableCoreWebView2BrowserVersionString(
          appOptions.WebviewBrowserPath);
  if (!version) {
    host_.handleError(errs::Wrapf(version.error(), "error getting WebView2 version"));
    return false;
  }
  host_.setCapabilities(internal::capabilities::NewCapabilities(*version));

  // Browser arguments and both paths belong to the WebView2 environment, which is fixed once
  // created; set after embedding they would have no effect.
  for (std::string& arg :
       nativewindow::browserArguments(appOptions.DisabledFeatures, appOptions.EnabledFeatures,
                                      appOptions.AdditionalBrowserArgs)) {
    chromium.AdditionalBrowserArgs.push_back(std::move(arg));
  }
  chromium.DataPath = appOptions.WebviewUserDataPath;
  chromium.BrowserPath = appOptions.WebviewBrowserPath;

  // A single entry in either list counts, and turns off the blanket permission given further down.
  const bool explicitPermissions = !o.Permissions.empty() || !o.Windows.Permissions.empty();
  for (const auto& [type, state] : o.Permissions) {
    chromium.SetPermission(nativewindow::webviewPermissionKind(type), state);
  }
  // Applied after the general list, so for a kind named in both, the Windows state is the one set
  // last.
  for (const auto& [kind, state] : o.Windows.Permissions) chromium.SetPermission(kind, state);

  // The callbacks may outlive the record: one dropped off the main thread goes before the posted
  // clean-up shuts the webview down.
  chromium.MessageCallback =
      whileLive([this](const std::string& text, edge::ICoreWebView2* sender,
                       edge::ICoreWebView2WebMessageReceivedEventArgs* args) {
        processMessage(text, sender, args);
      });
  chromium.MessageWithAdditionalObjectsCallback =
      whileLive([this](const std::string& text, edge::ICoreWebView2* sender,
                       edge::ICoreWebView2WebMessageReceivedEventArgs* args) {
        processMessageWithAdditionalObjects(text, sender, args);
      });
  chromium.WebResourceRequestedCallback =
      whileLive([this](edge::ICoreWebView2WebResourceRequest* request,
                       edge::ICoreWebView2WebResourceRequestedEventArgs* args) {
        processRequest(request, args);
      });
  chromium.ContainsFullScreenElementChangedCallback =
      whileLive([this](edge::ICoreWebView2* sender,
                       edge::ICoreWebView2ContainsFullScreenElementChangedEventArgs*) {
        fullscreenChanged(sender);
      });
  // Regions belong to the page that declared them. Kept across a navigation, they would make parts
  // of the next page act as caption or buttons.
  chromium.NavigationStartingCallback =
      whileLive([this](edge::ICoreWebView2*) { nonClientHitTest_.set({}); });
  chromium.NavigationCompletedCallback = whileLive(
      [this](edge::ICoreWebView2*, edge::ICoreWebView2NavigationCompletedEventArgs* args) {
        navigationCompleted(args);
      });
  chromium.AcceleratorKeyCallback = whileLive([this](UINT key) { return processKeyBinding(key); });
  chromium.MoveFocusRequestedCallback = whileLive(
      [this](edge::COREWEBVIEW2_MOVE_FOCUS_REASON reason) { return moveFocusRequested(reason); });
  chromium.ProcessFailedCallback =
      whileLive([this](edge::ICoreWebView2*, edge::ICoreWebView2ProcessFailedEventArgs* args) {
        processFailed(args);
      });

  // Recovery uses the variant that returns its error, so that it can be logged here.
  if (recovery) {
    if (Result<> embedded = chromium.EmbedWithError(hwnd_); !embedded) {
      host_.error("webview2: controller recovery failed: {}", embedded.error().Text());
      return false;
    }
  } else if (!chromium.Embed(hwnd_)) {
    return false;
  }

  if (edge::ICoreWebView2Controller* controller = chromium.GetController()) {
    if (w32::ComPtr<edge::ICoreWebView2Controller3> controller3 =
            controller->GetICoreWebView2Controller3()) {
      // With visual hosting the window sets the scale itself, through
      // resyncWebviewRasterizationScale, so WebView2's own detection is switched off.
      const bool detect = !appOptions.UseVisualHosting;
      if (Result<> put = controller3->PutShouldDetectMonitorScaleChanges(detect); !put) {
        host_.error("webview2: set monitor scale detection to {}: {}", detect, put.error().Text());
      }
      // The value is read back because the write may have failed. If the read fails too, detection
      // is taken to be on, which is WebView2's default, and the window then leaves the scale
      // alone.
      if (Result<bool> read = controller3->GetShouldDetectMonitorScaleChanges(); read) {
        monitorScaleDetectionOn_ = *read;
      } else {
        host_.error("webview2: query monitor scale detection: {}", read.error().Text());
        monitorScaleDetectionOn_ = true;
      }
    }
  }

  if (chromium.HasCapability(kSwipeCapability)) {
    if (Result<> put = chromium.PutIsSwipeNavigationEnabled(o.Windows.EnableSwipeGestures); !put) {
      return setupChromiumConfigError(recovery, put.error());
    }
  }
  if (Result<> put = chromium.PutIsGeneralAutofillEnabled(o.Windows.GeneralAutofillEnabled); !put) {
    // A runtime too old for the setting only earns a warning; another error ends setup. Password
    // saving below follows the same rule.
    if (!edge::isUnsupportedCapability(put.error()))
      return setupChromiumConfigError(recovery, put.error());
    host_.warning("unsupported capability: GeneralAutofillEnabled");
  }
  if (Result<> put = chromium.PutIsPasswordAutosaveEnabled(o.Windows.PasswordAutosaveEnabled);
      !put) {
    if (!edge::isUnsupportedCapability(put.error()))
      return setupChromiumConfigError(recovery, put.error());
    host_.warning("unsupported capability: PasswordAutosaveEnabled");
  }

  chromium.Resize();

  Result<w32::ComPtr<edge::ICoreWebViewSettings>> got = chromium.GetSettings();
  if (!got) return setupChromiumConfigError(recovery, got.error());
  w32::ComPtr<edge::ICoreWebViewSettings> settings = std::move(*got);
  // The call can succeed and still yield no object.
  if (!settings) return setupChromiumConfigError(recovery, errs::Errorf("error getting settings"));

  // In debug mode the default menus stay on even if the options disable them.
  if (Result<> r =
          settings->PutAreDefaultContextMenusEnabled(debug || !o.DefaultContextMenuDisabled);
      !r) {
    return setupChromiumConfigError(recovery, r.error());
  }
  // This covers the user's own ways in, the shortcuts and the menu entry.
  if (Result<> r = settings->PutAreDevToolsEnabled(false); !r) {
    return setupChromiumConfigError(recovery, r.error());
  }
  // Zero or less means no zoom was asked for and leaves the webview's own.
  if (o.Zoom > 0) chromium.PutZoomFactor(o.Zoom);
  if (Result<> r = settings->PutIsZoomControlEnabled(o.ZoomControlEnabled); !r) {
    return setupChromiumConfigError(recovery, r.error());
  }
  if (Result<> r = settings->PutIsStatusBarEnabled(false); !r) {
    return setupChromiumConfigError(recovery, r.error());
  }
  // Older runtimes lack this interface, and the step is then skipped. It turns off browser
  // shortcuts such as reload and find; key presses still reach AcceleratorKeyCallback.
  if (w32::ComPtr<edge::ICoreWebView2Settings3> settings3 = settings->GetICoreWebView2Settings3()) {
    if (Result<> r = settings3->PutAreBrowserAcceleratorKeysEnabled(false); !r) {
      return setupChromiumConfigError(recovery, r.error());
    }
  }
  if (chromium.HasCapability(kSwipeCapability)) {
    if (Result<> r = chromium.PutIsSwipeNavigationEnabled(false); !r) {
      return setupChromiumConfigError(recovery, r.error());
    }
  }

  if (debug && o.OpenInspectorOnStartup) chromium.OpenDevToolsWindow();

  // Type 0 paints the window and the webview in the same colour, so a strip not yet covered by the
  // page does not stand out. Types 1 and 2 give the webview an alpha of 0 so that what lies behind
  // it shows through. For another value both are left as they are.
  if (o.BackgroundType == 0) {
    const RGBA& c = o.BackgroundColour;
    (void)w32::SetBackgroundColour(hwnd_, c.Red, c.Green, c.Blue);
    if (Result<> r = chromium.SetBackgroundColourWithError(c.Red, c.Green, c.Blue, c.Alpha); !r) {
      return setupChromiumConfigError(recovery, r.error());
    }
  } else if (o.BackgroundType == 1 || o.BackgroundType == 2) {
    if (Result<> r = chromium.SetBackgroundColourWithError(0, 0, 0, 0); !r) {
      return setupChromiumConfigError(recovery, r.error());
    }
  }

  // Applies only when neither permission list has an entry.
  if (!explicitPermissions) chromium.SetGlobalPermission(kPermissionAllow);

  // WebView2 raises resource requests only for addresses that match a filter; without this one
  // processRequest would not be called.
  if (Result<> r = chromium.AddWebResourceRequestedFilterWithError(
          "*", edge::com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      !r) {
    return setupChromiumConfigError(recovery, r.error());
  }

  // Registered first, so the token is in place before any other script of a document runs.
  chromium.Init(pageTokenScript(internal::assetserver::BaseURL, parent_.pageToken()));
  // Registering the start-up script finishes later, so navigation waits for its callback; started
  // at once, the first document could load without the script. An error is reported and navigation
  // is still attempted.
  if (!o.JS.empty()) {
    chromium.KoravelInit(o.JS, whileLive([this](std::optional<Error> err) {
                           if (err) host_.handleFatalError(*err);
                           navigateInitialPage();
                         }));
  } else {
    startRequestCancellation([this] { navigateInitialPage(); });
  }
  // From here on the instance is kept, so the guard must no longer close it.
  closeOnFailure.Dismiss();
  return true;
}

// Picks the first content in this order: the last address visited, the HTML from the options, the
// start URL. The first case brings a rebuilt webview back to where it was.
void windowsWebviewWindow::navigateInitialPage() {
  // This runs from a callback, by which time the webview may be gone.
  if (!chromium_) return;
  if (!lastNavigatedURL_.empty()) {
    // Lowered before each of the three navigations, so that navigationCompleted goes through its
    // first-display steps again.
    webviewNavigationCompleted_ = false;
    chromium_->Navigate(lastNavigatedURL_);
    return;
  }
  const WebviewWindowOptions o = options();
  if (!o.HTML.empty()) {
    // A start-up script is registered already (setupChromium): a second copy would run twice in
    // every document.
    if (std::string script = nativewindow::documentStartScript({}, o.CSS); !script.empty()) {
      chromium_->Init(script);
    }
    webviewNavigationCompleted_ = false;
    // No address is recorded for inline HTML, so a rebuilt webview comes back through this branch,
    // provided no other address was stored since.
    chromium_->NavigateToString(o.HTML);
    return;
  }
  Result<std::string> start = internal::assetserver::GetStartURL(o.URL);
  if (!start) host_.handleFatalError(start.error());
  webviewNavigationCompleted_ = false;
  // Stored before navigating, so that a webview rebuilt during the load still knows its target.
  lastNavigatedURL_ = std::move(*start);
  chromium_->Navigate(lastNavigatedURL_);
}

// Best effort: without a controller nothing happens, and a failure is dropped.
void windowsWebviewWindow::setControllerVisible(bool visible) {
  if (!chromium_ || chromium_->GetController() == nullptr) return;
  Result<> done = visible ? chromium_->Show() : chromium_->Hide();
  (void)done;
}

// The first part, up to the event, runs after each completed navigation. The rest brings the
// webview and window into view and runs once for each time webviewNavigationCompleted_ was
// lowered.
void windowsWebviewWindow::navigationCompleted(
    edge::ICoreWebView2NavigationCompletedEventArgs* args) {
  if (args != nullptr) {
    if (Result<bool> success = args->GetIsSuccess(); !success) {
      host_.error("webview2: reading navigation success: {}", success.error().Text());
    } else if (*success) {
      // A failed navigation has not restored the webview: the attempts stay counted.
      webviewRecoveryAttempts_ = 0;
    }
  }

  // Without a shell or runtime flags the bootstrap stays empty, and the script is built from the
  // window options alone.
  std::string bootstrap;
  if (shell() != nullptr) {
    if (auto flags = host_.runtimeFlags()) bootstrap = internal::runtime::Core(std::move(*flags));
  }
  const WebviewWindowOptions o = options();
  execJS(nativewindow::navigationFlagsScript(std::move(bootstrap), o.EnableFileDrop,
                                             o.Windows.WebView2CompositionHosting));
  postEvent(events::Windows::WebViewNavigationCompleted);

  if (webviewNavigationCompleted_) return;
  webviewNavigationCompleted_ = true;
  stopVisibilityTimer();
  // Read before the webview is hidden and shown, which can move the focus. Focus is given back
  // only to a window that had the foreground, so a background window does not take it.
  const bool wasForeground = w32::GetForegroundWindow() == hwnd_;
  if (chromium_ && chromium_->GetController() != nullptr) {
    if (Result<> hidden = chromium_->Hide(); !hidden) host_.handleFatalError(hidden.error());
    if (Result<> shown = chromium_->Show(); !shown) host_.handleFatalError(shown.error());
  }
  if (wasForeground && isVisible() && !isMinimised()) focus();
  if (!o.Hidden) {
    // A show requested before the page was ready is carried out now.
    if (showRequested_ && !windowShown_) parent_.Show();
    (void)w32::UpdateWindow(hwnd_);
  }
  // The toggle above left the controller visible; for a window neither shown nor asked for, it is
  // hidden again.
  if (!windowShown_ && !showRequested_) setControllerVisible(false);
}

void windowsWebviewWindow::execJS(const std::string& script) {
  if (!chromium_) return;
  // The closure holds its own copy of the script, since the caller's string may be gone when it
  // runs on the main thread. chromium_ is tested again there because it may have been dropped in
  // between.
  host_.mainThread().dispatchOnMainThread(whileLive([this, script] {
    if (chromium_) chromium_->Eval(script);
  }));
}

}  // namespace fenro::application
