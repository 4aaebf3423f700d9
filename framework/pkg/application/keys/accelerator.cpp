/*
 * Turns accelerator text such as "cmd+shift+a" into modifiers and a key, writes it back in a
 * canonical spelling, and names Windows virtual-key codes. parseAccelerator splits the text at the
 * plus signs, gives the last piece to parseKey and those before it to parseModifier;
 * accelerator::String sorts and joins them again, so the order in which modifiers were written
 * does not matter. virtualKeyName reads a separate table with spellings of its own, such as
 * "prior" where parseKey knows "page up".
 */
#include "framework/pkg/application/keys/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "framework/internal/text/text.hpp"

namespace fenro::application {
namespace {

// Case is folded before the lookup, so the names in the table must be lowercase. Several names
// share one modifier; an unknown name, the empty one included, gives nullopt.
std::optional<modifier> parseModifier(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, modifier>, 9> kNames{{
      {"cmdorctrl", modifier::CmdOrCtrl},
      {"cmd", modifier::CmdOrCtrl},
      {"command", modifier::CmdOrCtrl},
      {"ctrl", modifier::Control},
      {"optionoralt", modifier::OptionOrAlt},
      {"alt", modifier::OptionOrAlt},
      {"option", modifier::OptionOrAlt},
      {"shift", modifier::Shift},
      {"super", modifier::Super},
  }};
  const std::string name = internal::text::asciiLowered(text);
  for (const auto& [n, m] : kNames) {
    if (n == name) return m;
  }
  return std::nullopt;
}

// Expects a key already in lowercase, as parseKey passes it: the names are compared exactly.
bool isNamedKey(std::string_view key) {
  static constexpr std::array<std::string_view, 17> kNames{
      "backspace", "tab", "return",  "enter",     "escape", "left",
      "right",     "up",  "down",    "space",     "delete", "forward delete",
      "home",      "end", "page up", "page down", "numlock"};
  if (std::ranges::find(kNames, key) != kNames.end()) return true;
  // f1 to f35
  if (key.size() < 2 || key.size() > 3 || key[0] != 'f' || key[1] == '0') return false;
  // One or two characters are left after the f, and the first is not a zero, so the number cannot
  // overflow: "f12" gives 1, then 1 * 10 + 2 = 12. "f36" gets through the loop and fails the range
  // check at the end.
  int number = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 35;
}

using keyNameTable = std::array<std::string_view, 256>;

// The table is indexed by virtual-key code. A code without a name keeps its empty view, which
// virtualKeyName turns into nullopt. The views point into string literals, so copying or returning
// the table leaves them valid.
keyNameTable makeKeyNames() {
  keyNameTable t{};
  static constexpr std::pair<unsigned, std::string_view> kNamed[] = {
      {0x01, "lbutton"},
      {0x02, "rbutton"},
      {0x03, "cancel"},
      {0x04, "mbutton"},
      {0x05, "xbutton1"},
      {0x06, "xbutton2"},
      {0x08, "back"},
      {0x09, "tab"},
      {0x0c, "clear"},
      {0x0d, "return"},
      {0x10, "shift"},
      {0x11, "ctrl"},
      {0x12, "menu"},
      {0x13, "pause"},
      {0x14, "capital"},
      {0x15, "kana"},
      {0x17, "junja"},
      {0x18, "final"},
      {0x19, "hanja"},
      {0x1b, "escape"},
      {0x1c, "convert"},
      {0x1d, "nonconvert"},
      {0x1e, "accept"},
      {0x1f, "modechange"},
      {0x20, "space"},
      {0x21, "prior"},
      {0x22, "next"},
      {0x23, "end"},
      {0x24, "home"},
      {0x25, "left"},
      {0x26, "up"},
      {0x27, "right"},
      {0x28, "down"},
      {0x29, "select"},
      {0x2a, "print"},
      {0x2b, "execute"},
      {0x2c, "snapshot"},
      {0x2d, "insert"},
      {0x2e, "delete"},
      {0x2f, "help"},
      {0x5b, "lwin"},
      {0x5c, "rwin"},
      {0x5d, "apps"},
      {0x5f, "sleep"},
      {0x6a, "multiply"},
      {0x6b, "add"},
      {0x6c, "separator"},
      {0x6d, "subtract"},
      {0x6e, "decimal"},
      {0x6f, "divide"},
      {0x88, "navigation_view"},
      {0x89, "navigation_menu"},
      {0x8a, "navigation_up"},
      {0x8b, "navigation_down"},
      {0x8c, "navigation_left"},
      {0x8d, "navigation_right"},
      {0x8e, "navigation_accept"},
      {0x8f, "navigation_cancel"},
      {0x90, "numlock"},
      {0x91, "scroll"},
      {0x92, "oem_nec_equal"},
      {0x93, "oem_fj_masshou"},
      {0x94, "oem_fj_touroku"},
      {0x95, "oem_fj_loya"},
      {0x96, "oem_fj_roya"},
      {0xa0, "lshift"},
      {0xa1, "rshift"},
      {0xa2, "lcontrol"},
      {0xa3, "rcontrol"},
      {0xa4, "lmenu"},
      {0xa5, "rmenu"},
      {0xa6, "browser_back"},
      {0xa7, "browser_forward"},
      {0xa8, "browser_refresh"},
      {0xa9, "browser_stop"},
      {0xaa, "browser_search"},
      {0xab, "browser_favorites"},
      {0xac, "browser_home"},
      {0xad, "volume_mute"},
      {0xae, "volume_down"},
      {0xaf, "volume_up"},
      {0xb0, "media_next_track"},
      {0xb1, "media_prev_track"},
      {0xb2, "media_stop"},
      {0xb3, "media_play_pause"},
      {0xb4, "launch_mail"},
      {0xb5, "launch_media_select"},
      {0xb6, "launch_app1"},
      {0xb7, "launch_app2"},
      {0xba, "oem_1"},
      {0xbb, "oem_plus"},
      {0xbc, "oem_comma"},
      {0xbd, "oem_minus"},
      {0xbe, "oem_period"},
      {0xbf, "oem_2"},
      {0xc0, "oem_3"},
      {0xc3, "gamepad_a"},
      {0xc4, "gamepad_b"},
      {0xc5, "gamepad_x"},
      {0xc6, "gamepad_y"},
      {0xc7, "gamepad_right_shoulder"},
      {0xc8, "gamepad_left_shoulder"},
      {0xc9, "gamepad_left_trigger"},
      {0xca, "gamepad_right_trigger"},
      {0xcb, "gamepad_dpad_up"},
      {0xcc, "gamepad_dpad_down"},
      {0xcd, "gamepad_dpad_left"},
      {0xce, "gamepad_dpad_right"},
      {0xcf, "gamepad_menu"},
      {0xd0, "gamepad_view"},
      {0xd1, "gamepad_left_thumbstick_button"},
      {0xd2, "gamepad_right_thumbstick_button"},
      {0xd3, "gamepad_left_thumbstick_up"},
      {0xd4, "gamepad_left_thumbstick_down"},
      {0xd5, "gamepad_left_thumbstick_right"},
      {0xd6, "gamepad_left_thumbstick_left"},
      {0xd7, "gamepad_right_thumbstick_up"},
      {0xd8, "gamepad_right_thumbstick_down"},
      {0xd9, "gamepad_right_thumbstick_right"},
      {0xda, "gamepad_right_thumbstick_left"},
      {0xdb, "oem_4"},
      {0xdc, "oem_5"},
      {0xdd, "oem_6"},
      {0xde, "oem_7"},
      {0xdf, "oem_8"},
      {0xe1, "oem_ax"},
      {0xe2, "oem_102"},
      {0xe3, "ico_help"},
      {0xe4, "ico_00"},
      {0xe5, "processkey"},
      {0xe6, "ico_clear"},
      {0xe7, "packet"},
      {0xe9, "oem_reset"},
      {0xea, "oem_jump"},
      {0xeb, "oem_pa1"},
      {0xec, "oem_pa2"},
      {0xed, "oem_pa3"},
      {0xee, "oem_wsctrl"},
      {0xef, "oem_cusel"},
      {0xf0, "oem_attn"},
      {0xf1, "oem_finish"},
      {0xf2, "oem_copy"},
      {0xf3, "oem_auto"},
      {0xf4, "oem_enlw"},
      {0xf5, "oem_backtab"},
      {0xf6, "attn"},
      {0xf7, "crsel"},
      {0xf8, "exsel"},
      {0xf9, "ereof"},
      {0xfa, "play"},
      {0xfb, "zoom"},
      {0xfc, "noname"},
      {0xfd, "pa1"},
      {0xfe, "oem_clear"},
  };
  for (const auto& [code, name] : kNamed) t[code] = name;
  static constexpr std::string_view kDigits = "0123456789";
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  static constexpr std::array<std::string_view, 10> kNumpad{
      "numpad0", "numpad1", "numpad2", "numpad3", "numpad4",
      "numpad5", "numpad6", "numpad7", "numpad8", "numpad9"};
  static constexpr std::array<std::string_view, 24> kFunction{
      "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",  "f9",  "f10", "f11", "f12",
      "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
  // These ranges run in step with their codes, so a name's place plus the base gives its entry:
  // "7" lands at 0x37, "c" at 0x43, "numpad5" at 0x65 and "f12" at 0x7b. None of them touches a
  // code from the list above.
  for (unsigned i = 0; i < kDigits.size(); ++i) t[0x30 + i] = kDigits.substr(i, 1);
  for (unsigned i = 0; i < kLetters.size(); ++i) t[0x41 + i] = kLetters.substr(i, 1);
  for (unsigned i = 0; i < kNumpad.size(); ++i) t[0x60 + i] = kNumpad[i];
  for (unsigned i = 0; i < kFunction.size(); ++i) t[0x70 + i] = kFunction[i];
  return t;
}

}  // namespace

// CmdOrCtrl and Control share one text, which lets bindings written with cmd and with ctrl meet
// under the same key. The empty text at the end is reached only by a value outside the enumerators
// listed.
std::string_view String(modifier m) {
  switch (m) {
    case modifier::CmdOrCtrl:
    case modifier::Control:
      return "Ctrl";
    case modifier::OptionOrAlt:
      return "Alt";
    case modifier::Shift:
      return "Shift";
    case modifier::Super:
      return "Win";
  }
  return "";
}

std::string accelerator::String() const {
  std::vector<std::string> parts;
  for (modifier m : Modifiers) parts.emplace_back(application::String(m));
  // Sorted by text before the key is added, so the key stays last: "shift+ctrl+a" and
  // "ctrl+shift+a" both give "Ctrl+Shift+A".
  std::ranges::sort(parts);
  if (!Key.empty()) {
    std::string key = Key;
    // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast to unsigned char.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    parts.push_back(std::move(key));
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '+';
    out += part;
  }
  return out;
}

// A plus sign separates the pieces of an accelerator, so the key itself has to be spelled out:
// "ctrl+plus" gives the key "+", while "ctrl++" splits into "ctrl" and two empty pieces and is
// refused.
std::optional<std::string> parseKey(std::string_view text) {
  std::string key = internal::text::asciiLowered(text);
  if (key == "plus") return "+";
  if (isNamedKey(key)) return key;
  // One printable ASCII character, the space included. A lone byte above 0x7e fails whether char
  // is signed (it is negative, below 0x20) or unsigned.
  if (key.size() == 1 && key[0] >= 0x20 && key[0] <= 0x7e) return key;
  return std::nullopt;
}

// Stops at the first piece it cannot read, from the left, and names it in the error; no partial
// accelerator is returned.
Result<accelerator> parseAccelerator(std::string_view text) {
  std::vector<std::string_view> components;
  // At least one piece always comes out, since text without a plus is pushed whole; the call to
  // back() below relies on that. Empty text gives one empty piece, which parseKey refuses.
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      components.push_back(text.substr(start));
      break;
    }
    components.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  accelerator result;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::optional<modifier> m = parseModifier(components[i]);
    if (!m) return std::unexpected(errs::Errorf("'{}' is not a valid modifier", components[i]));
    // A modifier named twice is kept once, also under two names: "cmd+command+a" holds a single
    // CmdOrCtrl.
    if (std::ranges::find(result.Modifiers, *m) == result.Modifiers.end()) {
      result.Modifiers.push_back(*m);
    }
  }
  std::optional<std::string> key = parseKey(components.back());
  if (!key) return std::unexpected(errs::Errorf("'{}' is not a valid key", components.back()));
  result.Key = std::move(*key);
  return result;
}

std::optional<std::string_view> virtualKeyName(unsigned code) {
  // Built at the first call, with the language letting only one thread do it, and kept until the
  // program ends, so returned views stay valid.
  static const keyNameTable kNames = makeKeyNames();
  // The bound is checked before the entry is read: codes from 256 up give nullopt, as do codes
  // without a name.
  if (code >= kNames.size() || kNames[code].empty()) return std::nullopt;
  return kNames[code];
}

}  // namespace fenro::application
