/*
 * Turns a call on the native half into a line of text filed with the thread it came on and, for
 * some calls, applies it to the state that later queries read or to the parent window's options.
 * The note and the change lock the same mutex one after the other, so another thread may see a
 * call listed before its effect. The last part installs the factory through which windows get such
 * a native half, and keeps the index that leads from a window to its recorder.
 */
#include "framework/pkg/application/testing/webview_window_testing.hpp"

#include <fmt/format.h>

#include "framework/pkg/application/menu/menu.hpp"

namespace fenro::application::testing {

// Adds one space and one value per argument to the name: note("setSize", 800, 600) files "setSize
// 800 600". It locks mu_ itself, so a caller must not hold it.
template <class... A>
void recordingWebviewImpl::note(std::string_view name, const A&... args) {
  std::string text(name);
  ((text += fmt::format(" {}", args)), ...);
  // While the application has no platform, a call counts as off the main thread. The platform is
  // asked before mu_ is taken, so none of its code runs under the lock.
  platformApp* platform = app_.impl();
  bool onMain = platform != nullptr && platform->isOnMainThread();
  std::lock_guard guard(mu_);
  calls_.push_back(text);
  // Such a call is in calls_ too, so calls() keeps the whole order whichever thread called.
  if (!onMain) offMain_.push_back(text);
}

std::vector<std::string> recordingWebviewImpl::calls() const {
  std::lock_guard guard(mu_);
  return calls_;
}

// A plain text match, so "zoom" also finds "zoomIn" and "zoomReset".
std::vector<std::string> recordingWebviewImpl::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (auto& call : calls()) {
    if (call.starts_with(prefix)) found.push_back(call);
  }
  return found;
}

std::vector<std::string> recordingWebviewImpl::callsOffMainThread() const {
  std::lock_guard guard(mu_);
  return offMain_;
}

void recordingWebviewImpl::clearCalls() {
  std::lock_guard guard(mu_);
  calls_.clear();
  offMain_.clear();
}

recordingWebviewImpl::state recordingWebviewImpl::current() const {
  std::lock_guard guard(mu_);
  return state_;
}

std::vector<nonClientHitTestRegion> recordingWebviewImpl::regions() const {
  std::lock_guard guard(mu_);
  return regions_;
}

// The text keeps the factor as asked while the state holds at least 1.0: setZoom(0.5) notes
// "setZoom 0.5", and getZoom() then gives 1.
void recordingWebviewImpl::setZoom(double factor) {
  note("setZoom", factor);
  change([&](state& s) { s.zoom = factor < 1.0 ? 1.0 : factor; });
}

void recordingWebviewImpl::setMenu(const std::shared_ptr<Menu>& menu) {
  note("setMenu", menu ? menu->Label() : "none");
}

void recordingWebviewImpl::setIgnoreMouseEvents(bool ignore) {
  note("setIgnoreMouseEvents", ignore);
  change([&](state& s) { s.ignoreMouseEvents = ignore; });
}

void recordingWebviewImpl::setContentProtection(bool enabled) {
  note("setContentProtection", enabled);
  // Goes to the parent's options, not to state_, and runs after note() has released mu_.
  parent_.updateOptions([&](WebviewWindowOptions& o) { o.ContentProtectionEnabled = enabled; });
}

void recordingWebviewImpl::setSize(int width, int height) {
  note("setSize", width, height);
  change([&](state& s) {
    s.width = width;
    s.height = height;
  });
}

// Like the native window: the limits it is given become the window's options.
void recordingWebviewImpl::setMinSize(int width, int height) {
  note("setMinSize", width, height);
  parent_.updateOptions([&](WebviewWindowOptions& o) {
    o.MinWidth = width;
    o.MinHeight = height;
  });
}

void recordingWebviewImpl::setMaxSize(int width, int height) {
  note("setMaxSize", width, height);
  parent_.updateOptions([&](WebviewWindowOptions& o) {
    o.MaxWidth = width;
    o.MaxHeight = height;
  });
}

void recordingWebviewImpl::show() {
  note("show");
  change([](state& s) { s.visible = true; });
}

void recordingWebviewImpl::hide() {
  note("hide");
  change([](state& s) { s.visible = false; });
}

// The flags are independent: minimising a maximised window leaves maximised set, and the size and
// position stay as they were.
void recordingWebviewImpl::minimise() {
  note("minimise");
  change([](state& s) { s.minimised = true; });
}

