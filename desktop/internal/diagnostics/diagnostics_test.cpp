/*
 * Runs Open, the rotating log file and the pruning of old runs against a real scratch folder, with
 * the clock, the process id and the set of live processes fixed so that file names are known in
 * advance. The tests of Open write through the loggers, then read the file back and parse it line
 * by line as JSON. The RotatingFileTest cases drive rotatingFile directly, with small limits that
 * make a rotation easy to follow. Where a fault is needed, a failingFileSystem stands in for the
 * disk; its switches can be changed while a log is open, so one test can cover both the failure
 * and the recovery. The pruning tests lay out files of earlier runs before calling Open and then
 * check which names are left.
 */
#include "desktop/internal/diagnostics/diagnostics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/internal/diagnostics/diagnostics_testing.hpp"

namespace koravel::diagnostics {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What baseName must give for exampleTime() and process id 4242. The tests build the expected file
// names from it, so it has to change together with exampleTime().
constexpr std::string_view kExampleBase = "koravel-20261214T131344.123456789Z-4242";

// The keys of one log line in the order they were written. ordered_json keeps that order, while
// plain nlohmann::json would sort the keys and hide a change of order. A line that is not valid
// JSON makes parse throw, which fails the test.
std::vector<std::string> keysOf(const std::string& line) {
  std::vector<std::string> keys;
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

TEST(DiagnosticsNames, BaseNamesAndTheGroupKeysThatPruningAccepts) {
  // The time is written in UTC with nine digits of nanoseconds, then the process id.
  EXPECT_EQ(baseName(exampleTime(), 4242), kExampleBase);
  // Midnight on a one-digit day and month: the date and time fields are filled with zeros, the
  // process id is not.
  EXPECT_EQ(baseName(std::chrono::sys_days(std::chrono::year(2027) / 1 / 2), 7),
            "koravel-20270102T000000.000000000Z-7");

  // Each key with the process id groupProcess must read from it, or nullopt when the key is not
  // one of a run. The ids 4294967295 and 4294967296 lie on both sides of the 32-bit limit: the
  // second must be refused, not wrapped round to 0.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {std::string(kExampleBase), 4242},
      {"koravel-20261214T131344.123456789Z-1", 1},
      {"koravel-20261214T131344.123456789Z-4294967295", 4294967295U},
      {"koravel-notes", std::nullopt},
      {"koravel-20261214T131344.123456789Z-0", std::nullopt},  // no process has id 0
      {"koravel-20261214T131344.123456789Z-", std::nullopt},
      {"koravel-20261214T131344.123456789Z-+7", std::nullopt},
      {"koravel-20261214T131344.123456789Z--7", std::nullopt},
      {"koravel-20261214T131344.123456789Z-4294967296", std::nullopt},  // past 32 bits
      {"koravel-20261214T131344.123456789Z-12a", std::nullopt},
      {"koravel-20261214T131344.12345678Z-5", std::nullopt},  // eight digits of nanoseconds
      {"koravel-20261214T131344.123456789-5", std::nullopt},
      {"koravel-20261314T131344.123456789Z-5", std::nullopt},  // month 13
      {"koravel-20260230T131344.123456789Z-5", std::nullopt},  // 30 February
      {"koravel-20261214T241344.123456789Z-5", std::nullopt},
      {"koravel-20261214 131344.123456789Z-5", std::nullopt},
      {"koravel-5", std::nullopt},
      {"other-20261214T131344.123456789Z-5", std::nullopt},
  };
  // Streaming the key names the failing case, since the loop reports the same line for each of
  // them.
  for (const auto& [key, pid] : cases) EXPECT_EQ(groupProcess(key), pid) << key;
}

// Six records are logged here and three must reach the file: the Debug record and the framework's
// Info record are below their loggers' levels, and the last one comes after Close.
TEST(DiagnosticsOpen, MakesTheRunsFilesAndTwoLoggersOverOneFile) {
  scratchDir profile;
  Result<Logs> logs = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 4242));
  // Has to be an ASSERT: the rest of the test dereferences the result.
  ASSERT_TRUE(logs) << logs.error().Text();
  const std::string base = joinPath(profile.logs(), kExampleBase);
  EXPECT_EQ(logs->logPath(), base + ".log");
  EXPECT_EQ(logs->crashPath(), base + ".panic.log");
  EXPECT_FALSE(exists(logs->crashPath()));  // made by CaptureCrashes

  logs->Logger.Debug("not written");
  // One field of each kind, so that the checks below can tell a JSON number or boolean from its
  // text. The error field is expected as its message, "boom".
  logs->Logger.Info(
      "Window created",
      {{"window", "main"}, {"count", 3}, {"shown", true}, {"error", fenro::Error("boom")}});
  logs->FrameworkLogger.Info("below the framework's level");
  logs->FrameworkLogger.Warn("framework trouble", {{"detail", 1.5}});
  logs->Started("1.2.3", true);
  logs->Close();
  logs->Logger.Error("after close");  // dropped quietly

  // Read only after Close and the late record, so the count of three also shows that nothing was
  // added afterwards.
  const std::vector<std::string> written = lines(readFile(logs->logPath()));
  ASSERT_EQ(written.size(), 3u) << readFile(logs->logPath());
  EXPECT_THAT(keysOf(written[0]),
              ElementsAre("time", "level", "msg", "window", "count", "shown", "error"));
  const auto first = nlohmann::json::parse(written[0]);
  EXPECT_EQ(first["level"], "INFO");
  EXPECT_EQ(first["msg"], "Window created");
  EXPECT_EQ(first["count"], 3);
  EXPECT_EQ(first["shown"], true);
  EXPECT_EQ(first["error"], "boom");

  // The framework's logger puts its component before the fields of the record itself.
  EXPECT_THAT(keysOf(written[1]), ElementsAre("time", "level", "msg", "component", "detail"));
  const auto framework = nlohmann::json::parse(written[1]);
  EXPECT_EQ(framework["level"], "WARN");
  EXPECT_EQ(framework["component"], "fenro");
  EXPECT_EQ(framework["detail"], 1.5);

  EXPECT_THAT(keysOf(written[2]), ElementsAre("time", "level", "msg", "version", "pid", "os",
                                              "arch", "compiler", "automatic"));
  const auto started = nlohmann::json::parse(written[2]);
  EXPECT_EQ(started["msg"], "Process started");
  EXPECT_EQ(started["version"], "1.2.3");
  // This is the id from the fixed environment, not that of the test process.
  EXPECT_EQ(started["pid"], 4242);
  EXPECT_EQ(started["automatic"], true);
  EXPECT_THAT(started["compiler"].get<std::string>(), HasSubstr("gcc "));
