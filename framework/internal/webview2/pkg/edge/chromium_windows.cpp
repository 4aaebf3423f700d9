/*
 * Builds a Chromium, embeds it in a window and takes it down again. The constructor makes the
 * handlers that the runtime calls back; embedding asks for an environment and then pumps messages
 * while the completions run in turn: environment, controller, event registration. Composition
 * hosting is tried first when enabled, with the windowed controller as its fallback. The steps
 * share inited_, initErr_ and shuttingDown_: the first error or a shutdown ends the wait, and
 * inited_ is set only after the last registration. Teardown sets the flags and drops the callbacks
 * before it releases objects, so late completions find the record closed.
 */
#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "framework/internal/webview2/pkg/edge/stdlog.hpp"
#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/panics/stack.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// The frames of a trace written by globalErrorHandler.
constexpr int kErrorTraceFrames = 64;

// The loader takes a single string, so the arguments are joined with one space between them: "--a"
// and "--b" give "--a --b". An empty list gives an empty string.
std::string joinedArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const auto& argument : arguments) {
    if (!joined.empty()) joined += ' ';
    joined += argument;
  }
  return joined;
}

// "%08x: <the system's text for the code>"
std::string codeAndText(HRESULT code) {
  // The cast keeps the bit pattern: a failing HRESULT is negative, and formatted as signed
  // 0x80004005 would print as -7fffbffb.
  const auto bits = static_cast<std::uint32_t>(code);
  return fmt::format("{:08x}: {}", bits, w32::NewSystemError(bits).Text());
}

Result<std::string> executablePath() {
  wchar_t buffer[260];
  // A null module handle asks for the path of the process's own executable.
  const DWORD length = w32::procGetModuleFileNameW(nullptr, buffer, 260);
  if (length == 0) return std::unexpected(w32::LastError());
  return w32::WideToUtf8(std::wstring(buffer, length));
}

// An unset variable and an empty one both give an empty string, which defaultDataFolder accepts.
std::string environmentVariable(const wchar_t* name) {
  // With no buffer the call returns the size including the terminator, while the second call
  // returns the length without it. A value of 4 characters gives 5 and then 4.
  const DWORD size = w32::procGetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = w32::procGetEnvironmentVariableW(name, value.data(), size);
  // On success the length is below the size, and the resize cuts off the terminator. If the value
  // grew between the calls, the length is the larger size now needed, and the result becomes empty
  // rather than half filled.
  value.resize(length < size ? length : 0);
  return w32::WideToUtf8(value);
}

}  // namespace

// Lets a caller treat a runtime that is too old differently from a failure, as
// initializeController does for the non-client region setting.
bool isUnsupportedCapability(const Error& err) {
  return errs::Is(err, unsupportedCapabilityError());
}

// The default error callback, which ShuttingDown also puts back. It must not be inlined: the trace
// starts from its own return address, which would otherwise belong to a frame further up.
__attribute__((noinline)) void globalErrorHandler(const Error& err) {
  stdLog(fmt::format("[WebView2 Error] {}", err.Text()));
  stdLog("\nStack trace:");
  const auto frames = panics::resolveFrames(
      panics::captureStack(__builtin_return_address(0), 0, kErrorTraceFrames));
  int number = 1;
  for (const auto& frame : frames) {
    stdLog(fmt::format("{}: {}\n\t{}:{}", number++, frame.function, frame.file, frame.line));
  }
}

// ---- Construction ----

