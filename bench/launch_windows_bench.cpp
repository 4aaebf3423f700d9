// Under Wine (or Windows): what a program costs to start and to show itself, beside a baseline of
// the same build. Each program is started as the shell starts one (a new process, no console) and
// must end by itself with status 0; a program that fails, hangs or never shows a window fails the
// run.
//
//   launch_windows_bench startup RUNS PROGRAM BASELINE
//     runs the two alternately, RUNS times each, and prints the median time from process creation
//     to exit of each and their ratio
//   launch_windows_bench shown RUNS SECONDS PROGRAM BASELINE
//     starts each in turn, RUNS times: waits until it shows a window, lets it show for SECONDS,
//     reads its peak working set, then asks it to close as the system does (WM_CLOSE to each of
//     its top-level windows, hidden ones included) and waits for it to end; prints the medians of
//     the time to the shown window and of the peak working set
//
// Peak working set: what Windows counts as the process's resident memory at its highest. Wine
// answers it with Linux's high-water mark of the process's resident pages (VmHWM), which counts
// the program's image, the system DLLs mapped into it and its heap, and not the processes it talks
// to (the browser's, on Windows too).

#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/process_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace {

using namespace fenro;
using clockType = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRunBound = 60s;
constexpr auto kShowBound = 60s;
constexpr auto kCloseBound = 30s;

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

