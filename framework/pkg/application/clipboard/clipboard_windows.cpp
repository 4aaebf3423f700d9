/*
 * Passes text to and from the system clipboard, one operation at a time per object, and reduces
 * errors to false.
 */
#include "framework/pkg/w32/clipboard_windows.hpp"

#include <mutex>

#include "framework/pkg/application/clipboard/clipboard.hpp"

namespace fenro::application {

bool windowsClipboard::setText(const std::string& text) {
  std::unique_lock guard(lock);
  return w32::SetClipboardText(text).has_value();
}

std::pair<std::string, bool> windowsClipboard::text() {
  std::unique_lock guard(lock);
  Result<std::string> read = w32::GetClipboardText();
  // The flag tells a failed read from an empty text that was read.
  if (!read) return {"", false};
  return {std::move(*read), true};
}

}  // namespace fenro::application
