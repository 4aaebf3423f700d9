#include "desktop/internal/desktop/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "framework/internal/jsondecode/jsondecode.hpp"

namespace koravel::desktop {
namespace {

using fenro::Result;
using json = nlohmann::json;

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::unexpected<fenro::Error> wrongType(std::string_view key, std::string_view want) {
  return std::unexpected(fenro::errs::Errorf("packet key {:?} is not {}", std::string(key), want));
}

// Takes the text out of the decoded document, which is thrown away afterwards.
Result<> readText(json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return wrongType(key, "a text");
  out = std::move(v.get_ref<std::string&>());
  return {};
}

Result<> readBool(const json& v, std::string_view key, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return wrongType(key, "a bool");
  out = v.get<bool>();
  return {};
}

Result<> readInt(const json& v, std::string_view key, std::int64_t& out) {
  if (v.is_null()) return {};
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return wrongType(key, "an integer in range");
    out = static_cast<std::int64_t>(u);
    return {};
  }
  if (!v.is_number_integer()) return wrongType(key, "an integer");
  out = v.get<std::int64_t>();
  return {};
}

Result<> readNotice(json& v, inbox::Notice& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return wrongType("notice", "an object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    json& value = it.value();
    const std::string k = lower(key);
    Result<> r;
    if (k == "id")
      r = readText(value, key, out.ID);
    else if (k == "kind")
      r = readText(value, key, out.Kind);
    else if (k == "title")
      r = readText(value, key, out.Title);
    else if (k == "body")
      r = readText(value, key, out.Body);
    else if (k == "path")
      r = readText(value, key, out.Path);
    else if (k == "conversation")
      r = readText(value, key, out.Conversation);
    if (!r) return r;
  }
  return {};
}

Result<> readChats(json& v, std::vector<std::string>& out) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  if (!v.is_array()) return wrongType("chats", "a list");
  std::vector<std::string> chats;
  chats.reserve(v.size());
  for (auto& item : v) {
    if (!item.is_string()) return wrongType("chats", "a list of texts");
    chats.push_back(std::move(item.get_ref<std::string&>()));
  }
  out = std::move(chats);
  return {};
}

Result<> readKey(packet& p, const std::string& key, json& v) {
  const std::string k = lower(key);
  if (k == "version") return readInt(v, key, p.Version);
  if (k == "nonce") return readText(v, key, p.Nonce);
  if (k == "type") return readText(v, key, p.Type);
  if (k == "session") return readText(v, key, p.Session);
  if (k == "chatpath") return readText(v, key, p.ChatPath);
  if (k == "companyname") return readText(v, key, p.CompanyName);
  if (k == "companypath") return readText(v, key, p.CompanyPath);
  if (k == "duplicate") return readBool(v, key, p.Duplicate);
  if (k == "tabid") return readInt(v, key, p.TabID);
  if (k == "pinned") return readBool(v, key, p.Pinned);
  if (k == "x") return readInt(v, key, p.X);
  if (k == "y") return readInt(v, key, p.Y);
  if (k == "path") return readText(v, key, p.Path);
  if (k == "url") return readText(v, key, p.URL);
  if (k == "server") return readText(v, key, p.Server);
  if (k == "status") return readText(v, key, p.Status);
  if (k == "theme") return readText(v, key, p.Theme);
  if (k == "notifications") return readBool(v, key, p.Notifications);
  if (k == "showunreadbadge") return readBool(v, key, p.ShowUnreadBadge);
  if (k == "closetotray") return readBool(v, key, p.CloseToTray);
  if (k == "alwaysshowscrollbars") return readBool(v, key, p.AlwaysShowScrollbars);
  if (k == "startwithwindows") return readBool(v, key, p.StartWithWindows);
  if (k == "startupmode") return readText(v, key, p.StartupMode);
  if (k == "notice") return readNotice(v, p.Notice);
  if (k == "chats") return readChats(v, p.Chats);
  if (k == "notificationcount") return readInt(v, key, p.Count);
  return {};
}

// A UTF-8 lead byte starts a character; continuation bytes do not.
bool startsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

}  // namespace

Result<packet> decodePacket(std::string_view text) {
  auto doc = fenro::internal::jsondecode::Decode(text, {.MaxDepth = kPacketDepth});
  if (!doc) return std::unexpected(fenro::errs::Wrapf(doc.error(), "invalid packet"));
  if (!doc->is_object()) return std::unexpected(fenro::errs::Errorf("packet is not an object"));
  packet p;
  for (auto it = doc->begin(); it != doc->end(); ++it)
    if (auto r = readKey(p, it.key(), it.value()); !r) return std::unexpected(r.error());
  return p;
}

