#pragma once

// A description of the running operating system, logged once at start and reported in the
// environment information.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::operatingsystem {

struct OS {
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Branding;

  // "ID", ID, "Name", Name, "Version", Version, "Branding", Branding, as key/value attributes of a
  // log line, in that order; a field that is empty is left out.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> AsLogSlice() const;
};

// The version values as the system's registry holds them; a value that could not be read is empty.
struct versionValues {
  std::string ProductName;
  std::string CurrentBuildNumber;
  std::string DisplayVersion;
  std::string ReleaseId;
};

// Version is "<release id> (Build: <build number>)", each part only when it was read. ID is the
// display version ("22H2"), or on systems without one the release id ("1809").
[[nodiscard]] OS fromVersionValues(const versionValues& values, std::string branding);

// The id the system gives the running process.
[[nodiscard]] int ProcessID();

#ifdef _WIN32
// Reads the current version key of the local machine. The error is the one from closing the key,
// or from opening it, in which case every text of the record is empty.
[[nodiscard]] std::pair<OS, std::optional<Error>> platformInfo();

// platformInfo() with another key under the local machine, so the failure path can be exercised.
[[nodiscard]] std::pair<OS, std::optional<Error>> readPlatformInfo(const wchar_t* keyPath);
#endif

}  // namespace fenro::internal::operatingsystem
