/*
 * Opens a run's log file, builds the two loggers that share it and clears out the files of old
 * runs. Open creates the file under a name from baseName, hands it to one rotatingFile that both
 * loggers reach through the same sink, and prunes last. prune reads names back through
 * groupProcess, so the format in baseName and the checks in isStartTime must change together. The
 * Logs that Open returns then takes over standard error in CaptureCrashes, and its Close ends
 * writing for both loggers at once.
 */
#include "desktop/internal/diagnostics/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <vector>

#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/plain_log.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace koravel::diagnostics {

namespace {

constexpr std::string_view kLogSuffix = ".log";
constexpr std::string_view kBackupSuffix = ".log.1";
constexpr std::string_view kCrashSuffix = ".panic.log";
// Tried in this order: ".log" ends both other names' stems as well.
constexpr std::string_view kSuffixes[] = {kCrashSuffix, kBackupSuffix, kLogSuffix};

// The loggers' handlers have nowhere to report a failed write; the record is dropped.
class rotatingSink final : public fenro::logging::Sink {
 public:
  explicit rotatingSink(std::shared_ptr<rotatingFile> file) : file_(std::move(file)) {}
  void Write(std::string_view line) override { (void)file_->Write(line); }

 private:
  std::shared_ptr<rotatingFile> file_;
};

#if defined(_WIN32)
constexpr std::string_view kOS = "windows";
#else
constexpr std::string_view kOS = "linux";
#endif
#if defined(__x86_64__)
constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "arm64";
#else
constexpr std::string_view kArch = "unknown";
#endif

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing itself: the callers pass two to four characters that allDigits has accepted, so
// the sum cannot overflow.
int number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

// "YYYYMMDDTHHMMSS.nnnnnnnnnZ" naming a real moment.
bool isStartTime(std::string_view text) {
  // The length is tested first, which keeps the fixed positions here and below inside the text.
  if (text.size() != 26 || text[8] != 'T' || text[15] != '.' || text[25] != 'Z') return false;
  if (!allDigits(text.substr(0, 8)) || !allDigits(text.substr(9, 6)) ||
      !allDigits(text.substr(16, 9))) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year(number(text.substr(0, 4))),
                                         std::chrono::month(number(text.substr(4, 2))),
                                         std::chrono::day(number(text.substr(6, 2)))};
  // Digits alone are not enough: 20260230 is refused by ok(), and an hour of 24 by the range
  // check.
  return date.ok() && number(text.substr(9, 2)) < 24 && number(text.substr(11, 2)) < 60 &&
         number(text.substr(13, 2)) < 60;
}

}  // namespace

const Error& ErrClosed() {
  static const Error closed("file already closed");
  return closed;
}

Environment systemEnvironment() {
  return Environment{
      .files = &osFileSystem(),
      .now = [] { return std::chrono::system_clock::now(); },
      .pid = currentProcessId(),
      .running = processRunning,
  };
}

std::string baseName(std::chrono::system_clock::time_point start, std::uint32_t pid) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(start);
  // floor, unlike a truncating cast, rounds down before 1970 too, so the time of day is never
  // negative.
  const auto day = floor<days>(ns);
  const year_month_day date{day};
  const hh_mm_ss time{ns - day};
  return fmt::format(
      "{}{:04}{:02}{:02}T{:02}{:02}{:02}.{:09}Z-{}", kFilePrefix, static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
      time.minutes().count(), time.seconds().count(), time.subseconds().count(), pid);
}

std::optional<std::uint32_t> groupProcess(std::string_view key) {
  if (!key.starts_with(kFilePrefix)) return std::nullopt;
  key.remove_prefix(kFilePrefix.size());
  // The time holds no dash, so the last one must start the process id; in a key ending "Z-4-2" the
  // "-4" stays with the time and fails its check.
  const std::size_t dash = key.rfind('-');
  if (dash == std::string_view::npos || !isStartTime(key.substr(0, dash))) return std::nullopt;
  const std::string_view digits = key.substr(dash + 1);
  if (!allDigits(digits)) return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // 4294967296 is all digits but does not fit 32 bits, so from_chars reports an error; 0 is
  // refused as well.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid < 1) return std::nullopt;
  return pid;
}