void recordingWebviewImpl::maximise() {
  note("maximise");
  change([](state& s) { s.maximised = true; });
}

void recordingWebviewImpl::fullscreen() {
  note("fullscreen");
  change([](state& s) { s.fullscreen = true; });
}

void recordingWebviewImpl::unminimise() {
  note("unminimise");
  change([](state& s) { s.minimised = false; });
}

void recordingWebviewImpl::unmaximise() {
  note("unmaximise");
  change([](state& s) { s.maximised = false; });
}

void recordingWebviewImpl::unfullscreen() {
  note("unfullscreen");
  change([](state& s) { s.fullscreen = false; });
}

Rect recordingWebviewImpl::bounds() {
  auto s = current();
  return Rect{s.x, s.y, s.width, s.height};
}

// Answers as if at scale 2: a state of 10, 20, 300, 200 gives 20, 40, 600, 400.
Rect recordingWebviewImpl::physicalBounds() {
  auto s = current();
  return Rect{s.x * 2, s.y * 2, s.width * 2, s.height * 2};
}

std::pair<int, int> recordingWebviewImpl::position() {
  auto s = current();
  return {s.x, s.y};
}

// Answers as if the origin lay at 10, 10: a window at 100, 50 is at 90, 40.
std::pair<int, int> recordingWebviewImpl::relativePosition() {
  auto s = current();
  return {s.x - 10, s.y - 10};
}

std::pair<int, int> recordingWebviewImpl::size() {
  auto s = current();
  return {s.width, s.height};
}

Result<> recordingWebviewImpl::startDrag() {
  note("startDrag");
  // The attempt is already noted here, so a failing drag still appears in calls().
  if (auto err = current().dragError) return std::unexpected(*err);
  return {};
}

Result<> recordingWebviewImpl::startResize(const std::string& edge) {
  note("startResize", edge);
  if (auto err = current().resizeError) return std::unexpected(*err);
  return {};
}

void recordingWebviewImpl::setNonClientHitTestRegions(std::vector<nonClientHitTestRegion> regions) {
  // Comes before the guard, since note() locks the same non-recursive mutex, and before the move,
  // which would take away the regions being counted.
  note("setNonClientHitTestRegions", regions.size());
  std::lock_guard guard(mu_);
  regions_ = std::move(regions);
}

namespace {

// Open, a hidden item, a separator and a submenu More holding Copy give "Open,-,More[Copy]". A
// hidden submenu drops out with all it holds.
std::string visibleItems(const Menu& menu) {
  std::string text;
  for (const auto& item : menu.Items()) {
    if (item->Hidden()) continue;
    if (!text.empty()) text += ",";
    text += item->IsSeparator() ? "-" : item->Label();
    if (const auto& submenu = item->GetSubmenu()) text += "[" + visibleItems(*submenu) + "]";
  }
  return text;
}

}  // namespace

void recordingWebviewImpl::openContextMenu(const std::shared_ptr<Menu>& menu,
                                           const ContextMenuData& data) {
  // The items are read now, so later changes to the menu do not alter the text. A null menu adds
  // an empty value, which leaves a space at the end.
  note("openContextMenu", data.Id, data.X, data.Y, data.Data, menu ? visibleItems(*menu) : "");
}

// Shared by the recorder and the factory, so the map stays valid for a copy of the factory that
// outlives the recorder. The pointers in it do not own.
struct recordingNativeWindows::registry {
  std::mutex mu;
  std::map<const WebviewWindow*, recordingWebviewImpl*> made;
};

recordingNativeWindows::recordingNativeWindows(App& app) : registry_(std::make_shared<registry>()) {
  testing::parts().newWebviewWindowImpl =
      [&app, reg = registry_](WebviewWindow& parent) -> std::unique_ptr<webviewWindowImpl> {
    auto impl = std::make_unique<recordingWebviewImpl>(parent, app);
    std::lock_guard guard(reg->mu);
    // The caller owns the native half. A second one made for the same window replaces the first
    // here.
    reg->made[&parent] = impl.get();
    return impl;
  };
}

recordingNativeWindows::~recordingNativeWindows() {
  // Leaves the factory null; it does not bring back one that was set before the constructor.
  testing::parts().newWebviewWindowImpl = nullptr;
}

recordingWebviewImpl* recordingNativeWindows::of(const WebviewWindow& window) const {
  std::lock_guard guard(registry_->mu);
  auto it = registry_->made.find(&window);
  return it == registry_->made.end() ? nullptr : it->second;
}

}  // namespace fenro::application::testing
