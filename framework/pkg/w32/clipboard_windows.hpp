#pragma once

// The system clipboard as Unicode text. The clipboard is opened and closed by the calling thread
// within each call; nothing is kept between calls.

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// The most UTF-16 units a read takes from the clipboard.
inline constexpr std::size_t kMaxClipboardTextUnits = 0x100000;

// The clipboard's Unicode text, at most kMaxClipboardTextUnits UTF-16 units of it. No text on the
// clipboard is an error, and then the clipboard is not opened.
[[nodiscard]] Result<std::string> GetClipboardText();

// Replaces the clipboard's content with the text. A text holding a NUL character is refused with
// the invalid-argument error after the clipboard was emptied.
[[nodiscard]] Result<> SetClipboardText(std::string_view text);

// Opens the clipboard for the calling thread, retrying every millisecond for up to one second
// while another holds it; the last refusal when it stays busy.
[[nodiscard]] Result<> waitOpenClipboard();

}  // namespace fenro::w32
