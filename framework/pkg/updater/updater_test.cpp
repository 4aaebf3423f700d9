/*
 * Runs the updater against a fake provider, fake installation steps and a host that records
 * events, and checks the state, the returned error and the events after each operation. Many tests
 * build a rig, tell its provider what to answer, then call Check before DownloadAndInstall,
 * because the installation works on the release that a check left pending. Others build the
 * updater directly when they need no configuration, several providers or an empty set of steps.
 * Tests that compare events of one operation first drain the earlier ones with takeEvents. The
 * fakes stage under a temporary folder, so file checks look at real paths.
 */
#include "framework/pkg/updater/updater.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/updater/updater_testing.hpp"

namespace fenro::updater {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::fakeProvider;
using testing::fakeSteps;
using testing::recordingHost;
using testing::release;

// Two random numbers go into the name, so tests running at the same time do not share a folder.
std::filesystem::path freshFolder() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("updater-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// An updater with a recording host, one provider and steps that stage under a folder of its own.
struct rig {
  // The members are initialised in this order, and the order matters: the fakes need the folder,
  // and the updater needs the host and the fakes' steps.
  std::filesystem::path folder = freshFolder();
  std::shared_ptr<recordingHost> host = std::make_shared<recordingHost>();
  std::shared_ptr<fakeProvider> provider = std::make_shared<fakeProvider>("feed");
  fakeSteps fakes{folder};
  std::unique_ptr<Updater> updater = New(host, fakes.steps(*host));

  // Fills in only what the test left unset, so a test names just the settings it is about. A rig
  // built with only a timeout still gets version 1.0.0 and the provider "feed".
  explicit rig(Config config = {}) {
    if (config.CurrentVersion.empty()) config.CurrentVersion = "1.0.0";
    if (config.Providers.empty()) config.Providers = {provider};
    if (std::holds_alternative<std::monostate>(config.Window)) config.Window = windowNoneType{};
    // An ASSERT macro returns from the function it is in, which a constructor does not allow, so a
    // failed Init is recorded here and the test runs on.
    EXPECT_TRUE(updater->Init(std::move(config)).has_value());
  }
  ~rig() {
    // Members would otherwise be destroyed after this body, so the updater is ended first and the
    // folder is removed once nothing of it is running.
    updater.reset();
    std::filesystem::remove_all(folder);
  }
};

// Check returns before its first transition and event when there is no configuration, so the state
// stays StateUnconfigured and the host hears nothing.
TEST(Updater, WithoutAConfigurationEveryOperationRefusesAndNothingIsSent) {
  auto host = std::make_shared<recordingHost>();
  auto updater = New(host);
  EXPECT_EQ(updater->GetState(), StateUnconfigured);
  EXPECT_EQ(updater->CurrentVersion(), "");

  auto checked = updater->Check({});
  ASSERT_FALSE(checked);
  EXPECT_TRUE(errs::Is(checked.error(), ErrNotInitialised()));
  auto installed = updater->DownloadAndInstall({});
  ASSERT_FALSE(installed);
  EXPECT_TRUE(errs::Is(installed.error(), ErrNotInitialised()));
  // CheckAndInstall passes on the error of Check and never reaches the download.
  auto both = updater->CheckAndInstall({});
  ASSERT_FALSE(both);
  EXPECT_TRUE(errs::Is(both.error(), ErrNotInitialised()));
  auto restarted = updater->Restart({});
  ASSERT_FALSE(restarted);
  // Restart looks for a staged path, not for a configuration, so its refusal differs from the
  // three above.
  EXPECT_TRUE(errs::Is(restarted.error(), ErrNothingToRestart()));

  EXPECT_EQ(updater->GetState(), StateUnconfigured);
  EXPECT_TRUE(host->events().empty());
  EXPECT_TRUE(host->opened().empty());  // no configuration, no window
}

// A refused Init stores nothing, so one updater goes through all the faulty configurations and
// then accepts a good one.
TEST(Updater, InitRefusesEachFaultOfTheConfigurationAndCanBeRepeatedAfterOne) {
  auto feed = std::make_shared<fakeProvider>("feed");
  // A raw Ed25519 key of y = `low`.
  const auto keyOf = [](std::uint8_t low) {
    // Ed25519 stores y with its lowest byte first, so setting the first byte of 32 zero bytes
    // gives y = low. The value 1 is the identity and 0 a point of order 4, both of small order.
    std::vector<std::uint8_t> key(32, 0);
    key[0] = low;
    return key;
  };
  struct Case {
    const char* name;
    Config config;
    std::string message;
  };
  // Each case but the last has a single fault, so the message can be tied to it. The last lacks a
  // version and a provider and has a negative timeout, and only the version is reported. The index
  // of a null provider counts from zero, so the third entry is index 2.
  std::vector<Case> cases{
      {"no version", {.Providers = {feed}}, "updater: Config.CurrentVersion is required"},
      {"negative timeout",
       {.CurrentVersion = "1", .Providers = {feed}, .HelperReadyTimeout = -1ms},
       "updater: HelperReadyTimeout must not be negative"},
      {"no provider",
       {.CurrentVersion = "1"},
       "updater: Config.Providers must contain at least one Provider"},
      {"null provider",
       {.CurrentVersion = "1", .Providers = {feed, feed, nullptr}},
       "updater: Config.Providers contains a nil entry at index 2"},
      // A key any signature could be forged for, or that would end the process inside the
      // signature library, before any release is checked with it.
      {"identity key",
       {.CurrentVersion = "1", .Providers = {feed}, .PublicKey = keyOf(0x01)},
       "updater: ed25519 public key is a point of small order, which verifies signatures made "
       "without any secret"},
      {"all-zero key",
       {.CurrentVersion = "1", .Providers = {feed}, .PublicKey = keyOf(0x00)},
       "updater: ed25519 public key is a point of small order, which verifies signatures made "
       "without any secret"},
      {"key with a short coordinate",
       {.CurrentVersion = "1", .Providers = {feed}, .PublicKey = keyOf(0x03)},
       "updater: ed25519 public key parse: unusable public key"},
      // The checks run in order: the first fault is the one reported.
      {"version before the rest",
       {.HelperReadyTimeout = -1s},
       "updater: Config.CurrentVersion is required"},
  };
  auto updater = New(std::make_shared<recordingHost>());
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = updater->Init(c.config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), c.message);
    // The state must not move on a refusal, or the next Init would start from something other than
    // an unconfigured updater.
    EXPECT_EQ(updater->GetState(), StateUnconfigured);
  }

