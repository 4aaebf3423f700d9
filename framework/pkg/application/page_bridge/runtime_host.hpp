#pragma once

// The application as the runtime-call objects reach it: windows, the main-thread operations of the
// application, its clipboard, events, dialogs, screens, environment and browser launcher. New hands
// the message processor the application's own; tests may give another.

#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/capabilities/capabilities.hpp"
#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/application/events/custom_event.hpp"
#include "framework/pkg/application/host/environment_info.hpp"
#include "framework/pkg/application/page_bridge/file_drop.hpp"
#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class runtimeHost {
 public:
  virtual ~runtimeHost() = default;

  // --- windows; null when there is none
  // Any one of the windows of that name.
  [[nodiscard]] virtual std::shared_ptr<Window> windowByName(const std::string& name) = 0;
  [[nodiscard]] virtual std::shared_ptr<Window> windowByID(unsigned id) = 0;
  // Every open window, in no fixed order.
  [[nodiscard]] virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  // The window the platform last reported as current.
  [[nodiscard]] virtual std::shared_ptr<Window> currentWindow() = 0;

  // The application's panic handling for a panic caught while a handler ran: its panic handler,
  // else the fatal road. Returns only when a handler took the panic.
  virtual void handlePanic(std::exception_ptr panic) = 0;

  // --- the application; nothing before the platform part exists
  virtual void hide() = 0;
  virtual void show() = 0;
  // The quit sequence, vetoed by the options' ShouldQuit.
  virtual void quit() = 0;

  // --- the clipboard, on the main thread
  virtual bool setClipboardText(const std::string& text) = 0;
  // The text and whether it could be read.
  [[nodiscard]] virtual std::pair<std::string, bool> clipboardText() = 0;

  // Through the hooks, listeners and pages; true when the event was cancelled.
  virtual bool emitEvent(const std::shared_ptr<CustomEvent>& event) = 0;

  // --- dialogs of the application's dialog manager
  [[nodiscard]] virtual std::shared_ptr<MessageDialog> newMessageDialog(DialogType type) = 0;
  [[nodiscard]] virtual std::shared_ptr<OpenFileDialogStruct> newOpenFileDialog(
      const OpenFileDialogOptions& options) = 0;
  [[nodiscard]] virtual std::shared_ptr<SaveFileDialogStruct> newSaveFileDialog(
      const SaveFileDialogOptions& options) = 0;

  [[nodiscard]] virtual const ScreenManager& screens() = 0;

  // --- the system; false, empty and the options' flags before the platform part exists
  [[nodiscard]] virtual bool isDarkMode() = 0;
  [[nodiscard]] virtual EnvironmentInfo environment() = 0;
  [[nodiscard]] virtual internal::capabilities::Capabilities capabilities() = 0;
  // The options' flags with the platform's entry "system".
  [[nodiscard]] virtual std::map<std::string, nlohmann::json> flags() = 0;

  // Opens the address in the user's browser; only a failure to start it is an error.
  virtual Result<> openURL(const std::string& url) = 0;

  // Puts a page's file drop on the application's queue without waiting; false when the queue is
  // full or closed, so that no runtime call is held up by a window that does not keep up.
  [[nodiscard]] virtual bool queueDragAndDrop(dragAndDropMessage message) = 0;
};

}  // namespace fenro::application
