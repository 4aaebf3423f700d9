/*
 * Reads and writes Unicode text on the clipboard, converting between UTF-8 and UTF-16. Both
 * directions open it through waitOpenClipboard, hold it with a ClipboardGuard, and lock a global
 * memory block only while copying. Early returns leave the closing to the guard, while the normal
 * path calls Close itself so that a failure is reported.
 */
#include "framework/pkg/w32/clipboard_windows.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {

namespace {

constexpr UINT kUnicodeText = CF_UNICODETEXT;

// A zero result of GlobalUnlock with error code 0 is the normal unlock of the last lock.
std::optional<Error> unlock(HGLOBAL memory) {
  if (procGlobalUnlock(memory) != 0) return std::nullopt;
  return LastErrorIfAny();
}

}  // namespace

// Another program may hold the clipboard for a moment, so a refused open is tried again after a
// millisecond, for about one second. The deadline is tested after an attempt, so at least one is
// made, and the latest refusal is returned.
Result<> waitOpenClipboard() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    if (procOpenClipboard(nullptr) != 0) return {};
    Error refused = LastError();
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(std::move(refused));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Result<std::string> GetClipboardText() {
  if (procIsClipboardFormatAvailable(kUnicodeText) == 0) {
    if (auto cause = LastErrorIfAny()) {
      return std::unexpected(errs::Wrapf(std::move(*cause), "no text on the clipboard"));
    }
    return std::unexpected(Error("no text on the clipboard"));
  }
  if (auto opened = waitOpenClipboard(); !opened) return std::unexpected(opened.error());
  ClipboardGuard clipboard;

  HANDLE data = procGetClipboardData(kUnicodeText);
  if (data == nullptr) return std::unexpected(LastError());
  const auto* units = static_cast<const char16_t*>(procGlobalLock(data));
  if (units == nullptr) return std::unexpected(LastError());
  // The block comes from another program: never read past its end, even without a NUL in it.
  const std::size_t limit = std::min(kMaxClipboardTextUnits, procGlobalSize(data) / 2);
  // Without a NUL, find returns the end and the length is the whole limit: 5 units for a 10-byte
  // block.
  const std::size_t length = std::find(units, units + limit, u'\0') - units;
  std::string text = Utf16ToUtf8(std::u16string_view(units, length));
  if (auto failed = unlock(data)) return std::unexpected(std::move(*failed));

  if (!clipboard.Close()) return std::unexpected(LastError());
  return text;
}

Result<> SetClipboardText(std::string_view text) {
  if (auto opened = waitOpenClipboard(); !opened) return opened;
  ClipboardGuard clipboard;

  if (procEmptyClipboard() == 0) return std::unexpected(LastError());
  Result<std::u16string> units = StrictStringToUTF16(text);
  if (!units) return std::unexpected(units.error());

  // The extra unit is for the NUL that lstrcpyW copies, so "abc" takes 8 bytes. Until release()
  // below, an early return frees the block.
  UniqueGlobalMemory memory(procGlobalAlloc(GMEM_MOVEABLE, (units->size() + 1) * sizeof(char16_t)));
  if (!memory) return std::unexpected(LastError());
  auto* block = static_cast<wchar_t*>(procGlobalLock(memory.get()));
  if (block == nullptr) return std::unexpected(LastError());
  if (proclstrcpyW(block, reinterpret_cast<const wchar_t*>(units->c_str())) == nullptr) {
    return std::unexpected(LastError());
  }
  if (auto failed = unlock(memory.get())) return std::unexpected(std::move(*failed));
  if (procSetClipboardData(kUnicodeText, memory.get()) == nullptr) {
    return std::unexpected(LastError());
  }
  // The clipboard owns the block now.
  (void)memory.release();

  if (!clipboard.Close()) return std::unexpected(LastError());
  return {};
}

}  // namespace fenro::w32
