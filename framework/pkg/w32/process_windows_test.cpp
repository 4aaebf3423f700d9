/*
 * Runs the process wrappers against the real system and checks them with direct Windows calls or
 * further wrapper calls. The mutex case depends on the order in which its handles are opened and
 * closed. The environment case sets a variable first, so that it can show later that refused calls
 * left it alone.
 */
#include "framework/pkg/w32/process_windows.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {
namespace {

TEST(NamedMutex, TheFirstCreatesLaterOnesOpenAndTheNameIsFreedWithTheLastHandle) {
  // The process id keeps test runs that overlap from meeting on the same name.
  const std::string name = fmt::format("fenro-w32-test-mutex-{}", ::GetCurrentProcessId());
  Result<NamedMutex> first = CreateMutex(name);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(first->Handle);
  EXPECT_FALSE(first->AlreadyExisted);

  Result<NamedMutex> second = CreateMutex(name);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_TRUE(second->AlreadyExisted);
  EXPECT_NE(second->Handle.get(), first->Handle.get());

  // Both handles must be closed before the name is free; with either still open, the next call
  // would report AlreadyExisted.
  second->Handle.reset();
  first->Handle.reset();
  Result<NamedMutex> again = CreateMutex(name);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->AlreadyExisted);

  // A name in a namespace that does not exist is the system's refusal, with its code.
  Result<NamedMutex> refused = CreateMutex("NoSuchNamespace\\fenro");
  ASSERT_FALSE(refused);
  const SystemError* code = AsSystemError(refused.error());
  ASSERT_NE(code, nullptr);
  EXPECT_NE(code->Code(), 0u);
}

TEST(ProcessCommandLine, StartsWithTheProgram) {
  Result<std::vector<std::string>> args = CommandLineArguments();
  ASSERT_TRUE(args) << args.error().Text();
  ASSERT_FALSE(args->empty());
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The program may be named by its path or by how it was started; its file name is in both.
  const std::string program = WideToUtf8(std::wstring_view(self, n));
  const std::string file = program.substr(program.find_last_of("\\/") + 1);
  // Cuts the four characters of ".exe", because the program can be started without them:
  // "tests.exe" is searched for as "tests".
  EXPECT_NE(args->front().find(file.substr(0, file.size() - 4)), std::string::npos)
      << args->front() << " / " << program;
}

TEST(ProcessEnvironment, SetsWhatTheSystemReadsAndRefusesTextsItWouldCut) {
  ASSERT_TRUE(SetEnvironmentVariable("FENRO_W32_TEST_VARIABLE", "Grüße"));
  wchar_t value[32] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"FENRO_W32_TEST_VARIABLE", value, 32), 0u);
  EXPECT_EQ(WideToUtf8(value), "Grüße");

  using namePair = std::pair<std::string_view, std::string_view>;
  // The explicit length of 3 keeps the zero inside the view; a view made from the bare literal
  // would end before it.
  for (auto [name, text] : {namePair{std::string_view("A\0B", 3), "x"},
                            namePair{"FENRO_W32_TEST_VARIABLE", std::string_view("x\0y", 3)}}) {
    Result<> set = SetEnvironmentVariable(name, text);
    ASSERT_FALSE(set);
    EXPECT_TRUE(errs::Is(set.error(), ErrInvalidArgument()));
  }
  // The count leaves out the terminator: "Grüße" is 5 UTF-16 units. Had the second pair been cut
  // at its zero, the value would be "x" and the count 1.
  EXPECT_EQ(GetEnvironmentVariableW(L"FENRO_W32_TEST_VARIABLE", value, 32), 5u);
}

}  // namespace
}  // namespace fenro::w32
