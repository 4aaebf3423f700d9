/*
 * Builds the device, window target and root visual for one window, and later gives that visual to
 * a composition controller. The factory returns a host only once all three exist, and
 * attachController refuses to run if one is missing, as it is after release.
 */
#include "framework/internal/webview2/pkg/edge/composition_host_windows.hpp"

namespace fenro::internal::webview2::edge {

Error errCompositionHostNotInitialized() {
  return Error("direct composition host is not initialized");
}

Result<std::unique_ptr<compositionHost>> newCompositionHost(HWND hwnd) {
  auto device = dCompositionCreateDevice2();
  if (!device) return std::unexpected(device.error());
  auto target = (*device)->CreateTargetForHwnd(hwnd, true);
  if (!target) return std::unexpected(target.error());  // the device goes with `device`
  auto visual = (*device)->CreateVisual();
  if (!visual) {
    target->reset();
    device->reset();
    return std::unexpected(visual.error());
  }
  auto host = std::make_unique<compositionHost>();
  host->device = std::move(*device);
  host->target = std::move(*target);
  host->visual = std::move(*visual);
  return host;
}

Result<> compositionHost::attachController(ICoreWebView2CompositionController* controller) {
  if (!device || !target || !visual || controller == nullptr) {
    return std::unexpected(errCompositionHostNotInitialized());
  }
  // The visual as the runtime takes it: every COM record begins with IUnknown's slots.
  if (auto ok = controller->PutRootVisualTarget(reinterpret_cast<IUnknown*>(visual.get())); !ok) {
    return ok;
  }
  // The same visual goes to the controller and to the window's target, which joins the two.
  // DirectComposition holds changes back until Commit, so without the last call the window would
  // not show the new root.
  if (auto ok = target->SetRoot(visual.get()); !ok) return ok;
  return device->Commit();
}

void compositionHost::release() {
  visual.reset();
  target.reset();
  device.reset();
}

}  // namespace fenro::internal::webview2::edge