std::string encodePacket(const packet& p) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = p.Version;
  out["nonce"] = p.Nonce;
  out["type"] = p.Type;
  out["session"] = p.Session;
  out["chatPath"] = p.ChatPath;
  out["companyName"] = p.CompanyName;
  out["companyPath"] = p.CompanyPath;
  out["duplicate"] = p.Duplicate;
  out["tabId"] = p.TabID;
  out["pinned"] = p.Pinned;
  out["x"] = p.X;
  out["y"] = p.Y;
  out["path"] = p.Path;
  out["url"] = p.URL;
  out["server"] = p.Server;
  out["status"] = p.Status;
  out["theme"] = p.Theme;
  out["notifications"] = p.Notifications;
  out["showUnreadBadge"] = p.ShowUnreadBadge;
  out["closeToTray"] = p.CloseToTray;
  out["alwaysShowScrollbars"] = p.AlwaysShowScrollbars;
  out["startWithWindows"] = p.StartWithWindows;
  out["startupMode"] = p.StartupMode;
  out["notice"] = nlohmann::ordered_json{
      {"id", p.Notice.ID},     {"kind", p.Notice.Kind}, {"title", p.Notice.Title},
      {"body", p.Notice.Body}, {"path", p.Notice.Path}, {"conversation", p.Notice.Conversation}};
  out["chats"] =
      p.Chats.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.Chats);
  out["notificationCount"] = p.Count;
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string jsonLiteral(std::string_view text) {
  return jsonValue(json(std::string(text)));
}

std::string jsonValue(const nlohmann::json& value) {
  const std::string encoded = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(encoded.size() + 8);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < encoded.size() && encoded[i + 1] == '\x80' &&
             (encoded[i + 2] == '\xA8' || encoded[i + 2] == '\xA9')) {
      out += encoded[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, startsCharacter));
}

std::string firstCharacters(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!startsCharacter(text[i])) continue;
    if (seen == n) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string guardScript(std::string_view server, std::string_view call) {
  return fmt::format("if(location.origin==={}){{{}}}", jsonLiteral(server), call);
}

std::string desktopStateCall(std::string_view nonce, const desktopState& state) {
  const json object = {{"chatVisible", state.chatVisible},
                       {"unreadChats", state.unreadChats},
                       {"unreadNotifications", state.unreadNotifications},
                       {"chatActivity", state.chatActivity},
                       {"notificationActivity", state.notificationActivity}};
  return fmt::format("window.__koravelDesktopState?.({},{})", jsonLiteral(nonce),
                     jsonValue(object));
}

std::string preferencesCall(std::string_view nonce, bool alwaysShowScrollbars, bool notifications) {
  const json object = {{"alwaysShowScrollbars", alwaysShowScrollbars},
                       {"notifications", notifications}};
  return fmt::format("window.__koravelPreferences?.({},{})", jsonLiteral(nonce), jsonValue(object));
}

std::string tickCall(std::string_view nonce, bool forced) {
  return fmt::format("window.__koravelTick?.({}{})", jsonLiteral(nonce), forced ? ",true" : "");
}

std::string openTabCall(std::string_view nonce, std::string_view address, bool duplicate) {
  return fmt::format("window.__koravelOpenTab?.({},{},{})", jsonLiteral(nonce),
                     jsonLiteral(address), duplicate);
}

std::string openChatTabCall(std::string_view nonce) {
  return fmt::format("window.__koravelOpenChatTab?.({})", jsonLiteral(nonce));
}

std::string closeTabCall(std::string_view nonce, std::int64_t tab) {
  return fmt::format("window.__koravelCloseTab?.({},{})", jsonLiteral(nonce), tab);
}

std::string refreshAppearanceCall(std::string_view nonce) {
  const std::string n = jsonLiteral(nonce);
  return fmt::format(
      "if(window.__koravelRefreshAppearance){{window.__koravelRefreshAppearance({})}}else{{"
      "window.__koravelAppearanceSync?.refresh()}}",
      n);
}

std::string updateSettingsCall(const nlohmann::json& settings) {
  return fmt::format("window.__koravelUpdateSettings?.({})", jsonValue(settings));
}

std::string showResultCall(std::string_view text) {
  return fmt::format("window.showResult({})", jsonLiteral(text));
}

}  // namespace koravel::desktop