#ifdef _WIN32
  EXPECT_EQ(started["os"], "windows");
#endif
  EXPECT_EQ(started["arch"], "amd64");
}

// Equal start times leave the process id as the only difference between the names of two runs.
TEST(DiagnosticsOpen, TwoRunsAtOnceWriteTwoFilesAndAnExistingNameIsNeverReused) {
  scratchDir profile;
  Result<Logs> first = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 10));
  Result<Logs> second = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 11));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->logPath(), second->logPath());
  first->Logger.Info("from the first");
  second->Logger.Info("from the second");

  // Same instant and same id: the name is taken, so Open fails instead of appending to it.
  Result<Logs> clash = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 10));
  ASSERT_FALSE(clash);
  EXPECT_THAT(clash.error().Text(), HasSubstr(first->logPath()));

  // The failed Open must not have closed, emptied or replaced the file the first run is still
  // writing.
  first->Logger.Info("still the first");
  const std::string firstText = readFile(first->logPath());
  const std::string secondText = readFile(second->logPath());
  EXPECT_EQ(lines(firstText).size(), 2u);
  EXPECT_THAT(firstText, HasSubstr("from the first"));
  EXPECT_THAT(firstText, HasSubstr("still the first"));
  // Not is found through its argument: HasSubstr returns a gMock type, so the call also looks in
  // gMock's namespace. The using-directive above names this project's own testing namespace.
  EXPECT_THAT(firstText, Not(HasSubstr("second")));
  EXPECT_EQ(lines(secondText).size(), 1u);
  EXPECT_THAT(secondText, HasSubstr("from the second"));
  first->Close();
  second->Close();
}

