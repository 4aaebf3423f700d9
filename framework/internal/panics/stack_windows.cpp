#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>
#include <fmt/format.h>

#include <mutex>

#include "framework/internal/panics/stack.hpp"

namespace fenro::internal::panics {

namespace {

// DbgHelp is single-threaded: every call goes through this lock.
std::mutex& dbghelpLock() {
  static std::mutex lock;
  return lock;
}

bool symbolsReady() {
  static const bool ready = [] {
    SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  return ready;
}

std::string moduleName(std::uintptr_t address) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &module) == FALSE) {
    return {};
  }
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  std::string name(path, length);
  auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return fmt::format("{}+0x{:x}", name, address - reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace

std::vector<std::uintptr_t> captureStack(void* anchor, int skip, int maxFrames) {
  std::vector<void*> raw(static_cast<std::size_t>(skip + maxFrames + kSlackFrames));
  USHORT count = CaptureStackBackTrace(0, static_cast<DWORD>(raw.size()), raw.data(), nullptr);
  return anchoredSlice(raw.data(), count, anchor, skip, maxFrames);
}

// Names come from the debug information where DbgHelp can read it; otherwise a frame is shown as
// module+offset, which the build's debug files resolve offline.
std::vector<Frame> resolveFrames(const std::vector<std::uintptr_t>& addresses) {
  std::lock_guard guard(dbghelpLock());
  bool ready = symbolsReady();
  HANDLE process = GetCurrentProcess();
  std::vector<Frame> frames;
  for (std::uintptr_t address : addresses) {
    Frame frame;
    // A return address points after the call; one byte back stays inside the calling function.
    DWORD64 lookup = address - 1;
    if (ready) {
      alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + MAX_SYM_NAME] = {};
      auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
      symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
      symbol->MaxNameLen = MAX_SYM_NAME;
      DWORD64 displacement = 0;
      if (SymFromAddr(process, lookup, &displacement, symbol) != FALSE) {
        frame.function.assign(symbol->Name, symbol->NameLen);
      }
      IMAGEHLP_LINE64 line{};
      line.SizeOfStruct = sizeof(line);
      DWORD lineDisplacement = 0;
      if (SymGetLineFromAddr64(process, lookup, &lineDisplacement, &line) != FALSE) {
        if (line.FileName != nullptr) frame.file = line.FileName;
        frame.line = static_cast<int>(line.LineNumber);
      }
    }
    if (frame.function.empty()) frame.function = moduleName(address);
    if (frame.function.empty()) frame.function = fmt::format("0x{:x}", address);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace fenro::internal::panics