  ASSERT_TRUE(updater->Init({.CurrentVersion = "1.0.0", .Providers = {feed}}));
  EXPECT_EQ(updater->GetState(), StateIdle);
  EXPECT_EQ(updater->CurrentVersion(), "1.0.0");
  // The second configuration is valid, so the refusal can only come from the first being in place.
  // The version staying at 1.0.0 shows that nothing of the second was taken over.
  auto again = updater->Init({.CurrentVersion = "2.0.0", .Providers = {feed}});
  ASSERT_FALSE(again);
  EXPECT_TRUE(errs::Is(again.error(), ErrAlreadyInitialised()));
  EXPECT_EQ(updater->CurrentVersion(), "1.0.0");

  // Platform and architecture default when empty and reach the provider as given otherwise.
  ASSERT_TRUE(updater->Check({}));
  ASSERT_EQ(feed->requests.size(), 1u);
  EXPECT_EQ(feed->requests[0].CurrentVersion, "1.0.0");
  EXPECT_EQ(feed->requests[0].Platform, "windows");
  EXPECT_EQ(feed->requests[0].Arch, "amd64");
  // Only these two fields are given and the rig supplies the rest, so the values seen by the
  // provider must come from here and not from the defaults.
  rig given({.Platform = "linux", .Arch = "arm64"});
  ASSERT_TRUE(given.updater->Check({}));
  EXPECT_EQ(given.provider->requests.at(0).Platform, "linux");
  EXPECT_EQ(given.provider->requests.at(0).Arch, "arm64");
}

