#pragma once

// The road to the Windows toast platform: the application's toast registration, the activator
// that Windows calls when a toast is activated, and showing a toast from its XML.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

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

using userInputs = std::vector<std::pair<std::string, std::string>>;
// Called for every activation with the AppUserModelID, the invoked arguments and the inputs.
using activationCallback = std::function<void(
    const std::string& appID, const std::string& invokedArgs, const userInputs& inputs)>;
// The one process-wide callback; replaces the earlier one.
void setActivationCallback(activationCallback callback);

// Registers the activator's class factory for the class id remembered by setAppData as a local
// server for many clients, on the calling thread's apartment. A class factory registered before
// by this process is revoked first.
[[nodiscard]] Result<> registerClassFactory();

// Shows the toast now: the XML loaded into a document, a notifier for the application id, a toast
// made from the document and shown. COM is entered on the calling thread when it is not yet.
[[nodiscard]] Result<> push(const std::string& appID, const std::string& xml);

}  // namespace fenro::services::notifications::toasts
