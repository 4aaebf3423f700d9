/*
 * Checks which message a faulty toast gets, which path is looked up for an attachment, and how
 * long a schedule waits. The option cases start from one valid toast and alter it through small
 * builders. Callbacks passed as the pathCheck stand in for the disk, one looking paths up in a
 * list and one recording them, so Windows paths can be tested on any host.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/services/notifications/notifications.hpp"

namespace fenro::services::notifications {
namespace {

// The base of the other builders. It must pass validation as it stands, or the cases built on it
// would report a fault they did not introduce.
NotificationOptions valid() {
  return {.ID = "42", .Title = "A", .Body = "B"};
}

// The change works on a fresh toast by reference, so cases cannot affect one another.
NotificationOptions with(auto change) {
  NotificationOptions o = valid();
  change(o);
  return o;
}

// Keeps the order of the paths, since the expected messages name an attachment by its index.
NotificationOptions attached(std::vector<std::string> paths) {
  NotificationOptions o = valid();
  for (auto& p : paths) o.Attachments.push_back({.Path = std::move(p)});
  return o;
}

// Sets both fields every time; a 0 stands for a field that is not set.
NotificationOptions scheduled(std::int64_t delay, std::int64_t at) {
  NotificationOptions o = valid();
  o.Schedule = NotificationSchedule{.DelaySeconds = delay, .At = at};
  return o;
}

// Some cases carry two faults at once to pin the order: no ID and no title, a bad level with an
// empty schedule, both times negative. Swapping two checks in the validator would fail them even
// though each check still works.
TEST(ValidateNotificationOptions, ReportsTheFirstFailureInTheirOrder) {
  // The files that exist, by their local (Windows) path.
  const std::vector<std::string> existing = {R"(C:\img\a.png)", R"(\\server\share\b.png)"};
  struct testCase {
    std::string name;
    NotificationOptions options;
    std::optional<std::string> err;  // none: valid
  };
  const std::vector<testCase> cases = {
      {"plain toast", valid(), std::nullopt},
      {"no id and no title", with([](auto& o) { o.ID = o.Title = ""; }),
       "notification ID cannot be empty"},
      {"no title", with([](auto& o) { o.Title = ""; }), "notification title cannot be empty"},
      {"level in other case", with([](auto& o) { o.InterruptionLevel = "Critical"; }),
       R"(invalid interruption level "Critical" (want passive|active|timeSensitive|critical))"},
      {"level quoted with escapes", with([](auto& o) { o.InterruptionLevel = "a\"b\n"; }),
       R"(invalid interruption level "a\"b\n" (want passive|active|timeSensitive|critical))"},
      {"timeSensitive", with([](auto& o) { o.InterruptionLevel = "timeSensitive"; }), std::nullopt},
      {"passive", with([](auto& o) { o.InterruptionLevel = "passive"; }), std::nullopt},
      {"level checked before schedule", with([](auto& o) {
         // Both lines are faults of their own; only the level may be reported.
         o.InterruptionLevel = "x";
         o.Schedule = NotificationSchedule{};
       }),
       R"(invalid interruption level "x" (want passive|active|timeSensitive|critical))"},
      {"negative delay", scheduled(-1, -1), "schedule.delaySeconds cannot be negative"},
      {"negative time", scheduled(0, -1), "schedule.at cannot be negative"},
      {"both set", scheduled(5, 5), "schedule.delaySeconds and schedule.at are mutually exclusive"},
      {"neither set", scheduled(0, 0), "schedule must set either delaySeconds or at"},
      {"time in the past", scheduled(0, 1), std::nullopt},
      {"delay", scheduled(60, 0), std::nullopt},
      {"empty path", attached({""}), "attachments[0].path cannot be empty"},
      {"address with a host", attached({"file://server/share/a.png"}),
       "attachments[0].path: file:// URL must be absolute (use file:///path)"},
      {"address of localhost", attached({"file://localhost/C:/img/a.png"}), std::nullopt},
      {"address with drive", attached({"file:///C:/img/a.png"}), std::nullopt},
      {"address with escapes", attached({"file:///C:/img/%61.png"}), std::nullopt},
      {"address without drive", attached({"file:///img/a.png"}),
       "attachments[0].path: file:// URL must be absolute"},
      {"unparsable address read as a path", attached({"file://C:/img/a%zz.png"}),
       "attachments[0].path is not accessible"},
      {"unparsable relative address", attached({"file://img/%zz"}),
       "attachments[0].path: file:// URL must be absolute"},
      {"relative path", attached({R"(img\a.png)"}), "attachments[0].path must be an absolute path"},
      {"drive without separator", attached({"C:a.png"}),
       "attachments[0].path must be an absolute path"},
      {"unix path", attached({"/img/a.png"}), "attachments[0].path must be an absolute path"},
      {"unc path", attached({R"(\\server\share\b.png)"}), std::nullopt},
      {"forward slashes", attached({"C:/img/a.png"}), "attachments[0].path is not accessible"},
      {"missing file", attached({R"(C:\img\missing.png)"}),
       "attachments[0].path is not accessible"},
      {"second attachment", attached({R"(C:\img\a.png)", "img.png"}),
       "attachments[1].path must be an absolute path"},
  };
  const pathCheck exists = [&existing](const std::string& path) {
    return std::find(existing.begin(), existing.end(), path) != existing.end();
  };
  for (const testCase& c : cases) {
    Result<> r = validateNotificationOptions(c.options, exists);
    // The ASSERT leaves the test when a faulty toast passes, because error() must not be read from
    // a result that holds no error. In the other branch the streamed text is evaluated only on
    // failure, so the same rule holds.
    if (c.err) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Text(), *c.err) << c.name;
    } else {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().Text();
    }
  }
}

// Looks at what the callback is given, which the messages of the table above cannot show.
TEST(ValidateNotificationOptions, ChecksTheLocalPathOfAnAddress) {
  std::vector<std::string> asked;
  // Answers true each time so that validation goes on to the next attachment; a false would end it
  // after the first path.
  const pathCheck record = [&asked](const std::string& path) {
    asked.push_back(path);
    return true;
  };
  ASSERT_TRUE(validateNotificationOptions(
      attached({"file:///C:/img/a.png", "file://localhost/D:/b%20c.png", R"(\\srv\s\d.png)"}),
      record));
  // Expects one question per attachment, in order: the drive loses its leading slash, localhost is
  // dropped, "%20" becomes a blank and the UNC path is unchanged.
  EXPECT_EQ(asked,
            (std::vector<std::string>{R"(C:\img\a.png)", R"(D:\b c.png)", R"(\\srv\s\d.png)"}));
}

TEST(ScheduleDelay, IsTheDelayOrTheTimeUntilAFutureMoment) {
  using namespace std::chrono;
  // 1000 seconds after the clock's epoch, so the `At` values below can be compared with it
  // directly.
  const system_clock::time_point now{seconds(1000)};
  EXPECT_EQ(scheduleDelay(std::nullopt, now), std::nullopt);
  EXPECT_EQ(scheduleDelay(NotificationSchedule{.DelaySeconds = 60}, now), seconds(60));
  // 1030 - 1000 leaves 30 seconds to wait.
  EXPECT_EQ(scheduleDelay(NotificationSchedule{.At = 1030}, now), seconds(30));
  // The border case: a moment equal to now gives no delay, just like a toast without a schedule.
  EXPECT_EQ(scheduleDelay(NotificationSchedule{.At = 1000}, now), std::nullopt) << "now";
  EXPECT_EQ(scheduleDelay(NotificationSchedule{.At = 10}, now), std::nullopt) << "the past is now";
}

}  // namespace
}  // namespace fenro::services::notifications
