/*
 * Turns the environment the parent set into one swap run. helperModeStatus leaves a normal start
 * alone, checks that both paths can be examined, reports through the readiness file, and calls
 * runHelperSwap only once that signal succeeds. Its refusals return before anything at the target
 * is changed.
 */
#include "framework/pkg/updater/helper_mode.hpp"

#include <charconv>

#include "framework/pkg/updater/helper_swap.hpp"

namespace fenro::updater {
namespace {

// A missing or unparsable id is 0: no wait, and the replace attempts absorb a parent still ending.
std::int64_t parseParentPID(const std::string& text) {
  std::int64_t pid = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, pid);
  // A number must fill the whole text: "77x" stops at the x and counts as 0.
  if (failure != std::errc() || stop != end) return 0;
  return pid;
}

}  // namespace

std::optional<int> helperModeStatus(helperSystem& system) {
  if (system.environmentValue(helperModeVariable) != "1") return std::nullopt;
  const std::string target = system.environmentValue(helperTargetVariable);
  const std::string newPath = system.environmentValue(helperNewVariable);
  const std::string ready = system.environmentValue(helperReadyVariable);
  auto signal = [&](const std::string& text) -> Result<> {
    // Without a readiness path the signal counts as given, so the swap still runs.
    if (ready.empty()) return {};
    return system.writePrivateFile(ready, text);
  };

  if (target.empty() || newPath.empty()) {
    (void)signal("error: missing helper target or staged artifact");
    return helperMissingPaths;
  }
  if (Result<fileFacts> facts = system.examine(target); !facts) {
    (void)signal("error: target is unavailable: " + facts.error().Text());
    return helperTargetUnavailable;
  }
  if (Result<fileFacts> facts = system.examine(newPath); !facts) {
    (void)signal("error: staged artifact is unavailable: " + facts.error().Text());
    return helperNewUnavailable;
  }
  // An unwritten "ready" ends the run with 3, before the swap starts.
  if (!signal("ready")) return helperNotSignalled;

  return runHelperSwap(system, target, newPath,
                       parseParentPID(system.environmentValue(helperPIDVariable)),
                       system.environmentValue(helperLogVariable));
}

}  // namespace fenro::updater
