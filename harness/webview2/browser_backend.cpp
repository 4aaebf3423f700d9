// The browser backend: the program's webviews are pages of a real headless browser, driven over
// its DevTools protocol. Each user-data folder has a profile of its own (browser_profiles.hpp),
// each webview is a target in its folder's profile attached with a flat session. What the program
// asks is recorded as the recording backend does and then carried out in the page; the page's
// answers and events (its messages, context menus and responses among them) come back on the
// thread that created the environment, through its messages.

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness/webview2/browser_context_menu.hpp"
#include "harness/webview2/browser_input.hpp"
#include "harness/webview2/browser_mapping.hpp"
#include "harness/webview2/browser_profiles.hpp"
#include "harness/webview2/browser_responses.hpp"
#include "harness/webview2/cdp_client.hpp"
#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

constexpr UINT deliverMessage = WM_APP + 2;

LRESULT CALLBACK deliveryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != deliverMessage) return DefWindowProcW(window, message, wParam, lParam);
  std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
  try {
    (*task)();
  } catch (const std::exception& e) {
    // A message of the browser's that is not of the shape expected: said, never thrown into the
    // program's message loop.
    std::fprintf(stderr, "stand-in browser backend: %s\n", e.what());
  }
  --pending;
  return 0;
}

// A message-only window on the environment's thread, which the reading thread posts to.
HWND newDeliveryWindow() {
  static constexpr wchar_t className[] = L"FenroStandInBrowserDelivery";
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&deliveryWindowProc), &module);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = deliveryWindowProc;
  wc.hInstance = module;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
}

// A webview's target and what the backend knows of its page; the environment thread's only.
struct page {
  std::int32_t index = -1;
  std::string target;
  std::string session;
  bool ready = false;
  bool closed = false;
  // Until the session is ready, in order: what to do, and what to say instead when the page
  // goes before that (the answer the program is owed).
  std::vector<std::pair<std::function<void()>, std::function<void()>>> waiting;
  std::map<std::wstring, std::string> scripts;  // the program's script ids: the browser's
  std::set<std::wstring> removedEarly;          // removed before the browser named them
  std::optional<std::uint64_t> navigation;      // in flight
  std::map<std::string, std::string> frameUrls;
  std::string mainFrame;                                        // the top-level document's frame
  std::map<std::int64_t, std::string> contextFrames;            // default contexts: their frame
  std::vector<std::pair<std::wstring, std::uint32_t>> filters;  // URI pattern, resource context
  // The program's own interception (Fetch.enable through its DevTools calls): its patterns, and
  // the paused requests it holds, by request id. As in the runtime, the program's stage comes
  // first; what it continues then meets the filters.
  json programPatterns = json::array();
  std::map<std::string, json> heldByProgram;
  bool casting = false;  // the page's frames are asked for
  inputState input;
  POINT pointer{};  // the latest mouse point in the view's window, where a context menu opens
  profilePtr profile;
  responseTracker responses;
};
using pagePtr = std::shared_ptr<page>;

class browserBackend final : public backend {
 public:
  explicit browserBackend(HWND window) : window_(window) {}

  std::optional<std::wstring> connect(const std::wstring& endpoint) {
    auto client = cdpClient::connect(
        endpoint, [this](std::function<void()> task) { deliver(std::move(task)); },
        [this] { browserGone(); });
    if (!client) return client.error();
    client_ = std::move(*client);
    profiles_ = std::make_unique<browserProfiles>(*client_);
    client_->listen({}, [this](const std::string& method, const json& params) {
      if (method == "Target.detachedFromTarget") targetGone(params.value("sessionId", ""));
    });
    return std::nullopt;
  }

  // A folder's profile lives for the run; another folder's never meets its cookies and storage.
  void environmentCreated(const creationRecord& record) override {
    recordingBackend().environmentCreated(record);
    profiles_->forEnvironment(record.userDataFolder, [this](const profilePtr& profile) {
      return std::ranges::any_of(pages_, [&](const auto& entry) {
        return entry.second->profile == profile && !entry.second->closed;
      });
    });
  }
  void newBrowserVersionAvailableAdded(std::int64_t token) override {
    recordingBackend().newBrowserVersionAvailableAdded(token);
  }
  void newBrowserVersionAvailableRemoved(std::int64_t token) override {
    recordingBackend().newBrowserVersionAvailableRemoved(token);
  }

