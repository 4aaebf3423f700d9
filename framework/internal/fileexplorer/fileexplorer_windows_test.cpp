#include "framework/internal/fileexplorer/fileexplorer_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "framework/internal/fileexplorer/fileexplorer.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::fileexplorer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The test binary stands in for the file manager. Started with this variable set to
// "MODE|FILE|MUTEX" it writes its command line to FILE and then either exits ("exit") or holds the
// named MUTEX and sleeps far beyond any test's limit ("hang"). The variable, not the command line,
// carries the role, so that the command line can be the file manager's own.
constexpr const wchar_t* kChildVariable = L"FENRO_FILEEXPLORER_CHILD";

[[maybe_unused]] const bool kChildMode = [] {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(kChildVariable, buffer, 4096);
  if (length == 0 || length >= 4096) return false;
  const std::string role = w32::WideToUtf8(std::wstring_view(buffer, length));
  const std::size_t first = role.find('|');
  const std::size_t second = role.find('|', first + 1);
  if (first == std::string::npos || second == std::string::npos) std::_Exit(4);
  const std::string mode = role.substr(0, first);
  const std::string file = role.substr(first + 1, second - first - 1);
  const std::string mutexName = role.substr(second + 1);
  HANDLE held = nullptr;
  if (mode == "hang") held = CreateMutexW(nullptr, TRUE, w32::MustStringToUTF16(mutexName).c_str());
  {
    std::ofstream out(fs::path(w32::MustStringToUTF16(file)), std::ios::binary);
    out << w32::UTF16PtrToString(GetCommandLineW());
  }
  if (mode == "hang") {
    // A program that never ends on its own, which the opener must not wait for.
    Sleep(120'000);
    CloseHandle(held);
  }
  std::_Exit(0);
}();

std::string ownExecutable() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return w32::WideToUtf8(path);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the test binary as the child of `mode` with `line` and gives the time the run took.
class RunAndWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
    record_ = fs::temp_directory_path() / ("fenro-fileexplorer-" + tag + ".txt");
    mutexName_ = "Local\\fenro-fileexplorer-" + tag;
  }
  void TearDown() override {
    SetEnvironmentVariableW(kChildVariable, nullptr);
    std::error_code ignored;
    fs::remove(record_, ignored);
  }

  std::chrono::steady_clock::duration run(const std::string& mode, const std::string& line,
                                          std::chrono::milliseconds limit) {
    const std::u8string file = record_.u8string();
    const std::string role = mode + "|" + std::string(file.begin(), file.end()) + "|" + mutexName_;
    SetEnvironmentVariableW(kChildVariable, w32::MustStringToUTF16(role).c_str());
    const auto start = std::chrono::steady_clock::now();
    runAndWait(ownExecutable(), line, limit);
    const auto took = std::chrono::steady_clock::now() - start;
    SetEnvironmentVariableW(kChildVariable, nullptr);
    return took;
  }

  fs::path record_;
  std::string mutexName_;
};

TEST_F(RunAndWaitTest, HandsTheCommandLineOverVerbatimAndReturnsWhenTheProgramEnds) {
  // Quoted the file manager's way, which differs from the rules of CommandLineToArgvW: a re-quoting
  // runner would change it.
  const std::string lines[] = {
      R"(explorer.exe /select,"C:\some folder\a b.txt")",
      R"(explorer.exe "C:\")",
      "explorer.exe \"C:\\\xc3\xbc \xe2\x9c\x93\"",
  };
  // Far below the limit, however slowly a loaded machine starts the program.
  for (const auto& line : lines) {
    const auto took = run("exit", line, 120'000ms);
    EXPECT_LT(took, 60s) << line;
    EXPECT_EQ(readFile(record_), line);
  }
}

TEST_F(RunAndWaitTest, AnOpenedPathReachesTheStartedProgramUnchanged) {
  // The opener with the test binary in the file manager's place: what the started program reads
  // as its command line is what the file manager would.
  const fs::path folder =
      fs::temp_directory_path() / ("$Recycle.Bin " + mutexName_.substr(6)) / "50% off %TEMP% $TEMP";
  fs::create_directories(folder);
  std::ofstream(folder / "a b.txt") << "x";
  const commandRunner saved = runner();
  runner() = [](const std::string& line, std::chrono::milliseconds limit) {
    runAndWait(ownExecutable(), line, limit);
  };
  const std::u8string file = record_.u8string();
  SetEnvironmentVariableW(
      kChildVariable,
      w32::MustStringToUTF16("exit|" + std::string(file.begin(), file.end()) + "|" + mutexName_)
          .c_str());
  const std::u8string folderText = fs::canonical(folder).u8string();
  const std::string absolute(folderText.begin(), folderText.end());
  EXPECT_TRUE(OpenFileManager(absolute + "\\a b.txt", true));
  EXPECT_EQ(readFile(record_), "explorer.exe /select,\"" + absolute + "\\a b.txt\"");
  runner() = saved;
  std::error_code ignored;
  fs::remove_all(folder.parent_path(), ignored);
}

TEST_F(RunAndWaitTest, KillsAProgramThatOutlastsTheLimit) {
  const std::string line = R"(explorer.exe "C:\")";
  // Long enough for the child to start and write its record on a busy machine.
  const auto took = run("hang", line, 4000ms);
  EXPECT_GE(took, 4000ms);
  EXPECT_LT(took, 60s);
  // The child had started, and it is gone: its mutex is free to be made anew.
  EXPECT_EQ(readFile(record_), line);
  const w32::UniqueKernelHandle mutex(
      CreateMutexW(nullptr, FALSE, w32::MustStringToUTF16(mutexName_).c_str()));
  ASSERT_TRUE(mutex);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

}  // namespace
}  // namespace fenro::internal::fileexplorer
