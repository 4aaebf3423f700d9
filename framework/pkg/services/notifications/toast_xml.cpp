/*
 * Turns notification options into the XML of a Windows toast, and the arguments of an activated
 * toast back into a response. encodePayload and decodePayload are the two ends of one channel: the
 * whole options travel as JSON in Base64 inside the toast's arguments, so the code here remembers
 * nothing between building a toast and reading its activation. buildToastXML encodes one payload
 * for each button but takes the launch payload ready made from its caller. Bad text and bad
 * arguments come back as wrapped errors that name the step that failed.
 */
#include "framework/pkg/services/notifications/toast_xml.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>

#include "framework/internal/base64/base64.hpp"
#include "framework/pkg/services/notifications/xml_writer.hpp"

namespace fenro::services::notifications {

using nlohmann::json;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps the count to the text's length, so a text shorter than the prefix compares
  // unequal instead of being read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

// An exact key first, else one that differs only in letter case.
const json* payloadMember(const json& object, std::string_view name) {
  if (auto it = object.find(name); it != object.end()) return &*it;
  // An object iterates in sorted key order, so among inexact matches the smallest key wins: with
  // "ACTION" and "Action" but no "action", "ACTION" is taken.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // tolower is undefined for a negative char, which a byte of a non-ASCII key may be,
          // hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &*it;
    }
  }
  return nullptr;
}

