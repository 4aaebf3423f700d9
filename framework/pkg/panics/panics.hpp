#pragma once

// Panics: the unrecoverable programming errors of the framework. A panic is raised with Panic(),
// which throws a PanicError carrying the stack where it was raised; every task boundary and every
// dispatched closure runs its work under Protect(), which catches the panic and reports it. With a
// panic handler installed the handler gets the details; otherwise the panic becomes a fatal error
// and the process ends with status 1. Fatal errors are printed inside a framed banner.

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::panics {

// Short traces hold at most this many frames.
inline constexpr int kMaxShortFrames = 32;

// What a caught panic is reported as.
struct PanicDetails {
  std::string StackTrace;                      // the short trace of where the panic was raised
  fenro::Error Error;                          // the panic's value as an error
  std::chrono::system_clock::time_point Time;  // when the panic was caught
  std::string FullStackTrace;                  // the whole stack of the panicking task
};

// The thrown stand-in for a panic. Catch it only at task boundaries (Protect does).
class PanicError : public std::exception {
 public:
  PanicError(fenro::Error error, std::string stackTrace, std::string fullStackTrace);
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }
  [[nodiscard]] const fenro::Error& error() const { return error_; }
  [[nodiscard]] const std::string& stackTrace() const { return stackTrace_; }
  [[nodiscard]] const std::string& fullStackTrace() const { return fullStackTrace_; }

 private:
  fenro::Error error_;
  std::string text_;
  std::string stackTrace_;
  std::string fullStackTrace_;
};

// Raises a panic whose value is a text or an error.
[[noreturn]] void Panic(std::string_view text);
[[noreturn]] void Panic(fenro::Error error);

// A fatal error: its text is the framed banner around the error it wraps. `internal` marks errors
// the framework raised itself, which ask the user to report them.
class FatalError : public errs::Detail {
 public:
  FatalError(fenro::Error err, bool internal);
  [[nodiscard]] std::string Text() const override;
  [[nodiscard]] const fenro::Error& Unwrap() const { return *Cause(); }
  [[nodiscard]] bool Internal() const { return internal_; }

 private:
  bool internal_;
};

[[nodiscard]] fenro::Error MakeFatalError(fenro::Error err, bool internal);

// Where internal fatal errors ask to be reported. A setting; the default is the framework's
// tracker.
void SetIssueTrackerAddress(std::string address);

// Where panics and fatal errors go. The application installs its handlers when it is created;
// before that (or without them) panics become fatal errors and fatal errors go to standard error,
// the process's crash output.
struct Reporter {
  std::function<void(const PanicDetails&)> panicHandler;
  std::function<void(const fenro::Error&)> handleError;
};
void SetReporter(Reporter reporter);

// The frames of the current stack, innermost first, each as "function\n\tat file:line\n": from
// the caller of getStackTrace on, less `skip` frames, dropping `drop` frames at the outer end when
// more remain. At most kMaxShortFrames frames.
[[nodiscard]] std::string getStackTrace(int skip, int drop);
// The same with no limit on the number of frames worth speaking of.
[[nodiscard]] std::string getFullStackTrace(int skip);

[[nodiscard]] PanicDetails newPanicDetails(fenro::Error error, std::string stackTrace,
                                           std::string fullStackTrace);

// What a panic caught at a task boundary is reported as: its value as an error and the trace of
// where it was raised (for an exception that is not a panic, where it was caught).
[[nodiscard]] PanicDetails detailsOfPanic(const std::exception_ptr& panic);
// Reports the panic in flight, given as the exception caught at a task boundary; nothing when
// there is none.
void handlePanic(std::exception_ptr panic) noexcept;
// Hands the details to the panic handler, or ends the process with a fatal error.
void processPanic(const PanicDetails& details);

// Reports `err` as a fatal error of the application and ends the process with status 1.
[[noreturn]] void handleFatalError(fenro::Error err);
// Reports a fatal error raised by the framework itself and ends the process with status 1.
[[noreturn]] void reportInternalFatal(fenro::Error err);

template <class... Args>
[[noreturn]] void Fatal(fmt::format_string<Args...> format, Args&&... args) {
  reportInternalFatal(errs::Errorf(format, std::forward<Args>(args)...));
}

// Runs `work` as a task boundary: a panic (any exception) that escapes it is handled here.
template <class F>
void Protect(F&& work) noexcept {
  try {
    std::forward<F>(work)();
  } catch (...) {
    handlePanic(std::current_exception());
  }
}

}  // namespace fenro::panics
