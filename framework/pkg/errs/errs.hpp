#pragma once

// The framework's error value. Errors are returned beside results (Result<T>), never thrown; a
// caller adds context and keeps the cause, which stays reachable for matching by identity and kind.

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fenro {

namespace errs {
class Detail;
}

class Error {
 public:
  // A plain error: the message is its whole text.
  explicit Error(std::string message);
  // The message followed by ": " and the cause's text (just the cause's text when the message is
  // empty).
  Error(std::string message, Error cause);
  // An error of a particular kind of detail (framework kinds, system codes, fatal errors ...).
  explicit Error(std::shared_ptr<const errs::Detail> detail);

  // The full text, causes included (what other languages call the error's message).
  [[nodiscard]] std::string Text() const;
  // The error's own message without kind and cause.
  [[nodiscard]] const std::string& Msg() const;
  // The framework kind ("Invalid window call", ...); empty for errors without a kind.
  [[nodiscard]] const std::string& ErrorType() const;
  // The wrapped cause, or nullptr.
  [[nodiscard]] const Error* Cause() const;
  [[nodiscard]] const Error* Unwrap() const { return Cause(); }

  [[nodiscard]] const errs::Detail& detail() const { return *detail_; }
  // True when both values are the same error (copies of one error share its identity).
  [[nodiscard]] bool SameAs(const Error& other) const { return detail_ == other.detail_; }

 private:
  std::shared_ptr<const errs::Detail> detail_;
};

template <class T = void>
using Result = std::expected<T, Error>;

namespace errs {

// What an error holds. Special kinds of error derive from it and may print or match differently.
class Detail {
 public:
  Detail(std::string kind, std::string message, std::optional<Error> cause);
  Detail(const Detail&) = delete;
  Detail& operator=(const Detail&) = delete;
  virtual ~Detail() = default;

  // With a kind: "kind: message", then ": cause" when there is a cause, empty message or not.
  // Without one (a plain error): "message: cause", leaving out the parts that are empty.
  [[nodiscard]] virtual std::string Text() const;
  // Whether this error stands for `target` when a chain is searched. By identity; an error kind
  // that is equal by value (a system error code, say) overrides it.
  [[nodiscard]] virtual bool Matches(const Detail& target) const { return this == &target; }

  [[nodiscard]] const std::string& Kind() const { return kind_; }
  [[nodiscard]] const std::string& Msg() const { return message_; }
  [[nodiscard]] const Error* Cause() const { return cause_ ? &*cause_ : nullptr; }

 private:
  std::string kind_;
  std::string message_;
  std::optional<Error> cause_;
};

// The framework's kinds of error.
inline constexpr std::string_view InvalidWindowCall = "Invalid window call";
inline constexpr std::string_view InvalidBrowserCall = "Invalid browser call";
inline constexpr std::string_view InvalidScreensCall = "Invalid screens call";
inline constexpr std::string_view InvalidDialogCall = "Invalid dialog call";
inline constexpr std::string_view InvalidContextMenuCall = "Invalid context menu call";
inline constexpr std::string_view InvalidBindingCall = "Invalid binding call";
inline constexpr std::string_view BindingCallFailed = "Binding call failed";
inline constexpr std::string_view InvalidEventsCall = "Invalid events call";
inline constexpr std::string_view InvalidRuntimeCall = "Invalid runtime call";
inline constexpr std::string_view InvalidApplicationCall = "Invalid application call";
inline constexpr std::string_view InvalidClipboardCall = "Invalid clipboard call";
inline constexpr std::string_view InvalidSystemCall = "Invalid system call";
inline constexpr std::string_view InvalidIOSCall = "Invalid iOS call";
inline constexpr std::string_view InvalidAndroidCall = "Invalid Android call";

// Whether `err` or any of its causes matches `target`.
[[nodiscard]] bool Is(const Error& err, const Error& target);
// Whether `err` or any of its causes is of the framework kind `kind`.
[[nodiscard]] bool HasKind(const Error& err, std::string_view kind);

// The first detail of type D in the chain of `err`, or nullptr.
template <class D>
[[nodiscard]] const D* As(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const auto* d = dynamic_cast<const D*>(&e->detail())) return d;
  }
  return nullptr;
}

