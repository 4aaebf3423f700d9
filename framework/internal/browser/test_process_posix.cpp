/*
 * Reads the running test binary's own path and arguments from the Linux /proc file system.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/internal/browser/test_process.hpp"

namespace fenro::internal::browser::testing {

std::string ownExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL, so two in a row mean an empty argument: a, NUL, NUL, b, NUL gives
  // "a", "" and "b".
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

}  // namespace fenro::internal::browser::testing