  void called(const callRecord& call) override {
    recordingBackend().called(call);
    if (call.kind == callKind::controllerCreated) {
      open(call.view, call.texts[0]);
      return;
    }
    auto found = pages_.find(call.view);
    if (found == pages_.end()) return;
    pagePtr p = found->second;
    switch (call.kind) {
      case callKind::navigate:
        whenReady(p, [this, p, uri = call.texts[0]] {
          navigate(p, uri, "Page.navigate", {{"url", utf8Of(uri)}});
        });
        break;
      case callKind::navigateToString:
        whenReady(p, [this, p, html = call.texts[0]] {
          navigate(p, L"about:blank", "Page.navigate", {{"url", dataUrlOf(html)}});
        });
        break;
      case callKind::reloaded:
        whenReady(p, [this, p] {
          const auto view = openView(p->index);
          if (view) navigate(p, view->source, "Page.reload", json::object());
        });
        break;
      case callKind::scriptAdded:
        whenReady(p, [this, p, script = call.texts[0], id = call.texts[1]] {
          client_->call("Page.addScriptToEvaluateOnNewDocument", {{"source", utf8Of(script)}},
                        p->session, [this, p, id](const json& result, const json&) {
                          const std::string identifier = result.value("identifier", "");
                          if (p->removedEarly.erase(id) != 0) {
                            removeScript(*p, identifier);
                          } else {
                            p->scripts[id] = identifier;
                          }
                        });
        });
        break;
      case callKind::scriptRemoved:
        whenReady(p, [this, p, id = call.texts[1]] {
          auto known = p->scripts.find(id);
          if (known == p->scripts.end()) {
            p->removedEarly.insert(id);
            return;
          }
          removeScript(*p, known->second);
          p->scripts.erase(known);
        });
        break;
      case callKind::messagePostedAsString:
        whenReady(p, [this, p, text = call.texts[0]] { postToPage(*p, json(utf8Of(text))); });
        break;
      case callKind::messagePostedAsJson:
        whenReady(p, [this, p, text = call.texts[0]] {
          json value = json::parse(utf8Of(text), nullptr, false);
          if (!value.is_discarded()) postToPage(*p, std::move(value));
        });
        break;
      case callKind::filterAdded:
        p->filters.emplace_back(call.texts[0], static_cast<std::uint32_t>(call.numbers[0]));
        whenReady(p, [this, p] { intercept(*p); });
        break;
      case callKind::filterRemoved: {
        const std::pair<std::wstring, std::uint32_t> filter{
            call.texts[0], static_cast<std::uint32_t>(call.numbers[0])};
        auto found = std::find(p->filters.begin(), p->filters.end(), filter);
        if (found != p->filters.end()) p->filters.erase(found);
        whenReady(p, [this, p] { intercept(*p); });
        break;
      }
      case callKind::settingChanged:
        whenReady(p, [this, p, call] { applySetting(*p, call); });
        break;
      case callKind::boundsChanged:
      case callKind::zoomFactorChanged:
      case callKind::rasterizationScaleChanged:
        whenReady(p, [this, p] { fitPage(*p); });
        break;
      case callKind::visibilityChanged:
        whenReady(p, [this, p] { cast(*p); });
        break;
      case callKind::wentBack:
      case callKind::wentForward:
        whenReady(p, [this, p, step = call.kind == callKind::wentBack ? -1 : 1] {
          goThroughHistory(p, step);
        });
        break;
      case callKind::closed:
        close(p);
        pages_.erase(call.view);
        break;
      default:
        break;
    }
  }

  std::wstring scriptResult(std::int32_t, const std::wstring&) override { return L"null"; }

