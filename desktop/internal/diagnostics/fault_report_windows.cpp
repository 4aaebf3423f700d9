#include <fmt/format.h>
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "framework/pkg/panics/context_stack_windows.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace koravel::diagnostics {

namespace {

namespace panics = fenro::panics;

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

void writeReport(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// An exception that no handler took. The filter that was there first (the C runtime's) decides
// whether it is one: what it resumes (a C++ exception on its way to std::terminate, whose report
// says more) is no crash. Otherwise the report, and the system's own handling after it.
LONG WINAPI reportUnhandledException(EXCEPTION_POINTERS* exception) {
  const LONG previous =
      previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
  if (previous == EXCEPTION_CONTINUE_EXECUTION || !claimCrashReport()) return previous;
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  // The first line goes out alone: a stack too broken to walk still leaves it.
  writeReport(fmt::format("fatal: unhandled exception 0x{:08x} at 0x{:x}\n\n",
                          static_cast<std::uint32_t>(record.ExceptionCode),
                          reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)));
  writeReport(panics::getContextStackTrace(*exception->ContextRecord));
  return previous;
}

// abort() raises SIGABRT on the aborting thread, so the trace shows who aborted.
void reportAbort(int) {
  if (claimCrashReport()) writeReport("fatal: abort\n\n" + panics::getFullStackTrace(0));
  // The runtime's own handling: the process ends with status 3.
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

void installFaultReport() {
  previousFilter = fenro::w32::procSetUnhandledExceptionFilter(reportUnhandledException);
  std::signal(SIGABRT, reportAbort);
}

}  // namespace koravel::diagnostics
