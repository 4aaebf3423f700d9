#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace koravel::diagnostics {

namespace {

namespace panics = fenro::panics;

std::atomic_flag reportWritten;

// An exception that escapes every handler ends in std::terminate with the stack still in place
// (nothing is unwound), so the trace taken here shows where it was thrown.
[[noreturn]] void reportAndAbort() {
  if (claimCrashReport()) {
    std::string report;
    try {
      if (const std::exception_ptr current = std::current_exception()) {
        std::rethrow_exception(current);
      }
      report =
          "fatal: terminate called without an active exception\n\n" + panics::getFullStackTrace(0);
    } catch (const panics::PanicError& panic) {
      report = fmt::format("panic: {}\n\n{}", panic.what(), panic.fullStackTrace());
    } catch (const std::exception& e) {
      report = fmt::format("fatal: unhandled exception: {}\n\n{}", e.what(),
                           panics::getFullStackTrace(0));
    } catch (...) {
      report = "fatal: unhandled exception that is not a std::exception\n\n" +
               panics::getFullStackTrace(0);
    }
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
  }
  std::abort();
}

}  // namespace

bool claimCrashReport() {
  return !reportWritten.test_and_set();
}

void installCrashReport() {
  // Once: a second time, the handlers found in place would be these, and would pass every crash on
  // to themselves.
  static std::once_flag installed;
  std::call_once(installed, [] {
    std::set_terminate(reportAndAbort);
    installFaultReport();
  });
}

}  // namespace koravel::diagnostics