// Each case lists one answer per provider and expects the loop in Check to stop at the first one
// that is not an error.
TEST(Updater, TheFirstProviderThatAnswersDecidesTheCheck) {
  struct Answer {
    // A provider of kind nothing is left as constructed, since the loop below sets an answer only
    // for the other two; it then reports that there is no release.
    enum { fails, nothing, finds } kind;
    std::string version;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::string skipped;
    State state;
    std::vector<std::size_t> asked;  // how often each provider was asked
    std::string foundVersion;        // empty: none found
    std::string foundBy;
    std::string error;  // the error returned and sent, empty for none
  };
  // In the first case p0 fails, p1 has nothing and that settles it, so p2 is never asked although
  // it has version 2.0: the counts are 1, 1, 0. In the last, the version and the skip are both
  // empty and compare equal, yet the release is still found.
  std::vector<Case> cases{
      {"fail, nothing, release",
       {{Answer::fails}, {Answer::nothing}, {Answer::finds, "2.0"}},
       "",
       StateUpToDate,
       {1, 1, 0}},
      {"fail, release",
       {{Answer::fails}, {Answer::finds, "2.0"}},
       "",
       StateAvailable,
       {1, 1},
       "2.0",
       "p1"},
      {"all fail",
       {{Answer::fails}, {Answer::fails}},
       "",
       StateError,
       {1, 1},
       "",
       "",
       "updater: all providers failed: p0: p0 is down; p1: p1 is down"},
      {"the skipped version", {{Answer::finds, "2.0"}}, "2.0", StateUpToDate, {1}},
      {"another version than the skipped one",
       {{Answer::finds, "2.1"}},
       "2.0",
       StateAvailable,
       {1},
       "2.1",
       "p0"},
      {"an empty version is never skipped",
       {{Answer::finds, ""}},
       "",
       StateAvailable,
       {1},
       "",
       "p0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<recordingHost>();
    std::vector<std::shared_ptr<fakeProvider>> providers;
    Config config{.CurrentVersion = "1.0", .Window = windowNoneType{}};
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      auto p = std::make_shared<fakeProvider>("p" + std::to_string(i));
      // The name appears in the message and again as the prefix Check adds, which is why the
      // expected text reads "p0: p0 is down".
      if (c.answers[i].kind == Answer::fails) p->answerError("p" + std::to_string(i) + " is down");
      if (c.answers[i].kind == Answer::finds) p->answerRelease(release(c.answers[i].version));
      providers.push_back(p);
      config.Providers.push_back(p);
    }
    auto updater = New(host);
    ASSERT_TRUE(updater->Init(config));
    // An empty string sets no skip, so this call can be made for every case.
    updater->SkipVersion(c.skipped);

    auto found = updater->Check({});
    EXPECT_EQ(updater->GetState(), c.state);
    for (std::size_t i = 0; i < providers.size(); ++i) EXPECT_EQ(providers[i]->asked(), c.asked[i]);
    auto events = host->takeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, "fenro:updater:check-started");
    EXPECT_TRUE(events.front().values.empty());
    // A check sends exactly two events, its start and its outcome, however many providers were
    // asked.
    ASSERT_EQ(events.size(), 2u);
    const auto& last = events.back();
    if (!c.error.empty()) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().Text(), c.error);
      EXPECT_EQ(last.name, "fenro:updater:error");
      // There is no provider key, because Check leaves the name empty when all of them failed and
      // an empty one is not written.
      EXPECT_EQ(last.values, std::vector<json>{(json{{"stage", "check"}, {"message", c.error}})});
    } else if (c.state == StateAvailable) {
      ASSERT_TRUE(found && *found);
      EXPECT_EQ((*found)->Version, c.foundVersion);
      EXPECT_EQ((*found)->Provider, c.foundBy);
      EXPECT_EQ(last.name, "fenro:updater:update-available");
      ASSERT_EQ(last.values.size(), 1u);
      EXPECT_EQ(last.values[0]["version"], c.foundVersion);
      // The name is not part of what the provider answered; Check stamps it on the release before
      // sending and returning it, so both copies must agree.
      EXPECT_EQ(last.values[0]["provider"], c.foundBy);
    } else {
      ASSERT_TRUE(found);
      EXPECT_FALSE(*found);
      EXPECT_EQ(last.name, "fenro:updater:no-update");
      EXPECT_TRUE(last.values.empty());
    }
  }
}

