/*
 * Replaces the running program by way of a second process started from the same executable. The
 * helper gets its orders through environment variables and answers through a readiness file in the
 * temporary folder, which is polled here. Only an accepted job leads to the host's Quit; a failure
 * comes back as an error and the application keeps running. System access goes through
 * restartSystem, so the same sequence runs on a real system or a simulated one.
 */
#include "framework/pkg/updater/restart.hpp"

#include <algorithm>
#include <cctype>

#include "framework/internal/scope/scope_exit.hpp"
#include "framework/pkg/updater/helper_paths.hpp"
#include "framework/pkg/updater/helper_swap.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::updater {
namespace {

// A wait can pass its deadline by about this much, since the clock is compared only between
// sleeps.
constexpr std::chrono::milliseconds readyPollInterval{25};

std::string trimmed(std::string_view text) {
  // The unsigned char parameter matters: isspace is undefined for negative values, which bytes
  // above 127 can be in a plain char.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Windows names variables without regard to case.
bool sameName(std::string_view a, std::string_view b) {
  // With both ends given, std::equal also compares lengths, so a name that merely begins with the
  // other does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// An inherited entry of one of the helper's names would stand in the block beside the new one,
// and the system would read whichever it finds first.
bool isHelperEntry(std::string_view entry) {
  // An entry without "=" counts as all name, since substr accepts npos as its length. One that
  // begins with "=" has an empty name and is kept.
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const char* helper : {helperModeVariable, helperTargetVariable, helperNewVariable,
                             helperPIDVariable, helperLogVariable, helperReadyVariable}) {
    if (sameName(name, helper)) return true;
  }
  return false;
}

// The executable itself, unless it runs from inside an unpacked image that names its file.
std::string appImageOr(restartSystem& system, const std::string& executable) {
  const std::optional<std::string> image = system.environmentValue("APPIMAGE");
  const std::optional<std::string> folder = system.environmentValue("APPDIR");
  if (!image || !folder) return executable;
  // The added separator makes this a test for a folder, not for leading text: "C:\Apps\Kor" does
  // not hold "C:\Apps\Koravel\Koravel.exe".
  if (!executable.starts_with(cleanWindowsPath(*folder) + "\\")) return executable;
  if (!system.isRegularFile(*image)) return executable;
  return *image;
}

}  // namespace

Result<std::string> resolveTarget(restartSystem& system) {
  Result<std::string> executable = system.executablePath();
  if (!executable) return executable;
  return appImageOr(system, *executable);
}

Result<std::string> resolveTarget() {
  return resolveTarget(platformRestartSystem());
}

helperCommand newHelperCommand(const std::string& path) {
  return helperCommand{.path = path, .creationFlags = helperCreationFlags, .hideWindow = true};
}

Result<std::unique_ptr<helperProcess>> startHelper(restartSystem& system, helperCommand command) {
  if (std::optional<std::uint32_t> limits = system.jobLimitFlags()) {
    // Limits of 0x4 have none of the three bits, so 0x9000208 becomes 0x8000208. When no limits
    // are known the flag stays.
    if ((*limits & (jobBreakawayOk | jobSilentBreakawayOk | jobKillOnJobClose)) == 0) {
      command.creationFlags &= ~createBreakawayFromJob;
    }
  }
  return system.start(command);
}

Error wrapHelperSpawnError(const Error& err) {
  // Access denied is taken as a refused breakaway and reported under that sentinel, with the
  // system's text kept in the message. Any other failure is wrapped as it is.
  const w32::SystemError* code = w32::AsSystemError(err);
  if (code != nullptr && code->Code() == accessDenied) {
    return errs::WithText(ErrHelperBreakaway().Text() + ": " + err.Text(), ErrHelperBreakaway());
  }
  return errs::Wrapf(err, "updater: spawn helper");
}

Result<> waitForReady(restartSystem& system, const std::string& path,
                      std::chrono::nanoseconds timeout) {
  const auto deadline = system.now() + timeout;
  for (;;) {
    Result<std::optional<std::string>> read = system.readFile(path);
    if (!read) {
      return std::unexpected(errs::WithText(
          ErrHelperNotReady().Text() + ": read readiness signal: " + read.error().Text(),
          ErrHelperNotReady()));
    }
    // A missing file, or half-written text such as "rea", matches neither answer and leads to
    // another poll. Trimming lets "  ready\r\n" count as ready.
    if (*read) {
      const std::string content = trimmed(**read);
      if (content == "ready") return {};
      if (content.starts_with("error:")) {
        return std::unexpected(errs::WithText(
            ErrHelperNotReady().Text() + ": " + trimmed(std::string_view(content).substr(6)),
            ErrHelperNotReady()));
      }
    }
    // The deadline is tested after the read, so the file is read at least once and an answer that
    // arrives during the last sleep still counts.
    if (system.now() > deadline) return std::unexpected(ErrHelperNotReady());
    system.sleep(readyPollInterval);
  }
}

Result<> restartThroughHelper(restartSystem& system, const std::string& resolvedPath,
                              std::chrono::nanoseconds readyTimeout, Host& host) {
  if (readyTimeout <= std::chrono::nanoseconds::zero()) readyTimeout = defaultHelperReadyTimeout;
  if (resolvedPath.empty()) return std::unexpected(ErrNothingToRestart());
  Result<std::string> target = resolveTarget(system);
  if (!target) return std::unexpected(errs::Wrapf(target.error(), "updater: resolve self"));

  const std::int64_t pid = system.processId();
  const std::string folder = system.tempFolder();
  const std::string logPath = joinPath(folder, fmt::format("fenro-update-{}.log", pid));
  const std::string readyPath =
      joinPath(folder, fmt::format("fenro-update-{}-{}.ready", pid, system.unixNanos()));
  // A leftover file of this name would be taken for the new helper's answer, so it goes before the
  // start.
  system.removeFile(readyPath);
  // From here on the file is removed on every return, including a failed start.
  const internal::scope::Exit removeReadiness([&] { system.removeFile(readyPath); });

  helperCommand command = newHelperCommand(*target);
  // Inherited helper variables are dropped before the new ones are added, so each helper name
  // stands once in the block.
  for (std::string& entry : system.environment()) {
    if (!isHelperEntry(entry)) command.environment.push_back(std::move(entry));
  }
  command.environment.push_back(std::string(helperModeVariable) + "=1");
  command.environment.push_back(std::string(helperTargetVariable) + "=" + *target);
  command.environment.push_back(std::string(helperNewVariable) + "=" + resolvedPath);
  command.environment.push_back(std::string(helperPIDVariable) + "=" + std::to_string(pid));
  command.environment.push_back(std::string(helperLogVariable) + "=" + logPath);
  command.environment.push_back(std::string(helperReadyVariable) + "=" + readyPath);

  Result<std::unique_ptr<helperProcess>> helper = startHelper(system, std::move(command));
  if (!helper) return std::unexpected(wrapHelperSpawnError(helper.error()));
  // The application goes on running after a failed wait, so the helper must be gone before the
  // error is returned; otherwise it could still act on the executable later.
  if (Result<> ready = waitForReady(system, readyPath, readyTimeout); !ready) {
    (*helper)->killAndWait();
    return ready;
  }
  // This gives up the parent's hold on the helper without ending it.
  helper->reset();
  host.Quit();
  return {};
}

Result<> restartThroughHelper(const std::string& resolvedPath,
                              std::chrono::nanoseconds readyTimeout, Host& host) {
  return restartThroughHelper(platformRestartSystem(), resolvedPath, readyTimeout, host);
}

}  // namespace fenro::updater
