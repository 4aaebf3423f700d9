// The views made since the last reset, by index, and what the control table reads of them.

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

std::vector<std::shared_ptr<viewState>> views;  // by index; the main thread's

}  // namespace

std::shared_ptr<viewState> viewAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= views.size()) return nullptr;
  return views[static_cast<std::size_t>(index)];
}

std::shared_ptr<viewState> openView(std::int32_t index) {
  auto view = viewAt(index);
  if (!view || view->closed || view->webview == nullptr) return nullptr;
  return view;
}

controllerObject* newView(com::ICoreWebView2Environment* environment, HWND parent) {
  const std::uint32_t mask = [] {
    std::lock_guard guard(controlLock);
    return controls.offered;
  }();
  auto state = std::make_shared<viewState>();
  state->index = static_cast<std::int32_t>(views.size());
  state->parent = parent;
  state->environment = environment;
  addRefCom(environment);
  RECT client{};
  if (parent != nullptr && GetClientRect(parent, &client)) {
    state->bounds = {client.left, client.top, client.right, client.bottom};
  }
  views.push_back(state);
  auto* webview = new webviewObject(state, mask);
  auto* controller = new controllerObject(state, mask, webview);
  state->webview = webview;
  state->controller = controller;
  state->record(callKind::controllerCreated, {},
                static_cast<double>(reinterpret_cast<std::uintptr_t>(parent)));
  return controller;
}

void forgetViews() {
  views.clear();
}

std::int32_t viewCount() {
  return static_cast<std::int32_t>(views.size());
}

double viewValue(std::int32_t index, viewField field) {
  auto view = viewAt(index);
  if (!view) return -1;
  switch (field) {
    case viewField::boundsLeft:
      return view->bounds.Left;
    case viewField::boundsTop:
      return view->bounds.Top;
    case viewField::boundsRight:
      return view->bounds.Right;
    case viewField::boundsBottom:
      return view->bounds.Bottom;
    case viewField::isVisible:
      return view->visible ? 1 : 0;
    case viewField::zoomFactor:
      return view->zoom;
    case viewField::parentWindow:
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(view->parent));
    case viewField::defaultBackgroundColor: {
      std::uint32_t word = 0;
      std::memcpy(&word, &view->background, sizeof(word));
      return word;
    }
    case viewField::boundsMode:
      return view->boundsMode;
    case viewField::rasterizationScale:
      return view->rasterizationScale;
    case viewField::shouldDetectMonitorScaleChanges:
      return view->detectMonitorScale ? 1 : 0;
    case viewField::allowExternalDrop:
      return view->allowExternalDrop ? 1 : 0;
    case viewField::containsFullScreenElement:
      return view->fullScreen ? 1 : 0;
    case viewField::closed:
      return view->closed ? 1 : 0;
    case viewField::isComposition:
      return view->composition ? 1 : 0;
    case viewField::rootVisualTarget:
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(view->rootVisualTarget));
  }
  return -1;
}

bool viewTextOf(std::int32_t index, viewText field, std::wstring& out) {
  auto view = viewAt(index);
  if (!view) return false;
  out = field == viewText::source ? view->source : view->userAgent;
  return true;
}

std::int64_t settingValue(std::int32_t index, setting which) {
  auto view = viewAt(index);
  const auto at = static_cast<std::size_t>(which);
  if (!view || at >= settingCount) return -1;
  return view->settings[at];
}

std::int32_t handlerCount(std::int32_t index, eventKind kind) {
  auto view = viewAt(index);
  const auto at = static_cast<std::size_t>(kind);
  if (!view || at >= eventCount) return -1;
  return static_cast<std::int32_t>(view->handlers[at].size());
}

}  // namespace harness::webview2
