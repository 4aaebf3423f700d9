#pragma once

// Accelerators: texts such as "CmdOrCtrl+Shift+A" naming a key combination. Every component that
// takes one (menus, key bindings, global shortcuts) compares it by its canonical text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

enum class modifier {
  CmdOrCtrl = 0,
  OptionOrAlt = 2,
  Shift = 8,
  Super = 24,
  Control = 64,
};

// The modifier's display name on Windows ("Ctrl", "Alt", "Shift", "Win").
[[nodiscard]] std::string_view String(modifier m);

struct accelerator {
  std::string Key;                  // lower case: a named key, one character, or "+"; may be empty
  std::vector<modifier> Modifiers;  // no duplicates, in no fixed order

  // The canonical text: the modifiers' display names sorted in byte order, then the key in upper
  // case, joined with "+".
  [[nodiscard]] std::string String() const;
};

// The key text of the last component of an accelerator, lower-cased, when it is a valid key.
[[nodiscard]] std::optional<std::string> parseKey(std::string_view text);

[[nodiscard]] Result<accelerator> parseAccelerator(std::string_view text);

// The lower-case name of a Windows virtual-key code, as the key-press path names keys; none for a
// code without a name.
[[nodiscard]] std::optional<std::string_view> virtualKeyName(unsigned code);

}  // namespace fenro::application
