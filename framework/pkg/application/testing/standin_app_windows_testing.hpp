#pragma once

// An application on the Windows platform with the stand-in webview runtime, its main thread a
// thread of its own: the fixture of the tests that make real windows through the framework's
// own road.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application::testing {

// The stand-in installed as a browser folder of its own, once per run for every test program.
inline const std::filesystem::path& standInRuntimeFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / L"fenro-application-runtime";
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"fenro-application-test-runtime");
    if (lock != nullptr) WaitForSingleObject(lock, 30000);
    ::harness::webview2::installClientDll(path, ::harness::webview2::standInDll());
    if (lock != nullptr) {
      ReleaseMutex(lock);
      CloseHandle(lock);
    }
    return path;
  }();
  return folder;
}

// The installed stand-in's control: its switches and what it recorded.
inline const ::harness::webview2::standInControl& standInControl() {
  static const ::harness::webview2::standInControl* c = ::harness::webview2::controlOf(
      standInRuntimeFolder() / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  return *c;
}

class standInApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    standInControl().reset();
    // Answers posted to an application of a test before, whose main thread ended first, are
    // never taken; they are not this test's to wait for.
    leftOver_ = standInControl().pendingCompletions();
    saved_ = installPlatform(makePlatform());
    Options options = reportingTo(errors_);
    options.DisableDefaultSignalHandler = true;
    static std::atomic<int> made{0};
    options.Windows.WndClass = fmt::format("FenroStandInTest{}", made++);
    options.Windows.DisableQuitOnLastWindowClosed = true;
    options.Windows.WebviewBrowserPath = ::harness::webview2::utf8Of(standInRuntimeFolder());
    options.Windows.WebviewUserDataPath = ::harness::webview2::utf8Of(data_.path());
    adjust(options);
    app = newApplication(std::move(options), frameworkQueues{});
    beforeRun();
    main_ = std::thread([this] { result_.Set(app->Run()); });
    ASSERT_TRUE(eventually([&] { return app->impl() != nullptr; }));
    ASSERT_TRUE(InvokeSync(*app, [] {}));
  }

  void TearDown() override {
    for (auto& w : windows_) {
      if (w->isLive()) w->destroy();
    }
    windows_.clear();
    // What the runtime still owes the windows (answers to their last DevTools calls) holds their
    // webviews until the main thread takes it; once the application has quit, nothing can.
    if (result_.TryGet() == nullptr) {
      EXPECT_TRUE(eventually([&] { return standInControl().pendingCompletions() <= leftOver_; }))
          << "the runtime's completions were never taken";
    }
    if (main_.joinable()) {
      app->Quit();
      main_.join();
    }
    app->queues().closeAll();
    (void)installPlatform(saved_);
    EXPECT_TRUE(errors_->get().empty()) << errors_->get().front();
  }

  // What a fixture of its own changes in the application's options.
  virtual void adjust(Options&) {}
  // The Windows platform the application is made on; a fixture may give the trays' shell calls.
  virtual std::shared_ptr<platform> makePlatform() { return windowsPlatform(); }
  // What a fixture makes on the application before it runs (its trays, its application menu).
  virtual void beforeRun() {}
  // The errors reported so far; a test that expects some clears them.
  errorLog& errors() { return *errors_; }

  template <class F>
  auto onMain(F&& fn) {
    auto r = InvokeSyncWithResult(*app, std::forward<F>(fn));
    EXPECT_TRUE(r);
    return *r;
  }

  // A running window, registered so that its events are routed to it; its first navigation has
  // not completed.
  std::shared_ptr<WebviewWindow> open(WebviewWindowOptions options) {
    auto window = NewWindow(*app, std::move(options));
    windows_.push_back(window);
    app->Window.Add(window);
    window->Run();
    return window;
  }
  static HWND hwndOf(const std::shared_ptr<WebviewWindow>& window) {
    return static_cast<HWND>(window->NativeWindow());
  }

  App* app = nullptr;

 private:
  std::shared_ptr<errorLog> errors_ = std::make_shared<errorLog>();
  ::harness::webview2::scratchFolder data_;
  std::shared_ptr<platform> saved_;
  std::thread main_;
  conc::Cell<Result<>> result_;
  std::int32_t leftOver_ = 0;
  std::vector<std::shared_ptr<WebviewWindow>> windows_;
};

}  // namespace fenro::application::testing
