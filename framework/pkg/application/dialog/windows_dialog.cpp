/*
 * Does the Windows dialogs' work that needs no dialog on screen. For a message box, the kind and
 * buttons become flags beforehand, and the number the box returns is turned back into a button
 * afterwards. For a task dialog, a plan gives each button an id, the config and buttons are laid
 * out as bytes, and the pressed id is looked up in that same plan. The last functions prepare the
 * start folder and default extension for the file dialogs and tidy the paths chosen.
 */
#include "framework/pkg/application/dialog/windows_dialog.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "framework/internal/text/text.hpp"

namespace fenro::application {

namespace {

constexpr unsigned kInformation = 0x40;
constexpr unsigned kQuestionYesNo = 0x24;
constexpr unsigned kWarning = 0x30;
constexpr unsigned kError = 0x10;
constexpr unsigned kDefaultButton2 = 0x100;

constexpr int kResultCancel = 2;
constexpr int kResultYes = 6;
constexpr int kResultNo = 7;

// Appends the low `width` bytes, lowest first: 0x0102 with width 4 gives 02 01 00 00. Higher bytes
// are dropped.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

unsigned calculateMessageDialogFlags(DialogType kind, const dialogButtons& buttons) {
  switch (kind) {
    case DialogType::Info:
      return kInformation;
    case DialogType::Question: {
      // The box has fixed Yes and No buttons, so a default mark matters only on a button labelled
      // "no", ignoring case and outer white space. " No " as default gives 0x24 | 0x100 = 0x124;
      // any other default leaves Yes pre-selected.
      const bool noIsDefault = std::ranges::any_of(buttons, [](const auto& b) {
        return b && b->IsDefault &&
               internal::text::asciiLowered(internal::text::trimmed(b->Label)) == "no";
      });
      return kQuestionYesNo | (noIsDefault ? kDefaultButton2 : 0);
    }
    case DialogType::Warning:
      return kWarning;
    case DialogType::Error:
      return kError;
  }
  // Reached only by a value outside the enumeration.
  return 0;
}

std::string_view messageBoxResultName(int result) {
  switch (result) {
    case 1:
      return "Ok";
    case 2:
      return "Cancel";
    case 3:
      return "Abort";
    case 4:
      return "Retry";
    case 5:
      return "Ignore";
    case 6:
      return "Yes";
    case 7:
      return "No";
    case 10:
      return "Try Again";
    case 11:
      return "Continue";
    default:
      return {};
  }
}

// Labels are tried first, then positions, since the box shows its own captions whatever the
// buttons are called. With "Save" and "Discard" and no cancel button, 6 gives "Save" and 7 gives
// "Discard".
std::shared_ptr<Button> messageBoxButtonFor(const dialogButtons& buttons, int result) {
  // A result without a name must skip the label search, or it would match a button whose label is
  // empty.
  if (const std::string_view name = messageBoxResultName(result); !name.empty()) {
    const std::string wanted = internal::text::asciiLowered(name);
    for (const auto& b : buttons) {
      if (b && internal::text::asciiLowered(internal::text::trimmed(b->Label)) == wanted) return b;
    }
  }
  std::shared_ptr<Button> cancel;
  std::vector<std::shared_ptr<Button>> others;
  for (const auto& b : buttons) {
    if (!b) continue;
    if (b->IsCancel) {
      // The first cancel button wins. Later ones join neither group, so they do not shift the
      // positions used for Yes and No.
      if (!cancel) cancel = b;
    } else {
      others.push_back(b);
    }
  }
  switch (result) {
    case kResultCancel:
      return cancel;
    case kResultYes:
      return others.empty() ? nullptr : others.front();
    case kResultNo:
      // A cancel button is the natural "no": with "Delete" and a cancel button "Keep", 7 gives
      // "Keep".
      if (cancel) return cancel;
      return others.size() >= 2 ? others[1] : nullptr;
    default:
      return nullptr;
  }
}

taskDialogPlan planTaskDialog(const dialogButtons& buttons) {
  taskDialogPlan plan;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto& b = buttons[i];
    if (!b) continue;
    // Counts absent entries too, so ids may have gaps but stay unique: with an absent first entry,
    // the next button gets the first id plus 1.
    const auto id = static_cast<std::int32_t>(kFirstTaskDialogButtonID + i);
    plan.buttons.push_back({id, b->Label});
    plan.byID.emplace(id, b);
    // Zero means no default so far, so the first marked button wins.
    if (b->IsDefault && plan.defaultID == 0) plan.defaultID = id;
    if (b->IsCancel && !plan.cancel) plan.cancel = b;
  }
  return plan;
}

std::uint32_t taskDialogFlags(bool hasOwner, bool hasCancel) {
  return (hasOwner ? kTaskDialogPositionRelativeToWindow : 0) |
         (hasCancel ? kTaskDialogAllowCancellation : 0);
}

std::shared_ptr<Button> taskDialogChoice(const taskDialogPlan& plan, std::int32_t pressed) {
  // The dialog's own buttons come first. A cancel result that matches none of them goes to the
  // cancel button, which may be null; other unknown ids give null.
  if (auto it = plan.byID.find(pressed); it != plan.byID.end()) return it->second;
  return pressed == kResultCancel ? plan.cancel : nullptr;
}

// The fields follow one another without padding, as the system's packed structure requires, so
// their order and widths must not change. Eight 4-byte and sixteen pointer-sized fields make 160
// bytes for 8-byte pointers and 96 for 4-byte ones.
Result<std::vector<std::uint8_t>> encodeTaskDialogConfig(const taskDialogConfig& c,
                                                         int pointerWidth) {
  if (pointerWidth != 4 && pointerWidth != 8) {
    return std::unexpected(errs::Errorf("unsupported pointer width {}", pointerWidth));
  }
  const int p = pointerWidth;
  std::vector<std::uint8_t> out;
  put(out, 0, 4);                 // cbSize, filled in below
  put(out, c.hwndParent, p);      // hwndParent
  put(out, c.hInstance, p);       // hInstance
  put(out, c.dwFlags, 4);         // dwFlags
  put(out, 0, 4);                 // dwCommonButtons
  put(out, c.pszWindowTitle, p);  // pszWindowTitle
  put(out, c.hMainIcon, p);       // hMainIcon / pszMainIcon
  put(out, 0, p);                 // pszMainInstruction
  put(out, c.pszContent, p);      // pszContent
  put(out, c.cButtons, 4);        // cButtons
  put(out, c.pButtons, p);        // pButtons
  put(out, static_cast<std::uint32_t>(c.nDefaultButton), 4);
  put(out, 0, 4);  // cRadioButtons
  put(out, 0, p);  // pRadioButtons
  put(out, 0, 4);  // nDefaultRadioButton
  put(out, 0, p);  // pszVerificationText
  put(out, 0, p);  // pszExpandedInformation
  put(out, 0, p);  // pszExpandedControlText
  put(out, 0, p);  // pszCollapsedControlText
  put(out, 0, p);  // hFooterIcon / pszFooterIcon
  put(out, 0, p);  // pszFooter
  put(out, c.pfCallback, p);
  put(out, 0, p);  // lpCallbackData
  put(out, 0, 4);  // cxWidth
  // The size is known only once everything is written, so it replaces the four zero bytes at the
  // front: 160 becomes A0 00 00 00.
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

// Each entry is a 4-byte id directly followed by an 8-byte label address, so three buttons take 36
// bytes. This goes with the config encoded for 8-byte pointers.
std::vector<std::uint8_t> encodeTaskDialogButtons(
    std::span<const encodedTaskDialogButton> buttons) {
  std::vector<std::uint8_t> out;
  out.reserve(buttons.size() * 12);
  for (const auto& b : buttons) {
    put(out, static_cast<std::uint32_t>(b.id), 4);
    put(out, b.label, 8);
  }
  return out;
}

namespace {

std::filesystem::path fromUtf8(const std::string& text) {
  // Going through char8_t makes the path read the bytes as UTF-8; a plain string would be read in
  // the system's code page on Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

Result<std::string> getDefaultFolder(const std::string& directory) {
  // Empty means no folder was asked for, so it stays empty and is not resolved against the working
  // directory.
  if (directory.empty()) return std::string();
  std::error_code code;
  // The folder need not exist. The error code form keeps a failure from being thrown.
  const std::filesystem::path absolute = std::filesystem::absolute(fromUtf8(directory), code);
  if (code) return std::unexpected(Error(code.message()));
  return toUtf8(absolute);
}

// Only the first pattern of the first filter counts: "*.txt;*.md" gives ".txt", with its dot.
std::string saveDialogDefaultExtension(const std::vector<FileFilter>& filters) {
  if (filters.empty()) return {};
  const std::string& pattern = filters.front().Pattern;
  std::string first = pattern.substr(0, pattern.find(';'));
  if (first.starts_with('*')) first.erase(0, 1);
  // "*.*" and the like name no extension: the system would append the wildcard to the name.
  if (first.find_first_of("*?") != std::string::npos) return {};
  return first;
}

std::string cleanChosenPath(const std::string& path) {
  // Works on the text alone, without following links or looking at the disk: on Windows
  // "C:/a/../b" becomes "C:\b".
  return toUtf8(fromUtf8(path).lexically_normal().make_preferred());
}

}  // namespace fenro::application
