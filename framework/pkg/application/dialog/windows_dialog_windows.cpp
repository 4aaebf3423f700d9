/*
 * Shows message, open and save dialogs through the system and turns the answer into a button
 * callback or a queue of paths. A question with buttons tries a task dialog first; when that is
 * unavailable or fails, it goes on to a message box like the other kinds. File dialogs build a
 * configuration, hand it with a factory to one shared helper, and return the cleaned paths on a
 * queue that is already closed. Cancellation and failures of file dialogs travel back as errors.
 */
#include "framework/pkg/application/dialog/windows_dialog_windows.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <functional>

#include "framework/internal/cfd/cfd_windows.hpp"
#include "framework/pkg/application/dialog/windows_dialog.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/w32/app_icon_windows.hpp"
#include "framework/pkg/w32/dialog_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::application {

namespace {

// The bits that select a message box's icon. They are cleared before the user icon bit goes in, as
// two icon choices must not be mixed.
constexpr unsigned kIconBits = 0xF0;
constexpr unsigned kUserIcon = 0x80;
constexpr unsigned kSystemModal = 0x1000;
constexpr UINT kTaskDialogCreated = 0;

// The button entries are encoded with 8-byte label addresses whatever the pointer width, so a
// 32-bit build would hand the system a wrong layout.
static_assert(sizeof(void*) == 8, "the task dialog configuration is encoded for 64-bit pointers");

// An absent window gives a null owner, which leaves the dialog unowned.
HWND ownerOf(const std::shared_ptr<Window>& window) {
  return window ? static_cast<HWND>(window->NativeWindow()) : nullptr;
}

// Only the number is kept: whatever it points to must outlive the system call that uses it.
std::uint64_t address(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// Puts the task dialog above every window that is not topmost, without moving, sizing or
// activating it: it may be asked for while another program has the focus.
HRESULT CALLBACK topmostCallback(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == kTaskDialogCreated) {
    w32::procSetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                          SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }
  // S_OK also lets a button click close the dialog; S_FALSE would keep it open.
  return S_OK;
}

// The module and icon resource number of the executable's icon, or (0, 0) when it has none.
std::pair<HMODULE, WORD> taskDialogIcon() {
  // A null name means the executable itself. The handle is not counted, so it is not freed.
  HMODULE module = w32::procGetModuleHandleW(nullptr);
  if (module == nullptr) return {nullptr, 0};
  // Loading serves as a test that the resource exists, so that module and number are either both
  // set or both zero. Icons loaded this way are shared and need no destroying.
  if (w32::procLoadIconW(module, MAKEINTRESOURCEW(FENRO_APP_ICON_RESOURCE)) == nullptr)
    return {nullptr, 0};
  return {module, FENRO_APP_ICON_RESOURCE};
}

// No matching button and a button without a callback both end here quietly.
void runCallback(const std::shared_ptr<Button>& button) {
  if (button && button->Callback) button->Callback();
}

}  // namespace

void windowsDialog::show() {
  const MessageDialogOptions& o = dialog_.options;
  const unsigned bits = calculateMessageDialogFlags(o.DialogType, o.Buttons);
  HWND owner = ownerOf(o.window);

  // Only a task dialog can show the buttons' own labels. False means that no callback has run yet,
  // so going on to a message box cannot answer twice.
  if (o.DialogType == DialogType::Question && !o.Buttons.empty() && showTaskDialog(owner)) return;

  std::optional<int> result;
  // With an icon, a question's 0x24 loses 0x20, keeps the Yes/No bit 0x04 and gains 0x80 and
  // 0x1000, giving 0x1084. A failure is not reported here: it leaves the result empty and the
  // plain box follows.
  if (UseAppIcon || !o.Icon.empty()) {
    // The bytes are not drawn: a message box shows icons from the executable's resources only.
    Result<int> shown = w32::MessageBoxWithIcon(owner, o.Message, o.Title, FENRO_APP_ICON_RESOURCE,
                                                (bits & ~kIconBits) | kUserIcon | kSystemModal);
    if (shown) result = *shown;
  }
  if (!result) {
    Result<int> shown = w32::ShowMessageBox(owner, o.Message, o.Title, bits | kSystemModal);
    if (!shown) host_.reportFatalError(errs::Wrapf(shown.error(), "cannot show the message box"));
    result = *shown;
  }
  // A message box has standard buttons only, so its result has to be matched to the dialog's
  // buttons.
  runCallback(messageBoxButtonFor(o.Buttons, *result));
}