// Fixes the JSON that listeners receive, both for a filled release and for an empty one, so a
// renamed or newly written key shows up here.
TEST(Updater, AReleaseIsSentUnderItsJsonNames) {
  Release r = release("2.0.0");
  r.Channel = "beta";
  // The 250 milliseconds come out as ".25": the fraction is written without trailing zeros, and
  // the empty release below has none at all.
  r.PublishedAt = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5h + 6min + 7s + 250ms;
  r.Artifact = {.Filename = "app.zip", .Filetype = "zip", .Size = 1024, .Platform = "windows"};
  // Bytes are written as base64. The two digest bytes de ad split into the six-bit groups 55, 42
  // and 52, which give "3q0" and one padding sign, while the single signature byte 1 gives "AQ==".
  r.Verification = Verification{.DigestAlgo = "sha256", .Digest = {0xde, 0xad}, .Signature = {1}};
  r.Metadata = json{{"build", 7}};
  r.Provider = "feed";
  EXPECT_EQ(
      json(r),
      (json{
          {"version", "2.0.0"},
          {"channel", "beta"},
          {"notes", "## New\n- faster"},
          {"publishedAt", "2026-03-04T05:06:07.25Z"},
          {"artifact",
           {{"filename", "app.zip"}, {"filetype", "zip"}, {"size", 1024}, {"platform", "windows"}}},
          {"verification", {{"digestAlgo", "sha256"}, {"digest", "3q0="}, {"signature", "AQ=="}}},
          {"metadata", {{"build", 7}}},
          {"provider", "feed"}}));
  // Left out when empty; the version, time and artifact name always go.
  EXPECT_EQ(json(Release{}), (json{{"version", ""},
                                   {"publishedAt", "1970-01-01T00:00:00Z"},
                                   {"artifact", {{"filename", ""}}}}));
  // A total of 0 is written as a number and not dropped, whereas the unset provider is left out.
  EXPECT_EQ(json(Progress{.Written = 5, .Total = 0, .Rate = 2.5}),
            (json{{"written", 5}, {"total", 0}, {"rate", 2.5}}));
  EXPECT_EQ(json(Meta{.CurrentVersion = "1.0"}), (json{{"currentVersion", "1.0"}}));
}

