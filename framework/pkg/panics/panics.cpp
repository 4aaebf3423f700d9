/*
 * Turns an escaped exception into a report, and builds the banner of fatal errors. Panic throws a
 * PanicError that already holds both traces; Protect catches it and handlePanic extracts the
 * details, which go to the installed panic handler or else become a fatal error that ends the
 * process. Reporter and tracker address are process-wide, guarded by one mutex and copied out
 * before use. The trace functions find their starting frame by return address, so they must not be
 * inlined.
 */
#include "framework/pkg/panics/panics.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "framework/pkg/panics/stack.hpp"

namespace fenro::panics {

namespace {

constexpr std::size_t kBannerWidth = 72;

struct Settings {
  std::mutex lock;
  Reporter reporter;
  std::string issueTracker = "https://fenro.koravel.example/issues";
};

// Built on first use, which the language makes thread-safe, so the setters also work during static
// initialisation.
Settings& settings() {
  static Settings* shared = new Settings();  // never destroyed: fatal paths may run at exit
  return *shared;
}

// Returns a copy so that handlers run with the lock released; a handler that calls SetReporter or
// builds a fatal error's text would otherwise block on the same mutex.
Reporter currentReporter() {
  std::lock_guard guard(settings().lock);
  return settings().reporter;
}

// A line of the banner's width: "* " text " *", the text padded with blanks.
std::string framedLine(const std::string& text) {
  std::string line = "* " + text;
  // A 52-character text makes 54 with its "* ", gets 16 blanks to reach 70, and the closing " *"
  // makes 72. Longer text is not cut, and the comparison keeps the unsigned subtraction from
  // wrapping.
  if (line.size() + 2 < kBannerWidth) line.append(kBannerWidth - 2 - line.size(), ' ');
  return line + " *\n";
}

// _Exit need not write out buffered streams, so without the flushes the last output could be lost.
[[noreturn]] void endProcess() {
  std::fflush(stdout);
  std::fflush(stderr);
  // No static destructors: other tasks may still be running.
  std::_Exit(1);
}

void reportFatal(const fenro::Error& fatal) {
  Reporter reporter = currentReporter();
  if (reporter.handleError) {
    reporter.handleError(fatal);
    return;
  }
  // Standard error is the crash output: a program that captures crashes keeps it in its crash file.
  std::string text = fatal.Text() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

// text_ is built from error_, since the parameter has been moved from by then; this relies on
// error_ being declared first in the class.
PanicError::PanicError(fenro::Error error, std::string stackTrace, std::string fullStackTrace)
    : error_(std::move(error)),
      text_(error_.Text()),
      stackTrace_(std::move(stackTrace)),
      fullStackTrace_(std::move(fullStackTrace)) {}

// The trace starts in the caller of getStackTrace, which is Panic itself; a skip of 1 leaves it
// out, so the first frame is the code that raised the panic. If Panic were inlined, the skip would
// drop that frame instead.
[[noreturn]] __attribute__((noinline)) void Panic(fenro::Error error) {
  throw PanicError(std::move(error), getStackTrace(1, 0), getFullStackTrace(1));
}

[[noreturn]] __attribute__((noinline)) void Panic(std::string_view text) {
  throw PanicError(fenro::Error(std::string(text)), getStackTrace(1, 0), getFullStackTrace(1));
}

FatalError::FatalError(fenro::Error err, bool internal)
    : errs::Detail("", "", std::move(err)), internal_(internal) {}

std::string FatalError::Text() const {
  std::string text = "\n\n";
  // The star counts are set by hand to fill kBannerWidth: 32 + 7 + 33 = 72 here, and 28 + 15 + 29
  // = 72 for the details row.
  text += std::string(32, '*') + " FATAL " + std::string(33, '*') + "\n";
  text += "*      There has been a catastrophic failure in your application.      *\n";
  if (internal_) {
    std::string address;
    {
      std::lock_guard guard(settings().lock);
      address = settings().issueTracker;
    }
    text += framedLine("Please report this error at " + address);
  }
  text += std::string(28, '*') + " Error Details " + std::string(29, '*') + "\n";
  text += Cause()->Text();
  text += std::string(kBannerWidth, '*') + "\n";
  return text;
}

fenro::Error MakeFatalError(fenro::Error err, bool internal) {
  return fenro::Error(std::make_shared<FatalError>(std::move(err), internal));
}

// Text() reads the address when it is called, so the change also shows in fatal errors made
// earlier.
void SetIssueTrackerAddress(std::string address) {
  std::lock_guard guard(settings().lock);
  settings().issueTracker = std::move(address);
}

// An empty Reporter brings back the default behaviour. A report that has already copied the old
// one may still call it, so what its handlers capture must outlive such calls.
void SetReporter(Reporter reporter) {
  std::lock_guard guard(settings().lock);
  settings().reporter = std::move(reporter);
}

std::string formatFrames(const std::vector<Frame>& frames) {
  std::string text;
  for (const Frame& frame : frames) {
    text += fmt::format("{}\n\tat {}:{}\n", frame.function, frame.file, frame.line);
  }
  return text;
}

// With raw frames a, b, c, d, anchor b, skip 1 and maxFrames 2, the result is c, d. A skip past
// the end gives an empty list.
std::vector<std::uintptr_t> anchoredSlice(void* const* raw, int count, void* anchor, int skip,
                                          int maxFrames) {
  int start = 0;
  while (start < count && raw[start] != anchor) ++start;
  // Without the anchor the slice falls back to the first raw frame, and the skip still applies.
  if (start == count) start = 0;
  start += skip;
  std::vector<std::uintptr_t> addresses;
  for (int i = start; i < count && static_cast<int>(addresses.size()) < maxFrames; ++i) {
    addresses.push_back(reinterpret_cast<std::uintptr_t>(raw[i]));
  }
  return addresses;
}

__attribute__((noinline)) std::string getStackTrace(int skip, int drop) {
  auto addresses = captureStack(__builtin_return_address(0), skip, kMaxShortFrames);
  // The drop comes after the cap: 40 frames with a drop of 2 are first cut to 32, then to 30. A
  // trace no longer than the drop is left whole.
  if (drop > 0 && addresses.size() > static_cast<std::size_t>(drop)) {
    addresses.resize(addresses.size() - static_cast<std::size_t>(drop));
  }
  return formatFrames(resolveFrames(addresses));
}

__attribute__((noinline)) std::string getFullStackTrace(int skip) {
  return formatFrames(
      resolveFrames(captureStack(__builtin_return_address(0), skip, kMaxFullFrames)));
}

PanicDetails newPanicDetails(fenro::Error error, std::string stackTrace,
                             std::string fullStackTrace) {
  return PanicDetails{
      .StackTrace = std::move(stackTrace),
      .Error = std::move(error),
      .Time = std::chrono::system_clock::now(),
      .FullStackTrace = std::move(fullStackTrace),
  };
}

// Rethrowing is how the type behind the pointer is recovered. PanicError must be caught before
// std::exception, its base, or the traces taken at the throw would be lost.
PanicDetails detailsOfPanic(const std::exception_ptr& panic) {
  try {
    std::rethrow_exception(panic);
  } catch (const PanicError& raised) {
    return newPanicDetails(raised.error(), raised.stackTrace(), raised.fullStackTrace());
  } catch (const std::exception& other) {
    // Raised by the standard library or a dependency: where it was thrown is gone, so the trace
    // shows where it was caught.
    return newPanicDetails(fenro::Error(other.what()), getStackTrace(1, 0), getFullStackTrace(1));
  } catch (...) {
    return newPanicDetails(fenro::Error("unknown panic value"), getStackTrace(1, 0),
                           getFullStackTrace(1));
  }
}

void handlePanic(std::exception_ptr panic) noexcept {
  // Rethrowing a null exception_ptr is undefined, so it has to stop here.
  if (!panic) return;
  try {
    processPanic(detailsOfPanic(panic));
  } catch (...) {
    // The panic handler itself panicked: nothing is left to report to.
    handleFatalError(fenro::Error("panic handler failed"));
  }
}

// With a handler installed this returns and the program carries on after the task boundary.
// Otherwise the fatal text gets the short trace; the full one reaches panic handlers only.
void processPanic(const PanicDetails& details) {
  Reporter reporter = currentReporter();
  if (reporter.panicHandler) {
    reporter.panicHandler(details);
    return;
  }
  handleFatalError(errs::WithText(
      fmt::format("panic error: {}\n{}", details.Error.Text(), details.StackTrace), details.Error));
}

// Reporting comes first because endProcess does not return; an error handler that returns does not
// keep the process alive.
void handleFatalError(fenro::Error err) {
  reportFatal(MakeFatalError(std::move(err), false));
  endProcess();
}

void reportInternalFatal(fenro::Error err) {
  reportFatal(MakeFatalError(std::move(err), true));
  endProcess();
}

}  // namespace fenro::panics