Chromium::Chromium()
    : envCompleted_(newICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(
          [this](HRESULT code, ICoreWebView2Environment* environment) {
            (void)EnvironmentCompleted(code, environment);
          })),
      controllerCompleted_(newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
          [this](HRESULT code, ICoreWebView2Controller* controller) {
            (void)CreateCoreWebView2ControllerCompleted(code, controller);
          })),
      compositionControllerCompleted_(
          newICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler(
              [this](HRESULT code, ICoreWebView2CompositionController* controller) {
                (void)CreateCoreWebView2CompositionControllerCompleted(code, controller);
              })),
      webMessageReceived_(newICoreWebView2WebMessageReceivedEventHandler(
          [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            (void)MessageReceived(sender, args);
          })),
      containsFullScreenElementChanged_(
          newICoreWebView2ContainsFullScreenElementChangedEventHandler(
              [this](ICoreWebView2* sender,
                     ICoreWebView2ContainsFullScreenElementChangedEventArgs* args) {
                (void)ContainsFullScreenElementChanged(sender, args);
              })),
      permissionRequested_(newICoreWebView2PermissionRequestedEventHandler(
          [this](ICoreWebView2* sender, iCoreWebView2PermissionRequestedEventArgs* args) {
            (void)PermissionRequested(sender, args);
          })),
      webResourceRequested_(newICoreWebView2WebResourceRequestedEventHandler(
          [this](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
            (void)WebResourceRequested(sender, args);
          })),
      acceleratorKeyPressed_(newICoreWebView2AcceleratorKeyPressedEventHandler(
          [this](ICoreWebView2Controller* sender,
                 ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            (void)AcceleratorKeyPressed(sender, args);
          })),
      moveFocusRequested_(newICoreWebView2MoveFocusRequestedEventHandler(
          [this](ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) {
            (void)MoveFocusRequested(sender, args);
          })),
      cursorChanged_(newICoreWebView2CursorChangedEventHandler(
          [this](ICoreWebView2CompositionController* sender, IUnknown* args) {
            (void)CursorChanged(sender, args);
          })),
      navigationStarting_(newICoreWebView2NavigationStartingEventHandler(
          [this](ICoreWebView2* sender, IUnknown* args) {
            (void)NavigationStarting(sender, args);
          })),
      navigationCompleted_(newICoreWebView2NavigationCompletedEventHandler(
          [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
            (void)NavigationCompleted(sender, args);
          })),
      processFailed_(newICoreWebView2ProcessFailedEventHandler(
          [this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
            (void)ProcessFailed(sender, args);
          })) {}

// The handlers made by the constructor hold the record's address, so it lives on the heap and only
// the pointer to it moves.
std::unique_ptr<Chromium> NewChromium() {
  return std::unique_ptr<Chromium>(new Chromium());
}

// Close may already have run, after a failed embedding for instance; a second run finds the
// pointers empty and skips them.
Chromium::~Chromium() {
  Close();
}

// ---- Embedding ----

bool Chromium::Embed(HWND hwnd) {
  // Taken first: the failed embedding closes the record, which puts the default back, and the
  // owner's handler must still hear of the failure.
  ErrorFunc report = globalErrorCallback_;
  auto embedded = EmbedWithError(hwnd);
  if (!embedded) {
    // Close has just replaced the callback with the default one, so the saved callback is put back
    // before it is called.
    globalErrorCallback_ = std::move(report);
    errorCallback(embedded.error());
    return false;
  }
  return true;
}

// Does not return: once the callback is done, the process ends with status 1. std::exit does not
// run the destructors of the callers' local objects.
void Chromium::errorCallback(const Error& err) {
  globalErrorCallback_(err);
  std::exit(1);
}

// A failed attempt can leave an environment, a host or a controller behind, so they are released
// before the error is returned. Close also sets shuttingDown_, which makes completions that arrive
// later do nothing but close their controller.
Result<> Chromium::EmbedWithError(HWND hwnd) {
  auto embedded = embed(hwnd);
  if (!embedded) Close();
  return embedded;
}

Result<> Chromium::embed(HWND hwnd) {
  // Set before anything is started, because the completions create the controller for this window.
  hwnd_ = hwnd;

  std::string dataPath = DataPath;
  // An empty DataPath is replaced by a folder named after the executable inside the one that
  // AppData names.
  if (dataPath.empty()) {
    auto executable = executablePath();
    if (!executable) return std::unexpected(executable.error());
    dataPath = defaultDataFolder(environmentVariable(L"AppData"), *executable);
  }

  // An empty BrowserPath skips the check. A given one is tested here so that a wrong folder is
  // reported by name and not as a failure of the loader.
  if (!BrowserPath.empty()) {
    auto folder = w32::StrictStringToUTF16(BrowserPath);
    if (!folder) return std::unexpected(folder.error());
    if (w32::procGetFileAttributesW(wide(*folder)) == INVALID_FILE_ATTRIBUTES) {
      return std::unexpected(
          errs::Wrapf(w32::LastError(), "invalid browser path {:?}", BrowserPath));
    }
  }

  auto version = webviewloader::GetAvailableCoreWebView2BrowserVersionString(BrowserPath);
  if (!version) {
    return std::unexpected(errs::Wrapf(version.error(), "error getting Webview2 runtime version"));
  }
  // Stored before the environment is asked for, since the capability checks made while the
  // controller is initialized compare against it.
  webview2RuntimeVersion_ = std::move(*version);

  // Success here means only that the request was accepted; the environment itself arrives in
  // EnvironmentCompleted while the pump below runs.
  if (auto started = createCoreWebView2EnvironmentWithOptions(
          BrowserPath, dataPath, envCompleted_.Ref(), joinedArguments(AdditionalBrowserArgs));
      !started) {
    return std::unexpected(errs::Wrapf(started.error(), "error calling Webview2Loader"));
  }

  if (pumpUntilInited(InitTimeout)) {
    // The shim can be registered only now, because Init needs webview_. Init logs a refusal and
    // returns nothing, so that does not fail the embedding.
    Init(kPageShim);
    return {};
  }
  // A recorded error tells more than the time limit and is returned first.
  if (initErr_) return std::unexpected(*initErr_);
  return std::unexpected(errs::Errorf(
      "WebView2 controller did not complete initialisation within {}", durationText(InitTimeout)));
}

