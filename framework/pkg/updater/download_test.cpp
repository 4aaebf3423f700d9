/*
 * Runs the download step against real files in temporary folders, then tests its parts alone.
 * programFolder stands for the installation folder, fileProvider feeds a file through the writer
 * chain in chunks, and recordingHost keeps the events, so a test can compare the disk, the result
 * and the announcements. The sink and the counter get a writer that fails at a fixed size, and the
 * tracker gets clocks the test controls, so no test waits for time to pass. The last test joins
 * the download to signature verification.
 */
#include "framework/pkg/updater/download.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "framework/internal/random/random.hpp"
#include "framework/pkg/updater/updater_download_testing.hpp"
#include "framework/pkg/updater/verify.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;
using namespace fenro::updater::testing;
using internal::signatures::DigestKind;

// A folder of the test's own that stands for the running executable's.
class programFolder {
 public:
  programFolder() {
    std::array<std::uint8_t, 8> suffix{};
    internal::random::Fill(suffix);
    std::string name = "updater-download-test-";
    // Each random byte gives one hex digit from its low four bits, so the name ends in eight
    // digits.
    for (std::uint8_t b : suffix) name += "0123456789abcdef"[b & 0xf];
    path_ = fs::temp_directory_path() / name;
    fs::create_directories(path_);
  }
  ~programFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] resolveTargetFunc target() const {
    // The path is copied into the function, so it does not depend on this object. program.exe
    // itself is never created, since download only needs its parent folder.
    return [p = path_ / "program.exe"]() -> Result<fs::path> { return p; };
  }
  // What the folder holds besides the program; a download that failed leaves nothing.
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> out;
    // The iteration order is unspecified, so the tests compare this list only where one entry is
    // expected.
    for (const fs::directory_entry& e : fs::directory_iterator(path_)) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of throwing.
bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

// Serves a release's artifact from a file in chunks, reporting progress after each.
class fileProvider final : public Provider {
 public:
  explicit fileProvider(fs::path source, std::size_t chunk = 4096)
      : source_(std::move(source)), chunk_(chunk) {}

  // Only downloads are asked of it here.
  Result<std::optional<Release>> Check(const conc::Context&, const CheckRequest&) override {
    return std::nullopt;
  }
  Result<> Download(const conc::Context&, const Release&, Writer& writer,
                    const ProgressFunc& progress) override {
    // Counted before anything can fail, so a test can tell whether the provider was reached at
    // all.
    ++downloads;
    const bytes content = readFile(source_);
    std::size_t sent = 0;
    while (sent < content.size()) {
      // The last chunk is whatever remains: 100,000 bytes in chunks of 4096 make 24 full ones and
      // one of 1,696.
      const std::size_t n = std::min(chunk_, content.size() - sent);
      Result<std::size_t> wrote = writer.Write(std::span(content).subspan(sent, n));
      // The writer's error is passed on as it is, as a well-behaved provider would do.
      if (!wrote) return std::unexpected(wrote.error());
      sent += *wrote;
      // Runs before the progress report, so a clock advanced here already shows the new time when
      // the tracker looks at it.
      if (onChunk) onChunk();
      progress(static_cast<std::int64_t>(sent), static_cast<std::int64_t>(content.size()));
      // The limit is tested after a whole chunk: with failAfter at 20,000 and chunks of 4096 the
      // failure comes after the fifth, at 20,480 bytes. failure must be set whenever failAfter is.
      if (failAfter && sent >= *failAfter) return std::unexpected(*failure);
    }
    return {};
  }
  std::string Name() const override { return "files"; }

  int downloads = 0;
  std::optional<std::size_t> failAfter;
  std::optional<Error> failure;
  std::function<void()> onChunk;

 private:
  fs::path source_;
  std::size_t chunk_;
};

// Without an argument the release carries no Verification, so download computes no digest for it.
Release releaseOf(std::optional<Verification> verification = std::nullopt) {
  Release r;
  r.Version = "2.0.0";
  r.Artifact.Filename = "Koravel-2.0.0.zip";
  r.Verification = std::move(verification);
  return r;
}