double milliseconds(clockType::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct process {
  w32::UniqueKernelHandle handle;
  DWORD id = 0;
  clockType::time_point started;
};

std::optional<process> start(const std::string& path) {
  const std::wstring wide = w32::MustStringToUTF16(path);
  std::wstring commandLine = L"\"" + wide + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  process made;
  made.started = clockType::now();
  if (!CreateProcessW(wide.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", path.c_str(), GetLastError());
    return std::nullopt;
  }
  CloseHandle(info.hThread);
  made.handle.reset(info.hProcess);
  made.id = info.dwProcessId;
  return made;
}

// Waits for the end; false, with the process ended, when it outlives the bound or fails.
bool endsWithSuccess(process& p, const std::string& path, std::chrono::milliseconds bound) {
  const std::string name = fileNameOf(path);
  if (WaitForSingleObject(p.handle.get(), static_cast<DWORD>(bound.count())) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%s did not end within %lld s\n", name.c_str(),
                 static_cast<long long>(bound.count() / 1000));
    TerminateProcess(p.handle.get(), 1);
    return false;
  }
  DWORD status = 1;
  GetExitCodeProcess(p.handle.get(), &status);
  if (status != 0) {
    std::fprintf(stderr, "%s ended with status %lu\n", name.c_str(), status);
    return false;
  }
  return true;
}

struct windowSearch {
  DWORD process;
  bool onlyVisible;
  std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<windowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process && (!search->onlyVisible || IsWindowVisible(window)))
    search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> topLevelWindowsOf(DWORD process, bool onlyVisible) {
  windowSearch search{process, onlyVisible, {}};
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int startupFigures(int runs, const std::string& program, const std::string& baseline) {
  std::vector<double> programTimes;
  std::vector<double> baselineTimes;
  // Alternating, so that both see the same machine.
  for (int i = 0; i < runs; ++i) {
    for (const std::string* path : {&program, &baseline}) {
      std::optional<process> p = start(*path);
      if (!p || !endsWithSuccess(*p, *path, kRunBound)) return 1;
      (path == &program ? programTimes : baselineTimes)
          .push_back(milliseconds(clockType::now() - p->started));
    }
  }
  const double measured = median(programTimes);
  const double base = median(baselineTimes);
  // The quickest runs as well: on a loaded machine a median still moves with the load, and the
  // quickest run of each is the one least disturbed.
  const double quickest = *std::min_element(programTimes.begin(), programTimes.end());
  const double quickestBase = *std::min_element(baselineTimes.begin(), baselineTimes.end());
  std::printf(
      "start-up to exit: %s %.1f ms, %s %.1f ms: %.2fx (median of %d runs each); quickest %.1f "
      "ms and %.1f ms: %.2fx\n",
      fileNameOf(program).c_str(), measured, fileNameOf(baseline).c_str(), base, measured / base,
      runs, quickest, quickestBase, quickest / quickestBase);
  return 0;
}

struct shownRun {
  double toWindow = 0;  // ms from process creation to its first visible top-level window
  double peakMiB = 0;
};

std::optional<shownRun> showAndClose(const std::string& path, std::chrono::seconds shown) {
  const std::string name = fileNameOf(path);
  std::optional<process> p = start(path);
  if (!p) return std::nullopt;
  shownRun run;
  const auto deadline = p->started + kShowBound;
  while (topLevelWindowsOf(p->id, true).empty()) {
    if (WaitForSingleObject(p->handle.get(), 0) == WAIT_OBJECT_0) {
      std::fprintf(stderr, "%s ended before it showed a window\n", name.c_str());
      return std::nullopt;
    }
    if (clockType::now() > deadline) {
      std::fprintf(stderr, "%s showed no window within %lld s\n", name.c_str(),
                   static_cast<long long>(kShowBound.count()));
      TerminateProcess(p->handle.get(), 1);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  run.toWindow = milliseconds(clockType::now() - p->started);
  std::this_thread::sleep_for(shown);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(p->handle.get(), &counters, sizeof(counters))) {
    std::fprintf(stderr, "cannot read the memory of %s: error %lu\n", name.c_str(), GetLastError());
    TerminateProcess(p->handle.get(), 1);
    return std::nullopt;
  }
  run.peakMiB = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
  std::vector<HWND> windows = topLevelWindowsOf(p->id, false);
  for (HWND window : windows) PostMessageW(window, WM_CLOSE, 0, 0);
  if (!endsWithSuccess(*p, path, kCloseBound)) return std::nullopt;
  return run;
}

int shownFigures(int runs, std::chrono::seconds shown, const std::string& program,
                 const std::string& baseline) {
  std::vector<shownRun> programRuns;
  std::vector<shownRun> baselineRuns;
  for (int i = 0; i < runs; ++i) {
    for (const std::string* path : {&program, &baseline}) {
      std::optional<shownRun> run = showAndClose(*path, shown);
      if (!run) return 1;
      (path == &program ? programRuns : baselineRuns).push_back(*run);
    }
  }
  auto medianOf = [](const std::vector<shownRun>& all, double shownRun::*field) {
    std::vector<double> values;
    for (const shownRun& run : all) values.push_back(run.*field);
    return median(values);
  };
  const std::string p = fileNameOf(program);
  const std::string b = fileNameOf(baseline);
  const double programWindow = medianOf(programRuns, &shownRun::toWindow);
  const double baselineWindow = medianOf(baselineRuns, &shownRun::toWindow);
  const double programPeak = medianOf(programRuns, &shownRun::peakMiB);
  const double baselinePeak = medianOf(baselineRuns, &shownRun::peakMiB);
  std::printf("time to a shown window: %s %.0f ms, %s %.0f ms: %.2fx (median of %d runs each)\n",
              p.c_str(), programWindow, b.c_str(), baselineWindow, programWindow / baselineWindow,
              runs);
  std::printf(
      "peak working set after %lld s shown: %s %.1f MiB, %s %.1f MiB: %.2fx; each closed as the "
      "system asks and ended with status 0\n",
      static_cast<long long>(shown.count()), p.c_str(), programPeak, b.c_str(), baselinePeak,
      programPeak / baselinePeak);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: launch_windows_bench startup RUNS PROGRAM BASELINE\n"
               "       launch_windows_bench shown RUNS SECONDS PROGRAM BASELINE\n");
  return 2;
}

}  // namespace

int main() {
  Result<std::vector<std::string>> arguments = w32::CommandLineArguments();
  if (!arguments) {
    std::fprintf(stderr, "cannot read the command line: %s\n", arguments.error().Text().c_str());
    return 2;
  }
  const std::vector<std::string>& args = *arguments;
  if (args.size() == 5 && args[1] == "startup") {
    const int runs = std::max(1, std::atoi(args[2].c_str()));
    return startupFigures(runs, args[3], args[4]);
  }
  if (args.size() == 6 && args[1] == "shown") {
    const int runs = std::max(1, std::atoi(args[2].c_str()));
    const auto seconds = std::chrono::seconds(std::max(0, std::atoi(args[3].c_str())));
    return shownFigures(runs, seconds, args[4], args[5]);
  }
  return usage();
}