// Follows a release from the check to the staged file, then installs it again to see the earlier
// staging folder replaced.
TEST(Updater, AnInstallationRunsItsStepsAndStagesTheRelease) {
  // The two bytes only serve as a recognisable value: the fake verification records the key it is
  // handed, and the test compares it below.
  rig r({.PublicKey = {9, 9}});
  Release found = release("2.0.0");
  found.Verification = Verification{.DigestAlgo = "sha256", .Digest = {0xab, 0xcd}};
  r.provider->answerRelease(found);
  ASSERT_TRUE(r.updater->Check({}));
  // Drops the events of the check, so the list compared below starts with the download.
  r.host->takeEvents();

  ASSERT_TRUE(r.updater->DownloadAndInstall({}));
  EXPECT_EQ(r.updater->GetState(), StateReady);
  // The fakes number their staging folders by download, so staging-1 belongs to the first
  // installation and staging-2 to the next.
  auto staged = r.folder / "staging-1" / "app.exe";
  EXPECT_EQ(r.updater->DownloadedPath(), staged);
  EXPECT_TRUE(std::filesystem::exists(staged));

  auto events = r.host->takeEvents();
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "fenro:updater:download-started", "fenro:updater:download-progress",
                       "fenro:updater:download-complete", "fenro:updater:verifying",
                       "fenro:updater:installing", "fenro:updater:update-ready"}));
  for (const auto& e : events) {
    // Each event of an installation carries one value: the progress for a progress event, the
    // release for the others.
    ASSERT_EQ(e.values.size(), 1u) << e.name;
    if (e.name == "fenro:updater:download-progress") {
      EXPECT_EQ(e.values[0],
                (json{{"written", 3}, {"total", 3}, {"rate", 0.0}, {"provider", "feed"}}));
    } else {
      EXPECT_EQ(e.values[0]["version"], "2.0.0") << e.name;
      EXPECT_EQ(e.values[0]["provider"], "feed") << e.name;
    }
  }
  // Verification is given the download's digest, the release's record and the configured key.
  ASSERT_EQ(r.fakes.verifiedDigests.size(), 1u);
  EXPECT_EQ(r.fakes.verifiedDigests[0], (std::vector<std::uint8_t>{0xab, 0xcd}));
  EXPECT_EQ(r.fakes.verifiedKeys[0], (std::vector<std::uint8_t>{9, 9}));
  ASSERT_TRUE(r.fakes.verifiedWith[0]);
  EXPECT_EQ(r.fakes.verifiedWith[0]->DigestAlgo, "sha256");

  // The next installation discards what the last one staged before it downloads again.
  ASSERT_TRUE(r.updater->DownloadAndInstall({}));
  // The release is still pending after a success, so the second call needs no new check. It
  // deletes staging-1 through discardStaging before the download step runs.
  EXPECT_FALSE(std::filesystem::exists(r.folder / "staging-1"));
  EXPECT_EQ(r.updater->DownloadedPath(), r.folder / "staging-2" / "app.exe");
}

