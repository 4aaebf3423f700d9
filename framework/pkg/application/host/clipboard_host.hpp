#pragma once

// The application as the clipboard manager reaches it: the main thread the platform clipboard
// runs on, the platform's clipboard, and the application's error handling.

#include <memory>

#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class clipboardImpl;

class clipboardHost {
 public:
  virtual ~clipboardHost() = default;
  [[nodiscard]] virtual mainThreadDispatcher& mainThread() = 0;
  // The platform's clipboard, made anew.
  [[nodiscard]] virtual Result<std::unique_ptr<clipboardImpl>> newClipboard() = 0;
  virtual void reportError(const Error& err) = 0;
};

}  // namespace fenro::application