TEST(DiagnosticsOpen, AFolderOrFileThatCannotBeMadeIsReportedAndLeavesNoFiles) {
  {
    SCOPED_TRACE("logs is a plain file");
    scratchDir profile;
    // A file already stands where the folder should go, so the real disk refuses here and no
    // injected error is needed.
    writeFile(profile.logs(), "not a folder");
    Result<Logs> logs = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 5));
    ASSERT_FALSE(logs);
    EXPECT_THAT(logs.error().Text(), HasSubstr(profile.logs()));
    // The obstacle is left as it was, neither removed nor overwritten.
    EXPECT_EQ(readFile(profile.logs()), "not a folder");
  }
  {
    SCOPED_TRACE("the folder cannot be made");
    scratchDir profile;
    failingFileSystem files;
    // Returned before the real MakeDir is called, so the profile folder must stay empty.
    files.makeDirError = Error("mkdir logs: permission denied");
    Result<Logs> logs = Open(profile.str(), fixedEnvironment(files, exampleTime(), 5));
    ASSERT_FALSE(logs);
    EXPECT_EQ(logs.error().Text(), "mkdir logs: permission denied");
    EXPECT_TRUE(names(profile.str()).empty());
  }
  {
    SCOPED_TRACE("the folder is read-only");
    scratchDir profile;
    failingFileSystem files;
    // The folder itself can still be made; the failure comes one step later, when the log file is
    // created in it.
    files.createError = Error("open koravel.log: permission denied");
    Result<Logs> logs = Open(profile.str(), fixedEnvironment(files, exampleTime(), 5));
    ASSERT_FALSE(logs);
    EXPECT_EQ(logs.error().Text(), "open koravel.log: permission denied");
    EXPECT_TRUE(names(profile.logs()).empty());
  }
}

// The loggers return nothing to their caller, so the file's content is the only evidence of what
// was dropped.
TEST(DiagnosticsOpen, AFullDiskDropsRecordsAndLoggingGoesOnOnceThereIsRoom) {
  scratchDir profile;
  failingFileSystem files;
  Result<Logs> logs = Open(profile.str(), fixedEnvironment(files, exampleTime(), 5));
  ASSERT_TRUE(logs);
  logs->Logger.Info("before");
  *files.spaceLeft = 0;
  logs->Logger.Info("while full");
  logs->FrameworkLogger.Error("while full too");
  // Empties the optional, which lifts the limit. Writing files.spaceLeft.reset() would instead
  // drop the shared pointer that the open file reads on its next write.
  files.spaceLeft->reset();
  logs->Logger.Info("after");
  logs->Close();
  const std::vector<std::string> written = lines(readFile(logs->logPath()));
  // With no room at all not one byte of the two lost records got through, so there is no torn line
  // between the others.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(written[0])["msg"], "before");
  EXPECT_EQ(nlohmann::json::parse(written[1])["msg"], "after");
}

// A line reader loses only the record the disk cut short: the next one starts a line of its own,
// also when ending the torn line has to wait for room itself.
TEST(DiagnosticsOpen, ARecordTheDiskCutsShortLeavesTheNextOnALineOfItsOwn) {
  scratchDir profile;
  failingFileSystem files;
  Result<Logs> logs = Open(profile.str(), fixedEnvironment(files, exampleTime(), 5));
  ASSERT_TRUE(logs);
  logs->Logger.Info("before");
  *files.spaceLeft = 20;
  // The record is longer than the 20 bytes left, so its first 20 reach the file and its line has
  // no end yet.
  logs->Logger.Info("cut short by the disk");
  *files.spaceLeft = 0;
  // Not even a line end fits now. The torn line stays open, and ending it falls to a later record.
  logs->Logger.Info("while full");
  files.spaceLeft->reset();
  logs->Logger.Info("after");
  logs->Close();
  const std::vector<std::string> written = lines(readFile(logs->logPath()));
  // The whole record, the torn one and the one written after the limit was lifted. The record
  // tried with no room leaves no line.
  ASSERT_EQ(written.size(), 3u) << readFile(logs->logPath());
  EXPECT_EQ(nlohmann::json::parse(written[0])["msg"], "before");
  // Exactly the bytes that fitted: the line end added later is not part of the string lines()
  // returns.
  EXPECT_EQ(written[1].size(), 20u);
  // accept answers false for broken JSON where parse would throw.
  EXPECT_FALSE(nlohmann::json::accept(written[1]));
  ASSERT_TRUE(nlohmann::json::accept(written[2])) << written[2];
  EXPECT_EQ(nlohmann::json::parse(written[2])["msg"], "after");
}

