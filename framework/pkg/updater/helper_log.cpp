/*
 * Writes the helper's log lines, each stamped with the local time. line() asks localTimestamp for
 * the stamp, sends the text to standard error and then to the file owned by file_, if one was
 * made. localTimestamp breaks one instant down as local time and as UTC, turns both into seconds
 * through daysFromCivil, and hands the difference to rfc3339 as the zone's offset.
 */
#include "framework/pkg/updater/helper_log.hpp"

#include <cstdlib>

namespace fenro::updater {
namespace {

// Days since 1970-01-01 of a civil date, so that a local and a UTC breakdown of one instant can be
// compared without the C library's zone functions, which differ between the toolchains.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Counts from March, so that a leap day falls at the end of the year: 1 March gives 0, 1 January
  // (10 * 153 + 2) / 5 = 306.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 counts as year 1969: era 4, day of era 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

std::int64_t secondsOf(const std::tm& t) {
  return daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                       static_cast<unsigned>(t.tm_mday)) *
             86400 +
         t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

}  // namespace

helperLog::helperLog(helperSystem& system, const std::string& path) : system_(system) {
  if (Result<std::unique_ptr<helperLogFile>> made = system_.createLog(path)) {
    file_ = std::move(*made);
  }
}

void helperLog::line(const std::string& message) {
  const std::string text = localTimestamp(std::chrono::system_clock::now()) + ": " + message + "\n";
  system_.writeStandardError(text);
  if (file_) file_->write(text);
}

std::string rfc3339(const std::tm& local, int offsetSeconds) {
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (offsetSeconds == 0) return text + "Z";
  // -34200 becomes 570 minutes, written as "-09:30".
  const int minutes = std::abs(offsetSeconds) / 60;
  return text +
         fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string localTimestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
  gmtime_s(&utc, &seconds);
#else
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
#endif
  return rfc3339(local, static_cast<int>(secondsOf(local) - secondsOf(utc)));
}

}  // namespace fenro::updater
