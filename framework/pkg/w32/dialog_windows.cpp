/*
 * Shows the two kinds of system dialog and returns the pressed button, each with its own sign of
 * failure: a zero result for the message box, an HRESULT for the task dialog.
 */
#include "framework/pkg/w32/dialog_windows.hpp"

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {

Result<int> ShowMessageBox(HWND owner, std::string_view text, std::string_view caption,
                           UINT style) {
  // Named locals keep both buffers alive while the box is open.
  const std::wstring body = MustStringToUTF16(text);
  const std::wstring title = MustStringToUTF16(caption);
  const int pressed = procMessageBoxW(owner, body.c_str(), title.c_str(), style);
  // No button has the id 0, so zero can only mean failure.
  if (pressed == 0) return std::unexpected(LastError());
  return pressed;
}

bool HasTaskDialog() {
  return procTaskDialogIndirect.Exists();
}

Result<int> TaskDialogIndirect(std::span<const std::uint8_t> config) {
  // Looked up first, so a system without the procedure yields an error instead of a call.
  auto found = procTaskDialogIndirect.Find();
  if (!found) return std::unexpected(std::move(found.error()));
  // The structure is byte-packed, so the serialised bytes are the structure itself.
  int pressed = 0;
  const HRESULT result = (*found)(config.data(), &pressed, nullptr, nullptr);
  if (FAILED(result)) return std::unexpected(NewSystemError(static_cast<std::uint32_t>(result)));
  return pressed;
}

}  // namespace fenro::w32
