#pragma once

// Start with Windows: one value under the current user's Run key whose data is the quoted command
// line. An entry is recognised by the executable it starts, so a renamed registration is still
// this program's own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::autostart {

using AutostartStrategy = std::string;
inline constexpr std::string_view kStrategyRegistryRun = "registry-run";

inline constexpr std::string_view kRunSubKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct AutostartOptions {
  std::string Identifier;  // the value's name; empty means one made from the application's name
  std::vector<std::string> Arguments;
};

struct AutostartStatus {
  bool Enabled = false;
  std::string Path;  // "HKCU\<subkey>\<value name>"; empty when not enabled
  AutostartStrategy Strategy;
  bool operator==(const AutostartStatus&) const = default;
};

// Identifiers are registry value names of at most 200 bytes of A-Z a-z 0-9 . _ -; empty passes.
[[nodiscard]] Result<> validateAutostartIdentifier(std::string_view identifier);

// The value name made from an application name: lower case, blanks and tabs as "-", other
// characters dropped, "-._" trimmed from both ends, "fenro-app" when nothing is left.
[[nodiscard]] std::string autostartSlug(std::string_view name);

// One argument quoted so that the system's command-line parser gives it back whole.
[[nodiscard]] std::string quoteWindowsArg(std::string_view arg);

// The quoted executable followed by the quoted arguments, separated by single blanks.
[[nodiscard]] std::string autostartCommandLine(std::string_view executable,
                                               const std::vector<std::string>& arguments);

// The executable a command line starts, lower-cased (ASCII letters).
[[nodiscard]] std::string parseWindowsCommandExe(std::string_view commandLine);

// The status of an entry found under `valueName` of `subKey`.
[[nodiscard]] AutostartStatus enabledStatus(std::string_view subKey, std::string_view valueName);

// The platform back end of the application's autostart manager.
class autostartImpl {
 public:
  virtual ~autostartImpl() = default;
  [[nodiscard]] virtual Result<> disable() = 0;
  [[nodiscard]] virtual Result<> enable(std::string_view identifier,
                                        const std::vector<std::string>& arguments) = 0;
  [[nodiscard]] virtual Result<AutostartStatus> status() = 0;
};

#ifdef _WIN32
// The running executable with symbolic links resolved (unresolved when that fails).
[[nodiscard]] Result<std::string> resolvedExecutable();

// The Run-key back end. `executable` and `subKey` are fixed in the product (the running program
// and the Run key); tests give their own so that they never touch the real entry.
class windowsAutostart : public autostartImpl {
 public:
  explicit windowsAutostart(std::string appName,
                            std::function<Result<std::string>()> executable = resolvedExecutable,
                            std::string subKey = std::string(kRunSubKey));

  [[nodiscard]] Result<> disable() override;
  [[nodiscard]] Result<> enable(std::string_view identifier,
                                const std::vector<std::string>& arguments) override;
  [[nodiscard]] Result<AutostartStatus> status() override;

  struct entry {
    std::string Name;  // empty when there is none
    std::string Data;
  };
  // The first value, in the registry's order, whose command line starts this executable.
  [[nodiscard]] Result<entry> find();

 private:
  std::string appName_;
  std::function<Result<std::string>()> executable_;
  std::string registrySubKey_;
};
#endif

}  // namespace fenro::internal::autostart
