/*
 * Turns release and progress records into the JSON objects that events carry. Optional text, sizes
 * and byte fields are left out when they hold nothing, while a few fields are written whatever
 * they hold. The nested records need no explicit calls: assigning one to a JSON field makes the
 * library find the matching to_json overload here.
 */
#include "framework/pkg/updater/release.hpp"

#include <fmt/chrono.h>

#include "framework/internal/base64/base64.hpp"

namespace fenro::updater {
namespace {

// The field is written only when it holds something.
template <class T>
void putUnlessEmpty(nlohmann::json& out, const char* name, const T& value) {
  // The choice falls at compile time because numbers have no empty(). A size of 0 is left out, but
  // a negative one would be written.
  if constexpr (std::is_arithmetic_v<T>) {
    if (value != 0) out[name] = value;
  } else {
    if (!value.empty()) out[name] = value;
  }
}

void putBytes(nlohmann::json& out, const char* name, const std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) out[name] = internal::base64::Encode(bytes);
}

}  // namespace

void to_json(nlohmann::json& out, const Artifact& artifact) {
  out = nlohmann::json::object();
  out["filename"] = artifact.Filename;
  putUnlessEmpty(out, "filetype", artifact.Filetype);
  putUnlessEmpty(out, "size", artifact.Size);
  putUnlessEmpty(out, "platform", artifact.Platform);
  putUnlessEmpty(out, "arch", artifact.Arch);
}

void to_json(nlohmann::json& out, const Verification& verification) {
  out = nlohmann::json::object();
  putUnlessEmpty(out, "digestAlgo", verification.DigestAlgo);
  putBytes(out, "digest", verification.Digest);
  putUnlessEmpty(out, "signatureAlgo", verification.SignatureAlgo);
  putBytes(out, "signature", verification.Signature);
}

void to_json(nlohmann::json& out, const Release& release) {
  out = nlohmann::json::object();
  out["version"] = release.Version;
  putUnlessEmpty(out, "channel", release.Channel);
  putUnlessEmpty(out, "name", release.Name);
  putUnlessEmpty(out, "notes", release.Notes);
  // The cast to whole seconds keeps a fraction out of the text: 12:00:05.250 ends in "12:00:05Z".
  // An unset time is still written, as 1970-01-01T00:00:00Z.
  out["publishedAt"] =
      fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                  std::chrono::time_point_cast<std::chrono::seconds>(release.PublishedAt));
  out["artifact"] = release.Artifact;
  if (release.Verification) out["verification"] = *release.Verification;
  if (!release.Metadata.empty()) out["metadata"] = release.Metadata;
  putUnlessEmpty(out, "provider", release.Provider);
}

void to_json(nlohmann::json& out, const Progress& progress) {
  out = nlohmann::json::object();
  // Zeros are written too, so the first report has the same numeric fields as later ones.
  out["written"] = progress.Written;
  out["total"] = progress.Total;
  out["rate"] = progress.Rate;
  putUnlessEmpty(out, "provider", progress.Provider);
}

}  // namespace fenro::updater
