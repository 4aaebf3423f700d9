/*
 * Turns the updater's records into the JSON objects carried by its events. nlohmann::json finds
 * these overloads by argument type, which is also how a Release writes its nested artifact and
 * verification. Required keys are assigned directly, while putText and putBytes leave out empty
 * values, so a reader must treat a missing key as empty.
 */
#include "framework/pkg/updater/types.hpp"

#include <fmt/format.h>

#include <chrono>

#include "framework/internal/base64/base64.hpp"

namespace fenro::updater {
namespace {

using nlohmann::json;

void putText(json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

void putBytes(json& out, const char* key, const std::vector<std::uint8_t>& value) {
  if (!value.empty()) out[key] = internal::base64::Encode(value);
}

// RFC 3339 in UTC, with the fraction of a second only when there is one.
std::string rfc3339(std::chrono::system_clock::time_point at) {
  // Rounding down, not toward zero, keeps the fraction positive before 1970: 1.5 s before the
  // epoch becomes second -2 plus 500000000 ns, written as 1969-12-31T23:59:58.5Z.
  auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(at - seconds).count();
  // The civil date by arithmetic: fmt's time formatting goes through the standard library's
  // locale and its time facets.
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{seconds - day};
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  time.hours().count(), time.minutes().count(), time.seconds().count());
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 50000000 ns becomes "050000000" and,
    // trimmed, ".05". As nanos is not 0, a nonzero digit is always found and the text never ends
    // in a bare point.
    std::string fraction = fmt::format("{:09d}", nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text + "Z";
}

}  // namespace

void to_json(json& out, const Artifact& artifact) {
  out = json::object();
  out["filename"] = artifact.Filename;
  putText(out, "filetype", artifact.Filetype);
  if (artifact.Size != 0) out["size"] = artifact.Size;
  putText(out, "platform", artifact.Platform);
  putText(out, "arch", artifact.Arch);
}

void to_json(json& out, const Verification& verification) {
  // Every key here is optional, so starting from an object makes an empty verification {} rather
  // than null.
  out = json::object();
  putText(out, "digestAlgo", verification.DigestAlgo);
  putBytes(out, "digest", verification.Digest);
  putText(out, "signatureAlgo", verification.SignatureAlgo);
  putBytes(out, "signature", verification.Signature);
}

void to_json(json& out, const Release& release) {
  out = json::object();
  out["version"] = release.Version;
  putText(out, "channel", release.Channel);
  putText(out, "name", release.Name);
  putText(out, "notes", release.Notes);
  // Written even when unset: a default time point gives 1970-01-01T00:00:00Z.
  out["publishedAt"] = rfc3339(release.PublishedAt);
  out["artifact"] = release.Artifact;
  if (release.Verification) out["verification"] = *release.Verification;
  if (!release.Metadata.is_null() && !release.Metadata.empty()) out["metadata"] = release.Metadata;
  putText(out, "provider", release.Provider);
}

void to_json(json& out, const Progress& progress) {
  // The three numbers are written even at 0, and a total of 0 or less passes through as "unknown".
  out = json::object();
  out["written"] = progress.Written;
  out["total"] = progress.Total;
  out["rate"] = progress.Rate;
  putText(out, "provider", progress.Provider);
}

void to_json(json& out, const ErrorInfo& info) {
  out = json::object();
  out["stage"] = info.Stage;
  out["message"] = info.Message;
  putText(out, "provider", info.Provider);
}

void to_json(json& out, const Meta& meta) {
  out = json::object();
  out["currentVersion"] = meta.CurrentVersion;
  putText(out, "skippedVersion", meta.SkippedVersion);
}

}  // namespace fenro::updater
