#pragma once

// The records of the toast service and their JSON. The JSON names matter: a platform may carry a
// toast's whole options inside the toast and read them back when it is activated. Members that
// are empty are left out when written; reading matches keys without regard to letter case and
// ignores keys a record does not name.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::services::notifications {

// The caller's own values of a toast; numbers read back as 64-bit floating point.
using DataMap = std::map<std::string, nlohmann::json>;

struct NotificationSound {
  bool Silent = false;
  std::string Name;
  bool operator==(const NotificationSound&) const = default;
};

struct NotificationAttachment {
  std::string ID;
  // A local absolute path or a "file://" address.
  std::string Path;
  // The placement: "hero", "appLogoOverride", "inline", ...
  std::string Type;
  bool operator==(const NotificationAttachment&) const = default;
};

// Exactly one member is set.
struct NotificationSchedule {
  std::int64_t DelaySeconds = 0;
  // Unix time in seconds.
  std::int64_t At = 0;
  bool operator==(const NotificationSchedule&) const = default;
};

struct NotificationOptions {
  std::string ID;
  std::string Title;
  std::string Subtitle;
  std::string Body;
  std::string CategoryID;
  DataMap Data;
  std::optional<NotificationSound> Sound;
  std::vector<NotificationAttachment> Attachments;
  std::string ThreadID;
  // Empty, "passive", "active", "timeSensitive" or "critical".
  std::string InterruptionLevel;
  std::optional<NotificationSchedule> Schedule;
  bool operator==(const NotificationOptions&) const = default;
};

// One button of a toast.
struct NotificationAction {
  std::string ID;
  std::string Title;
  bool Destructive = false;
  bool operator==(const NotificationAction&) const = default;
};

// The buttons and reply field a toast of this category gets.
struct NotificationCategory {
  std::string ID;
  std::vector<NotificationAction> Actions;
  bool HasReplyField = false;
  std::string ReplyPlaceholder;
  std::string ReplyButtonTitle;
  bool operator==(const NotificationCategory&) const = default;
};

// What the user did with a toast.
struct NotificationResponse {
  std::string ID;
  // "DEFAULT_ACTION" for the toast itself, a button's ID, or "TEXT_REPLY" for the reply button.
  std::string ActionIdentifier;
  std::string CategoryID;
  std::string Title;
  std::string Subtitle;
  std::string Body;
  std::string UserText;
  DataMap UserInfo;
  bool operator==(const NotificationResponse&) const = default;
};

// What the response callback receives: a response, or an error with an empty response.
struct NotificationResult {
  NotificationResponse Response;
  std::optional<fenro::Error> Error;
};

void to_json(nlohmann::json& j, const NotificationSound& v);
void to_json(nlohmann::json& j, const NotificationAttachment& v);
void to_json(nlohmann::json& j, const NotificationSchedule& v);
void to_json(nlohmann::json& j, const NotificationOptions& v);
void to_json(nlohmann::json& j, const NotificationAction& v);
void to_json(nlohmann::json& j, const NotificationCategory& v);
void to_json(nlohmann::json& j, const NotificationResponse& v);

// Reading; a member of the wrong JSON type is an error naming it.
[[nodiscard]] Result<NotificationOptions> optionsFromJSON(const nlohmann::json& j);
[[nodiscard]] Result<NotificationCategory> categoryFromJSON(const nlohmann::json& j);
[[nodiscard]] Result<NotificationResponse> responseFromJSON(const nlohmann::json& j);

}  // namespace fenro::services::notifications
