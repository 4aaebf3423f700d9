/*
 * Lets tests work on real files while they decide the time, the process id, which processes are
 * alive and which disk calls fail. Paths travel as UTF-8 strings, as the code under test takes
 * them, and are converted just before a call to std::filesystem or a stream. An Environment from
 * fixedEnvironment borrows the file system given to it, so that object must live as long as
 * anything opened through it. failingFileSystem forwards to osFileSystem and wraps the files it
 * opens; the wrappers look up the switches of their owner on each call, so a test can change them
 * while a file is open.
 */
#pragma once

// What the diagnostics tests share: a scratch folder on the real disk, file reading, a fixed
// environment and a disk that refuses on request.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/internal/diagnostics/diagnostics.hpp"

namespace koravel::diagnostics::testing {

// Goes through char8_t because a path built from a plain char string is read in the system's
// narrow encoding on Windows, which need not be UTF-8.
inline std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class scratchDir {
 public:
  // The process id keeps parallel test programs apart, the counter keeps apart the folders of one
  // program, and the clock value guards against a leftover folder of an earlier process with the
  // same id.
  scratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("koravel-diag-test-" + std::to_string(currentProcessId()) + "-" +
             std::to_string(counter++) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(path_);
  }
  // A copy would remove the folder while the other object still uses it.
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;
  ~scratchDir() {
    // The overload with an error code does not throw for a failed removal, which in a destructor
    // would end the program. A folder that cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] std::string str() const { return utf8(path_); }
  // Only the path: the folder is made by Open or by the test.
  [[nodiscard]] std::string logs() const { return joinPath(str(), kLogsFolder); }

 private:
  std::filesystem::path path_;
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty.
inline std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The parent folder must exist; a failure is not reported.
inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(fsPath(path), std::ios::binary);
  out << content;
}

// A path that cannot be examined counts as absent.
inline bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(fsPath(path), ignored);
}

// The names in a folder, sorted.
inline std::set<std::string> names(const std::string& dir) {
  std::set<std::string> found;
  // With the error code, a missing folder gives an empty set instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(dir), ec)) {
    found.insert(utf8(entry.path().filename()));
  }
  return found;
}

// Splits at line feeds. A line end at the very end adds no empty line, and a last line without one
// still counts: "a\nb" and "a\nb\n" both give two.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// 14 December 2026, 13:13:44.123456789 UTC.
inline std::chrono::system_clock::time_point exampleTime() {
  using namespace std::chrono;
  // Compiles only where system_clock counts in nanoseconds, because a coarser clock would need an
  // explicit cast.
  return sys_days(year(2026) / December / 14) + hours(13) + minutes(13) + seconds(44) +
         nanoseconds(123456789);
}

// The clock never advances, so two runs opened with the same id get the same name. By default no
// process counts as running.
inline Environment fixedEnvironment(FileSystem& files, std::chrono::system_clock::time_point now,
                                    std::uint32_t pid, std::set<std::uint32_t> running = {}) {
  return Environment{
      .files = &files,
      .now = [now] { return now; },
      .pid = pid,
      .running = [running = std::move(running)](std::uint32_t p) { return running.contains(p); },
  };
}

// The real disk, with failures switched on by the test. `spaceLeft` is shared by every file it
// opens: a write takes what room is left and fails for the rest, as a full disk does.
class failingFileSystem final : public FileSystem {
 public:
  // Each of these errors is returned by every matching call until the test resets it.
  std::optional<Error> makeDirError;
  std::optional<Error> createError;
  std::optional<Error> renameError;
  std::optional<Error> closeError;
  // Bytes left for all files together; an empty optional means no limit.
  std::shared_ptr<std::optional<std::size_t>> spaceLeft =
      std::make_shared<std::optional<std::size_t>>();

  Result<> MakeDir(const std::string& path) override {
    if (makeDirError) return std::unexpected(*makeDirError);
    return osFileSystem().MakeDir(path);
  }
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    if (createError) return std::unexpected(*createError);
    return wrap(osFileSystem().CreateExclusive(path));
  }
  // Has no switch of its own, but files opened again still obey the space limit and closeError.
  Result<std::unique_ptr<File>> OpenAppend(const std::string& path) override {
    return wrap(osFileSystem().OpenAppend(path));
  }
  Result<> Rename(const std::string& from, const std::string& to) override {
    if (renameError) return std::unexpected(*renameError);
    return osFileSystem().Rename(from, to);
  }
  Result<> Remove(const std::string& path) override { return osFileSystem().Remove(path); }
  Result<std::vector<DirEntry>> List(const std::string& dir) override {
    return osFileSystem().List(dir);
  }

 private:
  class limitedFile final : public File {
   public:
    // Keeps a reference to the file system, which must outlive the file.
    limitedFile(std::unique_ptr<File> inner, failingFileSystem& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    WriteResult Write(std::string_view bytes) override {
      std::optional<std::size_t>& left = *owner_.spaceLeft;
      // A write that fits exactly succeeds and leaves 0.
      if (!left || *left >= bytes.size()) {
        if (left) *left -= bytes.size();
        return inner_->Write(bytes);
      }
      // With 3 bytes left, "abcdef" writes "abc" and reports 3 written along with the error. With
      // 0 left it writes nothing.
      WriteResult result = inner_->Write(bytes.substr(0, *left));
      *left = 0;
      result.error = Error("write: no space left on device");
      return result;
    }
    Result<> Close() override {
      // The real file is closed even when an error is injected, so it can still be renamed or
      // removed on Windows.
      Result<> closed = inner_->Close();
      if (owner_.closeError) return std::unexpected(*owner_.closeError);
      return closed;
    }

   private:
    std::unique_ptr<File> inner_;
    failingFileSystem& owner_;
  };

  // Passes a failed open through unchanged.
  Result<std::unique_ptr<File>> wrap(Result<std::unique_ptr<File>> file) {
    if (!file) return file;
    return std::make_unique<limitedFile>(std::move(*file), *this);
  }
};

}  // namespace koravel::diagnostics::testing
