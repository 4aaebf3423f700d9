#pragma once

// Test support for the stand-in toast platform: installing it as this Wine prefix's toast
// platform (its classes registered as Windows Runtime classes served by the DLL) and reading and
// driving its action centre.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace harness::toasts {

// The built stand-in DLL.
[[nodiscard]] std::filesystem::path standInDll();

// Registers the stand-in's classes under HKLM's ActivatableClassId, as a platform is installed.
// The same values every time, so it is left in place: tests running side by side share it.
void installToastPlatform();

struct recordedToast {
  std::wstring appID;
  std::wstring xml;
};

// The action centre of the stand-in this process loaded.
class actionCentre {
 public:
  actionCentre();
  [[nodiscard]] std::vector<recordedToast> toasts() const;
  // Activates toast `index` (button -1: the toast itself) with the inputs; the HRESULT.
  [[nodiscard]] std::int32_t activate(
      std::int32_t index, std::int32_t button,
      const std::vector<std::pair<std::wstring, std::wstring>>& inputs = {}) const;
  void clear() const;

 private:
  void* module_;
};

}  // namespace harness::toasts

namespace harness::toasts {

// The tests' small toast-sending program (its environment says which application and which
// record file: FENRO_TOAST_SERVER_APP, FENRO_TOAST_SERVER_RECORD).
[[nodiscard]] std::filesystem::path toastServerProgram();

}  // namespace harness::toasts
