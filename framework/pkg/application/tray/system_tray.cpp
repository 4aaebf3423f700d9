/*
 * Holds what a program sets on a notification-area tray and carries later changes to the platform
 * half on the main thread. Before Run has installed impl_, setters only store; Run then picks
 * default handlers, has the host create the half, publishes it and starts it, and the half reads
 * the stored values back through the getters. Label and tooltip are guarded by textLock_, the
 * remaining mutable state by mu_. Neither lock is held across a call into the half, because the
 * half may call those getters on the main thread while the setter's thread waits.
 * SystemTrayManager numbers and registers trays and takes them out of the registry before their
 * half is destroyed.
 */
#include "framework/pkg/application/tray/system_tray.hpp"

#include <utility>

#include "framework/pkg/application/tray/system_tray_registry.hpp"

namespace fenro::application {

SystemTray::SystemTray(trayHost& host, unsigned id) : host_(host), id_(id) {}

// The raw pointer outlives the lock because impl_ is assigned once, in Run, and never reset; it
// stays valid as long as the tray does.
systemTrayImpl* SystemTray::platformHalf() const {
  std::lock_guard guard(mu_);
  return impl_.get();
}

// Call it without mu_ held: the operation runs on the main thread while this one waits, and it may
// lock mu_ itself, as the one in SetMenu does. That wait is also why the callers' lambdas can
// capture their arguments by reference.
bool SystemTray::onPlatform(const std::function<void(systemTrayImpl&)>& op) {
  systemTrayImpl* impl = platformHalf();
  if (impl == nullptr) return false;
  (void)InvokeSync(host_.mainThread(), [impl, &op] { op(*impl); });
  return true;
}

// Unlike the icon setters, this stores the label whether or not the tray runs, so Label() and
// tooltipOrLabel() stay current. The inner scope releases textLock_ before the main thread is
// involved.
void SystemTray::SetLabel(const std::string& label) {
  {
    std::unique_lock guard(textLock_);
    label_ = label;
  }
  onPlatform([&](systemTrayImpl& impl) { impl.setLabel(label); });
}

void SystemTray::SetTooltip(const std::string& tooltip) {
  {
    std::unique_lock guard(textLock_);
    tooltip_ = tooltip;
  }
  onPlatform([&](systemTrayImpl& impl) { impl.setTooltip(tooltip); });
}

SystemTray& SystemTray::SetIcon(std::vector<std::uint8_t> icon) {
  {
    // Stored only while there is no platform half; the check and the store share the lock, so
    // a value set while the tray starts is either stored before its half reads it or sent to it.
    std::lock_guard guard(mu_);
    if (!impl_) {
      icon_ = std::move(icon);
      return *this;
    }
  }
  onPlatform([&](systemTrayImpl& impl) { impl.setIcon(icon); });
  return *this;
}

SystemTray& SystemTray::SetDarkModeIcon(std::vector<std::uint8_t> icon) {
  {
    std::lock_guard guard(mu_);
    if (!impl_) {
      darkModeIcon_ = std::move(icon);
      return *this;
    }
  }
  onPlatform([&](systemTrayImpl& impl) { impl.setDarkModeIcon(icon); });
  return *this;
}

SystemTray& SystemTray::SetIconPosition(IconPosition position) {
  {
    std::lock_guard guard(mu_);
    if (!impl_) {
      iconPosition_ = position;
      return *this;
    }
  }
  onPlatform([&](systemTrayImpl& impl) { impl.setIconPosition(position); });
  return *this;
}

SystemTray& SystemTray::SetTemplateIcon(std::vector<std::uint8_t> icon) {
  {
    std::lock_guard guard(mu_);
    if (!impl_) {
      // A template icon shares the slot of the ordinary one; the flag is set under the same lock,
      // so it is not seen without its image.
      icon_ = std::move(icon);
      isTemplateIcon_ = true;
      return *this;
    }
  }
  onPlatform([&](systemTrayImpl& impl) { impl.setTemplateIcon(icon); });
  return *this;
}

SystemTray& SystemTray::SetMenu(std::shared_ptr<Menu> menu) {
  {
    std::lock_guard guard(mu_);
    if (!impl_) {
      menu_ = std::move(menu);
      return *this;
    }
  }
  onPlatform([&](systemTrayImpl& impl) {
    {
      // A running tray updates its stored menu too, since OpenMenu decides by it. The lock ends
      // before setMenu, which leaves the half free to call menu().
      std::lock_guard guard(mu_);
      menu_ = menu;
    }
    impl.setMenu(menu);
  });
  return *this;
}

namespace {

// T is deduced from both the field and the value, so the two types must match exactly.
template <class T>
void store(std::mutex& mu, T& field, T value) {
  std::lock_guard guard(mu);
  field = std::move(value);
}

// Returns a copy, so a caller can run a handler with mu_ released, and that handler may call
// setters of this same tray.
template <class T>
T load(std::mutex& mu, const T& field) {
  std::lock_guard guard(mu);
  return field;
}

}  // namespace

SystemTray& SystemTray::OnClick(Handler handler) {
  store(mu_, clickHandler_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnRightClick(Handler handler) {
  store(mu_, rightClickHandler_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnDoubleClick(Handler handler) {
  store(mu_, doubleClickHandler_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnRightDoubleClick(Handler handler) {
  store(mu_, rightDoubleClickHandler_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnMouseEnter(Handler handler) {
  store(mu_, mouseEnterHandler_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnMouseLeave(Handler handler) {
  store(mu_, mouseLeaveHandler_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnMenuOpen(Handler handler) {
  store(mu_, onMenuOpen_, std::move(handler));
  return *this;
}
SystemTray& SystemTray::OnMenuClose(Handler handler) {
  store(mu_, onMenuClose_, std::move(handler));
  return *this;
}

// Only the window is replaced; offset and debounce keep their values, so these three setters can
// be called in any order.
SystemTray& SystemTray::AttachWindow(std::shared_ptr<application::Window> window) {
  store(mu_, attachedWindow_.Window, std::move(window));
  return *this;
}
SystemTray& SystemTray::WindowOffset(int offset) {
  store(mu_, attachedWindow_.Offset, offset);
  return *this;
}
SystemTray& SystemTray::WindowDebounce(std::chrono::milliseconds debounce) {
  store(mu_, attachedWindow_.Debounce, debounce);
  return *this;
}

std::string SystemTray::Label() const {
  std::shared_lock guard(textLock_);
  return label_;
}

// One shared lock covers both reads: with label "Mail" and an empty tooltip the result is "Mail",
// with tooltip "2 new" it is "2 new".
std::string SystemTray::tooltipOrLabel() const {
  std::shared_lock guard(textLock_);
  return tooltip_.empty() ? label_ : tooltip_;
}

std::vector<std::uint8_t> SystemTray::icon() const {
  return load(mu_, icon_);
}
std::vector<std::uint8_t> SystemTray::darkModeIcon() const {
  return load(mu_, darkModeIcon_);
}
IconPosition SystemTray::iconPosition() const {
  return load(mu_, iconPosition_);
}
bool SystemTray::isTemplateIcon() const {
  return load(mu_, isTemplateIcon_);
}
std::shared_ptr<Menu> SystemTray::menu() const {
  return load(mu_, menu_);
}
WindowAttachConfig SystemTray::attachedWindow() const {
  return load(mu_, attachedWindow_);
}
SystemTray::Handler SystemTray::clickHandler() const {
  return load(mu_, clickHandler_);
}
SystemTray::Handler SystemTray::rightClickHandler() const {
  return load(mu_, rightClickHandler_);
}
SystemTray::Handler SystemTray::doubleClickHandler() const {
  return load(mu_, doubleClickHandler_);
}
SystemTray::Handler SystemTray::rightDoubleClickHandler() const {
  return load(mu_, rightDoubleClickHandler_);
}
SystemTray::Handler SystemTray::mouseEnterHandler() const {
  return load(mu_, mouseEnterHandler_);
}
SystemTray::Handler SystemTray::mouseLeaveHandler() const {
  return load(mu_, mouseLeaveHandler_);
}
SystemTray::Handler SystemTray::onMenuOpen() const {
  return load(mu_, onMenuOpen_);
}
SystemTray::Handler SystemTray::onMenuClose() const {
  return load(mu_, onMenuClose_);
}

void SystemTray::Show() {
  onPlatform([](systemTrayImpl& impl) { impl.Show(); });
}

void SystemTray::Hide() {
  onPlatform([](systemTrayImpl& impl) { impl.Hide(); });
}

void SystemTray::OpenMenu() {
  if (!menu()) return;
  onPlatform([](systemTrayImpl& impl) { impl.openMenu(); });
}

// The local shared_ptr keeps the window alive through the calls even if another thread attaches a
// different one meanwhile.
void SystemTray::ToggleWindow() {
  std::shared_ptr<application::Window> window = attachedWindow().Window;
  if (!window) return;
  if (window->IsVisible()) {
    window->Hide();
    return;
  }
  ShowWindow();
}

void SystemTray::ShowWindow() {
  // A single copy, so the window and the offset belong to the same moment. Placing comes before
  // Show, otherwise the window would appear at its old spot and then jump.
  WindowAttachConfig attached = attachedWindow();
  if (!attached.Window) return;
  // A window that cannot be placed still shows, where it was.
  (void)PositionWindow(attached.Window, attached.Offset);
  attached.Window->Show();
  attached.Window->Focus();
}

void SystemTray::HideWindow() {
  if (std::shared_ptr<application::Window> window = attachedWindow().Window) window->Hide();
}

Result<> SystemTray::PositionWindow(const std::shared_ptr<application::Window>& window,
                                    int offset) {
  systemTrayImpl* impl = platformHalf();
  if (impl == nullptr) return std::unexpected(Error("system tray not running"));
  return InvokeSyncWithError(
      host_.mainThread(), [impl, &window, offset] { return impl->positionWindow(window, offset); });
}

void SystemTray::Run() {
  // The platform half exists once the application runs.
  if (!host_.platformRunning()) return;
  {
    std::lock_guard guard(mu_);
    // A call made before the platform runs has returned above without setting the flag, so a later
    // Run can still start the tray.
    if (started_) return;
    started_ = true;
    // Defaults fill only empty handlers, so one set through OnClick or OnRightClick wins. They are
    // assigned directly because OnClick would lock mu_ a second time.
    if (!clickHandler_ && attachedWindow_.Window) {
      // The handler is stored in the tray itself; a shared_ptr captured here would form a cycle
      // and the tray would never be freed.
      std::weak_ptr<SystemTray> self = weak_from_this();
      clickHandler_ = [self] {
        if (auto tray = self.lock()) tray->ToggleWindow();
      };
    }
    if (!rightClickHandler_ && menu_) {
      std::weak_ptr<SystemTray> self = weak_from_this();
      rightClickHandler_ = [self] {
        if (auto tray = self.lock()) tray->ShowMenu();
      };
    }
  }
  // Called with mu_ released, since the host receives the tray and its getters take that lock.
  Result<std::unique_ptr<systemTrayImpl>> made = host_.newSystemTrayImpl(*this);
  if (!made) {
    // After a failure started_ stays true and impl_ stays null: Run does not try again, setters go
    // on storing, and Show or Hide do nothing.
    host_.reportError(errs::Wrapf(made.error(), "system tray {}", id_));
    return;
  }
  // Taken before the move below, which leaves the result's pointer empty.
  systemTrayImpl* impl = made->get();
  {
    // Published before run(): a setter that stored its value earlier is covered when the half
    // reads it, and one that comes later goes to the half.
    std::lock_guard guard(mu_);
    impl_ = std::move(*made);
  }
  (void)InvokeSync(host_.mainThread(), [impl] { impl->run(); });
}

void SystemTray::Destroy() {
  // A temporary manager is enough, as it holds only the host reference and the registry lives with
  // the host. It calls back into the lower-case destroy().
  SystemTrayManager(host_).destroy(*this);
}

void SystemTray::destroy() {
  systemTrayImpl* impl = nullptr;
  {
    // A tray destroyed before it ran never starts: nothing would destroy its platform half.
    std::lock_guard guard(mu_);
    started_ = true;
    // Only read, not released: the half object lives until the tray itself is freed, so pointers
    // obtained from platformHalf() do not dangle.
    impl = impl_.get();
  }
  // Like every other native operation of the tray; at once when called on the main thread.
  if (impl != nullptr) (void)InvokeSync(host_.mainThread(), [impl] { impl->destroy(); });
}

std::shared_ptr<SystemTray> SystemTrayManager::New() {
  // Shared ownership is required: Run calls weak_from_this, which yields an empty pointer for a
  // tray no shared_ptr owns, and the default handlers would then do nothing.
  auto tray = std::make_shared<SystemTray>(host_, host_.trays().nextID());
  host_.trays().add(tray->ID(), tray);
  host_.runOrDeferToAppRun(tray);
  return tray;
}

void SystemTrayManager::destroy(SystemTray& tray) {
  // Held until the platform half is gone: the registry may have had the last reference.
  std::shared_ptr<systemTrayRunnable> held = host_.trays().remove(tray.ID());
  tray.destroy();
}

}  // namespace fenro::application