// A plain error with a formatted message.
template <class... Args>
[[nodiscard]] Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// A formatted message in front of `cause`: "message: cause".
template <class... Args>
[[nodiscard]] Error Wrapf(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...), std::move(cause));
}

// An error whose whole text is `text` and which wraps `cause`, for texts that show the cause
// somewhere other than at the end.
[[nodiscard]] Error WithText(std::string text, Error cause);

// A text as messages quote it: in double quotes, with quotes, backslashes and control characters
// escaped, so that a quoted value can never pass for the message around it.
[[nodiscard]] std::string Quote(std::string_view text);

// A framework error of `kind`, with an optional cause.
[[nodiscard]] Error NewKind(std::string_view kind, std::string message,
                            std::optional<Error> cause = std::nullopt);

#define FENRO_ERRS_KIND(Name, Kind)                                                           \
  template <class... Args>                                                                    \
  [[nodiscard]] Error New##Name##Errorf(fmt::format_string<Args...> format, Args&&... args) { \
    return NewKind(Kind, fmt::format(format, std::forward<Args>(args)...));                   \
  }
// Wrap constructors give no error at all when there is no cause.
#define FENRO_ERRS_WRAP(Name, Kind)                                                           \
  template <class... Args>                                                                    \
  [[nodiscard]] std::optional<Error> Wrap##Name##Errorf(                                      \
      std::optional<Error> cause, fmt::format_string<Args...> format, Args&&... args) {       \
    if (!cause) return std::nullopt;                                                          \
    return NewKind(Kind, fmt::format(format, std::forward<Args>(args)...), std::move(cause)); \
  }

FENRO_ERRS_KIND(InvalidWindowCall, InvalidWindowCall)
FENRO_ERRS_WRAP(InvalidWindowCall, InvalidWindowCall)
FENRO_ERRS_KIND(InvalidBrowserCall, InvalidBrowserCall)
FENRO_ERRS_WRAP(InvalidBrowserCall, InvalidBrowserCall)
FENRO_ERRS_KIND(InvalidScreensCall, InvalidScreensCall)
FENRO_ERRS_WRAP(InvalidScreensCall, InvalidScreensCall)
FENRO_ERRS_KIND(InvalidDialogCall, InvalidDialogCall)
FENRO_ERRS_WRAP(InvalidDialogCall, InvalidDialogCall)
FENRO_ERRS_KIND(InvalidContextMenuCall, InvalidContextMenuCall)
FENRO_ERRS_WRAP(InvalidContextMenuCall, InvalidContextMenuCall)
FENRO_ERRS_KIND(InvalidBindingCall, InvalidBindingCall)
FENRO_ERRS_WRAP(InvalidBindingCall, InvalidBindingCall)
FENRO_ERRS_KIND(BindingCallFailed, BindingCallFailed)
FENRO_ERRS_WRAP(BindingCallFailed, BindingCallFailed)
FENRO_ERRS_KIND(InvalidEventsCall, InvalidEventsCall)
FENRO_ERRS_WRAP(InvalidEventsCall, InvalidEventsCall)
FENRO_ERRS_KIND(InvalidRuntimeCall, InvalidRuntimeCall)
FENRO_ERRS_WRAP(InvalidRuntimeCall, InvalidRuntimeCall)
FENRO_ERRS_KIND(InvalidApplicationCall, InvalidApplicationCall)
FENRO_ERRS_KIND(InvalidClipboardCall, InvalidClipboardCall)
FENRO_ERRS_KIND(InvalidSystemCall, InvalidSystemCall)
FENRO_ERRS_KIND(InvalidIOSCall, InvalidIOSCall)
FENRO_ERRS_KIND(InvalidAndroidCall, InvalidAndroidCall)

#undef FENRO_ERRS_KIND
#undef FENRO_ERRS_WRAP

}  // namespace errs
}  // namespace fenro