  // The view window's mouse and keys go to the page as the browser's own input; what comes before
  // the page is ready is let go.
  void viewInput(std::int32_t view, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam) override {
    auto found = pages_.find(view);
    const auto state = openView(view);
    if (found == pages_.end() || !state) return;
    page& p = *found->second;
    if (!p.ready || p.closed) return;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL &&
        message != WM_MOUSEHWHEEL) {
      p.pointer = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    }
    if (auto mouse = mouseEventOf(p.input, *state, message, wParam, lParam)) {
      client_->call("Input.dispatchMouseEvent", std::move(*mouse), p.session, {});
    } else if (auto key = keyEventOf(p.input, message, wParam, lParam)) {
      client_->call("Input.dispatchKeyEvent", std::move(*key), p.session, {});
    }
  }

  bool executeScript(std::int32_t view, const std::wstring& script, scriptDone done) override {
    auto found = pages_.find(view);
    if (found == pages_.end()) return false;
    pagePtr p = found->second;
    whenReady(
        p,
        [this, p, script, done = std::move(done)] {
          const bool sent = client_->call(
              "Runtime.evaluate", {{"expression", utf8Of(script)}, {"returnByValue", true}},
              p->session, [this, done](const json& result, const json& error) {
                if (!done) return;
                if (!error.is_null() && !client_->connected()) {
                  done(E_FAIL, L"null");
                  return;
                }
                done(S_OK, resultJson(result));
              });
          if (!sent && done) done(E_FAIL, L"null");
        },
        [done] {
          if (done) done(invalidState, L"null");
        });
    return true;
  }

  std::pair<std::int32_t, std::wstring> devToolsResult(std::int32_t, const std::wstring&,
                                                       const std::wstring&,
                                                       const std::wstring&) override {
    return {E_FAIL, L"{}"};
  }

  // The program's DevTools calls go to its page's target (or to a session of its own there), as
  // they are; the answer's result, or the browser's error object with a failure code.
  bool callDevTools(std::int32_t view, const std::wstring& session, const std::wstring& method,
                    const std::wstring& parameters, devToolsDone done) override {
    auto found = pages_.find(view);
    if (found == pages_.end()) return false;
    pagePtr p = found->second;
    whenReady(
        p,
        [this, p, session, method, parameters, done = std::move(done)] {
          json params = json::parse(utf8Of(parameters), nullptr, false);
          if (!params.is_object()) {
            done(E_INVALIDARG, L"{}");
            return;
          }
          if (session.empty() && programFetch(p, utf8Of(method), params, done)) return;
          const std::string target = session.empty() ? p->session : utf8Of(session);
          const bool sent = client_->call(utf8Of(method), std::move(params), target,
                                          [done](const json& result, const json& error) {
                                            if (error.is_null()) {
                                              done(S_OK, wideOf(result.dump()));
                                            } else {
                                              done(E_FAIL, wideOf(error.dump()));
                                            }
                                          });
          if (!sent) done(E_FAIL, L"{}");
        },
        [done] { done(invalidState, L"{}"); });
    return true;
  }

  // The cookies are the view's profile's, in the browser.
  std::vector<cookieRecord> cookies(const std::wstring&) override { return {}; }
  bool listCookies(std::int32_t view, const std::wstring& uri, cookiesDone done) override {
    const profilePtr profile = profileOf(view);
    if (!profile) return false;
    profiles_->list(profile, uri, std::move(done));
    return true;
  }
  void addOrUpdateCookie(std::int32_t view, const cookieRecord& cookie) override {
    if (const profilePtr profile = profileOf(view)) profiles_->set(profile, cookie);
  }
  void deleteCookies(std::int32_t view, const std::wstring& name, const std::wstring& domain,
                     const std::wstring& path, const std::wstring& uri) override {
    if (const profilePtr profile = profileOf(view)) {
      profiles_->remove(profile, name, domain, path, uri);
    }
  }
  void deleteAllCookies(std::int32_t view) override {
    if (const profilePtr profile = profileOf(view)) profiles_->clear(profile);
  }

  // An environment made on another thread than the one the answers reach: once no page of the
  // thread before is open (an application of a test before has ended), they reach this one.
  void followThread() {
    HWND current = window_.load();
    if (GetWindowThreadProcessId(current, nullptr) == GetCurrentThreadId()) return;
    if (std::ranges::any_of(pages_, [](const auto& entry) { return !entry.second->closed; })) {
      return;
    }
    if (HWND window = newDeliveryWindow()) window_.store(window);
  }

  // The views are forgotten: their targets close, and the profiles go.
  void reset() {
    for (auto& [index, p] : pages_) close(p);
    pages_.clear();
    profiles_->reset();
  }

 private:
  void deliver(std::function<void()> task) {
    auto* held = new std::function<void()>(std::move(task));
    ++pending;
    if (!PostMessageW(window_.load(), deliverMessage, 0, reinterpret_cast<LPARAM>(held))) {
      delete held;
      --pending;
    }
  }

  // The view's profile; the latest environment's for no view (-1).
  profilePtr profileOf(std::int32_t view) const {
    if (view < 0) return profiles_->latest();
    auto found = pages_.find(view);
    return found != pages_.end() ? found->second->profile : profiles_->latest();
  }

  // COREWEBVIEW2_COOKIE_SAME_SITE_KIND: none, lax, strict.
  // COREWEBVIEW2_PROCESS_FAILED_KIND values.
  static constexpr std::uint32_t browserExited = 0;
  static constexpr std::uint32_t renderExited = 1;

  // A target that went away without the program closing it, and every page when the browser
  // went, leave their webviews without a browser process.
  void targetGone(const std::string& session) {
    for (auto& [index, p] : pages_) {
      if (p->session == session && !p->closed) failed(*p, browserExited);
    }
  }
  void browserGone() {
    for (auto& [index, p] : pages_) {
      if (!p->closed) failed(*p, browserExited);
    }
  }
  void failed(page& p, std::uint32_t kind) {
    if (kind == browserExited) {
      p.closed = true;
      dropWaiting(p);
    }
    if (p.navigation) complete(p, false, statusUnknown);
    fireProcessFailed(p.index, kind);
  }

  // Runs `task` later, once the page's session is ready, after what was asked before it; when the
  // page has gone by then, `dropped` runs instead (later, too).
  void whenReady(const pagePtr& p, std::function<void()> task, std::function<void()> dropped = {}) {
    if (p->closed) {
      if (dropped) deliver(std::move(dropped));
    } else if (p->ready) {
      deliver([p, task = std::move(task), dropped = std::move(dropped)] {
        if (!p->closed) {
          task();
        } else if (dropped) {
          dropped();
        }
      });
    } else {
      p->waiting.emplace_back(std::move(task), std::move(dropped));
    }
  }
  void dropWaiting(page& p) {
    for (auto& [task, dropped] : std::exchange(p.waiting, {})) {
      if (dropped) deliver(std::move(dropped));
    }
  }

  // A webview of an environment made for `folder`: a page in that folder's profile.
  void open(std::int32_t index, const std::wstring& folder) {
    auto p = std::make_shared<page>();
    p->index = index;
    p->profile = profiles_->of(folder);
    pages_[index] = p;
    if (!p->profile) return;
    profiles_->whenMade(p->profile, [this, p] {
      const json params = browserProfiles::inContext(*p->profile, {{"url", "about:blank"}});
      client_->call("Target.createTarget", params, {}, [this, p](const json& result, const json&) {
        p->target = result.value("targetId", "");
        if (p->closed) {
          closeTarget(*p);
          return;
        }
        attach(p);
      });
    });
  }

  void attach(const pagePtr& p) {
    client_->call(
        "Target.attachToTarget", {{"targetId", p->target}, {"flatten", true}}, {},
        [this, p](const json& result, const json&) {
          p->session = result.value("sessionId", "");
          if (p->closed) return;
          client_->listen(p->session, [this, p](const std::string& method, const json& params) {
            if (!p->closed) onEvent(p, method, params);
          });
          client_->call("Page.enable", {}, p->session, {});
          client_->call("Runtime.enable", {}, p->session, {});
          client_->call("Runtime.addBinding", {{"name", bindingName}}, p->session, {});
          client_->call("Runtime.addBinding", {{"name", contextMenuBindingName}}, p->session, {});
          // The page's responses, which the program hears of as the runtime reports them.
          client_->call("Network.enable", {}, p->session, {});
          // Keys reach the focused element as they do in a focused window.
          client_->call("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, p->session, {});
          fitPage(*p);
          cast(*p);
          // The session's commands are answered in order: this answer means all are done.
          client_->call("Page.addScriptToEvaluateOnNewDocument", {{"source", bridgeScript}},
                        p->session, [p](const json&, const json&) {
                          p->ready = true;
                          for (auto& [task, dropped] : std::exchange(p->waiting, {})) {
                            if (!p->closed) {
                              task();
                            } else if (dropped) {
                              dropped();
                            }
                          }
                        });
        });
  }

  void close(const pagePtr& p) {
    if (p->closed) return;
    p->closed = true;
    dropWaiting(*p);
    if (!p->session.empty()) client_->forget(p->session);
    closeTarget(*p);
  }
  void closeTarget(const page& p) {
    if (!p.target.empty()) client_->call("Target.closeTarget", {{"targetId", p.target}}, {}, {});
  }

  // The settings the protocol has: the user agent and whether the page's scripts run (the
  // program's own scripts run either way, as in the runtime).
  void applySetting(const page& p, const callRecord& call) {
    if (call.numbers[0] == -1) {
      client_->call("Emulation.setUserAgentOverride", {{"userAgent", utf8Of(call.texts[0])}},
                    p.session, {});
    } else if (call.numbers[0] == static_cast<double>(setting::isScriptEnabled)) {
      client_->call("Emulation.setScriptExecutionDisabled", {{"value", call.numbers[1] == 0}},
                    p.session, {});
    }
  }

  // The page is as large as the controller's bounds, in pixels scaled by zoom and rasterization
  // scale, as the runtime lays it out.
  void fitPage(const page& p) {
    const auto view = openView(p.index);
    if (!view) return;
    const double width = view->bounds.Right - view->bounds.Left;
    const double height = view->bounds.Bottom - view->bounds.Top;
    if (width <= 0 || height <= 0 || view->zoom <= 0) return;
    client_->call("Emulation.setDeviceMetricsOverride",
                  {{"width", static_cast<int>(width / view->zoom + 0.5)},
                   {"height", static_cast<int>(height / view->zoom + 0.5)},
                   {"deviceScaleFactor", view->zoom * view->rasterizationScale},
                   {"mobile", false}},
                  p.session, {});
  }

  // The page's frames are painted into the view's window while it is shown.
  void cast(page& p) {
    const auto view = openView(p.index);
    const bool wanted = view && view->window != nullptr && view->visible;
    if (wanted == p.casting) return;
    p.casting = wanted;
    if (wanted) {
      client_->call("Page.startScreencast", {{"format", "png"}}, p.session, {});
    } else {
      client_->call("Page.stopScreencast", {}, p.session, {});
    }
  }

  // A frame is acknowledged at once, so that the next one comes; it covers the page's viewport,
  // whose size the metadata gives in CSS pixels.
  void screencastFrame(const page& p, const json& params) {
    client_->call("Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}},
                  p.session, {});
    const auto view = openView(p.index);
    if (!p.casting || !view) return;
    auto frame = decodedFrame(params.value("data", ""));
    if (!frame) return;
    const json metadata = params.value("metadata", json::object());
    const double perCss = windowPixelsPerCss(*view);
    if (const double width = metadata.value("deviceWidth", 0.0); width > 0) {
      frame->coveredWidth = static_cast<int>(std::lround(width * perCss));
    }
    if (const double height = metadata.value("deviceHeight", 0.0); height > 0) {
      frame->coveredHeight = static_cast<int>(std::lround(height * perCss));
    }
    showFrame(*view, std::move(*frame));
  }

  // The browser pauses the requests the filters or the program's own patterns name, and only
  // those: the page's one session holds both stages.
  void intercept(const page& p) {
    json patterns = p.programPatterns;
    for (const auto& [uri, context] : p.filters) {
      json pattern{{"urlPattern", patternOf(uri)}, {"requestStage", "Request"}};
      if (const char* type = resourceTypeOf(context)) pattern["resourceType"] = type;
      patterns.push_back(std::move(pattern));
    }
    if (patterns.empty()) {
      client_->call("Fetch.disable", {}, p.session, {});
      return;
    }
    client_->call("Fetch.enable", {{"patterns", patterns}}, p.session, {});
  }

  static bool takenBy(const json& pattern, const json& paused) {
    const std::string type = pattern.value("resourceType", "");
    return pattern.value("requestStage", "Request") == "Request" &&
           (type.empty() || type == paused.value("resourceType", "")) &&
           patternTakes(pattern.value("urlPattern", "*"), paused.at("request").value("url", ""));
  }
  static bool takenByProgram(const page& p, const json& paused) {
    return std::ranges::any_of(p.programPatterns,
                               [&](const json& pattern) { return takenBy(pattern, paused); });
  }
  static bool takenByFilters(const page& p, const json& paused) {
    return std::ranges::any_of(p.filters, [&](const auto& filter) {
      json pattern{{"urlPattern", patternOf(filter.first)}};
      if (const char* type = resourceTypeOf(filter.second)) pattern["resourceType"] = type;
      return takenBy(pattern, paused);
    });
  }

  // The program's calls of the Fetch domain on the page's own session: its patterns join the
  // filters', and a request it continues goes on to the filters' stage with the program's
  // headers. Anything else is the browser's to answer.
  bool programFetch(const pagePtr& p, const std::string& method, const json& params,
                    const devToolsDone& done) {
    if (method == "Fetch.enable" || method == "Fetch.disable") {
      p->programPatterns = json::array();
      if (method == "Fetch.enable") {
        // Without patterns the protocol pauses every request.
        p->programPatterns = params.value("patterns", json::array({json{{"urlPattern", "*"}}}));
      }
      if (method == "Fetch.disable") {
        // What the program still held goes on as if continued unchanged.
        for (auto& [id, paused] : std::exchange(p->heldByProgram, {})) afterProgram(p, paused);
      }
      intercept(*p);
      answerLater(done);
      return true;
    }
    auto held = p->heldByProgram.find(params.value("requestId", ""));
    if (held == p->heldByProgram.end()) return false;
    if (method != "Fetch.continueRequest") {
      // Fulfilled or failed by the program: the filters' stage never sees it.
      p->heldByProgram.erase(held);
      return false;
    }
    json paused = std::move(held->second);
    p->heldByProgram.erase(held);
    if (params.contains("headers")) {
      json fields = json::object();
      for (const json& field : params.at("headers")) {
        fields[field.value("name", "")] = field.value("value", "");
      }
      paused["request"]["headers"] = std::move(fields);
    }
    answerLater(done);
    // As in the runtime, the next stage runs later, never inside the program's call.
    deliver([this, p, paused = std::move(paused)] {
      if (!p->closed) afterProgram(p, paused);
    });
    return true;
  }

  // The runtime answers a DevTools call only after the call returned.
  void answerLater(const devToolsDone& done) {
    deliver([done] { done(S_OK, L"{}"); });
  }

  // A request past the program's stage: to the filters', or on to the network with the headers
  // the program left it.
  void afterProgram(const pagePtr& p, const json& paused) {
    if (takenByFilters(*p, paused)) {
      requestPaused(p, paused);
      return;
    }
    json continued{{"requestId", paused.value("requestId", "")}};
    json fields = json::array();
    const json headers = paused.at("request").value("headers", json::object());
    for (const auto& [name, value] : headers.items()) {
      fields.push_back({{"name", name}, {"value", value}});
    }
    continued["headers"] = std::move(fields);
    client_->call("Fetch.continueRequest", continued, p->session, {});
  }

  // A paused request meets the program's stage first, when its patterns take it.
  void pausedInPage(const pagePtr& p, const json& params) {
    // A response is paused only for the program, which alone asks for that stage.
    if (params.contains("responseStatusCode") || params.contains("responseErrorReason")) {
      toReceivers(*p, "Fetch.requestPaused", params, L"");
      return;
    }
    if (takenByProgram(*p, params)) {
      p->heldByProgram[params.value("requestId", "")] = params;
      toReceivers(*p, "Fetch.requestPaused", params, L"");
      return;
    }
    requestPaused(p, params);
  }

  // A paused request goes to the program; its answer, now or through the deferral, is fulfilled
  // into the page, and without one the request goes on to the network.
  void requestPaused(const pagePtr& p, const json& params) {
    const std::string id = params.value("requestId", "");
    const json& request = params.at("request");
    std::wstring headers;
    const json fields = request.value("headers", json::object());
    for (const auto& [name, value] : fields.items()) {
      headers += wideOf(name) + L": " + wideOf(value.is_string() ? value.get<std::string>() : "") +
                 L"\r\n";
    }
    const std::vector<std::uint8_t> body = postedBodyOf(request);
    auto answered = [this, p, id, headers](const requestRecord& answer) {
      if (p->closed) return;
      if (answer.hasResponse) {
        json fulfilled{{"requestId", id},
                       {"responseCode", answer.status},
                       {"responseHeaders", headersOf(answer.responseHeaders)},
                       {"body", base64Of(answer.body)}};
        if (!answer.reason.empty()) fulfilled["responsePhrase"] = utf8Of(answer.reason);
        client_->call("Fetch.fulfillRequest", fulfilled, p->session, {});
        return;
      }
      json continued{{"requestId", id}};
      if (answer.requestHeaders != headers) continued["headers"] = headersOf(answer.requestHeaders);
      client_->call("Fetch.continueRequest", continued, p->session, {});
    };
    const std::string url = request.value("url", "") + request.value("urlFragment", "");
    const std::int32_t invoked =
        interceptRequest(p->index, wideOf(request.value("method", "GET")), wideOf(url), headers,
                         body, contextOf(params.value("resourceType", "")), answered, nullptr);
    if (invoked < 0) client_->call("Fetch.continueRequest", {{"requestId", id}}, p->session, {});
  }

  void removeScript(const page& p, const std::string& identifier) {
    client_->call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", identifier}},
                  p.session, {});
  }

  // Starts a navigation as the runtime does: NavigationStarting first, which may cancel it.
  void navigate(const pagePtr& p, const std::wstring& uri, const std::string& method, json params) {
    const auto view = openView(p->index);
    if (!view) return;
    if (p->navigation) complete(*p, false, statusOperationCanceled);
    const std::wstring before = view->source;
    const navigationStart started = startNavigation(*view, uri, false);
    if (started.cancelled) {
      view->source = before;
      fireNavigationCompleted(p->index, 0, statusOperationCanceled, started.id);
      return;
    }
    p->navigation = started.id;
    const std::uint64_t id = started.id;
    client_->call(method, std::move(params), p->session,
                  [this, p, id, method](const json& result, const json& error) {
                    if (p->navigation != id) return;
                    if (!error.is_null()) {
                      complete(*p, false, statusUnknown);
                      return;
                    }
                    const std::string failed = result.value("errorText", "");
                    if (!failed.empty()) {
                      complete(*p, false, statusOf(failed));
                    } else if (method == "Page.navigate" && !result.contains("loaderId")) {
                      complete(*p, true, 0);  // within the same document
                    }
                  });
  }

  // A navigation the page starts itself (a link, a form, a script) in its own frame reaches the
  // program as its own do; one the program cancels is stopped, which only holds when the stop
  // comes before the browser has the new document.
  void pageNavigation(const pagePtr& p, const json& params) {
    // The main frame's id is its target's.
    if (params.value("frameId", "") != p->target) return;
    if (params.value("disposition", "currentTab") != "currentTab") return;
    const auto view = openView(p->index);
    if (!view) return;
    const std::string reason = params.value("reason", "");
    const bool byUser = reason == "anchorClick" || reason.starts_with("formSubmission");
    if (p->navigation) complete(*p, false, statusOperationCanceled);
    const std::wstring before = view->source;
    const navigationStart started = startNavigation(*view, wideOf(params.value("url", "")), byUser);
    if (started.cancelled) {
      view->source = before;
      client_->call("Page.stopLoading", {}, p->session, {});
      fireNavigationCompleted(p->index, 0, statusOperationCanceled, started.id);
      return;
    }
    p->navigation = started.id;
  }

  // Back or forward is a navigation to the history's entry there, when there is one.
  void goThroughHistory(const pagePtr& p, int step) {
    client_->call("Page.getNavigationHistory", {}, p->session,
                  [this, p, step](const json& result, const json& error) {
                    if (p->closed || !error.is_null()) return;
                    const json entries = result.value("entries", json::array());
                    const int at = result.value("currentIndex", -1) + step;
                    if (at < 0 || at >= static_cast<int>(entries.size())) return;
                    const json& entry = entries[static_cast<std::size_t>(at)];
                    navigate(p, wideOf(entry.value("url", "")), "Page.navigateToHistoryEntry",
                             {{"entryId", entry.value("id", 0)}});
                  });
  }

  // After each document of the page, whether it can go back or forward; the program hears of
  // each change to the history.
  void historyChanged(const pagePtr& p) {
    client_->call(
        "Page.getNavigationHistory", {}, p->session, [p](const json& result, const json& error) {
          const auto view = openView(p->index);
          if (p->closed || !error.is_null() || !view) return;
          const int at = result.value("currentIndex", 0);
          const auto entries = static_cast<int>(result.value("entries", json::array()).size());
          view->canGoBack = at > 0;
          view->canGoForward = at + 1 < entries;
          view->invokeAll(view->of(eventKind::historyChanged), sender(*view),
                          static_cast<com::IUnknown*>(nullptr));
        });
  }

  void complete(page& p, bool success, std::uint32_t status) {
    const std::uint64_t id = *std::exchange(p.navigation, std::nullopt);
    fireNavigationCompleted(p.index, success ? 1 : 0, static_cast<std::int32_t>(status), id);
  }

  // An event of the page's target, or of a session the program attached there, reaches the
  // program's receivers of its name; the page's own have no session id.
  void toReceivers(const page& p, const std::string& method, const json& params,
                   const std::wstring& session) {
    const auto view = openView(p.index);
    const std::wstring name = wideOf(method);
    if (!view || !view->devToolsHandlers.contains(name)) return;
    fireDevToolsEvent(p.index, name.c_str(), session.c_str(), wideOf(params.dump()).c_str());
  }

  void onEvent(const pagePtr& p, const std::string& method, const json& params) {
    if (method != "Fetch.requestPaused") toReceivers(*p, method, params, L"");
    if (method == "Target.attachedToTarget") {
      const std::string child = params.value("sessionId", "");
      client_->listen(child, [this, p, child](const std::string& name, const json& inner) {
        if (!p->closed) toReceivers(*p, name, inner, wideOf(child));
      });
    } else if (method == "Target.detachedFromTarget") {
      client_->forget(params.value("sessionId", ""));
    } else if (method == "Inspector.targetCrashed") {
      // The page's renderer ended; the target stays, and a reload brings the page back.
      failed(*p, renderExited);
    } else if (method == "Page.frameNavigated") {
      const json& frame = params.at("frame");
      const std::string frameId = frame.value("id", "");
      const std::string url = frame.value("url", "") + frame.value("urlFragment", "");
      p->frameUrls[frameId] = url;
      if (frame.contains("parentId")) return;
      p->mainFrame = frameId;
      if (auto view = openView(p->index); view && !url.starts_with("data:")) {
        view->source = wideOf(url);
      }
      if (p->navigation) fireContentLoading(p->index, false, *p->navigation);
      historyChanged(p);
      // A page back from the cache has no load of its own.
      if (p->navigation && params.value("type", "") == "BackForwardCacheRestore") {
        complete(*p, true, 0);
      }
    } else if (method == "Page.loadEventFired") {
      if (p->navigation) complete(*p, true, 0);
    } else if (method == "Runtime.executionContextCreated") {
      const json& context = params.at("context");
      const json aux = context.value("auxData", json::object());
      if (aux.value("isDefault", false)) {
        p->contextFrames[context.value("id", std::int64_t{0})] = aux.value("frameId", "");
      }
    } else if (method == "Runtime.executionContextDestroyed") {
      p->contextFrames.erase(params.value("executionContextId", std::int64_t{0}));
    } else if (method == "Runtime.executionContextsCleared") {
      p->contextFrames.clear();
    } else if (method == "Page.frameRequestedNavigation") {
      pageNavigation(p, params);
    } else if (method == "Page.screencastFrame") {
      screencastFrame(*p, params);
    } else if (method == "Fetch.requestPaused") {
      pausedInPage(p, params);
    } else if (method == "Runtime.bindingCalled" && params.value("name", "") == bindingName) {
      webMessage(*p, params);
    } else if (method == "Runtime.bindingCalled" &&
               params.value("name", "") == contextMenuBindingName) {
      contextMenu(*p, params);
    } else if (method.starts_with("Network.")) {
      for (const responseRecord& response : p->responses.event(method, params)) {
        responseReceived(p->index, response);
      }
    }
  }

  // A context menu the page let through, from whichever of its documents: the runtime asks the
  // program and then shows it where the pointer is, in the view's window.
  void contextMenu(page& p, const json& params) {
    const auto view = openView(p.index);
    auto frame = p.contextFrames.find(params.value("executionContextId", std::int64_t{0}));
    if (!view || frame == p.contextFrames.end()) return;
    auto url = p.frameUrls.find(frame->second);
    std::optional<contextMenuTarget> target = reportedTarget(params.value("payload", ""));
    if (url == p.frameUrls.end() || !target) return;
    target->mainFrame = frame->second == p.mainFrame;
    target->pageUri = view->source;
    target->frameUri = wideOf(url->second);
    const POINT at = p.pointer;
    const std::int32_t index = p.index;
    requestContextMenu(
        index, *target, at,
        [index, at](const std::vector<shownMenuItem>& items) -> std::optional<std::int32_t> {
          const auto shown = openView(index);
          if (!shown) return std::nullopt;
          HWND owner = shown->window != nullptr ? shown->window : shown->parent;
          return showContextMenuPopup(owner, at, items);
        });
  }

  // A message the page posted: its source is the URL of the document the browser ran it in. As
  // in the runtime, the webview's event is raised for the top-level document alone; a frame's
  // message is its frame's, which the stand-in does not offer.
  void webMessage(const page& p, const json& params) {
    const auto view = openView(p.index);
    if (!view || view->settings[static_cast<std::size_t>(setting::isWebMessageEnabled)] == 0) {
      return;
    }
    auto frame = p.contextFrames.find(params.value("executionContextId", std::int64_t{0}));
    if (frame == p.contextFrames.end() || frame->second != p.mainFrame) return;
    auto url = p.frameUrls.find(frame->second);
    if (url == p.frameUrls.end()) return;
    const std::string payload = params.value("payload", "");
    const json value = json::parse(payload, nullptr, false);
    if (value.is_discarded()) return;
    const std::wstring source = wideOf(url->second);
    const std::wstring text = value.is_string() ? wideOf(value.get<std::string>()) : L"";
    fireWebMessage(p.index, source.c_str(), nullptr, wideOf(payload).c_str(),
                   value.is_string() ? text.c_str() : nullptr, nullptr, 0);
  }

  void postToPage(const page& p, json message) {
    const auto view = openView(p.index);
    if (!view || view->settings[static_cast<std::size_t>(setting::isWebMessageEnabled)] == 0) {
      return;
    }
    const std::string expression =
        "(() => { const w = globalThis.chrome && globalThis.chrome.webview;"
        " if (w && w.__standInDeliver) w.__standInDeliver(" +
        message.dump() + "); })()";
    client_->call("Runtime.evaluate", {{"expression", expression}}, p.session, {});
  }

  // The JSON the runtime gives for a script's value: "null" for what JSON cannot carry.
  static std::wstring resultJson(const json& answer) {
    if (answer.contains("exceptionDetails")) return L"null";
    const json value = answer.value("result", json::object());
    if (value.contains("value")) return wideOf(value.at("value").dump());
    if (value.value("unserializableValue", "") == "-0") return L"0";
    return L"null";
  }

  // Posted to by the reading thread.
  std::atomic<HWND> window_;
  std::unique_ptr<cdpClient> client_;
  std::unique_ptr<browserProfiles> profiles_;
  std::map<std::int32_t, pagePtr> pages_;
};

// The one connection of the process, made on first use and kept while the DLL is loaded.
browserBackend* connected = nullptr;
std::wstring connectedTo;

}  // namespace

std::expected<backend*, std::wstring> browserBackendFor(const std::wstring& endpoint) {
  if (connected != nullptr) {
    if (endpoint == connectedTo) {
      connected->followThread();
      return connected;
    }
    return std::unexpected(L"the stand-in is connected to " + connectedTo + L" already");
  }
  HWND window = newDeliveryWindow();
  if (window == nullptr) return std::unexpected(std::wstring(L"no delivery window"));
  auto created = std::make_unique<browserBackend>(window);
  if (auto failed = created->connect(endpoint)) {
    DestroyWindow(window);
    return std::unexpected(L"cannot reach the browser at " + endpoint + L": " + *failed);
  }
  connected = created.release();
  connectedTo = endpoint;
  return connected;
}

void resetBrowser() {
  if (connected != nullptr) connected->reset();
}

}  // namespace harness::webview2