// Runs the thread's messages until the controller is ready, because the runtime delivers its
// completions through them. Other windows of the thread get their messages too, so their code can
// run inside this call.
bool Chromium::pumpUntilInited(std::chrono::nanoseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Failure is tested before success, so an error or shutdown during the last round of messages
    // wins over inited_.
    if (initErr_ || shuttingDown_) return false;
    if (inited_.load() == 1) return true;
    // The time left is worked out anew on each turn, so a stream of messages does not restart the
    // limit. The cast drops fractions: with 0.4 ms left the count is 0 and the wait ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // MWMO_INPUTAVAILABLE makes the wait return for messages that are already queued; without it,
    // input seen by an earlier peek but not removed could leave the thread waiting.
    const DWORD woke = w32::procMsgWaitForMultipleObjectsEx(
        0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_TIMEOUT) continue;
    MSG msg;
    // The queue is emptied before the next wait, and the flags are looked at again only after
    // that.
    while (w32::procPeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
      if (msg.message == WM_QUIT) {
        // The application's own loop must still see it.
        w32::procPostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      w32::procTranslateMessage(&msg);
      w32::procDispatchMessageW(&msg);
    }
  }
}

void Chromium::record(Error err) {
  // The first error is kept, since later ones are often only its consequences.
  if (!initErr_) initErr_ = std::move(err);
}

HRESULT Chromium::EnvironmentCompleted(HRESULT errorCode, ICoreWebView2Environment* environment) {
  // A completion can still arrive after the embedding was given up; starting a controller then
  // would leave one that nobody waits for.
  if (shuttingDown_ || initErr_) return S_OK;
  // A negative HRESULT is a failure; a success code without an environment is treated as one too.
  if (errorCode < 0 || environment == nullptr) {
    record(errs::Errorf("failed to create WebView2 environment: HRESULT 0x{:08x}",
                        static_cast<std::uint32_t>(errorCode)));
    return S_OK;
  }
  stdLog("[WebView2] Environment created successfully");
  environment_ = retain(environment);

  // Holds only whether the controller request could be started. The controller itself comes
  // through one of the two completed handlers.
  Result<> started;
  if (CompositionControllerEnabled) {
    if (auto setup = createCoreWebView2CompositionController(environment); !setup) {
      started = fallbackToCoreWebView2Controller(
          errs::Wrapf(setup.error(), "composition controller setup failed"));
    }
  } else {
    started = environment->CreateCoreWebView2Controller(hwnd_, controllerCompleted_.Ref());
  }
  if (!started) record(started.error());
  return S_OK;
}

// An error returned here sends EnvironmentCompleted to the windowed controller, so an unsupported
// interface does not end the embedding.
Result<> Chromium::createCoreWebView2CompositionController(ICoreWebView2Environment* environment) {
  const auto environment3 = environment->GetICoreWebView2Environment3();
  if (!environment3) return std::unexpected(unsupportedCapabilityError());
  auto host = newCompositionHost(hwnd_);
  if (!host) return std::unexpected(host.error());
  // The host is stored before the controller is requested, because the completion attaches the
  // controller to it.
  compositionHost_ = std::move(*host);
  return environment3->CreateCoreWebView2CompositionController(
      hwnd_, compositionControllerCompleted_.Ref());
}

