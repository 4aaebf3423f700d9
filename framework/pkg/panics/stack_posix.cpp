/*
 * Captures the stack with backtrace and names its frames through the dynamic loader. captureStack
 * hands the raw addresses to anchoredSlice for trimming, and resolveFrames turns the result into
 * frames with a function and a module file; the line stays 0.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "framework/pkg/panics/stack.hpp"

namespace fenro::panics {

std::vector<std::uintptr_t> captureStack(void* anchor, int skip, int maxFrames) {
  // Leaves room for frames that are cut off again: skip 1 and maxFrames 32 need 1 + 32 + 8 = 41
  // slots.
  std::vector<void*> raw(static_cast<std::size_t>(skip + maxFrames + kSlackFrames));
  int count = backtrace(raw.data(), static_cast<int>(raw.size()));
  return anchoredSlice(raw.data(), count, anchor, skip, maxFrames);
}

std::vector<Frame> resolveFrames(const std::vector<std::uintptr_t>& addresses) {
  std::vector<Frame> frames;
  for (std::uintptr_t address : addresses) {
    Frame frame;
    Dl_info info{};
    // A return address points after the call; one byte back stays inside the calling function.
    if (dladdr(reinterpret_cast<void*>(address - 1), &info) != 0) {
      if (info.dli_sname != nullptr) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
        // Names that are not mangled, such as C functions, fail to demangle and are kept as they
        // are.
        frame.function = status == 0 ? demangled.get() : info.dli_sname;
      }
      if (info.dli_fname != nullptr) frame.file = info.dli_fname;
      if (frame.function.empty()) {
        // The offset from the module's base does not change with the load address.
        frame.function =
            "0x" + fmt::format("{:x}", address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
      }
    } else {
      frame.function = fmt::format("0x{:x}", address);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace fenro::panics
