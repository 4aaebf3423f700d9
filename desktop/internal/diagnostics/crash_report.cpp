#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace koravel::diagnostics {

namespace {

namespace panics = fenro::panics;

// An exception that escapes every handler ends in std::terminate with the stack still in place
// (nothing is unwound), so the trace taken here shows where it was thrown.
[[noreturn]] void reportAndAbort() {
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
    report =
        fmt::format("fatal: unhandled exception: {}\n\n{}", e.what(), panics::getFullStackTrace(0));
  } catch (...) {
    report = "fatal: unhandled exception that is not a std::exception\n\n" +
             panics::getFullStackTrace(0);
  }
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void installCrashReport() {
  std::set_terminate(reportAndAbort);
}

}  // namespace koravel::diagnostics
