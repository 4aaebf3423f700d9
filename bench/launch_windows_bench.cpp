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
//   launch_windows_bench tray RUNS IDLE_SECONDS PROGRAM BASELINE
//     starts each in turn, RUNS times, with this program standing in for the shell's tray: notes
//     the time from process creation to its first tray icon and to its first visible top-level
//     window; then closes its shown windows as a user does (the program hides to its tray, the
//     baseline hides its window), and measures the processor time it uses over IDLE_SECONDS;
//     then asks it to close as the system does; prints the medians
//
// Processor time: what the kernel counted for the process. Wine's GetProcessTimes of another
// process is not that (it gave 130 ms over an idle period in which the kernel counted none, and
// stands still while the process spins), so under Wine it is read from the Linux process behind
// it, /proc/PID/stat as Wine's Z: drive shows it.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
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

// Waits for `done` or the deadline, answering this thread's messages meanwhile (the tray's icons
// arrive as messages sent to it, and their senders wait for the answer).
template <typename Done>
bool pumpUntil(Done done, clockType::time_point deadline) {
  while (!done()) {
    const auto left = deadline - clockType::now();
    if (left <= clockType::duration::zero()) return false;
    const auto wait = std::min<clockType::duration>(left, 10ms);
    MsgWaitForMultipleObjects(
        0, nullptr, FALSE,
        static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()),
        QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

// The shell's tray, stood in for while the tray figures are taken: Shell_NotifyIcon hands an icon
// to the first window of the class "Shell_TrayWnd" it finds, in a WM_COPYDATA message, and this
// hidden window, made after the shell's, is found first. It notes when the first icon message
// arrives and answers as the shell does; the icons go nowhere else.
class standInTray {
 public:
  standInTray(const standInTray&) = delete;
  standInTray& operator=(const standInTray&) = delete;
  ~standInTray() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  static std::unique_ptr<standInTray> make() {
    auto tray = std::unique_ptr<standInTray>(new standInTray());
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Shell_TrayWnd";
    if (RegisterClassExW(&windowClass) == 0) return nullptr;
    tray->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
    if (tray->window_ == nullptr) return nullptr;
    SetWindowLongPtrW(tray->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    if (FindWindowW(L"Shell_TrayWnd", nullptr) != tray->window_) {
      std::fprintf(stderr, "the tray's stand-in is not the tray window the shell finds\n");
      return nullptr;
    }
    return tray;
  }

  // Forgets the icon noted, before the next process starts.
  void reset() { firstIcon_.reset(); }
  [[nodiscard]] const std::optional<clockType::time_point>& firstIcon() const { return firstIcon_; }

 private:
  standInTray() = default;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
      auto* tray = reinterpret_cast<standInTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (tray != nullptr && !tray->firstIcon_) tray->firstIcon_ = clockType::now();
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
  std::optional<clockType::time_point> firstIcon_;
};

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The fields of a Linux /proc/PID/stat after the command name (which may hold spaces and
// parentheses), [11] the user time and [12] the system time among them; and the name. None when
// the process has gone.
struct linuxStat {
  std::string name;
  std::vector<std::string> fields;
};

std::optional<linuxStat> readLinuxStat(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  linuxStat stat{.name = text.substr(open + 1, close - open - 1), .fields = {}};
  std::istringstream rest(text.substr(close + 1));
  for (std::string field; rest >> field;) stat.fields.push_back(field);
  if (stat.fields.size() < 13) return std::nullopt;
  return stat;
}

// The Wine prefix of a Linux process (Z:\proc\PID), from its environment; empty when it has none
// or is gone. Read from its threads: Wine's first thread may have ended, and a process whose
// first thread has ended shows no environment of its own.
std::string winePrefixOf(const std::filesystem::path& process) {
  std::error_code failed;
  for (std::filesystem::directory_iterator task(process / "task", failed);
       !failed && task != std::filesystem::directory_iterator(); task.increment(failed)) {
    std::ifstream in(task->path() / "environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');) {
      if (entry.starts_with("WINEPREFIX=")) return entry.substr(11);
    }
  }
  return {};
}

// The Linux /proc/PID/stat of the Wine process of `path`: the one process of this program's Wine
// prefix whose name is the program's file name, as Wine names it (the kernel keeps 15 bytes of
// it). None, after saying why, when there is no such one or more than one.
std::optional<std::filesystem::path> linuxStatOf(const std::string& path) {
  namespace fs = std::filesystem;
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || *prefix == '\0') {
    std::fprintf(stderr, "WINEPREFIX is not set: the Wine process cannot be told from others\n");
    return std::nullopt;
  }
  const std::string name = fileNameOf(path).substr(0, 15);
  std::vector<fs::path> found;
  std::error_code failed;
  for (fs::directory_iterator entry("Z:\\proc", failed);
       !failed && entry != fs::directory_iterator(); entry.increment(failed)) {
    const std::string pid = entry->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path file = entry->path() / "stat";
    const std::optional<linuxStat> stat = readLinuxStat(file);
    if (stat && stat->name == name && winePrefixOf(entry->path()) == prefix) found.push_back(file);
  }
  if (failed || found.size() != 1) {
    std::fprintf(stderr, "found %zu Linux processes named %s in the Wine prefix %s%s\n",
                 found.size(), name.c_str(), prefix, failed ? " (Z:\\proc cannot be listed)" : "");
    return std::nullopt;
  }
  return found.front();
}

// The processor time of a Linux process, user and system: ticks of USER_HZ, which is 100 on every
// Linux that runs Wine on x86-64.
std::optional<clockType::duration> linuxProcessorTime(const std::filesystem::path& stat) {
  const std::optional<linuxStat> read = readLinuxStat(stat);
  if (!read) return std::nullopt;
  const long long ticks =
      std::atoll(read->fields[11].c_str()) + std::atoll(read->fields[12].c_str());
  return std::chrono::milliseconds(ticks * 10);
}

// The processor time the process has used, user and kernel, as Windows counts it.
std::optional<clockType::duration> processorTime(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
  auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100-ns ticks.
  return std::chrono::duration_cast<clockType::duration>(
      std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100));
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

struct trayRun {
  double toTray = 0;    // ms from process creation to its first tray icon
  double toWindow = 0;  // ms from process creation to its first visible top-level window
  double idleCPU = 0;   // ms of processor time used over the idle period, with its windows hidden
};

// The program hides to its tray when its windows are closed; the baseline's windows are hidden.
enum class hiding { closeToTray, hideWindows };

std::optional<trayRun> trayAndIdle(standInTray& tray, const std::string& path,
                                   std::chrono::seconds idle, hiding how) {
  const std::string name = fileNameOf(path);
  tray.reset();
  std::optional<process> p = start(path);
  if (!p) return std::nullopt;
  auto fail = [&](const char* what) -> std::optional<trayRun> {
    std::fprintf(stderr, "%s %s\n", name.c_str(), what);
    TerminateProcess(p->handle.get(), 1);
    return std::nullopt;
  };
  auto ended = [&] { return WaitForSingleObject(p->handle.get(), 0) == WAIT_OBJECT_0; };
  trayRun run;
  const bool shown = pumpUntil(
      [&] {
        if (ended()) return true;
        if (run.toWindow == 0 && !topLevelWindowsOf(p->id, true).empty())
          run.toWindow = milliseconds(clockType::now() - p->started);
        return tray.firstIcon() && run.toWindow != 0;
      },
      p->started + kShowBound);
  if (ended()) return fail("ended before it showed a window and a tray icon");
  if (!shown) return fail("showed no window and tray icon within the bound");
  run.toTray = milliseconds(*tray.firstIcon() - p->started);

  // Hidden as a user leaves it, and left to settle before the idle period is measured.
  const bool hidden = pumpUntil(
      [&] {
        const std::vector<HWND> visible = topLevelWindowsOf(p->id, true);
        for (HWND window : visible) {
          if (how == hiding::closeToTray)
            PostMessageW(window, WM_CLOSE, 0, 0);
          else
            ShowWindow(window, SW_HIDE);
        }
        return visible.empty() || ended();
      },
      clockType::now() + kCloseBound);
  if (ended()) return fail("ended when its windows were closed: it does not keep to its tray");
  if (!hidden) return fail("kept a window shown");
  pumpUntil([] { return false; }, clockType::now() + 1s);
  std::optional<std::filesystem::path> kernelStat;
  if (underWine() && !(kernelStat = linuxStatOf(path)))
    return fail("has no Linux process to measure");
  auto used = [&] {
    return kernelStat ? linuxProcessorTime(*kernelStat) : processorTime(p->handle.get());
  };
  const std::optional<clockType::duration> before = used();
  pumpUntil([] { return false; }, clockType::now() + idle);
  const std::optional<clockType::duration> after = used();
  if (!before || !after) return fail("has no processor times");
  run.idleCPU = milliseconds(*after - *before);

  for (HWND window : topLevelWindowsOf(p->id, false)) PostMessageW(window, WM_CLOSE, 0, 0);
  bool endedWell = false;
  pumpUntil(
      [&] {
        if (!ended()) return false;
        endedWell = endsWithSuccess(*p, path, 0ms);
        return true;
      },
      clockType::now() + kCloseBound);
  if (!ended()) return fail("did not end when asked to close");
  if (!endedWell) return std::nullopt;
  return run;
}

int trayFigures(int runs, std::chrono::seconds idle, const std::string& program,
                const std::string& baseline) {
  std::unique_ptr<standInTray> tray = standInTray::make();
  if (!tray) return 1;
  std::vector<trayRun> programRuns;
  std::vector<trayRun> baselineRuns;
  for (int i = 0; i < runs; ++i) {
    for (const std::string* path : {&program, &baseline}) {
      const hiding how = path == &program ? hiding::closeToTray : hiding::hideWindows;
      std::optional<trayRun> run = trayAndIdle(*tray, *path, idle, how);
      if (!run) return 1;
      (path == &program ? programRuns : baselineRuns).push_back(*run);
    }
  }
  auto medianOf = [](const std::vector<trayRun>& all, double trayRun::*field) {
    std::vector<double> values;
    for (const trayRun& run : all) values.push_back(run.*field);
    return median(values);
  };
  const std::string p = fileNameOf(program);
  const std::string b = fileNameOf(baseline);
  const double programTray = medianOf(programRuns, &trayRun::toTray);
  const double baselineTray = medianOf(baselineRuns, &trayRun::toTray);
  const double programWindow = medianOf(programRuns, &trayRun::toWindow);
  const double baselineWindow = medianOf(baselineRuns, &trayRun::toWindow);
  std::printf("time to the tray icon: %s %.0f ms, %s %.0f ms: %.2fx (median of %d runs each)\n",
              p.c_str(), programTray, b.c_str(), baselineTray, programTray / baselineTray, runs);
  std::printf("time to the first shown window: %s %.0f ms, %s %.0f ms: %.2fx\n", p.c_str(),
              programWindow, b.c_str(), baselineWindow, programWindow / baselineWindow);
  // The baseline uses next to nothing, so the two are printed rather than divided.
  std::printf("processor time over %lld s with its windows hidden: %s %.1f ms, %s %.1f ms\n",
              static_cast<long long>(idle.count()), p.c_str(),
              medianOf(programRuns, &trayRun::idleCPU), b.c_str(),
              medianOf(baselineRuns, &trayRun::idleCPU));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: launch_windows_bench startup RUNS PROGRAM BASELINE\n"
               "       launch_windows_bench shown RUNS SECONDS PROGRAM BASELINE\n"
               "       launch_windows_bench tray RUNS IDLE_SECONDS PROGRAM BASELINE\n");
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
  if (args.size() == 6 && args[1] == "tray") {
    const int runs = std::max(1, std::atoi(args[2].c_str()));
    const auto seconds = std::chrono::seconds(std::max(1, std::atoi(args[3].c_str())));
    return trayFigures(runs, seconds, args[4], args[5]);
  }
  return usage();
}
