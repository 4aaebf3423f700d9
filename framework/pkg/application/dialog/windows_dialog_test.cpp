/*
 * Runs the dialog decisions on plain values and compares the answers, so no window is ever opened.
 * Most tests walk a table of inputs with expected results; the layout test encodes a configuration
 * and reads its fields back at fixed offsets, once for 8-byte and once for 4-byte pointers.
 * Buttons are shared objects compared by identity, so a test proves which entry was picked and not
 * just that the label is right. Only the cleaned path has separate expectations for Windows and
 * other systems.
 */
#include "framework/pkg/application/dialog/windows_dialog.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/internal/cfd/cfd.hpp"

namespace fenro::application {
namespace {

// Each call makes a new object, so two buttons with equal labels still compare unequal as shared
// pointers. No callback is set, since the decisions only look at label, default and cancel.
std::shared_ptr<Button> button(std::string label, bool isDefault = false, bool isCancel = false) {
  auto b = std::make_shared<Button>();
  b->Label = std::move(label);
  b->IsDefault = isDefault;
  b->IsCancel = isCancel;
  return b;
}

TEST(MessageDialogFlags, FollowTheKindAndADefaultNo) {
  // Upper case and blanks on purpose: the label must still count as "no".
  const auto no = button(" NO ", true);
  struct testCase {
    DialogType kind;
    dialogButtons buttons;
    unsigned expected;
  };
  // The default No adds 0x100 to the question's 0x24, giving 0x124. A No that is not the default,
  // or a default labelled "Never", leaves 0x24, and the information box ignores a default No. The
  // absent entry must be skipped and not dereferenced.
  const std::vector<testCase> cases = {
      {DialogType::Info, {}, 0x40},
      {DialogType::Info, {no}, 0x40},
      {DialogType::Question, {}, 0x24},
      {DialogType::Question, {button("Yes"), no}, 0x124},
      {DialogType::Question, {button("Yes"), button("No")}, 0x24},
      {DialogType::Question, {nullptr, button("Never", true)}, 0x24},
      {DialogType::Warning, {}, 0x30},
      {DialogType::Error, {}, 0x10},
      {static_cast<DialogType>(7), {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calculateMessageDialogFlags(c.kind, c.buttons), c.expected)
        << static_cast<int>(c.kind) << " with " << c.buttons.size() << " buttons";
  }
}

TEST(MessageBoxButtonFor, MatchesNamesThenCancelAndPositions) {
  const auto ok = button("OK ");
  const auto close = button("Close");
  const auto sure = button("Sure");
  const auto never = button("Never");
  const auto neverCancel = button("Never", false, true);
  const auto tryAgain = button("try again");
  struct testCase {
    std::string name;
    dialogButtons buttons;
    int result;
    std::shared_ptr<Button> expected;
  };
  // "Others" are the present buttons that do not answer cancel. With {absent, sure, absent, never}
  // and result 7 they are sure and never, so No takes the second, never. With only sure there is
  // no second and no cancel button, so the answer is none.
  const std::vector<testCase> cases = {
      {"a name matches whatever its case and blanks", {close, ok}, 1, ok},
      {"no name matches and Ok is no position", {close}, 1, nullptr},
      {"yes is the first of the others", {sure, never}, 6, sure},
      {"no is the second of the others", {sure, never}, 7, never},
      {"no is the cancel button", {sure, neverCancel}, 7, neverCancel},
      {"cancel is the cancel button", {neverCancel, sure}, 2, neverCancel},
      {"cancel without a cancel button", {sure, never}, 2, nullptr},
      {"no with one other and no cancel", {sure}, 7, nullptr},
      {"absent entries are skipped", {nullptr, sure, nullptr, never}, 7, never},
      {"ten is Try Again", {sure, tryAgain}, 10, tryAgain},
      {"eight has no name", {sure, never}, 8, nullptr},
      {"nothing to choose from", {}, 6, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageBoxButtonFor(c.buttons, c.result), c.expected) << c.name;
  }
  // Results 8 and 9 lie inside the numbered range and still have no name, like 0.
  const std::pair<int, std::string_view> names[] = {
      {1, "Ok"}, {2, "Cancel"}, {3, "Abort"}, {4, "Retry"},      {5, "Ignore"},    {6, "Yes"},
      {7, "No"}, {8, ""},       {9, ""},      {10, "Try Again"}, {11, "Continue"}, {0, ""}};
  for (const auto& [result, name] : names) EXPECT_EQ(messageBoxResultName(result), name) << result;
}

TEST(TaskDialogPlan, NumbersButtonsByPositionWithTheirDefaultAndCancel) {
  // The consent question.
  const auto yes = button("Yes");
  const auto no = button("No", true, true);
  // Yes is at position 0 and No at 1, hence ids 1000 and 1001.
  taskDialogPlan consent = planTaskDialog({yes, no});
  ASSERT_EQ(consent.buttons.size(), 2u);
  EXPECT_EQ(consent.buttons[0].ID, 1000);
  EXPECT_EQ(consent.buttons[0].Label, "Yes");
  EXPECT_EQ(consent.buttons[1].ID, 1001);
  EXPECT_EQ(consent.defaultID, 1001);
  EXPECT_EQ(consent.cancel, no);
  EXPECT_EQ(taskDialogChoice(consent, 1000), yes);
  EXPECT_EQ(taskDialogChoice(consent, 1001), no);
  // Escape, the close button and Alt+F4 give 2.
  EXPECT_EQ(taskDialogChoice(consent, 2), no);
  // Id 1 is neither a planned id nor the cancellation, so it must not fall back to a button.
  EXPECT_EQ(taskDialogChoice(consent, 1), nullptr);

  // An absent entry uses up its position; the first default and cancel count.
  const auto second = button("Second", true, true);
  const auto third = button("Third", true, true);
  // The absent entry takes id 1000 without being listed, so the two present ones get 1001 and
  // 1002.
  taskDialogPlan gapped = planTaskDialog({nullptr, second, third});
  ASSERT_EQ(gapped.buttons.size(), 2u);
  EXPECT_EQ(gapped.buttons[0].ID, 1001);
  EXPECT_EQ(gapped.buttons[1].ID, 1002);
  EXPECT_EQ(gapped.defaultID, 1001);
  EXPECT_EQ(gapped.cancel, second);

  taskDialogPlan plain = planTaskDialog({button("A")});
  EXPECT_EQ(plain.defaultID, 0);
  EXPECT_EQ(plain.cancel, nullptr);
  // A cancelled dialog without a cancel button chooses nothing.
  EXPECT_EQ(taskDialogChoice(plain, 2), nullptr);
  EXPECT_TRUE(planTaskDialog({nullptr}).buttons.empty());

  // Both flags together are 0x1000 | 0x0008.
  EXPECT_EQ(taskDialogFlags(true, true), 0x1008u);
  EXPECT_EQ(taskDialogFlags(true, false), 0x1000u);
  EXPECT_EQ(taskDialogFlags(false, true), 0x0008u);
  EXPECT_EQ(taskDialogFlags(false, false), 0u);
}

// Goes from the highest byte down, so the bytes 08 07 read as 0x0708. The checked at() throws when
// the buffer is too short, which fails the test instead of reading past the end.
std::uint64_t readLE(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + i);
  return value;
}

TEST(TaskDialogConfig, IsLaidOutBytePackedForEitherPointerWidth) {
  // Each address repeats one digit, so a field that is misplaced or swapped shows up as a foreign
  // digit, and the value cut to 4 bytes is still recognisable.
  taskDialogConfig config{.hwndParent = 0x1111111111111111,
                          .hInstance = 0x2222222222222222,
                          .dwFlags = 0x1008,
                          .pszWindowTitle = 0x3333333333333333,
                          .hMainIcon = 3,
                          .pszContent = 0x4444444444444444,
                          .cButtons = 2,
                          .pButtons = 0x5555555555555555,
                          .nDefaultButton = 1001,
                          .pfCallback = 0x6666666666666666};
  struct field {
    std::size_t at8, at4;
    int width;  // 0: a pointer
    std::uint64_t value;
  };
  // Nothing is padded: the first pointer follows the 4-byte size at offset 4, and the next field
  // is at 12 or 8 depending on the pointer width. The last 4-byte field ends at 160 or 96, the
  // whole size.
  const field fields[] = {
      {0, 0, 4, 0},  // cbSize, checked below
      {4, 4, 0, config.hwndParent},
      {12, 8, 0, config.hInstance},
      {20, 12, 4, config.dwFlags},
      {24, 16, 4, 0},
      {28, 20, 0, config.pszWindowTitle},
      {36, 24, 0, config.hMainIcon},
      {44, 28, 0, 0},  // main instruction
      {52, 32, 0, config.pszContent},
      {60, 36, 4, config.cButtons},
      {64, 40, 0, config.pButtons},
      {72, 44, 4, 1001},
      {140, 84, 0, config.pfCallback},
      {148, 88, 0, 0},
      {156, 92, 4, 0},
  };
  for (const int width : {8, 4}) {
    auto bytes = encodeTaskDialogConfig(config, width);
    ASSERT_TRUE(bytes);
    const std::size_t size = width == 8 ? 160 : 96;
    ASSERT_EQ(bytes->size(), size);
    EXPECT_EQ(readLE(*bytes, 0, 4), size);
    for (const auto& f : fields) {
      if (f.at8 == 0) continue;
      const int w = f.width == 0 ? width : f.width;
      // Shifting a 64-bit value by 64 is undefined, so the full width gets its mask directly. For
      // 4 bytes the mask is 0xffffffff and hInstance is expected as 0x22222222.
      const std::uint64_t mask = w == 8 ? ~0ull : (1ull << (8 * w)) - 1;
      EXPECT_EQ(readLE(*bytes, width == 8 ? f.at8 : f.at4, w), f.value & mask)
          << "field at " << f.at8 << ", pointer width " << width;
    }
    // The radio buttons, verification, expanded, collapsed and footer fields are all zero.
    const std::size_t from = width == 8 ? 76 : 48, to = width == 8 ? 140 : 84;
    for (std::size_t i = from; i < to; ++i) EXPECT_EQ((*bytes)[i], 0) << i;
  }
  // Widths other than 4 and 8 are an error.
  EXPECT_FALSE(encodeTaskDialogConfig(config, 2));

  // The second entry must start at byte 12, directly after the first label, and its short address
  // must be filled up with zero bytes.
  const encodedTaskDialogButton buttons[] = {{1000, 0x0102030405060708}, {1001, 0x1112}};
  const std::vector<std::uint8_t> encoded = encodeTaskDialogButtons(buttons);
  ASSERT_EQ(encoded.size(), 24u);
  EXPECT_EQ(readLE(encoded, 0, 4), 1000u);
  EXPECT_EQ(readLE(encoded, 4, 8), 0x0102030405060708u);
  EXPECT_EQ(readLE(encoded, 12, 4), 1001u);
  EXPECT_EQ(readLE(encoded, 16, 8), 0x1112u);
}

TEST(FileDialogDecisions, DefaultExtensionStartFolderAndCleanPaths) {
  // "*.*" loses one star and leaves ".*", which still holds a wildcard and so gives nothing.
  // "notes.txt" has no star and stays whole. Only the first filter counts, even when a later one
  // would give an extension.
  const std::pair<std::vector<FileFilter>, std::string> extensions[] = {
      {{}, ""},
      {{{"Text", "*.txt;*.md"}, {"All", "*.*"}}, ".txt"},
      {{{"Text", "*.txt"}}, ".txt"},
      {{{"Named", "notes.txt"}}, "notes.txt"},
      {{{"All", "*.*"}, {"Text", "*.txt"}}, ""},
      {{{"Any", "*"}}, ""},
  };
  for (const auto& [filters, expected] : extensions) {
    EXPECT_EQ(saveDialogDefaultExtension(filters), expected)
        << (filters.empty() ? "" : filters[0].Pattern);
  }

  EXPECT_EQ(getDefaultFolder("").value(), "");
  // Copied byte by byte because u8string holds char8_t, while the function returns UTF-8 in a
  // plain string.
  const std::u8string cwd = std::filesystem::current_path().u8string();
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(getDefaultFolder("sub").value(), std::string(cwd.begin(), cwd.end()) + sep + "sub");

#ifdef _WIN32
  // The doubled separator merges, "." disappears and ".." takes "y" with it.
  EXPECT_EQ(cleanChosenPath("C:/data//x\\.\\y\\..\\z.txt"), "C:\\data\\x\\z.txt");
#else
  EXPECT_EQ(cleanChosenPath("/data//x/./y/../z.txt"), "/data/x/z.txt");
#endif
}

TEST(FileDialogRoles, AreNameBasedIdentifiers) {
  // The expected text pins the identifier down: the same name must give the same value on every
  // run.
  EXPECT_EQ(internal::cfd::StringToUUID("PickFolder"), "5af87399-d6a3-5b65-af6e-2b1591fc5252");
  EXPECT_NE(internal::cfd::StringToUUID("SaveFile"), internal::cfd::StringToUUID("PickFolder"));
}

}  // namespace
}  // namespace fenro::application
