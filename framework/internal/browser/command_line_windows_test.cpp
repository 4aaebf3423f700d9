/*
 * Checks the quoting against the real Windows parser rather than against expected text. Each
 * target is put through BuildCommandLine, widened to UTF-16, split by CommandLineToArgvW and
 * converted back to UTF-8. The round trip must return exactly the three original arguments.
 */
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "framework/internal/browser/command_line.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::browser {
namespace {

// The arguments Windows' own splitter finds in `line`.
std::vector<std::string> splitLikeWindows(const std::string& line) {
  auto wide = w32::StrictStringToWide(line, w32::InvalidUtf8::Refuse);
  // EXPECT_TRUE records a failure but carries on, so the explicit return below keeps an empty
  // result from being dereferenced.
  EXPECT_TRUE(wide) << line;
  if (!wide) return {};
  int count = 0;
  // CommandLineToArgvW returns one block holding both the pointers and the strings, so the owner
  // must outlive the copying loop.
  const w32::UniqueLocalMemory<wchar_t*> argv(CommandLineToArgvW(wide->c_str(), &count));
  EXPECT_TRUE(argv) << line;
  if (!argv) return {};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(w32::WideToUtf8(argv.get()[i]));
  return args;
}

TEST(BuildCommandLine, HostileTargetsStayOneArgumentForCommandLineToArgvW) {
  const std::string program = R"(C:\windows\system32\rundll32.exe)";
  const std::string targets[] = {
      R"(x" & calc & ")",
      R"("C:\a b\")",
      R"(C:\a b\)",
      R"(C:\a b\\)",
      R"(a\\\"b)",
      R"(\\server\share\x y\)",
      R"(" "" """ ")",
      "",
      " ",
      "a&b|c^d",
      "https://example.com/search?q=a b&lang=\"en\"",
      "line\nbreak\ttab",
      "line\nbreak",
      "vertical\vtab",
      "a\r\nb",
      "\xc3\xbc \xe2\x9c\x93 \xf0\x9f\x98\x80",
  };
  for (const auto& target : targets) {
    const std::string line = BuildCommandLine({program, "url.dll,FileProtocolHandler", target});
    // Comparing the whole vector also catches a target that splits into extra arguments or changes
    // the ones before it.
    EXPECT_EQ(splitLikeWindows(line),
              (std::vector<std::string>{program, "url.dll,FileProtocolHandler", target}))
        << line;
  }
}

}  // namespace
}  // namespace fenro::internal::browser