// Gives each test its own folder and the names of the current file and its older generation.
// Nothing is created until make is called.
class RotatingFileTest : public ::testing::Test {
 protected:
  // Creates the current file and hands it to a rotatingFile with the given limit in bytes. The
  // path must be free, because the file is created exclusively; a test that calls make twice
  // removes the old file first. The files argument has to outlive the result, so tests declare it
  // before the rotating file.
  rotatingFile make(FileSystem& files, std::size_t limit) {
    Result<std::unique_ptr<File>> file = files.CreateExclusive(path);
    // ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(file);
    return rotatingFile(files, std::move(*file), path, limit);
  }

  // The order of these three members matters: path is built from dir, and backup from path.
  scratchDir dir;
  const std::string path = joinPath(dir.str(), "koravel-x.log");
  const std::string backup = path + ".1";
};

TEST_F(RotatingFileTest, RotatesBeforePassingTheLimitAndKeepsOneOlderGeneration) {
  rotatingFile file = make(osFileSystem(), kLogLimit);
  // One byte short of the limit, so the next one-byte write lands exactly on it.
  const std::string almost(kLogLimit - 1, 'a');
  ASSERT_EQ(file.Write(almost).written, almost.size());
  // Exactly at the limit: no rotation.
  ASSERT_EQ(file.Write("b").written, 1u);
  EXPECT_FALSE(exists(backup));
  EXPECT_EQ(std::filesystem::file_size(fsPath(path)), kLogLimit);
  // One byte more would pass it: the full file becomes the older generation.
  ASSERT_EQ(file.Write("c").written, 1u);
  EXPECT_EQ(std::filesystem::file_size(fsPath(backup)), kLogLimit);
  EXPECT_EQ(readFile(path), "c");
  // The next rotation replaces the older generation; there is never a second one.
  const std::string rest(kLogLimit - 1, 'd');
  // The "c" already there and these kLogLimit - 1 bytes fill the file exactly, so this write does
  // not rotate and the next one does.
  ASSERT_EQ(file.Write(rest).written, rest.size());
  ASSERT_EQ(file.Write("e").written, 1u);
  EXPECT_EQ(readFile(backup), "c" + rest);
  EXPECT_EQ(readFile(path), "e");
  EXPECT_EQ(names(dir.str()), (std::set<std::string>{"koravel-x.log", "koravel-x.log.1"}));
  ASSERT_TRUE(file.Close());
}

// The limit is 8 bytes. Ten bytes go into the empty file, as rotating it would make no room; the
// next twelve find it in use and rotate first. A record is never split to keep the limit.
TEST_F(RotatingFileTest, ARecordLargerThanTheLimitGoesWholeIntoAnEmptyFile) {
  rotatingFile file = make(osFileSystem(), 8);
  ASSERT_EQ(file.Write("0123456789").written, 10u);
  EXPECT_FALSE(exists(backup));
  ASSERT_EQ(file.Write("abcdefghijkl").written, 12u);
  EXPECT_EQ(readFile(backup), "0123456789");
  EXPECT_EQ(readFile(path), "abcdefghijkl");
}

TEST_F(RotatingFileTest, AFailedRenameKeepsTheFileAndTheNextRecordTriesAgain) {
  failingFileSystem files;
  rotatingFile file = make(files, 8);
  // Fills the file to its limit of 8, so the next write has to rotate.
  ASSERT_EQ(file.Write("12345678").written, 8u);
  files.renameError = Error("rename: sharing violation");
  // The rotation comes before the write, so when it fails no byte of the record is written. This
  // record is lost: the retry below writes its own text only.
  const WriteResult refused = file.Write("late");
  EXPECT_EQ(refused.written, 0u);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->Text(), "rename: sharing violation");
  EXPECT_EQ(readFile(path), "12345678");
  files.renameError.reset();
  // The file has to be usable again after the failed rename, whether it was kept open or opened
  // anew.
  const WriteResult retried = file.Write("next");
  EXPECT_EQ(retried.written, 4u);
  EXPECT_FALSE(retried.error);
  EXPECT_EQ(readFile(backup), "12345678");
  EXPECT_EQ(readFile(path), "next");
}

