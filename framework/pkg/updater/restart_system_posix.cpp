/*
 * Backs the restart sequence with POSIX calls and the standard library, through one object shared
 * by the whole process. The executable is found through the /proc file system. As start returns an
 * error for every command, a restart here ends before the readiness wait and the host is not asked
 * to quit.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/pkg/updater/restart.hpp"

extern char** environ;

namespace fenro::updater {
namespace {

// The helper swaps a Windows executable; on this system everything up to its start works (the
// download stages beside the executable resolveTarget finds), and the start itself is refused.
class posixRestartSystem final : public restartSystem {
 public:
  Result<std::string> executablePath() override {
    std::error_code failure;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return std::unexpected(errs::Errorf("/proc/self/exe: {}", failure.message()));
    return path.string();
  }

  std::optional<std::string> environmentValue(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> entries;
    // The environment is an array of C strings ended by a null pointer; each is copied, so later
    // changes do not reach the list.
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
  }

  bool isRegularFile(const std::string& path) override {
    std::error_code failure;
    return std::filesystem::is_regular_file(path, failure);
  }

  std::string tempFolder() override {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which keeps the log and readiness files out of the file
    // system's root.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
  }

  std::int64_t processId() override { return getpid(); }

  std::int64_t unixNanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // None leaves the creation flags unchanged in startHelper.
  std::optional<std::uint32_t> jobLimitFlags() override { return std::nullopt; }

  Result<std::unique_ptr<helperProcess>> start(const helperCommand&) override {
    return std::unexpected(Error("the update helper runs on Windows only"));
  }

  Result<std::optional<std::string>> readFile(const std::string& path) override {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      // A file that fails to open is either missing, which lets the polling go on, or present but
      // unreadable, which ends it with an error. If the existence check itself fails, it returns
      // false and the file counts as missing.
      std::error_code failure;
      if (!std::filesystem::exists(path, failure)) return std::nullopt;
      return std::unexpected(errs::Errorf("open {}: cannot read", path));
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }

  void removeFile(const std::string& path) override {
    // Taking the error code keeps remove from throwing; removing a file that was never made is
    // normal here.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

restartSystem& platformRestartSystem() {
  // Built on the first call and kept until the program ends, so references to it stay valid.
  static posixRestartSystem system;
  return system;
}

}  // namespace fenro::updater
