#pragma once

// A provider's release and the parts of it that downloading and checking read, with the progress
// record the download reports and the provider's download operation.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

struct Artifact {
  // Its last path element names the staged file.
  std::string Filename;
  std::string Filetype;
  std::int64_t Size = 0;
  std::string Platform;
  std::string Arch;
};

struct Verification {
  std::string DigestAlgo;
  std::vector<std::uint8_t> Digest;
  std::string SignatureAlgo;
  std::vector<std::uint8_t> Signature;
};

struct Release {
  std::string Version;
  std::string Channel;
  std::string Name;
  // Markdown.
  std::string Notes;
  std::chrono::system_clock::time_point PublishedAt{};
  updater::Artifact Artifact;
  std::optional<updater::Verification> Verification;
  std::map<std::string, nlohmann::json> Metadata;
  // The answering provider's name, set by the updater.
  std::string Provider;
};

// Download progress as "fenro:updater:download-progress" carries it.
struct Progress {
  std::int64_t Written = 0;
  // 0 or less when unknown.
  std::int64_t Total = 0;
  // Bytes per second since the download began.
  double Rate = 0;
  std::string Provider;
};

// Where a provider writes an artifact's bytes. A short count without an error is taken as it
// stands.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  [[nodiscard]] virtual Result<std::size_t> Write(std::span<const std::uint8_t> bytes) = 0;
};

// Told the bytes written so far and the total (0 or less when unknown).
using ProgressFunc = std::function<void(std::int64_t written, std::int64_t total)>;

// A release source, as far as downloading goes.
class Provider {
 public:
  virtual ~Provider() = default;
  // Writes the artifact's bytes, honours the context's end, and fails when the artifact is
  // incomplete.
  [[nodiscard]] virtual Result<> Download(const conc::Context& ctx, const Release& release,
                                          ByteWriter& writer, const ProgressFunc& progress) = 0;
  // The same for the life of the process, and unique among the configured providers.
  [[nodiscard]] virtual std::string Name() const = 0;
};

// Under the JSON names of the events' data; bytes as Base64, times in RFC 3339 (UTC).
void to_json(nlohmann::json& out, const Artifact& artifact);
void to_json(nlohmann::json& out, const Verification& verification);
void to_json(nlohmann::json& out, const Release& release);
void to_json(nlohmann::json& out, const Progress& progress);

}  // namespace fenro::updater