bytes artifactBytes(std::size_t size) {
  bytes out(size);
  // The values run 7, 38, 69 and so on modulo 256, so a lost or doubled byte shifts the pattern
  // and shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

TEST(Download, StreamsTheArtifactIntoAFreshStagingFolderWithItsDigest) {
  programFolder program;
  const bytes content = artifactBytes(100'000);
  writeFile(program.path() / "source.bin", content);
  fileProvider provider(program.path() / "source.bin");
  recordingHost host;

  // No clock is passed, so this runs on the real steady clock and the number of progress events
  // may vary.
  const Result<downloaded> got =
      download(conc::Background(), provider, releaseOf(Verification{"sha256", {}, "", {}}), host,
               program.target());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->stagingDir.parent_path(), program.path());
  EXPECT_TRUE(got->stagingDir.filename().string().starts_with("fenro-update-"));
  // A longer name than the bare prefix shows that a random part was added.
  EXPECT_GT(got->stagingDir.filename().string().size(), std::string("fenro-update-").size());
  EXPECT_EQ(got->artifact, got->stagingDir / ".artifact");
  EXPECT_EQ(readFile(got->artifact), content);
  ASSERT_TRUE(got->digest);
  EXPECT_EQ(*got->digest, digestOf(DigestKind::SHA256, content));

  const std::vector<recordedEvent> events = host.events();
  // Started, the final flush and complete are certain; progress events in between depend on how
  // long the copy takes.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().name, "fenro:updater:download-started");
  EXPECT_EQ(events.front().data["version"], "2.0.0");
  EXPECT_EQ(events.front().data["artifact"]["filename"], "Koravel-2.0.0.zip");
  EXPECT_EQ(events.back().name, "fenro:updater:download-complete");
  // The event just before complete comes from the flush, so it must carry the full totals however
  // short the download was.
  const recordedEvent& last = events[events.size() - 2];
  EXPECT_EQ(last.name, "fenro:updater:download-progress");
  EXPECT_EQ(last.data["written"], 100'000);
  EXPECT_EQ(last.data["total"], 100'000);
  EXPECT_EQ(last.data["provider"], "files");

  // A second download gets a folder of its own; without a Verification nothing is hashed.
  const Result<downloaded> again =
      download(conc::Background(), provider, releaseOf(), host, program.target());
  ASSERT_TRUE(again) << again.error().Text();
  // The first staging folder is still there, because a successful download leaves it to its
  // caller.
  EXPECT_NE(again->stagingDir, got->stagingDir);
  EXPECT_FALSE(again->digest);
}

TEST(Download, EveryFailureRemovesTheStagingFolder) {
  programFolder program;
  writeFile(program.path() / "source.bin", artifactBytes(50'000));
  const Error providerFailure("network gone");
  struct failure {
    std::string_view name;
    std::optional<Verification> verification;
    resolveTargetFunc target;
    bool providerFails;
    std::string_view error;
    bool providerAsked;
  };
  // The cases follow the order of the steps in download. The first two fail before a staging
  // folder exists, the other two once the folder and the artifact file have been made, so only
  // those depend on the cleanup.
  const failure cases[] = {
      {"the executable cannot be found", std::nullopt,
       []() -> Result<fs::path> { return std::unexpected(Error("no image")); }, false,
       "updater: resolve self: no image", false},
      {"its folder is gone", std::nullopt,
       [&]() -> Result<fs::path> { return program.path() / "missing" / "program.exe"; }, false,
       "updater: staging dir: ", false},
      {"an unknown digest", Verification{"sha1", {}, "", {}}, program.target(), false,
       "updater: unknown digest algorithm \"sha1\"", false},
      {"the provider fails half way", std::nullopt, program.target(), true, "network gone", true},
  };
  for (const failure& c : cases) {
    fileProvider provider(program.path() / "source.bin");
    if (c.providerFails) {
      // Less than half of the 50,000 bytes, so the artifact is partly written when the provider
      // gives up.
      provider.failAfter = 20'000;
      provider.failure = providerFailure;
    }
    recordingHost host;
    const Result<downloaded> got =
        download(conc::Background(), provider, releaseOf(c.verification), host, c.target);
    ASSERT_FALSE(got) << c.name;
    // Only the start is compared, since the staging error ends in a message from the system.
    EXPECT_EQ(got.error().Text().substr(0, c.error.size()), c.error) << c.name;
    if (c.providerFails) {
      // The text alone would not show that the provider's own error came back without a wrapper.
      EXPECT_TRUE(got.error().SameAs(providerFailure)) << c.name;
    }
    EXPECT_EQ(provider.downloads, c.providerAsked ? 1 : 0) << c.name;
    // The source file lives in the same folder, so it is the one entry that should be left.
    EXPECT_EQ(program.entries(), std::vector<std::string>{"source.bin"}) << c.name;
    const std::vector<std::string> names = host.names();
    ASSERT_FALSE(names.empty()) << c.name;
    // The started event goes out before the executable is looked up, so even the earliest failure
    // has one.
    EXPECT_EQ(names.front(), "fenro:updater:download-started") << c.name;
    EXPECT_EQ(std::ranges::count(names, "fenro:updater:download-complete"), 0) << c.name;
  }
}

// A writer that takes a few bytes and then fails, as a full disk does.
class failingWriter final : public Writer {
 public:
  Result<std::size_t> Write(std::span<const std::uint8_t> b) override {
    // A write that would pass 10 bytes is refused whole and leaves the count alone: after 8 bytes
    // another 8 fail, but 1 would still fit.
    if (taken + b.size() > 10) return std::unexpected(Error("no space left"));
    taken += b.size();
    return b.size();
  }
  std::size_t taken = 0;
};

TEST(ArtifactSink, KeepsTheFirstFailureAndHashesOnlyWhatWasWritten) {
  failingWriter file;
  internal::signatures::Digest digest(DigestKind::SHA256);
  artifactSink sink(file, &digest);
  const bytes chunk = bytesOf("12345678");
  EXPECT_TRUE(sink.Write(chunk));
  // 8 + 8 is over the writer's limit of 10, so this is the failure the sink must remember.
  EXPECT_FALSE(sink.Write(chunk));
  ASSERT_TRUE(sink.failure());
  EXPECT_EQ(sink.failure()->Text(), "no space left");
  // Later bytes would fit, but the artifact already has a hole: they are refused too.
  EXPECT_FALSE(sink.Write(bytesOf("1")));
  // The count would be 9 had the single byte reached the file.
  EXPECT_EQ(file.taken, 8u);
  // The digest covers the first chunk only, so the refused bytes never entered it.
  EXPECT_EQ(digest.Sum(), digestOf(DigestKind::SHA256, chunk));
}

TEST(CountingWriter, CountsOnlyBytesThatWentThrough) {
  failingWriter inner;
  std::vector<std::size_t> counts;
  countingWriter counter(inner, [&](std::size_t n) { counts.push_back(n); });
  EXPECT_TRUE(counter.Write(bytesOf("abc")));
  // An empty write succeeds with a count of 0, which must not call onWrite.
  EXPECT_TRUE(counter.Write({}));
  // 3 + 10 is over the limit, so the write fails and nothing is counted.
  EXPECT_FALSE(counter.Write(bytesOf("0123456789")));
  EXPECT_EQ(counts, std::vector<std::size_t>{3});
}

TEST(ProgressTracker, AtMostOneEventPer100msAndOneAtTheEnd) {
  programFolder program;
  // 1,000 chunks of 64 bytes, one for each millisecond of the test's clock.
  const bytes content = artifactBytes(1000 * 64);
  writeFile(program.path() / "source.bin", content);
  fileProvider provider(program.path() / "source.bin", 64);
  // The lambdas below hold this variable by reference, so moving it moves the tracker's time.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const auto start = now;
  // Every chunk takes a millisecond: 1,000 reports in one second.
  provider.onChunk = [&] { now += std::chrono::milliseconds(1); };
  recordingHost host;
  const Result<downloaded> got = download(conc::Background(), provider, releaseOf(), host,
                                          program.target(), [&] { return now; });
  ASSERT_TRUE(got) << got.error().Text();
  std::vector<nlohmann::json> progress;
  for (const recordedEvent& e : host.events()) {
    if (e.name == "fenro:updater:download-progress") progress.push_back(e.data);
  }
  // One at 100, 200 ... 1,000 ms, and the last after the file is closed.
  ASSERT_EQ(progress.size(), 11u);
  // Event i comes after (i + 1) * 100 chunks: the first reports 6,400 bytes after 0.1 s, which is
  // 64,000 bytes per second, and the rate stays the same for the rest.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(progress[i]["written"], static_cast<std::int64_t>((i + 1) * 100 * 64)) << i;
    EXPECT_DOUBLE_EQ(progress[i]["rate"].get<double>(), 64'000.0) << i;
  }
  // The tenth event already reported every byte, so the flush repeats that total.
  EXPECT_EQ(progress.back()["written"], static_cast<std::int64_t>(content.size()));
  // Shows that the clock moved once per chunk, which the expected event times rest on.
  EXPECT_EQ(now - start, std::chrono::seconds(1));
}

TEST(ProgressTracker, WrittenNeverGoesBackAndAnUnknownTotalKeepsTheLastOne) {
  recordingHost host;
  auto now = std::chrono::steady_clock::time_point{};
  progressTracker tracker(host, "p", [&] { return now; });
  struct report {
    std::int64_t written, total, wantWritten, wantTotal;
  };
  // The second report goes back to 5 bytes with a total of 0, and the third has a total of -1;
  // both totals count as unknown and leave 100 in place until 200 replaces it.
  const report reports[] = {
      {10, 100, 10, 100}, {5, 0, 10, 100}, {50, -1, 50, 100}, {60, 200, 60, 200}};
  for (const report& r : reports) {
    // A full 100 ms before each report is just enough to pass the interval, so each of the four
    // reports yields its own event.
    now += std::chrono::milliseconds(100);
    tracker.tick(r.written, r.total);
    ASSERT_FALSE(host.events().empty());
    const nlohmann::json data = host.events().back().data;
    EXPECT_EQ(data["written"], r.wantWritten);
    EXPECT_EQ(data["total"], r.wantTotal);
  }
  EXPECT_EQ(host.events().size(), 4u);
  // No time passed: the rate of a download that took none is 0, not infinite.
  recordingHost quick;
  // This clock always gives the same instant, so the elapsed time is exactly zero.
  progressTracker instant(quick, "p", [] { return std::chrono::steady_clock::time_point{}; });
  instant.addWritten(5);
  // flush ignores the interval, so an event appears although no time has passed.
  instant.flush();
  EXPECT_EQ(quick.events().back().data["rate"], 0.0);
  EXPECT_EQ(quick.events().back().data["written"], 5);
}

TEST(FinaliseDownload, StagesUnderTheLastElementOfTheName) {
  struct nameCase {
    std::string_view filename;
    std::string_view staged;
  };
  // Besides plain names, the cases cover both separators, a trailing separator, names with nothing
  // usable left after trimming, and colons in either position.
  const nameCase cases[] = {
      {"Koravel.exe", "Koravel.exe"},
      {"releases/2.0/Koravel.zip", "Koravel.zip"},
      {"releases\\2.0\\Koravel.zip", "Koravel.zip"},
      {"folder/app.tar.gz/", "app.tar.gz"},
      {"", "fenro-update.bin"},
      {".", "fenro-update.bin"},
      {"..", "fenro-update.bin"},
      {"a/..", "fenro-update.bin"},
      {"/", "fenro-update.bin"},
      {"\\\\", "fenro-update.bin"},
      {"C:Koravel.exe", "fenro-update.bin"},
      {"Koravel.exe:stream", "fenro-update.bin"},
  };
  for (const nameCase& c : cases) {
    // A new folder for each case keeps an earlier result from hiding a wrong one.
    programFolder staging;
    const fs::path artifact = staging.path() / ".artifact";
    writeFile(artifact, bytesOf("payload"));
    const Result<fs::path> got = finaliseDownload(artifact, c.filename);
    ASSERT_TRUE(got) << c.filename << ": " << got.error().Text();
    EXPECT_EQ(*got, staging.path() / c.staged) << c.filename;
    EXPECT_EQ(readFile(*got), bytesOf("payload")) << c.filename;
    // One entry under the new name shows that the artifact was moved, not copied.
    EXPECT_EQ(staging.entries(), std::vector<std::string>{std::string(c.staged)}) << c.filename;
  }
  programFolder empty;
  // No artifact was written here, so the rename itself has to fail.
  const Result<fs::path> missing = finaliseDownload(empty.path() / ".artifact", "a.exe");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("updater: finalise: "));
}

TEST(DownloadAndVerify, ASignedReleaseIsAcceptedAndAnyOtherBytesAreNot) {
  programFolder program;
  // libgcrypt's own pre-hashed signer, which the test signs with, aborts on messages of more
  // than a few KiB; the check under test takes any size.
  const bytes content = artifactBytes(4000);
  const bytes tampered = flipped(content, 1234);
  writeFile(program.path() / "good.bin", content);
  // Both files are served with the signature made over the good content, so only the bytes differ
  // between the two runs.
  writeFile(program.path() / "bad.bin", tampered);
  const bytes key = bytesOf(pem("PUBLIC KEY", ed25519SPKI(kEd25519Public)));
  // The release names SHA-256, but a pre-hashed signature is over SHA-512.
  const Verification signedRelease{"sha256", {}, "ed25519ph", signEd25519ph(content)};
  struct served {
    std::string_view source;
    bool accepted;
  };
  for (const served& s : {served{"good.bin", true}, served{"bad.bin", false}}) {
    fileProvider provider(program.path() / s.source);
    recordingHost host;
    const Release release = releaseOf(signedRelease);
    const Result<downloaded> got =
        download(conc::Background(), provider, release, host, program.target());
    // The download succeeds for the tampered file too: it only computes the digest, and judging it
    // is left to runVerification.
    ASSERT_TRUE(got) << got.error().Text();
    ASSERT_TRUE(got->digest);
    // SHA-512 gives 64 bytes where SHA-256 would give 32, so the size shows which algorithm was
    // used.
    EXPECT_EQ(got->digest->size(), 64u);
    const Result<> checked = runVerification(*got->digest, release.Verification, key);
    EXPECT_EQ(checked.has_value(), s.accepted) << s.source;
    if (!s.accepted) {
      EXPECT_TRUE(
          checked.error().Text().starts_with("updater: ed25519ph signature did not verify"));
    }
  }
}

}  // namespace
}  // namespace fenro::updater
