/*
 * Turns JSON text from a page into a packet and back, and builds the scripts that answer the page.
 * Decoding runs the parser over a packetReader, which looks each key up in a static table and
 * writes its value through a member pointer; a value of the wrong type stops the parse with an
 * error naming the key. Encoding lists the same keys by hand, so a new key belongs in both places.
 * The call builders put texts through jsonLiteral and objects through jsonValue, and guardScript
 * can wrap a finished call in an origin check.
 */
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

// ASCII letters compared without regard to case; `lowered` is already lower case.
bool sameKey(std::string_view key, std::string_view lowered) {
  if (key.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    // Only the key is folded, so a table name with a capital in it would never match. Bytes
    // outside A to Z compare exactly.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowered[i]) return false;
  }
  return true;
}

// Where a key's value goes, and what it must be.
struct field {
  enum class kind { text, flag, integer, notice, chats } what;
  std::string_view name;  // lower case
  std::string packet::*text = nullptr;
  bool packet::*flag = nullptr;
  std::int64_t packet::*integer = nullptr;
};

// Pairs the kind with a member of the matching type, so the reader can check the kind and then use
// that kind's pointer without a null check.
constexpr field textField(std::string_view name, std::string packet::*member) {
  return {.what = field::kind::text, .name = name, .text = member};
}
constexpr field flagField(std::string_view name, bool packet::*member) {
  return {.what = field::kind::flag, .name = name, .flag = member};
}
constexpr field integerField(std::string_view name, std::int64_t packet::*member) {
  return {.what = field::kind::integer, .name = name, .integer = member};
}

constexpr field kFields[] = {
    integerField("version", &packet::Version),
    textField("nonce", &packet::Nonce),
    textField("type", &packet::Type),
    textField("session", &packet::Session),
    textField("chatpath", &packet::ChatPath),
    textField("companyname", &packet::CompanyName),
    textField("companypath", &packet::CompanyPath),
    flagField("duplicate", &packet::Duplicate),
    integerField("tabid", &packet::TabID),
    flagField("pinned", &packet::Pinned),
    integerField("x", &packet::X),
    integerField("y", &packet::Y),
    textField("path", &packet::Path),
    textField("url", &packet::URL),
    textField("server", &packet::Server),
    textField("status", &packet::Status),
    textField("theme", &packet::Theme),
    flagField("notifications", &packet::Notifications),
    flagField("showunreadbadge", &packet::ShowUnreadBadge),
    flagField("closetotray", &packet::CloseToTray),
    flagField("alwaysshowscrollbars", &packet::AlwaysShowScrollbars),
    flagField("startwithwindows", &packet::StartWithWindows),
    textField("startupmode", &packet::StartupMode),
    {.what = field::kind::notice, .name = "notice"},
    {.what = field::kind::chats, .name = "chats"},
    integerField("notificationcount", &packet::Count),
};

// Each entry is a text, so one pointer type serves the whole notice and a match alone tells the
// reader that a string is wanted.
constexpr std::pair<std::string_view, std::string inbox::Notice::*> kNoticeFields[] = {
    {"id", &inbox::Notice::ID},       {"kind", &inbox::Notice::Kind},
    {"title", &inbox::Notice::Title}, {"body", &inbox::Notice::Body},
    {"path", &inbox::Notice::Path},   {"conversation", &inbox::Notice::Conversation},
};

// Reads the parser's events straight into a packet, in the document's order, so that no tree is
// built: a later key of the same name wins, as with any record decoder. The depth bound keeps
// every value within the notice object or the chats list, one level below the packet.
class packetReader {
  // start_object and start_array judge a container by the packet's last key, field_, which is
  // right only directly below the packet. With a larger bound, an object inside the notice would
  // be taken for the notice again.
  static_assert(kPacketDepth == 2, "the reader takes containers one level below the packet only");

 public:
  using json = nlohmann::json;

  explicit packetReader(packet& out) : out_(out) {}