bool windowsDialog::showTaskDialog(void* ownerWindow) {
  if (!w32::HasTaskDialog()) return false;
  const MessageDialogOptions& o = dialog_.options;
  const taskDialogPlan plan = planTaskDialog(o.Buttons);
  // A list of nothing but absent entries passes the caller's check and still plans no button.
  if (plan.buttons.empty()) return false;

  std::vector<std::wstring> labels;
  // Needed for correctness: short strings keep their characters inside the string object, so a
  // reallocation would move them and leave the addresses already stored in the entries dangling.
  labels.reserve(plan.buttons.size());
  std::vector<encodedTaskDialogButton> entries;
  for (const auto& b : plan.buttons) {
    labels.push_back(w32::MustStringToUTF16(b.Label));
    entries.push_back({b.ID, address(labels.back().c_str())});
  }
  // This buffer, the labels, the title and the content are referred to by address only, so they
  // have to stay alive and unchanged until the dialog has closed.
  const std::vector<std::uint8_t> buttons = encodeTaskDialogButtons(entries);
  const std::wstring title = w32::MustStringToUTF16(o.Title);
  const std::wstring content = w32::MustStringToUTF16(o.Message);

  taskDialogConfig config;
  config.hwndParent = address(ownerWindow);
  if (UseAppIcon || !o.Icon.empty()) {
    // Without an icon resource both fields stay 0 and the dialog has no icon.
    const auto [module, resource] = taskDialogIcon();
    config.hInstance = address(module);
    config.hMainIcon = resource;
  }
  config.dwFlags = taskDialogFlags(ownerWindow != nullptr, plan.cancel != nullptr);
  config.pszWindowTitle = address(title.c_str());
  config.pszContent = address(content.c_str());
  config.cButtons = static_cast<std::uint32_t>(plan.buttons.size());
  config.pButtons = address(buttons.data());
  config.nDefaultButton = plan.defaultID;
  config.pfCallback = address(reinterpret_cast<const void*>(&topmostCallback));

  Result<std::vector<std::uint8_t>> encoded = encodeTaskDialogConfig(config, sizeof(void*));
  // An encoding error takes the same path as a failed call, so either one leads to the message
  // box.
  Result<int> pressed =
      encoded ? w32::TaskDialogIndirect(*encoded) : Result<int>(std::unexpected(encoded.error()));
  if (!pressed) {
    host_.warning(fmt::format("TaskDialogIndirect failed, falling back to MessageBox: {}",
                              pressed.error().Text()));
    return false;
  }
  // The dialog has been answered even if the id fits no button, so true is returned and no second
  // dialog appears.
  runCallback(taskDialogChoice(plan, *pressed));
  return true;
}

namespace {

using dialogMaker = std::function<Result<std::unique_ptr<internal::cfd::FileDialog>>(
    const internal::cfd::DialogConfig&)>;

std::vector<internal::cfd::FileFilter> cfdFilters(const std::vector<FileFilter>& filters) {
  std::vector<internal::cfd::FileFilter> out;
  out.reserve(filters.size());
  for (const auto& f : filters) out.push_back({f.DisplayName, f.Pattern});
  return out;
}

// The factory's dialog is owned here and released on every return. Errors are passed on unchanged,
// and the paths are cleaned in both branches.
Result<std::vector<std::string>> showCfdDialog(const dialogMaker& make,
                                               const internal::cfd::DialogConfig& config,
                                               bool multiple,
                                               const std::shared_ptr<Window>& window) {
  auto made = make(config);
  if (!made) return std::unexpected(std::move(made.error()));
  internal::cfd::FileDialog& dialog = **made;
  // Set before showing, and only when there is a native window.
  if (HWND owner = ownerOf(window)) dialog.SetParentWindowHandle(owner);
  std::vector<std::string> paths;
  // A dialog that cannot give several results is asked for one, so the caller still gets a list,
  // of one path.
  if (multiple && dialog.offersResults()) {
    auto chosen = dialog.ShowAndGetResults();
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    for (const auto& path : *chosen) paths.push_back(cleanChosenPath(path));
    return paths;
  }
  auto chosen = dialog.ShowAndGetResult();
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  paths.push_back(cleanChosenPath(*chosen));
  return paths;
}

// The paths on a queue that holds them all, closed after the last: nothing waits for the reader.
pathQueue queueOf(std::vector<std::string> paths) {
  // The capacity is at least 1 even for an empty list. With room for all paths, no Send waits.
  pathQueue queue(std::max<std::size_t>(paths.size(), 1));
  for (auto& path : paths) queue.Send(std::move(path));
  queue.Close();
  return queue;
}

}  // namespace

Result<pathQueue> windowOpenFileDialog::show() {
  auto folder = getDefaultFolder(dialog_.directory);
  if (!folder) return std::unexpected(std::move(folder.error()));
  internal::cfd::DialogConfig config;
  config.Title = dialog_.title;
  // Every open dialog shares one remembered folder.
  config.Role = "PickFolder";
  config.Folder = *folder;
  config.FileFilters = cfdFilters(dialog_.filters);
  const bool multiple = dialog_.allowsMultipleSelection;
  dialogMaker make;
  // Choosing directories takes precedence: once it is allowed, a folder dialog is made and files
  // cannot be picked.
  if (!dialog_.canChooseDirectories) {
    make = multiple ? internal::cfd::NewOpenMultipleFilesDialog : internal::cfd::NewOpenFileDialog;
  } else {
    make = multiple ? internal::cfd::NewSelectMultipleFoldersDialog
                    : internal::cfd::NewSelectFolderDialog;
  }
  auto paths = showCfdDialog(make, config, multiple, dialog_.window);
  if (!paths) return std::unexpected(std::move(paths.error()));
  return queueOf(std::move(*paths));
}

Result<pathQueue> windowSaveFileDialog::show() {
  auto folder = getDefaultFolder(dialog_.directory);
  if (!folder) return std::unexpected(std::move(folder.error()));
  internal::cfd::DialogConfig config;
  config.Title = dialog_.title;
  config.Folder = *folder;
  config.FileFilters = cfdFilters(dialog_.filters);
  config.FileName = dialog_.filename;
  // Lets the dialog complete a name typed without an extension: a first filter "*.md;*.txt" gives
  // ".md".
  config.DefaultExtension = saveDialogDefaultExtension(dialog_.filters);
  // No role is set, unlike for open dialogs. A save has one target, so the queue holds a single
  // path.
  auto paths = showCfdDialog(internal::cfd::NewSaveFileDialog, config, false, dialog_.window);
  if (!paths) return std::unexpected(std::move(paths.error()));
  return queueOf(std::move(*paths));
}

}  // namespace fenro::application