// A rotation that failed half way leaves the run without a file only until the fault clears: the
// next record finishes the rotation or opens the file again, wherever the failure left it.
TEST_F(RotatingFileTest, AFileLostInARotationIsOpenedAgainByTheNextRecord) {
  // The limit is 9 and the file holds 8 bytes, so "abc" (8 + 3 = 11) forces a rotation, which
  // fails. After a failed close the 8 bytes are still under the current name: "yy" (10) has to
  // finish the rotation, while "z" (9) fits and is appended. After a failed creation the rename is
  // already done, so "z" starts a new file.
  const struct {
    const char* name;
    bool failClose;  // else the new file cannot be made after the rename
    const char* next;
    const char* current;  // the ".log" file at the end
    const char* older;    // the ".log.1" file at the end, or null
  } cases[] = {
      {"close failed, the next record would pass the limit too", true, "yy", "yy", "12345678"},
      {"close failed, the next record fits", true, "z", "12345678z", nullptr},
      {"the new file was not made", false, "z", "z", "12345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, and make needs the current name free. A backup left by an
    // earlier case would also spoil the check for its absence.
    std::filesystem::remove(fsPath(path));
    std::filesystem::remove(fsPath(backup));
    failingFileSystem files;
    rotatingFile file = make(files, 9);
    ASSERT_EQ(file.Write("12345678").written, 8u);
    (c.failClose ? files.closeError : files.createError) = Error("injected");
    const WriteResult refused = file.Write("abc");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->Text(), "injected");
    // Only one of the two was set; clearing both ends the fault in either case.
    files.closeError.reset();
    files.createError.reset();
    const WriteResult next = file.Write(c.next);
    // The message is evaluated only when the check fails, and then the error is present.
    EXPECT_FALSE(next.error) << next.error->Text();
    EXPECT_EQ(next.written, std::string_view(c.next).size());
    EXPECT_EQ(readFile(path), c.current);
    if (c.older != nullptr) {
      EXPECT_EQ(readFile(backup), c.older);
    } else {
      EXPECT_FALSE(exists(backup));
    }
    ASSERT_TRUE(file.Close());
  }
}

TEST_F(RotatingFileTest, WriteAndCloseFailuresComeBackToTheCaller) {
  {
    SCOPED_TRACE("a full disk");
    failingFileSystem files;
    // A limit far above what is written keeps rotation out of this case.
    rotatingFile file = make(files, 100);
    *files.spaceLeft = 3;
    // Three of the six bytes fit. The count and the error come back together, so the caller can
    // tell a torn record from one that was not written.
    const WriteResult partial = file.Write("abcdef");
    EXPECT_EQ(partial.written, 3u);
    ASSERT_TRUE(partial.error);
    EXPECT_THAT(partial.error->Text(), HasSubstr("no space"));
    files.spaceLeft->reset();
    // The missing "def" is not made up for: the next write simply continues behind "abc".
    EXPECT_EQ(file.Write("gh").written, 2u);
    EXPECT_EQ(readFile(path), "abcgh");
    ASSERT_TRUE(file.Close());
  }
  {
    SCOPED_TRACE("the new file cannot be made after the rename");
    // The case above used the same names, and make needs the current one free.
    std::filesystem::remove(fsPath(path));
    std::filesystem::remove(fsPath(backup));
    failingFileSystem files;
    rotatingFile file = make(files, 4);
    ASSERT_EQ(file.Write("full").written, 4u);
    files.createError = Error("open: access denied");
    // The full file has been renamed by the time the creation fails, so its content is found under
    // the backup name.
    const WriteResult refused = file.Write("x");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->Text(), "open: access denied");
    EXPECT_EQ(readFile(backup), "full");
    // The creation error is still set, so this write cannot get a file either and reports
    // ErrClosed.
    const WriteResult after = file.Write("y");
    ASSERT_TRUE(after.error);
    EXPECT_TRUE(fenro::errs::Is(*after.error, ErrClosed()));
  }
  {
    SCOPED_TRACE("after Close");
    std::filesystem::remove(fsPath(path));
    rotatingFile file = make(osFileSystem(), 100);
    ASSERT_TRUE(file.Close());
    // A second Close is no error.
    ASSERT_TRUE(file.Close());
    const WriteResult late = file.Write("late");
    EXPECT_EQ(late.written, 0u);
    ASSERT_TRUE(late.error);
    EXPECT_TRUE(fenro::errs::Is(*late.error, ErrClosed()));
    // The refused record did not open the file again, which is how Close differs from a failed
    // rotation.
    EXPECT_EQ(readFile(path), "");
  }
}