  bool null() {
    if (depth_ == 0) return notAnObject();
    if (at_ == place::chats) return wrongType("chats", "a list of texts");
    // Clearing lets a later null override an earlier list. Other kinds are left as they are, so
    // {"x":1,"X":null} still yields 1.
    if (ownKey() && ownKey()->what == field::kind::chats) out_.Chats.clear();
    return true;  // null keeps the zero value
  }
  // The scalar handlers share one order: refuse places that take no such value, ignore it where no
  // known key of the packet applies, and only then compare kinds. The middle step matters because
  // field_ may be null there.
  bool boolean(bool value) {
    if (!takesScalar()) return false;
    if (!ownKey()) return true;
    if (field_->what != field::kind::flag) return wrongValue();
    out_.*(field_->flag) = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    if (!takesScalar()) return false;
    if (!ownKey()) return true;
    if (field_->what != field::kind::integer) return wrongValue();
    out_.*(field_->integer) = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (!takesScalar()) return false;
    if (!ownKey()) return true;
    if (field_->what != field::kind::integer) return wrongValue();
    // 9223372036854775807 is the largest value kept. One more would turn negative in the cast, so
    // it is refused.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return wrongType(key_, "an integer in range");
    out_.*(field_->integer) = static_cast<std::int64_t>(value);
    return true;
  }
  // Numbers with a fraction or exponent arrive here, as do integers too large for 64 bits, so 1.0
  // is refused for an integer key just as 1.5 is.
  bool number_float(json::number_float_t, const json::string_t&) {
    if (!takesScalar()) return false;
    return ownKey() ? wrongValue() : true;
  }
  // Copied, not moved: the parser keeps its buffer for the next text instead of growing a new one.
  bool string(json::string_t& value) {
    if (depth_ == 0) return notAnObject();
    if (at_ == place::chats) {
      chats_.push_back(value);
    } else if (at_ == place::notice) {
      if (noticeField_) out_.Notice.*noticeField_ = value;
    } else if (ownKey()) {
      if (field_->what != field::kind::text) return wrongValue();
      out_.*(field_->text) = value;
    }
    return true;
  }
  bool binary(json::binary_t&) { return true; }  // never produced from JSON text

  // Containers open only as the packet itself or as the value of one of its keys: the bound stops
  // the parse before anything nests deeper.
  bool start_object(std::size_t) {
    if (++depth_ == 1) return true;
    if (!field_) return skip();
    if (field_->what != field::kind::notice) return wrongValue();
    // The packet's notice is not reset here, so a second notice overwrites the members it names
    // and keeps the others from the first.
    at_ = place::notice;
    noticeField_ = nullptr;
    return true;
  }
  bool end_object() {
    leave();
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return notAnObject();
    ++depth_;
    if (!field_) return skip();
    if (field_->what != field::kind::chats) return wrongValue();
    at_ = place::chats;
    // The list was moved from if chats came before, so it is emptied to a known state and a second
    // list replaces the first.
    chats_.clear();
    return true;
  }
  bool end_array() {
    // Must come before leave(), which resets at_. The list reaches the packet only once its
    // closing bracket is read.
    if (at_ == place::chats) out_.Chats = std::move(chats_);
    leave();
    return true;
  }
  bool key(json::string_t& name) {
    if (at_ == place::notice) {
      noticeField_ = nullptr;
      noticeKey_ = name;
      for (const auto& [lowered, member] : kNoticeFields)
        if (sameKey(name, lowered)) noticeField_ = member;
      return true;
    }
    if (at_ != place::top) return true;
    // Cleared first so that an unknown key does not inherit the entry of the one before it, which
    // would send its value to the wrong member.
    field_ = nullptr;
    for (const field& f : kFields) {
      if (sameKey(name, f.name)) {
        field_ = &f;
        key_ = name;
        break;
      }
    }
    return true;
  }

  [[nodiscard]] std::optional<fenro::Error> error() const { return error_; }

 private:
  // Where the parser is: the packet's own keys, inside the notice or the chats, or inside the
  // value of a key the packet does not know.
  enum class place { top, notice, chats, skipped };

  // Whether a value other than a text or null may stand here: not as the packet, nor in the chats,
  // nor under a key of the notice. False has recorded why.
  bool takesScalar() {
    if (depth_ == 0) return notAnObject();
    if (at_ == place::chats) return wrongType("chats", "a list of texts");
    if (at_ == place::notice && noticeField_) return wrongType(noticeKey_, "a text");
    return true;
  }
  // The packet's own key that a value at this point belongs to, if any.
  [[nodiscard]] const field* ownKey() const { return at_ == place::top ? field_ : nullptr; }
  bool skip() {
    at_ = place::skipped;
    return true;
  }
  void leave() {
    if (--depth_ <= 1) at_ = place::top;
  }
  // The value under one of the packet's own keys is of the wrong kind.
  bool wrongValue() {
    switch (field_->what) {
      case field::kind::text:
        return wrongType(key_, "a text");
      case field::kind::flag:
        return wrongType(key_, "a bool");
      case field::kind::integer:
        return wrongType(key_, "an integer");
      case field::kind::notice:
        return wrongType("notice", "an object");
      case field::kind::chats:
        return wrongType("chats", "a list");
    }
    return false;
  }
  bool wrongType(std::string_view key, std::string_view want) {
    error_ = fenro::errs::Errorf("packet key {:?} is not {}", std::string(key), want);
    return false;
  }
  bool notAnObject() {
    error_ = fenro::Error("packet is not an object");
    return false;
  }

