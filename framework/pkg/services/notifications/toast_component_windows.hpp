#pragma once

// The road to the Windows toast platform: the application's toast registration, the activator
// that Windows calls when a toast is activated, and showing a toast from its XML.

#include <cstdint>
#include <string>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/notifications/activation_slot.hpp"

namespace fenro::services::notifications::toasts {

struct appData {
  std::string appID;
  // The activator's class id in braces.
  std::string activatorClassID;
  // Empty: no server command is written (the notifier writes its own).
  std::string activationExecutable;
  std::string iconPath;
  std::string iconBackgroundColour;
};

// Remembers the class id for the activator and writes "DisplayName", "CustomActivator" and
// "IconUri" under the application's AppUserModelId key where they are missing or empty.
[[nodiscard]] Result<> setAppData(const appData& data);

// The activator hands every activation to the handler attached here, the one of the process (a
// later attach replaces an earlier one); an activation while none is attached is refused.
[[nodiscard]] std::uint64_t attachActivationHandler(activationCallback callback);
// Detaches the handler of `token` unless another replaced it, and waits for its calls under way
// (activationSlot::detach).
void detachActivationHandler(std::uint64_t token);

// Registers the activator's class factory for the class id remembered by setAppData as a local
// server for many clients, on the calling thread's apartment, and gives the registration's
// cookie. A class factory registered before by this process is revoked first.
[[nodiscard]] Result<std::uint32_t> registerClassFactory();
// Revokes the registration of `cookie`, on the thread that made it, unless a later registration
// has replaced it (and revoked it) since.
[[nodiscard]] Result<> revokeClassFactory(std::uint32_t cookie);

// Shows the toast now: the XML loaded into a document, a notifier for the application id, a toast
// made from the document and shown. COM is entered on the calling thread when it is not yet.
[[nodiscard]] Result<> push(const std::string& appID, const std::string& xml);

}  // namespace fenro::services::notifications::toasts
