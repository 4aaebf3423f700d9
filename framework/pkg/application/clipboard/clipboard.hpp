#pragma once

// The application's clipboard: text in and out, always on the main thread, where the platform
// clipboard does the work.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "framework/pkg/application/host/clipboard_host.hpp"

namespace fenro::application {

// The platform half of the clipboard.
class clipboardImpl {
 public:
  virtual ~clipboardImpl() = default;
  // Whether the text is now on the clipboard.
  virtual bool setText(const std::string& text) = 0;
  // The clipboard's text, and whether it could be read.
  virtual std::pair<std::string, bool> text() = 0;
};

// Runs the platform clipboard on the main thread and waits for it. Fails (false, not ok) when the
// main thread's loop is not running.
class Clipboard {
 public:
  Clipboard(mainThreadDispatcher& mainThread, std::unique_ptr<clipboardImpl> impl)
      : mainThread_(mainThread), impl_(std::move(impl)) {}

  bool SetText(const std::string& text);
  [[nodiscard]] std::pair<std::string, bool> Text();

 private:
  mainThreadDispatcher& mainThread_;
  std::unique_ptr<clipboardImpl> impl_;
};

// The App's clipboard front end; makes its Clipboard on first use, from the platform factory.
class ClipboardManager {
 public:
  explicit ClipboardManager(clipboardHost& host) : host_(host) {}
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  bool SetText(const std::string& text);
  [[nodiscard]] std::pair<std::string, bool> Text();

 private:
  // Null when no platform clipboard is installed.
  Clipboard* clipboard();

  clipboardHost& host_;
  std::mutex lock_;
  std::unique_ptr<Clipboard> clipboard_;
};

#ifdef _WIN32
// The system clipboard; each operation holds `lock` exclusively.
class windowsClipboard final : public clipboardImpl {
 public:
  bool setText(const std::string& text) override;
  std::pair<std::string, bool> text() override;

 private:
  std::shared_mutex lock;
};
#endif

}  // namespace fenro::application
