#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "framework/internal/signatures/signatures.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/updater/archive_testing.hpp"
#include "framework/pkg/updater/helper_swap.hpp"
#include "framework/pkg/updater/windows_files_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::updater {
namespace {

using internal::testsupport::eventually;
namespace w32 = fenro::w32;

// The build passes a host path; the prefix sees the host's root as drive Z.
std::string hostPathInWine(std::string_view hostPath) {
  std::string path = "Z:" + std::string(hostPath);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string readAll(const std::string& path) {
  Result<std::optional<std::string>> read = readWholeFile(w32::MustStringToUTF16(path));
  if (!read || !*read) return "(missing)";
  return **read;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(w32::MustStringToUTF16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void copyOver(const std::string& from, const std::string& to) {
  ASSERT_TRUE(
      CopyFileW(w32::MustStringToUTF16(from).c_str(), w32::MustStringToUTF16(to).c_str(), FALSE))
      << "copy " << from << ": " << GetLastError();
}

// A folder of the test's own with the old build as the program and the new one staged beside it
// in a "fenro-update-" folder, as a download leaves them.
class HelperUnderWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder = temporaryFolder() + "\\updater-helper-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(counter++);
    ASSERT_TRUE(CreateDirectoryW(w32::MustStringToUTF16(folder).c_str(), nullptr));
    staging = folder + "\\fenro-update-test";
    ASSERT_TRUE(CreateDirectoryW(w32::MustStringToUTF16(staging).c_str(), nullptr));
    target = folder + "\\Koravel.exe";
    staged = staging + "\\Koravel.exe";
    marker = folder + "\\marker.txt";
    ready = folder + "\\helper.ready";
    log = folder + "\\helper.log";
    copyOver(hostPathInWine(UPDATE_PROBE_OLD), target);
    copyOver(hostPathInWine(UPDATE_PROBE_NEW), staged);
    oldBytes = readAll(target);
    newBytes = readAll(staged);
    ASSERT_NE(oldBytes, newBytes);
  }

  void TearDown() override {
    // Programs the helper started may still be ending.
    ASSERT_TRUE(eventually([&] { return removeTree(folder); }));
  }

  static bool removeTree(const std::string& path) {
    const std::wstring wide = w32::MustStringToUTF16(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
      return DeleteFileW(wide.c_str()) != 0;
    }
    for (const std::wstring& name : folderEntries(wide)) {
      if (!removeTree(path + "\\" + w32::WideToUtf8(name))) return false;
    }
    return RemoveDirectoryW(wide.c_str()) != 0;
  }

  // Starts `program` with the given variables added to this process's environment (an empty
  // value removes one), inside `job` when there is one, and answers its process.
  w32::UniqueKernelHandle start(const std::string& program,
                                const std::vector<std::pair<std::string, std::string>>& vars,
                                HANDLE job = nullptr) {
    for (const auto& [name, value] : vars) {
      SetEnvironmentVariableW(w32::MustStringToUTF16(name).c_str(),
                              value.empty() ? nullptr : w32::MustStringToUTF16(value).c_str());
    }
    const std::wstring path = w32::MustStringToUTF16(program);
    std::wstring line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const BOOL started =
        CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                       job != nullptr ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &info);
    const DWORD startError = GetLastError();
    for (const auto& [name, value] : vars) {
      SetEnvironmentVariableW(w32::MustStringToUTF16(name).c_str(), nullptr);
    }
    if (!started) {
      ADD_FAILURE() << "cannot start " << program << ": " << startError;
      return w32::UniqueKernelHandle();
    }
    const w32::UniqueKernelHandle thread(info.hThread);
    w32::UniqueKernelHandle process(info.hProcess);
    if (job != nullptr) {
      EXPECT_TRUE(AssignProcessToJobObject(job, process.get())) << GetLastError();
      ResumeThread(thread.get());
    }
    return process;
  }

  // The same, and answers its exit status once it ends.
  DWORD run(const std::string& program,
            const std::vector<std::pair<std::string, std::string>>& vars, HANDLE job = nullptr) {
    const w32::UniqueKernelHandle process = start(program, vars, job);
    if (!process) return 0xFFFFFFFF;
    if (WaitForSingleObject(process.get(), 90'000) != WAIT_OBJECT_0) {
      TerminateProcess(process.get(), 99);
      ADD_FAILURE() << program << " did not end";
    }
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    return status;
  }

  std::vector<std::pair<std::string, std::string>> helperVariables(const std::string& newPath,
                                                                   const std::string& pid) {
    return {{helperModeVariable, "1"},      {helperTargetVariable, target},
            {helperNewVariable, newPath},   {helperPIDVariable, pid},
            {helperLogVariable, log},       {helperReadyVariable, ready},
            {"UPDATE_PROBE_MARKER", marker}};
  }

  DWORD runHelper(const std::string& newPath, const std::string& pid = "0") {
    return run(target, helperVariables(newPath, pid));
  }

  // The program at the target still starts, and it is the old build.
  void expectOldInPlaceAndRunnable() {
    EXPECT_EQ(readAll(target), oldBytes) << "the old executable is in place";
    EXPECT_FALSE(exists(target + ".bak"));
    ASSERT_EQ(run(target, {{"UPDATE_PROBE_MARKER", marker}}), 0u);
    EXPECT_NE(readAll(marker).find("old\n"), std::string::npos) << readAll(marker);
  }

  std::string folder, staging, target, staged, marker, ready, log;
  std::string oldBytes, newBytes;
};

TEST_F(HelperUnderWindows, SwapsTheExecutableAndLaunchesTheNewOne) {
  EXPECT_EQ(runHelper(staged), 0u) << readAll(log);
  EXPECT_EQ(readAll(ready), "ready");
  EXPECT_TRUE(eventually([&] { return readAll(marker) == "new\n"; })) << readAll(marker);
  EXPECT_EQ(readAll(target), newBytes);
  EXPECT_FALSE(exists(target + ".bak"));
  EXPECT_FALSE(exists(staging)) << "the staging folder is removed";
  const std::string lines = readAll(log);
  EXPECT_NE(lines.find(": swap succeeded on attempt 1\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(": helper done\n"), std::string::npos) << lines;
}

// The whole road: the old program restarts into the helper, which waits for it to end, swaps and
// launches the new build.
TEST_F(HelperUnderWindows, RestartHandsTheSwapToAHelperThatWaitsForTheParent) {
  EXPECT_EQ(run(target, {{"UPDATE_PROBE_RESTART", staged}, {"UPDATE_PROBE_MARKER", marker}}), 0u)
      << readAll(marker);
  EXPECT_TRUE(eventually([&] { return readAll(marker) == "restarting\nnew\n"; }))
      << readAll(marker);
  EXPECT_TRUE(eventually([&] { return readAll(target) == newBytes; }));
  EXPECT_TRUE(eventually([&] { return !exists(staging) && !exists(target + ".bak"); }));
}

// The events the probe noted, with a run of progress reports as one: how many a download makes
// depends on how long it takes (one at most every 100 ms).
std::string progressOnce(std::string events) {
  const std::string twice = "download-progress,download-progress,";
  for (std::size_t at; (at = events.find(twice)) != std::string::npos;) {
    events.erase(at, std::string_view("download-progress,").size());
  }
  return events;
}

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// The updater as the application makes it: the old program finds release "2", downloads its zip
// of the new build, checks its digest, unpacks it, and restarts into the helper, which swaps.
TEST_F(HelperUnderWindows, AnUpdaterInstallsAZippedReleaseAndRestartsIntoIt) {
  const std::string zip = testing::buildZip({{.name = "Koravel.exe", .data = newBytes}}).bytes;
  const std::string zipPath = folder + "\\release.zip";
  std::ofstream(std::filesystem::path(w32::MustStringToUTF16(zipPath)), std::ios::binary) << zip;
  internal::signatures::Digest digest(internal::signatures::DigestKind::SHA256);
  digest.Write(std::span(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()));

  EXPECT_EQ(run(target, {{"UPDATE_PROBE_UPDATE", zipPath},
                         {"UPDATE_PROBE_DIGEST", hexOf(digest.Sum())},
                         {"UPDATE_PROBE_MARKER", marker}}),
            0u)
      << readAll(marker);
  const std::string events =
      "check-started,update-available,download-started,download-progress,download-complete,"
      "verifying,installing,update-ready\n";
  EXPECT_TRUE(eventually([&] {
    return progressOnce(readAll(marker)) == events + "restarting\nnew\n";
  })) << readAll(marker);
  EXPECT_TRUE(eventually([&] { return readAll(target) == newBytes; }));
  EXPECT_TRUE(eventually([&] { return !exists(target + ".bak"); }));
}

// A release whose bytes are not the ones its digest names is refused before anything is swapped.
TEST_F(HelperUnderWindows, AnUpdaterRefusesAReleaseOfOtherBytesAndKeepsTheOldProgram) {
  const std::string zip = testing::buildZip({{.name = "Koravel.exe", .data = newBytes}}).bytes;
  const std::string zipPath = folder + "\\release.zip";
  std::ofstream(std::filesystem::path(w32::MustStringToUTF16(zipPath)), std::ios::binary) << zip;

  EXPECT_EQ(run(target, {{"UPDATE_PROBE_UPDATE", zipPath},
                         {"UPDATE_PROBE_DIGEST", std::string(64, '0')},
                         {"UPDATE_PROBE_MARKER", marker}}),
            1u);
  EXPECT_EQ(progressOnce(readAll(marker)),
            "update failed: updater: digest mismatch after check-started,update-available,"
            "download-started,download-progress,download-complete,verifying,error\n");
  expectOldInPlaceAndRunnable();
}

w32::UniqueKernelHandle newJob(DWORD limitFlags) {
  w32::UniqueKernelHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = limitFlags;
  EXPECT_TRUE(SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                      sizeof(limits)));
  return job;
}

// The parent reads the limits of the job it runs in, which decide whether the helper asks to leave
// it: the same the system answers for that job. (Wine keeps no limit flags of a job, answering 0,
// and lets any process leave its job, so what the flags decide is shown against the double.)
TEST_F(HelperUnderWindows, ReadsTheLimitsOfTheJobItRunsIn) {
  ASSERT_EQ(run(target, {{"UPDATE_PROBE_JOB", "1"}, {"UPDATE_PROBE_MARKER", marker}}), 0u);
  w32::UniqueKernelHandle job =
      newJob(JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION answered{};
  ASSERT_TRUE(QueryInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &answered,
                                        sizeof(answered), nullptr));
  ASSERT_EQ(run(target, {{"UPDATE_PROBE_JOB", "1"}, {"UPDATE_PROBE_MARKER", marker}}, job.get()),
            0u);
  EXPECT_EQ(readAll(marker),
            "no job\njob " + std::to_string(answered.BasicLimitInformation.LimitFlags) + "\n");
}

// In a job that lets its processes neither leave it nor be killed with it, the helper is started
// inside it, and the update goes through.
TEST_F(HelperUnderWindows, RestartsFromInsideAJobThatForbidsLeavingIt) {
  w32::UniqueKernelHandle job = newJob(0);
  EXPECT_EQ(
      run(target, {{"UPDATE_PROBE_RESTART", staged}, {"UPDATE_PROBE_MARKER", marker}}, job.get()),
      0u)
      << readAll(marker);
  EXPECT_TRUE(eventually([&] { return readAll(marker) == "restarting\nnew\n"; }))
      << readAll(marker);
  EXPECT_TRUE(eventually([&] { return readAll(target) == newBytes; }));
}

// A real kill of the helper process while it replaces the target. To place the kill there and not
// by chance, the test holds the target open so that its replace attempts fail one after another
// (half a second apart), and kills the helper once the log shows the first attempt.
TEST_F(HelperUnderWindows, AHelperKilledWhileItReplacesLeavesTheOldProgramRunnable) {
  w32::UniqueKernelHandle held(CreateFileW(w32::MustStringToUTF16(target).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  const w32::UniqueKernelHandle helper = start(target, helperVariables(staged, "0"));
  ASSERT_TRUE(helper);
  const bool replacing =
      eventually([&] { return readAll(log).find(": replace (attempt 1): ") != std::string::npos; });
  ASSERT_TRUE(TerminateProcess(helper.get(), 9)) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(helper.get(), 30'000), WAIT_OBJECT_0);
  ASSERT_TRUE(replacing) << readAll(log);
  EXPECT_EQ(readAll(log).find(": swap succeeded"), std::string::npos) << readAll(log);
  held.reset();
  EXPECT_EQ(readAll(target), oldBytes);
  EXPECT_EQ(readAll(staged), newBytes);
  // The helper had made its backup; nothing removes it once the helper is gone.
  ASSERT_TRUE(DeleteFileW(w32::MustStringToUTF16(target + ".bak").c_str())) << GetLastError();
  expectOldInPlaceAndRunnable();
}

TEST_F(HelperUnderWindows, RefusesAJobWithoutItsPathsAndTouchesNothing) {
  EXPECT_EQ(runHelper(folder + "\\absent.exe"), 11u);
  EXPECT_EQ(readAll(ready).rfind("error: staged artifact is unavailable: examine ", 0), 0u)
      << readAll(ready);
  EXPECT_EQ(run(target, {{helperModeVariable, "1"}, {helperReadyVariable, ready}}), 2u);
  EXPECT_EQ(readAll(ready), "error: missing helper target or staged artifact");
  EXPECT_EQ(readAll(staged), newBytes);
  expectOldInPlaceAndRunnable();
}

TEST_F(HelperUnderWindows, RestoresTheOldExecutableWhenTheNewOneDoesNotStart) {
  const std::string broken = staging + "\\Broken.exe";
  std::ofstream(broken, std::ios::binary) << "MZ not a program";
  EXPECT_EQ(runHelper(broken), 15u) << readAll(log);
  EXPECT_TRUE(eventually([&] { return readAll(marker) == "old\n"; })) << readAll(marker);
  EXPECT_NE(readAll(log).find(": launch new failed: "), std::string::npos) << readAll(log);
  expectOldInPlaceAndRunnable();
}

// A target that another process holds open cannot be removed or moved: after its attempts the
// helper starts the intact original again.
TEST_F(HelperUnderWindows, StartsTheIntactOriginalWhenTheTargetCannotBeReplaced) {
  w32::UniqueKernelHandle held(CreateFileW(w32::MustStringToUTF16(target).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(runHelper(staged), 13u) << readAll(log);
  EXPECT_TRUE(eventually([&] { return readAll(marker) == "old\n"; })) << readAll(marker);
  EXPECT_NE(readAll(log).find(": all swap attempts exhausted — relaunching intact original\n"),
            std::string::npos)
      << readAll(log);
  held.reset();
  EXPECT_EQ(readAll(staged), newBytes);
  expectOldInPlaceAndRunnable();
}

}  // namespace
}  // namespace fenro::updater
