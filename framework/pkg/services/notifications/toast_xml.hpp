#pragma once

// What a Windows toast carries: its XML document and the payload behind its launch and button
// arguments (the action and the toast's whole options, as JSON in Base64), and the response an
// activation's arguments and inputs make. Portable, so that the documents are tested on the host.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/notifications/records.hpp"

namespace fenro::services::notifications {

struct NotificationPayload {
  std::string Action;
  NotificationOptions Options;
};

// The action of a click on the toast itself, and of the reply button.
inline constexpr std::string_view defaultAction = "DEFAULT_ACTION";
inline constexpr std::string_view textReplyAction = "TEXT_REPLY";
// The id of the reply field, and the key of its value among an activation's inputs.
inline constexpr std::string_view replyInputID = "userText";

// {"action": ..., "payload": options} in standard Base64 with padding. A text of the options
// that is not UTF-8 is an error.
[[nodiscard]] Result<std::string> encodePayload(std::string_view action,
                                                const NotificationOptions& options);
// A payload nested deeper than maxPayloadDepth levels is refused.
[[nodiscard]] Result<NotificationPayload> decodePayload(std::string_view text);
inline constexpr std::size_t maxPayloadDepth = 64;

// The toast's document; `launch` is the payload of the default action, `category` gives the
// buttons and the reply field.
[[nodiscard]] Result<std::string> buildToastXML(
    const NotificationOptions& options, const std::string& launch,
    const std::optional<NotificationCategory>& category);

// The audio source of a named sound.
[[nodiscard]] std::string soundSource(const std::string& name);

// One activation: the invoked argument text and the user inputs as (key, value) pairs. An
// argument that does not decode gives a result with the error and an empty response.
[[nodiscard]] NotificationResult parseNotificationResponse(
    std::string_view invokedArgs, const std::vector<std::pair<std::string, std::string>>& inputs);

}  // namespace fenro::services::notifications
