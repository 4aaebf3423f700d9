#pragma once

// The rules every binding of the runtime's interfaces follows, in their portable form: how a result
// code is judged, the unknown-result error, and the text form of interface identifiers.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::edge {

// The COM identifier layout: 16 bytes in memory.
struct Guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// Parses an identifier written as 32 hex digits, as the hyphenated 8-4-4-4-12 groups, or as those
// groups in braces; null for anything else.
[[nodiscard]] std::unique_ptr<Guid> NewGUID(std::string_view text);

// Any non-zero result is a failure, success codes such as S_FALSE included.
[[nodiscard]] Result<> checkHRESULT(std::int32_t hr);
// The composition controller's methods fail only on a negative result.
[[nodiscard]] Result<> checkNegativeHRESULT(std::int32_t hr);

// "unknown error": a call succeeded without producing its result. One value for the process;
// compare with errs::Is.
[[nodiscard]] const Error& errUnknownResult();

// "unsupported capability": the runtime is too old for an operation or lacks the interface it
// needs. One value for the process; callers tell it from real failures with errs::Is.
[[nodiscard]] const Error& unsupportedCapabilityError();

// The minimum runtime versions of the features that need a newer runtime.
inline constexpr std::string_view kSwipeNavigationCapability = "94.0.992.31";
inline constexpr std::string_view kAutofillCapability = "100.0.1185.39";  // and password autosave
inline constexpr std::string_view kExternalDropCapability = "100.0.1185.39";
inline constexpr std::string_view kAdditionalObjectsCapability = "113.0.1774.30";
inline constexpr std::string_view kNonClientRegionCapability = "131.0.2903.40";

// Whether a runtime of `runtimeVersion` has what came with `minimum`; a version that does not
// parse (an empty one included) has nothing.
[[nodiscard]] bool HasCapability(std::string_view runtimeVersion, std::string_view minimum);

// The warning logged when the main thread's COM apartment cannot be set up.
[[nodiscard]] std::string coInitializeWarning(std::int32_t hr);

// The standard HTTP reason phrase of a status code; empty for a code without one.
[[nodiscard]] std::string_view httpReasonPhrase(int code);

}  // namespace fenro::internal::webview2::edge
