/*
 * Keeps what a dialog should look like in portable records and shows them through a platform half.
 * Chained setters fill the record; the first show asks the host's dialogs for the matching half,
 * which is then run on the main thread. File dialogs hand their paths back through a queue that
 * the calling thread reads, and return errors to the caller, while message dialogs return nothing
 * and report errors to the host. DialogManager makes the records with their starting values, and
 * file dialogs also draw an id from a process-wide set.
 */
#include "framework/pkg/application/dialog/dialog.hpp"

#include <mutex>
#include <set>
#include <shared_mutex>

#include "framework/internal/text/text.hpp"

namespace fenro::application {

namespace {

// Made on the first show and kept for later ones; the record may have changed in between, and its
// platform half reads it again.
template <class Impl, class Record, class Make>
Result<Impl*> platformHalf(std::unique_ptr<Impl>& impl, Record& record, Make make) {
  // A failed make leaves impl null, so the next show tries again rather than keeping the failure.
  if (!impl) {
    auto made = make(record);
    if (!made) return std::unexpected(std::move(made.error()));
    impl = std::move(*made);
  }
  // Borrowed: the record's unique_ptr keeps ownership, so the pointer is good only while the
  // dialog lives.
  return impl.get();
}

// Runs the platform half's show on the main thread and gives its queue.
template <class Impl>
Result<pathQueue> showOnMainThread(dialogHost& host, Impl* impl) {
  // Only show() runs on the main thread. The queue is returned to the calling thread, which does
  // the receiving there.
  return InvokeSyncWithResultAndError(host.mainThread(), [impl] { return impl->show(); });
}

}  // namespace

// --- buttons and message dialogs

Button& Button::OnClick(std::function<void()> callback) {
  Callback = std::move(callback);
  return *this;
}

Button& Button::SetAsDefault() {
  // Touches this button alone, as a button does not know its dialog. SetDefaultButton is the call
  // that also clears the flag on the others.
  IsDefault = true;
  return *this;
}

Button& Button::SetAsCancel() {
  IsCancel = true;
  return *this;
}

MessageDialog::MessageDialog(dialogHost& host, DialogType type) : host_(host) {
  options.DialogType = type;
}

MessageDialog::~MessageDialog() = default;

MessageDialog& MessageDialog::SetTitle(std::string title) {
  options.Title = std::move(title);
  return *this;
}

MessageDialog& MessageDialog::SetMessage(std::string message) {
  options.Message = std::move(message);
  return *this;
}

MessageDialog& MessageDialog::SetIcon(std::vector<std::uint8_t> icon) {
  options.Icon = std::move(icon);
  return *this;
}

MessageDialog& MessageDialog::AddButtons(std::vector<std::shared_ptr<Button>> buttons) {
  // Replaces the list: after AddButton("A"), a call with B and C leaves just B and C.
  options.Buttons = std::move(buttons);
  return *this;
}

MessageDialog& MessageDialog::AttachToWindow(std::shared_ptr<Window> window) {
  options.window = std::move(window);
  return *this;
}

MessageDialog& MessageDialog::SetDefaultButton(const std::shared_ptr<Button>& button) {
  // Clearing comes first because the chosen button is usually in the list itself; the other order
  // would wipe its flag. Null entries are skipped. A null argument leaves the listed buttons with
  // no default, and a button outside the list is flagged but not added.
  for (const auto& b : options.Buttons) {
    if (b) b->IsDefault = false;
  }
  if (button) button->IsDefault = true;
  return *this;
}

MessageDialog& MessageDialog::SetCancelButton(const std::shared_ptr<Button>& button) {
  // Same order as for the default button. The two flags are independent, so one button can be both
  // default and cancel.
  for (const auto& b : options.Buttons) {
    if (b) b->IsCancel = false;
  }
  if (button) button->IsCancel = true;
  return *this;
}

std::shared_ptr<Button> MessageDialog::AddButton(std::string label) {
  auto button = std::make_shared<Button>();
  button->Label = std::move(label);
  // The list and the caller share one object, so a later OnClick or SetAsDefault on the returned
  // button changes the dialog's button too.
  options.Buttons.push_back(button);
  return button;
}

void MessageDialog::Show() {
  // Show has no return value, so both ways to fail, making the platform half and running it on the
  // main thread, end in the host's reportError.
  auto impl = platformHalf(impl_, *this, [this](MessageDialog& dialog) {
    return host_.dialogs().newMessageDialogImpl(dialog);
  });
  if (!impl) {
    host_.reportError(errs::Wrapf(impl.error(), "cannot show the message dialog"));
    return;
  }
  // Taken out of the Result so that the lambda captures a plain pointer.
  messageDialogImpl* shown = *impl;
  if (Result<> done = InvokeSync(host_.mainThread(), [shown] { shown->show(); }); !done) {
    host_.reportError(errs::Wrapf(done.error(), "cannot show the message dialog"));
  }
}

// --- file dialog ids

namespace {

// The ids handed out so far, with the lock that guards them.
struct dialogIDs {
  std::shared_mutex lock;
  std::set<std::uint64_t> taken;
};

dialogIDs& ids() {
  // Allocated once and never deleted, so the set stays usable while other static objects are being
  // destroyed. The language makes the first call's initialisation thread-safe.
  static auto* shared = new dialogIDs();
  return *shared;
}

}  // namespace

// Gives the lowest number not in the set, counting up from 0: with 0 and 1 taken the result is 2,
// and with 0 and 2 taken it is 1.
std::uint64_t getDialogID() {
  dialogIDs& set = ids();
  // Held over both the search and the insert; otherwise two threads could find the same free
  // number.
  std::unique_lock guard(set.lock);
  std::uint64_t id = 0;
  while (set.taken.contains(id)) ++id;
  set.taken.insert(id);
  return id;
}

// --- open file dialogs

OpenFileDialogStruct::OpenFileDialogStruct(dialogHost& host, std::uint64_t dialogID)
    : id(dialogID), host_(host) {}

OpenFileDialogStruct::~OpenFileDialogStruct() = default;

// This setter and those below only store a value. A change made between two prompts counts for the
// next one, as the kept platform half reads the record again.
OpenFileDialogStruct& OpenFileDialogStruct::CanChooseFiles(bool value) {
  canChooseFiles = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::CanChooseDirectories(bool value) {
  canChooseDirectories = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::CanCreateDirectories(bool value) {
  canCreateDirectories = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::AllowsOtherFileTypes(bool value) {
  allowsOtherFileTypes = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::ShowHiddenFiles(bool value) {
  showHiddenFiles = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::HideExtension(bool value) {
  hideExtension = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::TreatsFilePackagesAsDirectories(bool value) {
  treatsFilePackagesAsDirectories = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::ResolvesAliases(bool value) {
  resolvesAliases = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::CanSelectHiddenExtension(bool value) {
  canSelectHiddenExtension = value;
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::AttachToWindow(std::shared_ptr<Window> owner) {
  window = std::move(owner);
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::SetTitle(std::string text) {
  title = std::move(text);
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::SetMessage(std::string text) {
  message = std::move(text);
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::SetButtonText(std::string text) {
  buttonText = std::move(text);
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::SetDirectory(std::string text) {
  directory = std::move(text);
  return *this;
}
OpenFileDialogStruct& OpenFileDialogStruct::AddFilter(std::string_view displayName,
                                                      std::string_view pattern) {
  // Appends, so filters keep the order of the calls. Both strings are trimmed here, unlike the
  // ones SetOptions copies in.
  filters.push_back({internal::text::trimmed(displayName), internal::text::trimmed(pattern)});
  return *this;
}

// Overwrites the fields it copies, including the starting values from OpenFile and filters added
// earlier, so setters meant to refine the options must be called afterwards.
void OpenFileDialogStruct::SetOptions(const OpenFileDialogOptions& options) {
  title = options.Title;
  message = options.Message;
  buttonText = options.ButtonText;
  directory = options.Directory;
  canChooseDirectories = options.CanChooseDirectories;
  canChooseFiles = options.CanChooseFiles;
  canCreateDirectories = options.CanCreateDirectories;
  showHiddenFiles = options.ShowHiddenFiles;
  resolvesAliases = options.ResolvesAliases;
  // Holds only until a prompt: both Prompt methods set this field themselves.
  allowsMultipleSelection = options.AllowsMultipleSelection;
  hideExtension = options.HideExtension;
  canSelectHiddenExtension = options.CanSelectHiddenExtension;
  treatsFilePackagesAsDirectories = options.TreatsFilePackagesAsDirectories;
  allowsOtherFileTypes = options.AllowsOtherFileTypes;
  filters = options.Filters;
  window = options.Window;
  // With both flags off nothing could be chosen, so files are turned on. Directories alone, false
  // and true, stays as given. The check runs here only, not in the two setters.
  if (!canChooseFiles && !canChooseDirectories) canChooseFiles = true;
}

// Shared by both Prompt methods, which must set allowsMultipleSelection first because the platform
// half reads the record when it shows.
Result<pathQueue> OpenFileDialogStruct::prompt() {
  auto impl = platformHalf(impl_, *this, [this](OpenFileDialogStruct& dialog) {
    return host_.dialogs().newOpenFileDialogImpl(dialog);
  });
  if (!impl) return std::unexpected(std::move(impl.error()));
  return showOnMainThread(host_, *impl);
}

Result<std::string> OpenFileDialogStruct::PromptForSingleSelection() {
  allowsMultipleSelection = false;
  auto paths = prompt();
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Takes the first path. A queue that ends without one gives an empty string and no error, so
  // callers must test for the empty string to tell that nothing was chosen.
  return paths->Receive().value_or(std::string());
}

Result<std::vector<std::string>> OpenFileDialogStruct::PromptForMultipleSelection() {
  allowsMultipleSelection = true;
  auto paths = prompt();
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Reads until Receive gives no value, so the platform half has to end the queue for this to
  // return. Paths "a" and "b" give a vector of two in that order; no path gives an empty vector,
  // not an error.
  std::vector<std::string> chosen;
  while (std::optional<std::string> path = paths->Receive()) chosen.push_back(std::move(*path));
  return chosen;
}

// --- save file dialogs

SaveFileDialogStruct::SaveFileDialogStruct(dialogHost& host, std::uint64_t dialogID)
    : id(dialogID), host_(host) {}

SaveFileDialogStruct::~SaveFileDialogStruct() = default;

// As with the open dialog, the setters store into the record and have their effect at the next
// prompt.
SaveFileDialogStruct& SaveFileDialogStruct::CanCreateDirectories(bool value) {
  canCreateDirectories = value;
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::CanSelectHiddenExtension(bool value) {
  canSelectHiddenExtension = value;
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::ShowHiddenFiles(bool value) {
  showHiddenFiles = value;
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::AllowsOtherFileTypes(bool value) {
  allowOtherFileTypes = value;
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::HideExtension(bool value) {
  hideExtension = value;
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::TreatsFilePackagesAsDirectories(bool value) {
  treatsFilePackagesAsDirectories = value;
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::AttachToWindow(std::shared_ptr<Window> owner) {
  window = std::move(owner);
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::SetMessage(std::string text) {
  message = std::move(text);
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::SetDirectory(std::string text) {
  directory = std::move(text);
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::SetButtonText(std::string text) {
  buttonText = std::move(text);
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::SetFilename(std::string text) {
  filename = std::move(text);
  return *this;
}
SaveFileDialogStruct& SaveFileDialogStruct::AddFilter(std::string_view displayName,
                                                      std::string_view pattern) {
  // Appends a trimmed pair, as the open dialog does.
  filters.push_back({internal::text::trimmed(displayName), internal::text::trimmed(pattern)});
  return *this;
}

// Replaces the fields wholesale, filters included. There is no fallback as in the open dialog,
// since a save dialog has no choice between files and directories.
void SaveFileDialogStruct::SetOptions(const SaveFileDialogOptions& options) {
  canCreateDirectories = options.CanCreateDirectories;
  showHiddenFiles = options.ShowHiddenFiles;
  canSelectHiddenExtension = options.CanSelectHiddenExtension;
  allowOtherFileTypes = options.AllowOtherFileTypes;
  hideExtension = options.HideExtension;
  treatsFilePackagesAsDirectories = options.TreatsFilePackagesAsDirectories;
  // Of the save dialog's methods here, this is the one that sets the title.
  title = options.Title;
  message = options.Message;
  directory = options.Directory;
  filename = options.Filename;
  buttonText = options.ButtonText;
  filters = options.Filters;
  window = options.Window;
}

// Follows the same path as the open dialog's prompt, but has no selection mode to set first.
// Errors come from making the platform half or from showing it.
Result<std::string> SaveFileDialogStruct::PromptForSingleSelection() {
  auto impl = platformHalf(impl_, *this, [this](SaveFileDialogStruct& dialog) {
    return host_.dialogs().newSaveFileDialogImpl(dialog);
  });
  if (!impl) return std::unexpected(std::move(impl.error()));
  auto paths = showOnMainThread(host_, *impl);
  if (!paths) return std::unexpected(std::move(paths.error()));
  // An empty string with no error means the queue held no path.
  return paths->Receive().value_or(std::string());
}

// --- the manager

std::shared_ptr<OpenFileDialogStruct> DialogManager::OpenFile() const {
  // The dialog takes its id when it is made, not when shown, and keeps a reference to the host,
  // which must outlive it.
  auto dialog = std::make_shared<OpenFileDialogStruct>(host_, getDialogID());
  dialog->canChooseFiles = true;
  dialog->canCreateDirectories = true;
  return dialog;
}

std::shared_ptr<OpenFileDialogStruct> DialogManager::OpenFileWithOptions(
    const OpenFileDialogOptions& options) const {
  // Goes through OpenFile for the id and host. Its two starting values do not survive SetOptions:
  // leaving CanCreateDirectories false in the options turns that off again.
  auto dialog = OpenFile();
  dialog->SetOptions(options);
  return dialog;
}

std::shared_ptr<SaveFileDialogStruct> DialogManager::SaveFile() const {
  auto dialog = std::make_shared<SaveFileDialogStruct>(host_, getDialogID());
  // The one starting value set here; it lasts unless a setter or SetOptions changes it.
  dialog->canCreateDirectories = true;
  return dialog;
}

std::shared_ptr<SaveFileDialogStruct> DialogManager::SaveFileWithOptions(
    const SaveFileDialogOptions& options) const {
  // SetOptions overwrites the starting value from SaveFile, so the options decide.
  auto dialog = SaveFile();
  dialog->SetOptions(options);
  return dialog;
}

// The four message dialogs differ only in the type they store, and take no id from getDialogID.
std::shared_ptr<MessageDialog> DialogManager::Info() const {
  return std::make_shared<MessageDialog>(host_, DialogType::Info);
}
std::shared_ptr<MessageDialog> DialogManager::Question() const {
  return std::make_shared<MessageDialog>(host_, DialogType::Question);
}
std::shared_ptr<MessageDialog> DialogManager::Warning() const {
  return std::make_shared<MessageDialog>(host_, DialogType::Warning);
}
std::shared_ptr<MessageDialog> DialogManager::Error() const {
  return std::make_shared<MessageDialog>(host_, DialogType::Error);
}

}  // namespace fenro::application
