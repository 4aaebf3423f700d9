#pragma once

// The seam between the stand-in's COM objects and whatever serves them. The recording backend
// only remembers what the program asked; a backend driving a real browser would implement the
// same calls.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fenro::internal::webview2::standin {

struct creationRecord {
  std::wstring clientDll;
  std::uintptr_t firstArgument = 0;
  std::uintptr_t fromFixedFolder = 0;
  bool userDataFolderNull = false;
  std::wstring userDataFolder;
  std::wstring additionalBrowserArguments;
  std::wstring language;
  std::wstring targetCompatibleBrowserVersion;
  bool allowSingleSignOn = false;
  std::optional<bool> exclusiveUserDataFolderAccess;
  // The WEBVIEW2_* variables by name; absent when unset.
  std::map<std::wstring, std::wstring> variables;
};

class backend {
 public:
  virtual ~backend() = default;
  virtual void environmentCreated(const creationRecord& record) = 0;
  virtual void newBrowserVersionAvailableAdded(std::int64_t token) = 0;
  virtual void newBrowserVersionAvailableRemoved(std::int64_t token) = 0;
};

// The backend the objects call; the recording one unless replaced.
backend& currentBackend();

}  // namespace fenro::internal::webview2::standin
