#pragma once

// The decisions of the Windows message and task dialogs, apart from the system calls so that they
// are checked on every build: the message box's style bits and the mapping of its result back to a
// button, the task dialog's button ids and flags, and the task dialog's configuration serialised
// as the system lays it out (byte-packed, pointers and handles of the given width).

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

using dialogButtons = std::vector<std::shared_ptr<Button>>;

// The message box style: information 0x40, question 0x24 (Yes and No; 0x100 more when a button
// labelled "no" is the default), warning 0x30, error 0x10, anything else 0.
[[nodiscard]] unsigned calculateMessageDialogFlags(DialogType kind, const dialogButtons& buttons);

// The name of a standard dialog result ("Ok", "Cancel", ..., "Continue"); empty for results
// without one.
[[nodiscard]] std::string_view messageBoxResultName(int result);

// The button a message box result stands for: the first whose label is the result's name (case
// and surrounding white space ignored); else, for Cancel, Yes and No, the cancel button or the
// others by position. None when nothing fits.
[[nodiscard]] std::shared_ptr<Button> messageBoxButtonFor(const dialogButtons& buttons, int result);

struct taskDialogButton {
  std::int32_t ID = 0;
  std::string Label;
};

// The custom buttons of a task dialog: every present button gets 1000 plus its position (an absent
// entry uses up its position).
struct taskDialogPlan {
  std::vector<taskDialogButton> buttons;
  std::map<std::int32_t, std::shared_ptr<Button>> byID;
  // The first default button's id, or 0.
  std::int32_t defaultID = 0;
  // The first cancel button.
  std::shared_ptr<Button> cancel;
};
[[nodiscard]] taskDialogPlan planTaskDialog(const dialogButtons& buttons);

inline constexpr std::int32_t kFirstTaskDialogButtonID = 1000;
inline constexpr std::uint32_t kTaskDialogPositionRelativeToWindow = 0x1000;
inline constexpr std::uint32_t kTaskDialogAllowCancellation = 0x0008;

// Positioned over the owner when there is one; cancellable (Escape, close button, Alt+F4) when a
// button answers cancel.
[[nodiscard]] std::uint32_t taskDialogFlags(bool hasOwner, bool hasCancel);

// The button the pressed id chose: its own, the cancel button for a cancelled dialog (2), or none.
[[nodiscard]] std::shared_ptr<Button> taskDialogChoice(const taskDialogPlan& plan,
                                                       std::int32_t pressed);

// The fields of TASKDIALOGCONFIG the dialogs set; every other field is 0. Pointers and handles
// are addresses of the running process.
struct taskDialogConfig {
  std::uint64_t hwndParent = 0;
  std::uint64_t hInstance = 0;
  std::uint32_t dwFlags = 0;
  std::uint64_t pszWindowTitle = 0;
  // An icon resource number in the form MAKEINTRESOURCE gives.
  std::uint64_t hMainIcon = 0;
  std::uint64_t pszContent = 0;
  std::uint32_t cButtons = 0;
  std::uint64_t pButtons = 0;
  std::int32_t nDefaultButton = 0;
  std::uint64_t pfCallback = 0;
};

// The structure with pointers of `pointerWidth` bytes (4 or 8), little-endian, cbSize last filled
// in as the total: 160 bytes with 8-byte pointers, 96 with 4-byte ones.
[[nodiscard]] Result<std::vector<std::uint8_t>> encodeTaskDialogConfig(
    const taskDialogConfig& config, int pointerWidth);

// TASKDIALOG_BUTTON entries: a 32-bit id and an 8-byte label address each, 12 bytes, no padding.
struct encodedTaskDialogButton {
  std::int32_t id = 0;
  std::uint64_t label = 0;
};
[[nodiscard]] std::vector<std::uint8_t> encodeTaskDialogButtons(
    std::span<const encodedTaskDialogButton> buttons);

}  // namespace fenro::application

namespace fenro::application {

// The start folder of a file dialog: empty stays empty, anything else is made absolute against the
// current directory.
[[nodiscard]] Result<std::string> getDefaultFolder(const std::string& directory);

// The save dialog's default extension: the first pattern of the first filter, one leading "*"
// removed ("*.txt;*.md" gives ".txt"); empty without filters or when a wildcard is left ("*.*").
[[nodiscard]] std::string saveDialogDefaultExtension(const std::vector<FileFilter>& filters);

// A chosen path cleaned lexically: separators made uniform, repeated ones merged, "." and ".."
// resolved without touching the disk.
[[nodiscard]] std::string cleanChosenPath(const std::string& path);

}  // namespace fenro::application