// Makes one step fail at a time. The event list of each case ends at the failing step, which shows
// that no later step ran.
TEST(Updater, AFailedStepLeavesTheStateErrorAndNoStagingFolder) {
  struct Case {
    const char* name;
    // Points to the member of fakeSteps that holds the error for one step, so the same loop can
    // set and clear it through r.fakes.*c.step.
    std::optional<Error> fakeSteps::*step;
    Stage stage;
    std::vector<std::string> events;
  };
  std::vector<Case> cases{
      {"download",
       &fakeSteps::downloadFails,
       StageDownload,
       {"fenro:updater:download-started", "fenro:updater:error"}},
      {"verify",
       &fakeSteps::verifyFails,
       StageVerify,
       {"fenro:updater:download-started", "fenro:updater:download-complete",
        "fenro:updater:verifying", "fenro:updater:error"}},
      {"install",
       &fakeSteps::installFails,
       StageInstall,
       {"fenro:updater:download-started", "fenro:updater:download-complete",
        "fenro:updater:verifying", "fenro:updater:installing", "fenro:updater:error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    r.provider->answerRelease(release("2.0.0"));
    // Something staged before, which the failed installation must not leave either.
    ASSERT_TRUE(r.updater->Check({}));
    // This installation succeeds and fills staging-1. The failing one that follows removes that
    // folder at its start and must leave no staging-2 either.
    ASSERT_TRUE(r.updater->DownloadAndInstall({}));
    r.host->takeEvents();

    r.fakes.*c.step = Error(std::string("the ") + c.name + " broke");
    auto result = r.updater->DownloadAndInstall({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), std::string("the ") + c.name + " broke");
    EXPECT_EQ(r.updater->GetState(), StateError);
    // The path was forgotten before the failing download began, so a restart cannot fall back on
    // the earlier release.
    EXPECT_EQ(r.updater->DownloadedPath(), std::filesystem::path());
    EXPECT_FALSE(std::filesystem::exists(r.folder / "staging-1"));
    EXPECT_FALSE(std::filesystem::exists(r.folder / "staging-2"));
    auto events = r.host->takeEvents();
    std::vector<std::string> names;
    for (const auto& e : events) {
      if (e.name != "fenro:updater:download-progress") names.push_back(e.name);
    }
    EXPECT_EQ(names, c.events);
    // Unlike a failed check, a failed installation names its provider, because fail is given the
    // one the release came from.
    EXPECT_EQ(events.back().values,
              std::vector<json>{(json{
                  {"stage", c.stage}, {"message", result.error().Text()}, {"provider", "feed"}})});
    // The release is still pending: "Try Again" installs it.
    r.fakes.*c.step = std::nullopt;
    EXPECT_TRUE(r.updater->DownloadAndInstall({}));
    EXPECT_EQ(r.updater->GetState(), StateReady);
  }
}

// Cancels before the download starts, so the wait in the fake returns at once and the test does
// not depend on timing.
TEST(Updater, ACancelledDownloadFailsItsStage) {
  rig r;
  r.provider->answerRelease(release("2.0.0"));
  r.provider->download([](const conc::Context& ctx, Writer&, const ProgressFunc&) -> Result<void> {
    (void)ctx.Done().Receive();
    return std::unexpected(*ctx.Err());
  });
  ASSERT_TRUE(r.updater->Check({}));
  auto [ctx, cancel] = conc::WithCancel(conc::Background());
  cancel();
  auto result = r.updater->DownloadAndInstall(ctx);
  ASSERT_FALSE(result);
  // The cancellation must still be recognisable in the returned error, so a caller can tell it
  // from a real failure.
  EXPECT_TRUE(errs::Is(result.error(), conc::Canceled()));
  EXPECT_EQ(r.updater->GetState(), StateError);
  EXPECT_EQ(r.host->events().back().values.at(0)["stage"], "download");
  // The folder had been numbered for this download, so its absence means that the failed download
  // left nothing behind.
  EXPECT_FALSE(std::filesystem::exists(r.folder / "staging-1"));
}

// Covers the two refusals that a configured updater gives before it touches its state: nothing
// pending, and a provider that cannot be found.
TEST(Updater, AnInstallationThatCannotStartChangesNothing) {
  rig r;
  auto none = r.updater->DownloadAndInstall({});
  ASSERT_FALSE(none);
  EXPECT_TRUE(errs::Is(none.error(), ErrNoPendingRelease()));

  r.provider->answerRelease(release("2.0.0"));
  ASSERT_TRUE(r.updater->Check({}));
  r.host->takeEvents();
  // The pending release holds the name "feed" from the check, so after this change no provider in
  // the list matches it.
  r.provider->rename("other \"feed\"");
  auto gone = r.updater->DownloadAndInstall({});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "updater: provider \"feed\" is no longer registered");
  // The provider is looked up before the first transition, so the state still offers the update,
  // no event is sent and no staging folder is made.
  EXPECT_EQ(r.updater->GetState(), StateAvailable);
  EXPECT_TRUE(r.host->events().empty());
  EXPECT_TRUE(r.fakes.stagingDirs.empty());
}

TEST(Updater, AStepThisBuildLacksFailsItsStage) {
  auto host = std::make_shared<recordingHost>();
  auto feed = std::make_shared<fakeProvider>("feed");
  feed->answerRelease(release("2.0.0"));
  // Passing an empty set of steps differs from passing none: Init leaves it as it is, so the
  // download step stays missing.
  auto updater = New(host, InstallSteps{});
  ASSERT_TRUE(
      updater->Init({.CurrentVersion = "1", .Providers = {feed}, .Window = windowNoneType{}}));
  ASSERT_TRUE(updater->Check({}));
  auto result = updater->DownloadAndInstall({});
  ASSERT_FALSE(result);
  // The missing step is noticed only after the change to StateDownloading, so it ends as an
  // ordinary failure of that stage, with StateError and an error event.
  EXPECT_EQ(result.error().Text(), "updater: this build has no download step");
  EXPECT_EQ(updater->GetState(), StateError);
  EXPECT_EQ(host->events().back().values.at(0)["stage"], "download");
}

// Goes through the ways a combined call can end: nothing found, installed, check failed and
// installation failed.
TEST(Updater, CheckAndInstallInstallsOnlyWhatItFound) {
  rig r;
  // Finding no release is a success, and the download is not reached.
  ASSERT_TRUE(r.updater->CheckAndInstall({}));
  EXPECT_EQ(r.updater->GetState(), StateUpToDate);
  EXPECT_TRUE(r.fakes.stagingDirs.empty());

  r.provider->answerRelease(release("2.0.0"));
  ASSERT_TRUE(r.updater->CheckAndInstall({}));
  EXPECT_EQ(r.updater->GetState(), StateReady);

  r.provider->answerError("offline");
  auto failed = r.updater->CheckAndInstall({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "updater: all providers failed: feed: offline");
  // The release from the call before is still pending, yet the failed check ends the call before
  // DownloadAndInstall could use it. The count therefore stays at the one folder made earlier.
  EXPECT_EQ(r.fakes.stagingDirs.size(), 1u);

  r.provider->answerRelease(release("2.0.0"));
  r.fakes.installFails = Error("disk full");
  auto broken = r.updater->CheckAndInstall({});
  ASSERT_FALSE(broken);
  // The error of a step is returned as it is, without a prefix, while the check above adds its own
  // text and the provider's name.
  EXPECT_EQ(broken.error().Text(), "disk full");
}

// Restart passes the staged path and the timeout to the restart step and returns its result.
// Quitting is left to that step, which is why the count of quits is watched on the host.
TEST(Updater, RestartHandsTheStagedReleaseToTheHelperAndQuits) {
  rig r({.HelperReadyTimeout = 5s});
  r.provider->answerRelease(release("2.0.0"));
  auto nothing = r.updater->Restart({});
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(errs::Is(nothing.error(), ErrNothingToRestart()));
  ASSERT_TRUE(r.updater->CheckAndInstall({}));

  r.fakes.restartFails = Error("helper did not start");
  auto failed = r.updater->Restart({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "helper did not start");
  // The program must keep running when the helper did not start, and the staged release is kept,
  // so the second attempt below can succeed.
  EXPECT_EQ(r.host->quits, 0);

  r.fakes.restartFails = std::nullopt;
  ASSERT_TRUE(r.updater->Restart({}));
  EXPECT_EQ(r.host->quits, 1);
  // The failed attempt was recorded as well, so the successful one is at index 1.
  ASSERT_EQ(r.fakes.restarts.size(), 2u);
  EXPECT_EQ(r.fakes.restarts[1].first, r.updater->DownloadedPath());
  EXPECT_EQ(r.fakes.restarts[1].second, 5s);
  EXPECT_EQ(r.updater->GetState(), StateReady);  // the helper takes it from here

  // Without a timeout of its own the helper is given 30 seconds.
  rig plain;
  plain.provider->answerRelease(release("2.0.0"));
  ASSERT_TRUE(plain.updater->CheckAndInstall({}));
  ASSERT_TRUE(plain.updater->Restart({}));
  // The rig sets no timeout, and Restart replaces a value of zero with 30 seconds before it calls
  // the step.
  EXPECT_EQ(plain.fakes.restarts.at(0).second, 30s);
}

// The skip is compared during each check, so setting or clearing it takes effect at the next one
// and not on a state already reached.
TEST(Updater, ASkippedVersionIsNoUpdateUntilTheSkipIsCleared) {
  rig r;
  r.provider->answerRelease(release("2.0.0"));
  r.updater->SkipVersion("2.0.0");
  EXPECT_EQ(r.updater->SkippedVersion(), "2.0.0");
  auto found = r.updater->Check({});
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(r.updater->GetState(), StateUpToDate);

  // An empty string clears the skip. The provider's answer is unchanged, so the release found next
  // was held back by the skip alone.
  r.updater->SkipVersion("");
  found = r.updater->Check({});
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(r.updater->GetState(), StateAvailable);
}

}  // namespace
}  // namespace fenro::updater
