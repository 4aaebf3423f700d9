// The whole installation through the updater as the application makes it: a provider serves a
// release from a file, and the real download, checks and unpacking stage it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "framework/pkg/updater/archive_testing.hpp"
#include "framework/pkg/updater/restart.hpp"
#include "framework/pkg/updater/updater.hpp"
#include "framework/pkg/updater/updater_download_testing.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;
using internal::signatures::DigestKind;
using namespace testing;

// Binary mode keeps the bytes as they are on Windows, where text mode would rewrite line endings
// and change what is compared. A file that cannot be opened reads as an empty string.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers with one release and serves its artifact from a file in small chunks.
class fileFeed final : public Provider {
 public:
  fileFeed(Release release, fs::path source)
      : release_(std::move(release)), source_(std::move(source)) {}

  Result<std::optional<Release>> Check(const conc::Context&, const CheckRequest&) override {
    return release_;
  }
  // Reloads the file on each call and writes it in pieces of at most 1024 bytes, reporting
  // progress after each. A 24-byte artifact is therefore one write and one report of 24 of 24,
  // while an empty file would give neither.
  Result<void> Download(const conc::Context&, const Release&, Writer& out,
                        const ProgressFunc& progress) override {
    const std::string content = contentOf(source_);
    const bytes data(content.begin(), content.end());
    const auto total = static_cast<std::int64_t>(data.size());
    for (std::size_t sent = 0; sent < data.size();) {
      const std::size_t n = std::min<std::size_t>(1024, data.size() - sent);
      Result<std::size_t> wrote = out.Write(std::span(data).subspan(sent, n));
      if (!wrote) return std::unexpected(wrote.error());
      // Advances by what the writer took, not by what was offered, so a short write continues from
      // the right byte.
      sent += *wrote;
      progress(static_cast<std::int64_t>(sent), total);
    }
    return {};
  }
  // Check stamps this name on the release, and DownloadAndInstall looks the provider up by it, so
  // it has to stay the same between the two.
  [[nodiscard]] std::string Name() const override { return "files"; }

 private:
  Release release_;
  fs::path source_;
};

// A signed release of `artifact`: its SHA-256 digest, signed with the test key.
Release signedRelease(const std::string& filename, const std::string& artifact) {
  // The signature covers the 32 digest bytes, not the artifact itself. Changing the digest
  // afterwards therefore also parts it from its signature.
  const bytes digest = digestOf(DigestKind::SHA256, bytesOf(artifact));
  Release r;
  r.Version = "2.0.0";
  r.Artifact = {.Filename = filename, .Size = static_cast<std::int64_t>(artifact.size())};
  r.Verification = Verification{"sha256", digest, "ed25519", signEd25519(digest)};
  return r;
}

// What the folder of the running executable holds, where the updater stages.
std::vector<fs::path> besideProgram() {
  // The order of a directory_iterator is unspecified, so the paths are sorted to let two listings
  // be compared for equality.
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(*resolveTarget()).parent_path())) {
    out.push_back(entry.path());
  }
  std::ranges::sort(out);
  return out;
}

// The tests compare names as an exact list, so the progress events, whose number depends on the
// download, are left out here and looked at separately.
std::vector<std::string> namesBesideProgress(const recordingHost& host) {
  std::vector<std::string> out;
  for (const std::string& name : host.names()) {
    if (name != "fenro:updater:download-progress") out.push_back(name);
  }
  return out;
}