HRESULT Chromium::CreateCoreWebView2CompositionControllerCompleted(
    HRESULT errorCode, ICoreWebView2CompositionController* compositionController) {
  if (shuttingDown_ || initErr_) {
    if (compositionController != nullptr) {
      // Nobody will use this controller any more, so it is closed through its base interface
      // instead of staying alive on the window.
      if (auto controller = compositionController->GetICoreWebView2Controller()) {
        (void)controller->Close();
      }
    }
    return S_OK;
  }

  Result<> outcome;
  if (errorCode < 0) {
    outcome = fallbackToCoreWebView2Controller(
        errs::Errorf("error creating composition controller with {}", codeAndText(errorCode)));
  } else if (compositionController == nullptr) {
    outcome = fallbackToCoreWebView2Controller(
        Error("composition controller completed without a controller"));
  } else {
    // The argument is only lent for the length of the callback, so the record keeps a reference of
    // its own.
    compositionController_ = retain(compositionController);
    // May be empty on an older runtime; NonClientRegionHitTestReady checks for that before each
    // use.
    compositionController4_ = compositionController_->GetICoreWebView2CompositionController4();
    auto attached = compositionHost_ != nullptr
                        ? compositionHost_->attachController(compositionController)
                        : Result<>(std::unexpected(errCompositionHostNotInitialized()));
    if (!attached) {
      outcome = fallbackToCoreWebView2Controller(
          errs::Wrapf(attached.error(), "attaching composition controller failed"));
    } else if (auto controller = compositionController_->GetICoreWebView2Controller()) {
      // From here both kinds of hosting share the same path; initializeController records its own
      // errors, so outcome stays a success.
      initializeController(controller.get());
    } else {
      outcome = fallbackToCoreWebView2Controller(
          Error("error getting controller from composition controller"));
    }
  }
  if (!outcome) record(outcome.error());
  return S_OK;
}

// Switches the record to the windowed controller after a composition step has failed. Success
// means that the new controller was requested; it arrives in CreateCoreWebView2ControllerCompleted
// while the same pump is waiting.
Result<> Chromium::fallbackToCoreWebView2Controller(const Error& cause) {
  stdLog(
      fmt::format("[WebView2] Composition hosting unavailable, falling back to HWND controller: {}",
                  cause.Text()));
  // Must come before the new request: initializeController takes a set compositionController_ as a
  // sign of composition hosting and would skip the raw-pixel bounds and register for cursor
  // changes.
  ReleaseCompositionResources();
  CompositionControllerEnabled = false;
  if (!environment_) {
    return std::unexpected(
        errs::Wrapf(cause, "cannot fall back to WebView2 HWND controller without an environment"));
  }
  auto created = environment_->CreateCoreWebView2Controller(hwnd_, controllerCompleted_.Ref());
  if (!created) {
    // Both causes go into the text, because the second failure alone would hide why the fallback
    // was tried.
    return std::unexpected(errs::WithText(
        fmt::format("composition hosting failed ({}), and HWND controller fallback failed: {}",
                    cause.Text(), created.error().Text()),
        created.error()));
  }
  return {};
}

HRESULT Chromium::CreateCoreWebView2ControllerCompleted(HRESULT errorCode,
                                                        ICoreWebView2Controller* controller) {
  if (shuttingDown_ || initErr_) {
    // The reference is the runtime's: closed, not released.
    if (controller != nullptr) (void)controller->Close();
    return S_OK;
  }
  if (errorCode >= 0 && controller != nullptr) {
    initializeController(controller);
  } else {
    record(errs::Errorf("error creating controller with {}", codeAndText(errorCode)));
  }
  return S_OK;
}