void prune(FileSystem& files, const std::string& dir, std::string_view currentKey,
           const std::function<bool(std::uint32_t)>& running) {
  Result<std::vector<DirEntry>> entries = files.List(dir);
  // A folder that cannot be listed is left as it is, and the caller is not told.
  if (!entries) return;
  // Group key -> the names of its files; the map keeps the keys in text order, which the
  // fixed-width UTC time makes the order of starting.
  std::map<std::string, std::vector<std::string>, std::less<>> groups;
  for (const DirEntry& entry : *entries) {
    if (!entry.regular || !entry.name.starts_with(kFilePrefix)) continue;
    for (const std::string_view suffix : kSuffixes) {
      if (!entry.name.ends_with(suffix)) continue;
      std::string key = entry.name.substr(0, entry.name.size() - suffix.size());
      // Only keys that parse get in, which is what lets the removal loop dereference
      // groupProcess(key) without a check.
      if (groupProcess(key)) groups[std::move(key)].push_back(entry.name);
      break;
    }
  }
  // Also keeps the unsigned subtraction below from wrapping round.
  if (groups.size() <= kKeptGroups) return;
  // With eight groups this is 3, so only the three oldest keys are looked at. A group that is
  // skipped still uses up its turn, so no newer one is removed in its place.
  std::size_t older = groups.size() - kKeptGroups;
  for (const auto& [key, names] : groups) {
    if (older-- == 0) break;
    // A clock set back can make the current run look old; it is still this run.
    if (key == currentKey || running(*groupProcess(key))) continue;
    for (const std::string& name : names) (void)files.Remove(joinPath(dir, name));
  }
}

Result<Logs> Open(std::string_view profileDir, const Environment& env) {
  FileSystem& files = env.files != nullptr ? *env.files : osFileSystem();
  const std::string dir = joinPath(profileDir, kLogsFolder);
  if (Result<> made = files.MakeDir(dir); !made) return std::unexpected(made.error());

  // Taken once, so that the log file and the crash file carry the same key and are pruned as one
  // group.
  const std::string base = baseName(env.now(), env.pid);
  const std::string logPath = joinPath(dir, base + std::string(kLogSuffix));
  Result<std::unique_ptr<File>> file = files.CreateExclusive(logPath);
  if (!file) return std::unexpected(file.error());

  Logs logs;
  // The sink shares ownership of this file, so a logger that outlives the Logs still has something
  // valid to write to.
  logs.writer_ = std::make_shared<rotatingFile>(files, std::move(*file), logPath);
  const auto sink = std::make_shared<rotatingSink>(logs.writer_);
  logs.Logger = fenro::logging::Logger(std::make_shared<fenro::logging::JSONHandler>(
      sink, fenro::logging::HandlerOptions{.level = fenro::logging::Level::Info}));
  logs.FrameworkLogger =
      fenro::logging::Logger(
          std::make_shared<fenro::logging::JSONHandler>(
              sink, fenro::logging::HandlerOptions{.level = fenro::logging::Level::Warn}))
          .With({{"component", "fenro"}});
  logs.logPath_ = logPath;
  // Only the name is settled here; the file is created by CaptureCrashes.
  logs.crashPath_ = joinPath(dir, base + std::string(kCrashSuffix));
  logs.pid_ = env.pid;

  // Comes after the log file is created, so this run counts as one of the groups kept.
  prune(files, dir, base, env.running);
  return logs;
}

Result<> Logs::CaptureCrashes() {
  // Standard error becomes the crash file, which holds crash reports only: the process's plain log
  // lines go to the log file instead.
  fenro::logging::SetDefault(Logger);
  // On failure the crash handlers are not installed, but plain log lines keep going to Logger.
  if (Result<> redirected = redirectCrashOutput(crashPath_); !redirected) return redirected;
  installCrashReport();
  return {};
}

void Logs::Started(std::string_view version, bool automatic) {
  Logger.Info(
      "Process started",
      {{"version", version},
       {"pid", pid_},
       {"os", kOS},
       {"arch", kArch},
       {"compiler", fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__)},
       {"automatic", automatic}});
}

void Logs::Close() {
  // writer_ is null in a Logs that has been moved from, and closing that does nothing.
  if (writer_) (void)writer_->Close();
}

}  // namespace koravel::diagnostics
