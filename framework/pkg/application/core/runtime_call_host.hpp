/*
 * Declares the adapter between the runtimeHost interface, which the page bridge calls, and the
 * application. Callers hold the interface and need not know App, while the adapter holds a
 * reference to it and forwards to it.
 */
#pragma once

// The application object as the runtime-call objects reach it.

#include "framework/pkg/application/page_bridge/runtime_host.hpp"

namespace fenro::application {

// A declaration is enough for the reference below, which keeps app.hpp out of whatever includes
// this header.
class App;

class appRuntimeHost final : public runtimeHost {
 public:
  explicit appRuntimeHost(App& app) : app_(app) {}

  [[nodiscard]] std::shared_ptr<Window> windowByName(const std::string& name) override;
  [[nodiscard]] std::shared_ptr<Window> windowByID(unsigned id) override;
  [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() override;
  [[nodiscard]] std::shared_ptr<Window> currentWindow() override;
  void handlePanic(std::exception_ptr panic) override;
  void hide() override;
  void show() override;
  void quit() override;
  bool setClipboardText(const std::string& text) override;
  [[nodiscard]] std::pair<std::string, bool> clipboardText() override;
  bool emitEvent(const std::shared_ptr<CustomEvent>& event) override;
  [[nodiscard]] std::shared_ptr<MessageDialog> newMessageDialog(DialogType type) override;
  [[nodiscard]] std::shared_ptr<OpenFileDialogStruct> newOpenFileDialog(
      const OpenFileDialogOptions& options) override;
  [[nodiscard]] std::shared_ptr<SaveFileDialogStruct> newSaveFileDialog(
      const SaveFileDialogOptions& options) override;
  // Hands out a reference to the application's own screen manager, not a copy, so it must not be
  // kept beyond the application.
  [[nodiscard]] const ScreenManager& screens() override;
  [[nodiscard]] bool isDarkMode() override;
  [[nodiscard]] EnvironmentInfo environment() override;
  [[nodiscard]] internal::capabilities::Capabilities capabilities() override;
  [[nodiscard]] std::map<std::string, nlohmann::json> flags() override;
  Result<> openURL(const std::string& url) override;
  [[nodiscard]] bool queueDragAndDrop(dragAndDropMessage message) override;

 private:
  // Not owned: the application has to outlive this object.
  App& app_;
};

}  // namespace fenro::application