// The files of one run group under `dir`.
void makeGroup(const std::string& dir, const std::string& key, bool withBackup = false) {
  writeFile(joinPath(dir, key + ".log"), "log");
  // An empty crash file, as a run that captured crashes and had none leaves it.
  writeFile(joinPath(dir, key + ".panic.log"), "");
  if (withBackup) writeFile(joinPath(dir, key + ".log.1"), "older");
}

// The group key of a run started at midnight UTC on that day of December 2026. The date comes
// first in the name, so a later day sorts later whatever the process id.
std::string keyAt(int day, std::uint32_t pid) {
  return baseName(std::chrono::sys_days(std::chrono::year(2026) / 12 / day), pid);
}

// The current run counts as one of the five. It is dated the 14th, so days 4 to 7 fill the other
// four places.
TEST(DiagnosticsPrune, KeepsTheNewestFiveRunsAndAnyRunStillGoing) {
  scratchDir profile;
  const std::string dir = profile.logs();
  // The folder has to exist first, because writeFile does not create it.
  ASSERT_TRUE(osFileSystem().MakeDir(dir));
  // Seven earlier runs; the one of day 2 still runs (its id belongs to a live process).
  for (int day = 1; day <= 7; ++day) makeGroup(dir, keyAt(day, 100 + day), day == 1);
  // Names that start like the client's but are not its files, and a folder named like a run.
  const std::vector<std::string> strangers = {
      "koravel-notes.txt", "koravel-20200101T000000.000000000Z-0.log",
      "koravel-20200101T000000.000000000Z-abc.log", "notes.log"};
  // Two of these carry a date in 2020, older than each run here, so they would be the first to go
  // if they were taken for runs.
  for (const std::string& name : strangers) writeFile(joinPath(dir, name), "keep");
  std::filesystem::create_directory(fsPath(joinPath(dir, keyAt(1, 999) + ".log")));

  // Pruning happens inside Open. Process 102, the run of day 2, is the only one reported as alive.
  Result<Logs> logs =
      Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 4242, {102}));
  ASSERT_TRUE(logs);
  logs->Close();

  std::set<std::string> expected(strangers.begin(), strangers.end());
  // The folder has a valid key and its process 999 is not running, so it is spared only for not
  // being a file.
  expected.insert(keyAt(1, 999) + ".log");
  // The current run has no crash file, as CaptureCrashes was not called.
  expected.insert(std::string(kExampleBase) + ".log");
  // Days 1 to 3 are older than the newest five; 1 and 3 have ended, 2 still runs.
  for (int day : {2, 4, 5, 6, 7}) {
    expected.insert(keyAt(day, 100 + day) + ".log");
    expected.insert(keyAt(day, 100 + day) + ".panic.log");
  }
  // Comparing the whole set also proves that the ".log.1" and ".panic.log" files of day 1 went
  // together with its log.
  EXPECT_EQ(names(dir), expected);
}

// Open must spare its own files by knowing them, not by their date.
TEST(DiagnosticsPrune, NeverRemovesTheCurrentRunEvenWhenItsClockIsBehind) {
  scratchDir profile;
  const std::string dir = profile.logs();
  ASSERT_TRUE(osFileSystem().MakeDir(dir));
  // Six groups, with process ids 220 to 225.
  for (int day = 20; day <= 25; ++day) makeGroup(dir, keyAt(day, 200 + day));
  // Started "before" all of them (the clock was set back), and no process counts as running.
  const auto early = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1);
  Result<Logs> logs = Open(profile.str(), fixedEnvironment(osFileSystem(), early, 7));
  ASSERT_TRUE(logs);
  logs->Logger.Info("still here");
  logs->Close();
  // The record was written after pruning, so finding it shows that the file kept its name.
  EXPECT_THAT(readFile(logs->logPath()), HasSubstr("still here"));
  // The oldest of the others goes: five groups besides the current one would be six.
  EXPECT_FALSE(exists(joinPath(dir, keyAt(20, 220) + ".log")));
  // By date these five are the newest and day 20 and the current run fall outside, so the current
  // run is kept in addition to the five.
  for (int day = 21; day <= 25; ++day)
    EXPECT_TRUE(exists(joinPath(dir, keyAt(day, 200 + day) + ".log")));
}

}  // namespace
}  // namespace koravel::diagnostics
