/*
 * Pins down how accelerator texts are read and written. parseAccelerator turns each table text
 * into a key and modifiers, and the tests compare String() of the result, the fields themselves or
 * the exact error text. A separate table samples virtualKeyName around the edges of its ranges.
 * The tests share no state, so they can run in any order.
 */
#include "framework/pkg/application/keys/accelerator.hpp"

#include <gtest/gtest.h>

namespace fenro::application {
namespace {

// Equal modifiers are dropped by enum value and not by display name: "alt+alt+x" becomes "Alt+X",
// while "ctrl+cmd+x" holds Control and CmdOrCtrl, which both print as "Ctrl", and so becomes
// "Ctrl+Ctrl+X".
TEST(Accelerator, CanonicalText) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"cmdorctrl+shift+a", "Ctrl+Shift+A"},
      {"Shift+CmdOrCtrl+A", "Ctrl+Shift+A"},
      {"CMD+shift+a", "Ctrl+Shift+A"},
      {"command+option+x", "Alt+Ctrl+X"},
      {"ctrl+plus", "Ctrl++"},
      {"ctrl+PLUS", "Ctrl++"},
      {"ctrl+F13", "Ctrl+F13"},
      {"ctrl+f35", "Ctrl+F35"},
      {"optionoralt+page up", "Alt+PAGE UP"},
      {"alt+forward delete", "Alt+FORWARD DELETE"},
      {"super+shift+ctrl+alt+k", "Alt+Ctrl+Shift+Win+K"},
      {"a", "A"},
      {"shift+ ", "Shift+ "},
      {"ctrl+;", "Ctrl+;"},
      {"alt+alt+x", "Alt+X"},
      {"ctrl+cmd+x", "Ctrl+Ctrl+X"},
  };
  for (const auto& c : cases) {
    Result<accelerator> parsed = parseAccelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().Text();
    EXPECT_EQ(parsed->String(), c.canonical) << c.text;
    // The canonical text parses back to itself, except where it holds "Win" (written "super"),
    // the "+" key (written "plus") or both control modifiers (which look the same).
    const std::string_view canonical = c.canonical;
    const bool writable =
        parsed->Key != "+" && !canonical.contains("Win") && !canonical.contains("Ctrl+Ctrl");
    if (writable) {
      Result<accelerator> again = parseAccelerator(parsed->String());
      ASSERT_TRUE(again) << c.canonical;
      EXPECT_EQ(again->String(), c.canonical);
    }
  }
}

// The four spellings, in mixed case, name the same enumerator, so one entry remains.
TEST(Accelerator, KeepsModifiersAsASet) {
  Result<accelerator> parsed = parseAccelerator("alt+ALT+option+optionoralt+x");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Modifiers, std::vector<modifier>{modifier::OptionOrAlt});
  EXPECT_EQ(parsed->Key, "x");
}

// A component is quoted in the error as it was written, with its case and spaces. "ctrl++" splits
// into "ctrl", "" and "", and the empty middle part fails as a modifier; "ctrl+" has its empty
// part in last place, so that one fails as a key.
TEST(Accelerator, Rejections) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"ctrl++", "'' is not a valid modifier"},
      {"ctrl+", "'' is not a valid key"},
      {"", "'' is not a valid key"},
      {"ctrl+f36", "'f36' is not a valid key"},
      {"ctrl+F0", "'F0' is not a valid key"},
      {"ctrl+f01", "'f01' is not a valid key"},
      {"hyper+a", "'hyper' is not a valid modifier"},
      {"Hyper+a", "'Hyper' is not a valid modifier"},
      {" ctrl+a", "' ctrl' is not a valid modifier"},
      {"ctrl+ab", "'ab' is not a valid key"},
      {"ctrl+\x7f", "'\x7f' is not a valid key"},
      {"ctrl+\xc3\xa9", "'\xc3\xa9' is not a valid key"},
      {"ctrl+pageup", "'pageup' is not a valid key"},
  };
  for (const auto& c : cases) {
    Result<accelerator> parsed = parseAccelerator(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().Text(), c.error) << c.text;
  }
}

// An empty key adds no trailing "+", and the modifiers are still sorted: Shift, Control prints as
// "Ctrl+Shift".
TEST(Accelerator, StringWithoutKey) {
  accelerator modifiersOnly{"", {modifier::Shift, modifier::Control}};
  EXPECT_EQ(modifiersOnly.String(), "Ctrl+Shift");
  EXPECT_EQ(accelerator{}.String(), "");
  EXPECT_EQ(String(modifier::Super), "Win");
  EXPECT_EQ(String(modifier::CmdOrCtrl), "Ctrl");
}

TEST(Accelerator, VirtualKeyNames) {
  const struct {
    unsigned code;
    const char* name;  // nullptr: no entry
  } cases[] = {
      {0x01, "lbutton"}, {0x07, nullptr},  {0x08, "back"},     {0x11, "ctrl"},
      {0x30, "0"},       {0x39, "9"},      {0x3a, nullptr},    {0x40, nullptr},
      {0x41, "a"},       {0x5a, "z"},      {0x5e, nullptr},    {0x60, "numpad0"},
      {0x69, "numpad9"}, {0x70, "f1"},     {0x87, "f24"},      {0x88, "navigation_view"},
      {0x97, nullptr},   {0x9f, nullptr},  {0xa2, "lcontrol"}, {0xba, "oem_1"},
      {0xc1, nullptr},   {0xe0, nullptr},  {0xe8, nullptr},    {0xfe, "oem_clear"},
      {0xff, nullptr},   {0x100, nullptr}, {0x00, nullptr},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> name = virtualKeyName(c.code);
    if (c.name == nullptr) {
      EXPECT_FALSE(name) << std::hex << c.code;
    } else {
      ASSERT_TRUE(name) << std::hex << c.code;
      EXPECT_EQ(*name, c.name);
    }
  }
  // The total over the byte range catches a name added or lost at a code the samples skip, so
  // adding or removing a name has to change this count too.
  int entries = 0;
  for (unsigned code = 0; code < 256; ++code) entries += virtualKeyName(code) ? 1 : 0;
  EXPECT_EQ(entries, 224);
}

}  // namespace
}  // namespace fenro::application
