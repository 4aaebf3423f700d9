#pragma once

// The system's message box and task dialog, each called with texts the caller has made.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// A plain message box; the pressed result (IDOK, IDYES ...), or the system error when it could not
// be shown.
[[nodiscard]] Result<int> ShowMessageBox(HWND owner, std::string_view text,
                                         std::string_view caption, UINT style);

// Whether the running common controls have the task dialog (only version 6 has).
[[nodiscard]] bool HasTaskDialog();

// Shows the task dialog whose TASKDIALOGCONFIG is `config`, serialised as the system lays it out;
// the pressed button's id (the caller checks the layout). A missing procedure or a failing HRESULT
// is an error carrying it.
[[nodiscard]] Result<int> TaskDialogIndirect(std::span<const std::uint8_t> config);

}  // namespace fenro::w32
