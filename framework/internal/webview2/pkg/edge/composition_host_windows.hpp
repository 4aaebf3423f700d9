#pragma once

// The DirectComposition tree of one window that a composition controller renders into: the
// device, the window's target and the root visual.

#ifdef _WIN32

#include <windows.h>

#include <memory>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"

namespace fenro::internal::webview2::edge {

// "direct composition host is not initialized": a host, or a part of it, is missing.
[[nodiscard]] Error errCompositionHostNotInitialized();

struct compositionHost {
  w32::ComPtr<iDCompositionDevice> device;
  w32::ComPtr<iDCompositionTarget> target;
  w32::ComPtr<iDCompositionVisual> visual;

  // Makes the root visual the controller's target and shows it in the window.
  [[nodiscard]] Result<> attachController(ICoreWebView2CompositionController* controller);
  // Visual, then target, then device; a second call finds nothing.
  void release();
};

// A device, a topmost target for `hwnd` and a root visual; nothing is left behind on failure.
[[nodiscard]] Result<std::unique_ptr<compositionHost>> newCompositionHost(HWND hwnd);

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
