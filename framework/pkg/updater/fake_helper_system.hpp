#pragma once

// An in-memory file system and process table for the helper's tests. Every operation is recorded
// as "op path" and can be made to fail; a file is runnable when it holds "old" or "new".

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/updater/helper_swap.hpp"
#include "framework/pkg/updater/helper_system.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::updater::testing {

struct fakeFile {
  std::string content;
  std::uint32_t mode = 0666;
  bool folder = false;
};

// Thrown where the helper is killed; nothing of the helper runs after it.
struct helperKilled {};

struct fakeLaunch {
  std::string path;
  std::string content;
  bool helperEnvironment = false;  // a helper variable was still set
};

class fakeHelperSystem final : public helperSystem {
 public:
  std::map<std::string, fakeFile> files;
  std::map<std::string, std::string> environment;
  std::vector<std::string> calls;
  std::vector<fakeLaunch> launches;
  std::string logText;
  std::string standardError;
  bool logUnavailable = false;
  // Processes alive until the fake clock reaches their time.
  std::map<std::int64_t, std::chrono::steady_clock::time_point> aliveUntil;
  // Renames from a path with this prefix fail as a move to another drive does.
  std::string otherVolumePrefix;
  // Answers an error for a call ("op path") that is to fail.
  std::function<std::optional<Error>(const std::string& call)> fault;
  // The helper is killed before its call of this number (counted from 0 over the recorded
  // calls); with `killMidCopy`, a copy of that number is killed when half of it is written.
  std::optional<std::size_t> killAt;
  bool killMidCopy = false;
  std::chrono::steady_clock::time_point clock{};
  std::int64_t nanos = 1'700'000'000'000'000'000;

  std::string environmentValue(const std::string& name) override {
    auto found = environment.find(name);
    return found == environment.end() ? "" : found->second;
  }
  void unsetEnvironmentValue(const std::string& name) override { environment.erase(name); }

  Result<fileFacts> examine(const std::string& path) override {
    if (auto failed = step("examine", path)) return std::unexpected(*failed);
    auto found = files.find(path);
    if (found == files.end()) return std::unexpected(missing(path));
    return fileFacts{.folder = found->second.folder, .mode = found->second.mode};
  }

  Result<> writePrivateFile(const std::string& path, std::string_view text) override {
    if (auto failed = step("write", path)) return std::unexpected(*failed);
    files[path] = fakeFile{.content = std::string(text), .mode = 0600};
    return {};
  }

  Result<> removeAll(const std::string& path) override {
    if (auto failed = step("remove", path)) return std::unexpected(*failed);
    for (auto it = files.begin(); it != files.end();) {
      it = it->first == path || it->first.starts_with(path + "/") ? files.erase(it) : ++it;
    }
    return {};
  }

  Result<> rename(const std::string& from, const std::string& to) override {
    if (auto failed = step("rename", from + " " + to)) return std::unexpected(*failed);
    if (!files.contains(from)) return std::unexpected(missing(from));
    if (!otherVolumePrefix.empty() && from.starts_with(otherVolumePrefix)) {
      return std::unexpected(errs::Wrapf(w32::NewSystemError(17), "rename {} {}", from, to));
    }
    files[to] = files[from];
    files.erase(from);
    return {};
  }

  Result<> copyFile(const std::string& from, const std::string& to) override {
    const bool killedHalfway = killMidCopy && killAt == calls.size();
    if (!killedHalfway) {
      if (auto failed = step("copy", from + " " + to)) return std::unexpected(*failed);
    }
    if (!files.contains(from)) return std::unexpected(missing(from));
    files[to] = files[from];
    if (killedHalfway) {
      fakeFile& partial = files[to];
      partial.content.resize(partial.content.size() / 2);
      throw helperKilled{};
    }
    return {};
  }

  Result<> setMode(const std::string& path, std::uint32_t mode) override {
    if (auto failed = step("chmod", path)) return std::unexpected(*failed);
    if (!files.contains(path)) return std::unexpected(missing(path));
    files[path].mode = mode;
    return {};
  }

  std::vector<std::string> matching(const std::string& pattern) override {
    killedHere();
    calls.push_back("match " + pattern);
    const std::string prefix = pattern.substr(0, pattern.find('*'));
    std::vector<std::string> found;
    for (const auto& [path, file] : files) {
      if (path.starts_with(prefix)) found.push_back(path);
    }
    return found;
  }

  Result<> launch(const std::string& path) override {
    if (auto failed = step("launch", path)) return std::unexpected(*failed);
    auto found = files.find(path);
    if (found == files.end()) return std::unexpected(missing(path));
    if (found->second.content != "old" && found->second.content != "new") {
      return std::unexpected(Error("not a valid application: " + path));
    }
    launches.push_back({path, found->second.content, helperVariableSet()});
    return {};
  }

  bool processAlive(std::int64_t pid) override {
    auto found = aliveUntil.find(pid);
    return found != aliveUntil.end() && clock < found->second;
  }
  std::int64_t processId() override { return 4242; }
  std::string tempFolder() override { return "/tmp"; }

  Result<std::unique_ptr<helperLogFile>> createLog(const std::string& path) override {
    killedHere();
    calls.push_back("log " + path);
    if (logUnavailable) return std::unexpected(Error("log folder is read-only"));
    return std::make_unique<logFile>(logText);
  }
  void writeStandardError(std::string_view text) override { standardError += text; }

  std::chrono::steady_clock::time_point now() override { return clock; }
  std::int64_t unixNanos() override { return ++nanos; }
  void sleep(std::chrono::milliseconds duration) override { clock += duration; }

  // The log's messages without their time stamps.
  [[nodiscard]] std::vector<std::string> logMessages() const {
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (at < logText.size()) {
      const std::size_t end = logText.find('\n', at);
      const std::string line = logText.substr(at, end - at);
      messages.push_back(line.substr(line.find(": ") + 2));
      at = end + 1;
    }
    return messages;
  }

 private:
  class logFile final : public helperLogFile {
   public:
    explicit logFile(std::string& text) : text_(text) {}
    void write(std::string_view text) override { text_ += text; }

   private:
    std::string& text_;
  };

  std::optional<Error> step(const std::string& op, const std::string& what) {
    killedHere();
    std::string call = op + " " + what;
    calls.push_back(call);
    if (fault) return fault(call);
    return std::nullopt;
  }

  void killedHere() const {
    if (killAt == calls.size()) throw helperKilled{};
  }

  static Error missing(const std::string& path) {
    return Error(path + ": The system cannot find the file specified.");
  }

  bool helperVariableSet() const {
    for (const char* name : {helperModeVariable, helperTargetVariable, helperNewVariable,
                             helperPIDVariable, helperLogVariable, helperReadyVariable}) {
      if (environment.contains(name)) return true;
    }
    return false;
  }
};

}  // namespace fenro::updater::testing