  packet& out_;
  // 0 before the packet opens, 1 among its keys, 2 inside the value of one of them.
  std::size_t depth_ = 0;
  place at_ = place::top;
  // The table entry for the packet's last key, or null if that key is unknown. It stays set while
  // the notice or chats are read, so the scalar handlers go through ownKey(), which also checks
  // at_.
  const field* field_ = nullptr;
  std::string key_;
  std::string inbox::Notice::*noticeField_ = nullptr;
  std::string noticeKey_;
  std::vector<std::string> chats_;
  std::optional<fenro::Error> error_;
};

// A UTF-8 lead byte starts a character; continuation bytes do not.
bool startsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

}  // namespace

Result<packet> decodePacket(std::string_view text) {
  // Declared before the reader, which holds a reference to it. On failure the partly filled packet
  // is dropped and the error alone is returned.
  packet p;
  packetReader reader(p);
  if (auto read = fenro::internal::jsondecode::Stream(text, reader, {.MaxDepth = kPacketDepth});
      !read) {
    return std::unexpected(fenro::errs::Wrapf(read.error(), "invalid packet"));
  }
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
  // Bytes that are not UTF-8 become U+FFFD; the default handler would throw.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool isPageTheme(std::string_view theme) {
  return theme == "dark" || theme == "light" || theme == "auto";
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
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. The last byte picks the escape, and
      // i then skips the two bytes already used.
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
    // The cut falls where the character after the n-th begins, so the last one kept is whole. For
    // "héllo" and 2 that is byte 3, giving "hé"; an n of 0 stops at byte 0.
    if (seen == n) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string guardScript(std::string_view server, std::string_view call) {
  // Doubled braces are literal ones to fmt. The server is quoted here but the call goes in as it
  // is, so it must already be finished script, such as the result of tickCall.
  return fmt::format("if(location.origin==={}){{{}}}", jsonLiteral(server), call);
}

std::string desktopStateCall(std::string_view nonce, const desktopState& state) {
  // Plain json, so the keys come out sorted by name and not in the order written here.
  const json object = {{"chatVisible", state.chatVisible},
                       {"unreadChats", state.unreadChats},
                       {"unreadNotifications", state.unreadNotifications},
                       {"chatActivity", state.chatActivity},
                       {"notificationActivity", state.notificationActivity}};
  // The ?. makes the call do nothing on a page that does not define the function.
  return fmt::format("window.__koravelDesktopState?.({},{})", jsonLiteral(nonce),
                     jsonValue(object));
}

std::string preferencesCall(std::string_view nonce, bool alwaysShowScrollbars, bool notifications) {
  const json object = {{"alwaysShowScrollbars", alwaysShowScrollbars},
                       {"notifications", notifications}};
  return fmt::format("window.__koravelPreferences?.({},{})", jsonLiteral(nonce), jsonValue(object));
}

std::string tickCall(std::string_view nonce, bool forced) {
  // Without forced the second argument is left out altogether, so the page sees it as undefined
  // and not false.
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
  // A page with the first function gets the nonce; otherwise the script falls back to refresh(),
  // which is given none and is skipped when its object is absent too.
  return fmt::format(
      "if(window.__koravelRefreshAppearance){{window.__koravelRefreshAppearance({})}}else{{"
      "window.__koravelAppearanceSync?.refresh()}}",
      n);
}

std::string updateSettingsCall(const nlohmann::json& settings) {
  return fmt::format("window.__koravelUpdateSettings?.({})", jsonValue(settings));
}

std::string showResultCall(std::string_view text) {
  // There is no ?. here, so the page has to define showResult before this runs.
  return fmt::format("window.showResult({})", jsonLiteral(text));
}

}  // namespace koravel::desktop
