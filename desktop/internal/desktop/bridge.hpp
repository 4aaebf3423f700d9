#pragma once

// The JSON protocol between the service's pages and the client. Pages post a `packet`; the client
// answers with short scripts that call page functions named "window.__koravel…" with the run's
// nonce first. Every value put into a script is a JSON literal, so nothing a page or server sent
// can end the literal it sits in.
//
//   Result<packet> p = decodePacket(R"({"version":1,"nonce":"…","type":"ready"})");
//   window->ExecJS(guardScript(cfg.Server, tickCall(nonce, false)));

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/inbox/inbox.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace koravel::desktop {

struct packet {
  std::int64_t Version = 0;
  std::string Nonce;
  std::string Type;
  std::string Session;
  std::string ChatPath;
  std::string CompanyName;
  std::string CompanyPath;
  bool Duplicate = false;
  std::int64_t TabID = 0;
  bool Pinned = false;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::string Path;
  std::string URL;
  std::string Server;
  std::string Status;
  std::string Theme;
  bool Notifications = false;
  bool ShowUnreadBadge = false;
  bool CloseToTray = false;
  bool AlwaysShowScrollbars = false;
  bool StartWithWindows = false;
  std::string StartupMode;
  inbox::Notice Notice;
  std::vector<std::string> Chats;
  std::int64_t Count = 0;
};

// A packet nests one level below its object (the notice, the chats); anything deeper is refused
// before it is read.
inline constexpr std::size_t kPacketDepth = 2;

// Missing keys keep their zero value, unknown keys are ignored, keys match regardless of case; a
// value of the wrong type is an error.
[[nodiscard]] fenro::Result<packet> decodePacket(std::string_view text);
// Every key, in order, with `chats` null when empty.
[[nodiscard]] std::string encodePacket(const packet& p);
// Whether an "app-menu" packet's theme is one the page may report: "dark", "light" or "auto".
[[nodiscard]] bool isPageTheme(std::string_view theme);

// `text` as a JSON string literal that is also safe inside an HTML script element: besides the
// JSON escapes, "<", ">", "&", U+2028 and U+2029 are written as \u escapes.
[[nodiscard]] std::string jsonLiteral(std::string_view text);
// Any JSON value written the same way.
[[nodiscard]] std::string jsonValue(const nlohmann::json& value);

// The first `n` characters (code points) of UTF-8 text.
[[nodiscard]] std::string firstCharacters(std::string_view text, std::size_t n);
[[nodiscard]] std::size_t characterCount(std::string_view text);

// "if(location.origin===<server>){<call>}".
[[nodiscard]] std::string guardScript(std::string_view server, std::string_view call);

struct desktopState {
  bool chatVisible = false;
  std::size_t unreadChats = 0;
  std::int64_t unreadNotifications = 0;
  std::uint64_t chatActivity = 0;
  std::uint64_t notificationActivity = 0;
};

// The page calls, without the guard.
[[nodiscard]] std::string desktopStateCall(std::string_view nonce, const desktopState& state);
[[nodiscard]] std::string preferencesCall(std::string_view nonce, bool alwaysShowScrollbars,
                                          bool notifications);
[[nodiscard]] std::string tickCall(std::string_view nonce, bool forced);
[[nodiscard]] std::string openTabCall(std::string_view nonce, std::string_view address,
                                      bool duplicate);
[[nodiscard]] std::string openChatTabCall(std::string_view nonce);
[[nodiscard]] std::string closeTabCall(std::string_view nonce, std::int64_t tab);
[[nodiscard]] std::string refreshAppearanceCall(std::string_view nonce);
// The settings page's two functions.
[[nodiscard]] std::string updateSettingsCall(const nlohmann::json& settings);
[[nodiscard]] std::string showResultCall(std::string_view text);

}  // namespace koravel::desktop
