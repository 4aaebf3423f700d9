/*
 * Looks a code up in the system's message table and returns UTF-8, trying US English, then the
 * default language, then a text made from the number.
 */
#include <fmt/format.h>
#include <windows.h>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {

namespace {

std::string lookUp(std::uint32_t code, DWORD language) {
  wchar_t* allocated = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no
  // arguments are passed.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&allocated), 0, nullptr);
  const UniqueLocalMemory<wchar_t> owner(allocated);
  const wchar_t* buffer = owner.get();
  if (length == 0 || buffer == nullptr) return {};
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  // The first call only measures. An explicit length keeps a terminating NUL out of the count.
  int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr,
                                 nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                        nullptr);
  }
  return text;
}

}  // namespace

std::string systemMessage(std::uint32_t code) {
  std::string text = lookUp(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = lookUp(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  if (text.empty()) text = fmt::format("winapi error #{}", code);
  return text;
}

}  // namespace fenro::w32
