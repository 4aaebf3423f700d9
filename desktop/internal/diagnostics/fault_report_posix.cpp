#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "desktop/internal/diagnostics/diagnostics.hpp"

namespace koravel::diagnostics {

namespace {

// The signals of faults that end the process, each with the first line of its report.
struct faultSignal {
  int number;
  const char* line;
};
constexpr faultSignal kFaultSignals[] = {
    {SIGABRT, "fatal: signal SIGABRT (abort)\n\n"},
    {SIGSEGV, "fatal: signal SIGSEGV (invalid memory access)\n\n"},
    {SIGBUS, "fatal: signal SIGBUS (bus error)\n\n"},
    {SIGILL, "fatal: signal SIGILL (illegal instruction)\n\n"},
    {SIGFPE, "fatal: signal SIGFPE (arithmetic fault)\n\n"},
};
struct sigaction previousActions[std::size(kFaultSignals)];

void writeAll(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Only what a signal handler may call: the fault may have struck inside the allocator or the
// loader, so the report is the system's own frame list, not the symbolised trace of a panic.
void reportFault(int number, siginfo_t* info, void*) {
  const int savedErrno = errno;
  std::size_t index = 0;
  while (kFaultSignals[index].number != number) ++index;
  if (claimCrashReport()) {
    writeAll(kFaultSignals[index].line, std::strlen(kFaultSignals[index].line));
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, std::size(frames)), STDERR_FILENO);
  }
  // Then what would have happened without the report: the previous handling, the default one
  // ending the process. A fault of the program comes again on return; a sent signal is raised
  // again.
  ::sigaction(number, &previousActions[index], nullptr);
  if (number == SIGABRT || info->si_code <= 0) ::raise(number);
  errno = savedErrno;
}

}  // namespace

void installFaultReport() {
  // backtrace loads its unwinder at its first call, which a signal handler must not do.
  void* warm[1];
  (void)backtrace(warm, 1);
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = reportFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(kFaultSignals[i].number, &action, &previousActions[i]);
  }
}

}  // namespace koravel::diagnostics
