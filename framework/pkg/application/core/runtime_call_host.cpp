/*
 * Serves the runtime calls of a page by passing them on to the one application it refers to,
 * mostly to that application's managers for windows, events, dialogs, the clipboard and the like.
 * It keeps no state of its own, so the threading and failure rules are those of the member called.
 * Panics take another way, through the handler set for the whole process. Two calls make a choice
 * first: a message dialog is picked by its type, and the flags depend on whether there is a
 * platform object.
 */
#include "framework/pkg/application/core/runtime_call_host.hpp"

#include <utility>

#include "framework/pkg/application/core/app.hpp"

namespace fenro::application {

// The lookup gives a pair, and its second half is dropped here. The pointer alone tells the caller
// the outcome: it is null when no window has the name, so test it before use.
std::shared_ptr<Window> appRuntimeHost::windowByName(const std::string& name) {
  return app_.Window.GetByName(name).first;
}

std::shared_ptr<Window> appRuntimeHost::windowByID(unsigned id) {
  return app_.Window.GetByID(id).first;
}

std::vector<std::shared_ptr<Window>> appRuntimeHost::windows() {
  return app_.Window.GetAll();
}

std::shared_ptr<Window> appRuntimeHost::currentWindow() {
  return app_.Window.Current();
}

void appRuntimeHost::handlePanic(std::exception_ptr panic) {
  // The application installed its panic handling as the process's when it was made.
  panics::handlePanic(std::move(panic));
}

void appRuntimeHost::hide() {
  app_.Hide();
}

void appRuntimeHost::show() {
  app_.Show();
}

void appRuntimeHost::quit() {
  app_.Quit();
}

bool appRuntimeHost::setClipboardText(const std::string& text) {
  return app_.Clipboard.SetText(text);
}

std::pair<std::string, bool> appRuntimeHost::clipboardText() {
  return app_.Clipboard.Text();
}

bool appRuntimeHost::emitEvent(const std::shared_ptr<CustomEvent>& event) {
  return app_.Event.EmitEvent(event);
}

std::shared_ptr<MessageDialog> appRuntimeHost::newMessageDialog(DialogType type) {
  switch (type) {
    case DialogType::Question:
      return app_.Dialog.Question();
    case DialogType::Warning:
      return app_.Dialog.Warning();
    case DialogType::Error:
      return app_.Dialog.Error();
    case DialogType::Info:
      // Info leaves the switch to share the return below with a value outside the enumerators, so
      // each path yields a dialog.
      break;
  }
  return app_.Dialog.Info();
}

std::shared_ptr<OpenFileDialogStruct> appRuntimeHost::newOpenFileDialog(
    const OpenFileDialogOptions& options) {
  return app_.Dialog.OpenFileWithOptions(options);
}

std::shared_ptr<SaveFileDialogStruct> appRuntimeHost::newSaveFileDialog(
    const SaveFileDialogOptions& options) {
  return app_.Dialog.SaveFileWithOptions(options);
}

const ScreenManager& appRuntimeHost::screens() {
  return app_.Screen;
}

bool appRuntimeHost::isDarkMode() {
  return app_.Env.IsDarkMode();
}

EnvironmentInfo appRuntimeHost::environment() {
  return app_.Env.Info();
}

internal::capabilities::Capabilities appRuntimeHost::capabilities() {
  return app_.Capabilities();
}

std::map<std::string, nlohmann::json> appRuntimeHost::flags() {
  platformApp* platform = app_.impl();
  // The platform pointer may be null, and then the flags are those of the options, unchanged. With
  // a platform, its own GetFlags decides, working from the same options.
  return platform != nullptr ? platform->GetFlags(app_.options()) : app_.options().Flags;
}

Result<> appRuntimeHost::openURL(const std::string& url) {
  return app_.Browser.OpenURL(url);
}

bool appRuntimeHost::queueDragAndDrop(dragAndDropMessage message) {
  // The message is moved into the queue. False means it was not taken, and the caller has to deal
  // with that, as nothing here tries again.
  return app_.queues().dragAndDropQueue.TrySend(std::move(message));
}

}  // namespace fenro::application