// Runs the same program text through three kinds of artifact and expects the same seven step
// events for each, with only the shape of the staged entry differing.
TEST(UpdaterRoad, AReleaseIsDownloadedVerifiedUnpackedAndReportedOnce) {
  const std::string program = "new build of the program";
  const std::string zip = buildZip({{.name = "Koravel.exe", .data = program}}).bytes;
  // Type '5' marks a tar folder entry. The program lies inside that folder, so the archive still
  // has a single top-level entry, and the folder as a whole is what gets staged.
  const std::string tarGz =
      gzip(buildTar({{.name = "Koravel", .type = '5', .mode = 0755},
                     {.name = "Koravel/Koravel.exe", .data = program, .mode = 0755}}));
  struct Case {
    const char* name;
    std::string filename;
    std::string artifact;
    // The staged path, relative to the staging folder, and the program file within it.
    fs::path staged;
    // Empty when the staged path is itself the program; otherwise joined to it, as in
    // Koravel/Koravel.exe.
    fs::path programFile;
  };
  // The last filename carries a folder, yet only its final part, Koravel.exe, may appear in the
  // staging folder.
  const std::vector<Case> cases{
      {"a zip's single file", "Koravel-2.0.0.zip", zip, "Koravel.exe", ""},
      {"a tar.gz's single folder", "Koravel-2.0.0.tar.gz", tarGz, "Koravel", "Koravel.exe"},
      {"a plain executable", "downloads/Koravel.exe", program, "Koravel.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    writeFile(scratch.path() / "release.bin", c.artifact);
    auto host = std::make_shared<recordingHost>();
    // No steps are passed in, so the installation runs on the ones PlatformSteps gives during
    // Init.
    auto updater = New(host);
    ASSERT_TRUE(
        updater->Init({.CurrentVersion = "1.0.0",
                       .Providers = {std::make_shared<fileFeed>(
                           signedRelease(c.filename, c.artifact), scratch.path() / "release.bin")},
                       .PublicKey = ed25519SPKI(kEd25519Public),
                       .Window = windowNoneType{}}));

    auto installed = updater->CheckAndInstall(conc::Background());
    ASSERT_TRUE(installed) << installed.error().Text();
    EXPECT_EQ(updater->GetState(), StateReady);
    const fs::path staged = updater->DownloadedPath();
    const fs::path staging = staged.parent_path();
    EXPECT_TRUE(staging.filename().string().starts_with("fenro-update-"));
    EXPECT_EQ(staged.filename(), c.staged);
    EXPECT_EQ(contentOf(c.programFile.empty() ? staged : staged / c.programFile), program);
    // Nothing but the staged entry is left: the archive is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(staging), fs::directory_iterator()), 1);

    // Each step is reported once, in order, whoever runs it.
    EXPECT_EQ(
        namesBesideProgress(*host),
        (std::vector<std::string>{"fenro:updater:check-started", "fenro:updater:update-available",
                                  "fenro:updater:download-started",
                                  "fenro:updater:download-complete", "fenro:updater:verifying",
                                  "fenro:updater:installing", "fenro:updater:update-ready"}));
    const auto events = host->events();
    const auto complete =
        std::ranges::find(events, "fenro:updater:download-complete", &recordedEvent::name);
    // Taking std::prev of the first element would be undefined, so the test stops here if nothing
    // came before download-complete.
    ASSERT_NE(complete, events.begin());
    const nlohmann::json& last = std::prev(complete)->data;
    EXPECT_EQ(std::prev(complete)->name, "fenro:updater:download-progress");
    // The last report before completion must cover the whole artifact, so written and total both
    // equal its size.
    EXPECT_EQ(last["written"], c.artifact.size());
    EXPECT_EQ(last["total"], c.artifact.size());
    EXPECT_EQ(last["provider"], "files");
    // The staging folder lies beside the running test program, outside the scratch folder, so it
    // has to be removed by hand.
    fs::remove_all(staging);
  }
}

// Each case breaks one thing in an otherwise good release, and the expected stage and message show
// which check caught it.
TEST(UpdaterRoad, AReleaseThatFailsItsChecksOrItsUnpackingLeavesNothingStaged) {
  const std::string zip = buildZip({{.name = "Koravel.exe", .data = "new"}}).bytes;
  const std::string twoEntries =
      buildZip({{.name = "Koravel.exe", .data = "new"}, {.name = "extra.dll", .data = "x"}}).bytes;
  struct Case {
    const char* name;
    std::string artifact;
    // Applied after the release has been signed, so the signature still belongs to the unchanged
    // digest.
    std::function<void(Release&)> change;
    Stage stage;
    std::string message;
  };
  // In the first case the digest no longer fits its signature either, yet the mismatch with the
  // downloaded bytes is what gets reported, so the digest is compared before the signature. The
  // last case has a valid digest and signature and fails only when unpacked, hence StageInstall.
  const std::vector<Case> cases{
      {"a digest of other bytes", zip,
       [](Release& r) { r.Verification->Digest = flipped(r.Verification->Digest, 0); }, StageVerify,
       "updater: digest mismatch"},
      {"a tampered signature", zip,
       [](Release& r) { r.Verification->Signature = flipped(r.Verification->Signature, 5); },
       StageVerify, "updater: ed25519 signature did not verify"},
      {"no signature under a configured key", zip,
       [](Release& r) { r.Verification->Signature.clear(); }, StageVerify,
       "updater: a public key is configured, so the release must carry a signature"},
      {"an archive of two top-level entries", twoEntries, [](Release&) {}, StageInstall,
       "updater: archive must contain exactly one top-level entry, got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    writeFile(scratch.path() / "release.bin", c.artifact);
    Release release = signedRelease("Koravel-2.0.0.zip", c.artifact);
    c.change(release);
    auto host = std::make_shared<recordingHost>();
    auto updater = New(host);
    ASSERT_TRUE(updater->Init(
        {.CurrentVersion = "1.0.0",
         .Providers = {std::make_shared<fileFeed>(release, scratch.path() / "release.bin")},
         .PublicKey = ed25519SPKI(kEd25519Public),
         .Window = windowNoneType{}}));
    // Taken after Init and just before the installation, so any difference in the later listing
    // comes from the installation.
    const std::vector<fs::path> before = besideProgram();

    auto installed = updater->CheckAndInstall(conc::Background());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().Text(), c.message);
    EXPECT_EQ(updater->GetState(), StateError);
    EXPECT_EQ(updater->DownloadedPath(), fs::path());
    const auto events = host->events();
    EXPECT_EQ(events.back().name, "fenro:updater:error");
    EXPECT_EQ(events.back().data["stage"], c.stage);
    // The event and the returned error must carry the same text, since fail builds both from one
    // Error.
    EXPECT_EQ(events.back().data["message"], installed.error().Text());
    // The staging folder beside the executable went with the failure.
    EXPECT_EQ(besideProgram(), before);
  }
}

}  // namespace
}  // namespace fenro::updater