// Each failing step records its error and returns with inited_ still 0, so the pump stops and the
// embedding closes whatever was set up. The order matters: the settings and the event
// registrations need webview_, which comes from the controller.
void Chromium::initializeController(ICoreWebView2Controller* controller) {
  controller_ = retain(controller);

  // Resize passes the client area in pixels, so the windowed controller is told to take its bounds
  // as raw pixels. A runtime without this interface keeps its default mode.
  if (const auto controller3 = controller_->GetICoreWebView2Controller3();
      controller3 && !compositionController_) {
    if (auto ok = controller3->PutBoundsMode(com::COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS); !ok) {
      record(ok.error());
      return;
    }
  }

  auto webview = controller_->GetCoreWebView2();
  if (!webview) {
    record(webview.error());
    return;
  }
  webview_ = std::move(*webview);

  if (NonClientRegionSupportEnabled) {
    // An older runtime without the feature is acceptable, so only other errors stop the
    // initialization.
    if (auto ok = PutIsNonClientRegionSupportEnabled(true);
        !ok && !isUnsupportedCapability(ok.error())) {
      record(ok.error());
      return;
    }
  }

  // The tokens are not kept: the handlers stay for the webview's life.
  EventRegistrationToken token{};
  // Each lambda has a type of its own; the unary plus turns them into plain function pointers of
  // one type, which the braced list needs. The steps run in the order listed and stop at the first
  // refusal, so a new event belongs in this list with a handler made in the constructor.
  for (auto* step : {
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddWebMessageReceived(c.webMessageReceived_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddPermissionRequested(c.permissionRequested_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddWebResourceRequested(c.webResourceRequested_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddNavigationStarting(c.navigationStarting_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddNavigationCompleted(c.navigationCompleted_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddProcessFailed(c.processFailed_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.webview_->AddContainsFullScreenElementChanged(
                 c.containsFullScreenElementChanged_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.controller_->AddAcceleratorKeyPressed(c.acceleratorKeyPressed_.Ref(), t);
           },
           +[](Chromium&c, EventRegistrationToken*t) {
             return c.controller_->AddMoveFocusRequested(c.moveFocusRequested_.Ref(), t);
           },
       }) {
    if (auto ok = step(*this, &token); !ok) {
      record(ok.error());
      return;
    }
  }
  // Cursor changes are reported only by a composition controller; in a windowed one the runtime
  // sets the cursor itself.
  if (compositionController_) {
    if (auto ok = compositionController_->AddCursorChanged(cursorChanged_.Ref(), &token); !ok) {
      record(ok.error());
      return;
    }
  }
  // Comes last, because the pump takes this value as the sign that the webview and its handlers
  // are ready.
  inited_.store(1);
}

// ---- Lifecycle ----

void Chromium::ShuttingDown() {
  // Set before the callbacks are cleared, so that events and completions that check the flag stop
  // first. Nothing is released here; Close does that afterwards.
  shuttingDown_ = true;
  *koravelLive_ = false;
  inited_.store(0);
  // Emptying the callbacks also frees what they captured, so the owner's objects are no longer
  // held by this record.
  MessageCallback = nullptr;
  MessageWithAdditionalObjectsCallback = nullptr;
  WebResourceRequestedCallback = nullptr;
  NavigationStartingCallback = nullptr;
  NavigationCompletedCallback = nullptr;
  ProcessFailedCallback = nullptr;
  ContainsFullScreenElementChangedCallback = nullptr;
  AcceleratorKeyCallback = nullptr;
  MoveFocusRequestedCallback = nullptr;
  CursorChangedCallback = nullptr;
  // The default is used rather than an empty function, because errorCallback calls it unchecked.
  globalErrorCallback_ = &globalErrorHandler;
}

void Chromium::Close() {
  ShuttingDown();
  // A record made later at this address watches for itself.
  forgetKoravelSessionWatch();
  // Composition goes first, since its controller is attached to the host; controller_, the webview
  // and the environment follow, each before the object it came from.
  ReleaseCompositionResources();
  if (controller_) {
    (void)controller_->Close();
    controller_.reset();
  }
  webview_.reset();
  environment_.reset();
}

// The composition interface is closed through the base controller obtained from it, and the
// reference is dropped after that. With no composition controller this does nothing.
void Chromium::releaseCompositionController() {
  compositionController4_.reset();
  if (compositionController_) {
    if (auto controller = compositionController_->GetICoreWebView2Controller()) {
      (void)controller->Close();
    }
    compositionController_.reset();
  }
}

void Chromium::ReleaseCompositionResources() {
  // The controller is closed before the host it was attached to is released.
  releaseCompositionController();
  if (compositionHost_) compositionHost_->release();
  compositionHost_.reset();
}

// An empty callback is ignored, so the one in place stays and errorCallback has something to call.
// Close puts the default back, so a handler set earlier does not outlast it.
void Chromium::SetErrorCallback(ErrorFunc callback) {
  if (callback) globalErrorCallback_ = std::move(callback);
}

// An empty callback leaves the previous one in place; only ShuttingDown clears it.
void Chromium::SetCursorChangedCallback(CursorChangedFunc callback) {
  if (callback) CursorChangedCallback = std::move(callback);
}

// Without a webview the pointer is empty, so a caller must test it before use.
w32::ComPtr<ICoreWebView2_3> Chromium::GetICoreWebView2_3() const {
  if (!webview_) return {};
  return webview_->GetICoreWebView2_3();
}

}  // namespace fenro::internal::webview2::edge
