#pragma once

// What release sources answer and what the updater reports: releases with their artifacts and
// verification, progress, failures and the window's meta data. Each record is written to event
// data under its JSON names; fields marked "omitted" are left out when empty or zero.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace fenro::updater {

// What a provider is asked with, taken from the configuration.
struct CheckRequest {
  std::string CurrentVersion;
  std::string Platform;
  std::string Arch;
};

struct Artifact {
  std::string Filename;   // its last path element names the staged file
  std::string Filetype;   // omitted
  std::int64_t Size = 0;  // bytes, shown by the window; omitted
  std::string Platform;   // omitted
  std::string Arch;       // omitted
};

struct Verification {
  std::string DigestAlgo;               // omitted
  std::vector<std::uint8_t> Digest;     // omitted; Base64 in JSON
  std::string SignatureAlgo;            // omitted
  std::vector<std::uint8_t> Signature;  // omitted; Base64 in JSON
};

struct Release {
  std::string Version;
  std::string Channel;  // omitted
  std::string Name;     // omitted
  std::string Notes;    // Markdown, shown by the built-in window; omitted
  std::chrono::system_clock::time_point PublishedAt{};  // RFC 3339 in UTC
  updater::Artifact Artifact;
  std::optional<updater::Verification> Verification;  // omitted when absent
  nlohmann::json Metadata;  // an object or null; omitted when null or empty
  std::string Provider;     // set by the updater to the answering provider's name; omitted
};

// One report of a running download.
struct Progress {
  std::int64_t Written = 0;
  std::int64_t Total = 0;  // 0 or less when unknown
  double Rate = 0;         // bytes per second
  std::string Provider;    // omitted
};

// The step a failure belongs to.
using Stage = std::string;
inline const Stage StageCheck = "check";
inline const Stage StageDownload = "download";
inline const Stage StageVerify = "verify";
inline const Stage StageInstall = "install";

struct ErrorInfo {
  updater::Stage Stage;
  std::string Message;
  std::string Provider;  // omitted
};

// What the updater window is told when it reports ready.
struct Meta {
  std::string CurrentVersion;
  std::string SkippedVersion;  // omitted
};

void to_json(nlohmann::json& out, const Artifact& artifact);
void to_json(nlohmann::json& out, const Verification& verification);
void to_json(nlohmann::json& out, const Release& release);
void to_json(nlohmann::json& out, const Progress& progress);
void to_json(nlohmann::json& out, const ErrorInfo& info);
void to_json(nlohmann::json& out, const Meta& meta);

}  // namespace fenro::updater