// How deeply the JSON text nests, strings skipped.
std::size_t nesting(std::span<const std::uint8_t> text) {
  // {"a":[1,[2]]} gives 3 while {"a":"[["} gives 1, since brackets inside a string open nothing.
  // It is one loop without recursion, so deep input costs no stack here.
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (std::uint8_t c : text) {
    if (inString) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is ignored, as the unsigned count would wrap round; the text is
      // not parsed yet and may be unbalanced.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<std::string> encodePayload(std::string_view action, const NotificationOptions& options) {
  json payload = json::object();
  payload["action"] = std::string(action);
  payload["payload"] = options;
  std::string text;
  try {
    text = payload.dump();
  } catch (const json::type_error&) {
    // The writer refuses a text that is not UTF-8 rather than sending a payload that would not
    // read back.
    return std::unexpected(Error("text is not valid UTF-8"));
  }
  return internal::base64::Encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<NotificationPayload> decodePayload(std::string_view text) {
  Result<std::vector<std::uint8_t>> bytes = internal::base64::Decode(text);
  if (!bytes) return std::unexpected(errs::Wrapf(bytes.error(), "failed to decode base64 payload"));
  // Failures after the Base64 step share this prefix, which tells the two stages apart.
  const auto unmarshal = [](Error cause) {
    return std::unexpected(
        errs::Wrapf(std::move(cause), "failed to unmarshal notification payload"));
  };
  // Any local process may activate the toast with arguments of its own: a text nested deeper than
  // any toast's is refused before the recursive reading of its values.
  if (nesting(*bytes) > maxPayloadDepth) {
    return unmarshal(errs::Errorf("JSON nested deeper than {} levels", maxPayloadDepth));
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, so that is tested
  // before anything is read from it.
  const json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded()) return unmarshal(Error("invalid JSON"));
  if (!j.is_object())
    return unmarshal(errs::Errorf("json: cannot read {} into NotificationPayload", j.type_name()));
  NotificationPayload payload;
  // A missing or null action leaves Action empty and is no error; any other type but a string is
  // refused.
  if (const json* action = payloadMember(j, "action"); action != nullptr && !action->is_null()) {
    if (!action->is_string()) {
      return unmarshal(errs::Errorf("json: cannot read {} into NotificationPayload.action",
                                    action->type_name()));
    }
    payload.Action = action->get<std::string>();
  }
  // A missing payload leaves default options. A null is not filtered out here, as it is for the
  // action, but handed to optionsFromJSON.
  if (const json* options = payloadMember(j, "payload"); options != nullptr) {
    Result<NotificationOptions> read = optionsFromJSON(*options);
    if (!read) return unmarshal(read.error());
    payload.Options = std::move(*read);
  }
  return payload;
}

std::string soundSource(const std::string& name) {
  if (startsWith(name, "ms-winsoundevent:") || startsWith(name, "ms-appx:")) return name;
  return "ms-winsoundevent:Notification." + name;
}

Result<std::string> buildToastXML(const NotificationOptions& options, const std::string& launch,
                                  const std::optional<NotificationCategory>& category) {
  // Any other level leaves this empty, and attributeWhenSet then writes no scenario at all.
  std::string scenario;
  if (options.InterruptionLevel == "critical") scenario = "urgent";
  if (options.InterruptionLevel == "timeSensitive") scenario = "reminder";

  xmlElement toast{.name = "toast"};
  toast.attribute("activationType", "foreground")
      .attribute("launch", launch)
      .attribute("duration", "short")
      .attributeWhenSet("scenario", scenario);

  // Each child is filled before the next sibling joins the same parent, so no reference is used
  // after its parent's list has grown.
  xmlElement& binding = toast.child("visual").child("binding");
  binding.attribute("template", "ToastGeneric");
  if (!options.Title.empty()) {
    xmlElement& title = binding.child("text");
    title.attribute("hint-maxLines", "1");
    title.text = options.Title;
  }
  if (!options.Body.empty()) binding.child("text").text = options.Body;
  for (const NotificationAttachment& attachment : options.Attachments) {
    if (attachment.Path.empty()) continue;
    xmlElement& image = binding.child("image");
    image.attribute("src", attachment.Path);
    // Both "inline" and an empty type end up without a placement attribute.
    if (attachment.Type != "inline") image.attributeWhenSet("placement", attachment.Type);
    if (attachment.Type == "appLogoOverride") image.attribute("hint-crop", "circle");
  }

  xmlElement& audio = toast.child("audio");
  // Silence wins over a name when both are set; no sound, or one with neither, falls through to
  // the default sound.
  if (options.Sound && options.Sound->Silent) {
    audio.attribute("silent", "true");
  } else if (options.Sound && !options.Sound->Name.empty()) {
    audio.attribute("src", soundSource(options.Sound->Name)).attribute("loop", "false");
  } else {
    audio.attribute("src", "ms-winsoundevent:Notification.Default").attribute("loop", "false");
  }

  if (category) {
    // Built apart from the toast and added at the end only if it has children, so a category
    // without buttons or reply field leaves no empty element behind.
    xmlElement actions{.name = "actions"};
    if (category->HasReplyField) {
      actions.child("input")
          .attribute("id", std::string(replyInputID))
          .attribute("type", "text")
          .attributeWhenSet("placeHolderContent", category->ReplyPlaceholder);
    }
    for (const NotificationAction& action : category->Actions) {
      // Each button carries the whole options. Text that is not UTF-8 therefore fails here, before
      // the document is written.
      Result<std::string> arguments = encodePayload(action.ID, options);
      if (!arguments) {
        return std::unexpected(errs::Wrapf(arguments.error(), "failed to encode action payload"));
      }
      actions.child("action")
          .attribute("content", action.Title)
          .attribute("arguments", *arguments)
          .attribute("activationType", "foreground");
    }
    // The reply button follows the category's own buttons, and its hint-inputId must equal the id
    // given to the input above.
    if (category->HasReplyField) {
      Result<std::string> arguments = encodePayload(textReplyAction, options);
      if (!arguments) {
        return std::unexpected(errs::Wrapf(arguments.error(), "failed to encode reply payload"));
      }
      actions.child("action")
          .attribute("content", category->ReplyButtonTitle)
          .attribute("arguments", *arguments)
          .attribute("activationType", "foreground")
          .attribute("hint-inputId", std::string(replyInputID));
    }
    if (!actions.children.empty()) toast.children.push_back(std::move(actions));
  }

  if (!options.ThreadID.empty()) {
    toast.child("header").attribute("id", options.ThreadID).attribute("title", options.ThreadID);
  }

  Result<std::string> document = writeXMLDocument(toast);
  if (!document)
    return std::unexpected(errs::Wrapf(document.error(), "failed to marshal toast xml"));
  return document;
}

NotificationResult parseNotificationResponse(
    std::string_view invokedArgs, const std::vector<std::pair<std::string, std::string>>& inputs) {
  Result<NotificationPayload> payload = decodePayload(invokedArgs);
  if (!payload) {
    fmt::print("Warning: Failed to decode notification response: {}\n", payload.error().Text());
    return NotificationResult{.Error = payload.error()};
  }
  NotificationResponse response{.ID = payload->Options.ID,
                                .ActionIdentifier = payload->Action,
                                .CategoryID = payload->Options.CategoryID,
                                .Title = payload->Options.Title,
                                .Subtitle = payload->Options.Subtitle,
                                .Body = payload->Options.Body,
                                .UserInfo = payload->Options.Data};
  for (const auto& [key, value] : inputs) {
    // The first value under the reply key wins and later duplicates are ignored.
    if (key == replyInputID) {
      response.UserText = value;
      break;
    }
  }
  return NotificationResult{.Response = std::move(response)};
}

}  // namespace fenro::services::notifications
