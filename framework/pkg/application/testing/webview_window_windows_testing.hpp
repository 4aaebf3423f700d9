#pragma once

// The fixture of the webview window tests under Wine: an application on the Windows platform with
// the stand-in runtime, and readers of what the stand-in recorded.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/standin_app_windows_testing.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "harness/dcomp/testing.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application::testing {

// The fixture's stand-in: its switches and what it recorded.
inline const ::harness::webview2::standInControl& control() {
  return standInControl();
}

inline std::wstring readCallText(std::int32_t index, std::int32_t which) {
  const std::int32_t length = control().callText(index, which, nullptr, 0);
  if (length < 0) return L"<none>";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  control().callText(index, which, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

inline std::vector<std::int32_t> callsOf(::harness::webview2::callKind kind) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = 0; i < control().callCount(); ++i) {
    if (control().callKindAt(i) == static_cast<std::int32_t>(kind)) out.push_back(i);
  }
  return out;
}

// Windows made through the framework's own road; none may keep a visual tree.
class standInWindows : public standInApplication {
 protected:
  void TearDown() override {
    standInApplication::TearDown();
    EXPECT_EQ(harness::dcomp::liveCompositionObjects(), 0) << "a window's visual tree was kept";
  }

  windowsWebviewWindow& nativeOf(const std::shared_ptr<WebviewWindow>& window) {
    return *dynamic_cast<windowsWebviewWindow*>(window->impl());
  }
  // Whether view `view` was asked to navigate (to an address or to HTML). A window with the
  // platform's asset server and no start-up script navigates only once its request cancellation
  // is set up, after open returned.
  static bool navigated(int view = 0) {
    for (std::int32_t i = 0; i < control().callCount(); ++i) {
      const auto kind = static_cast<::harness::webview2::callKind>(control().callKindAt(i));
      if ((kind == ::harness::webview2::callKind::navigate ||
           kind == ::harness::webview2::callKind::navigateToString) &&
          control().callViewAt(i) == view) {
        return true;
      }
    }
    return false;
  }
  // The stand-in reports the first navigation of view `view` as completed, on the main thread,
  // once the window asked for it.
  void completeNavigation(int view = 0) {
    ASSERT_TRUE(eventually([&] { return navigated(view); }))
        << "view " << view << " never navigated";
    onMain([&] { return control().fireNavigationCompleted(view, 1, 0, 1); });
  }

  // The "windows:" events a window posted, in order.
  std::shared_ptr<seenList<unsigned>> recordEvents(const std::shared_ptr<WebviewWindow>& w,
                                                   std::vector<unsigned> ids) {
    auto seen = std::make_shared<seenList<unsigned>>();
    for (unsigned id : ids) {
      w->OnWindowEvent(id, [seen, id](const std::shared_ptr<WindowEvent>&) { seen->add(id); });
    }
    return seen;
  }
};

}  // namespace fenro::application::testing
