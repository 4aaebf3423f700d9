#pragma once

// The application as the dialogs reach it: the main thread they show on, the platform's halves of
// them, and the application's error handling and log. The platform is the dialogs' factory.

#include <memory>
#include <string>

#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class MessageDialog;
class OpenFileDialogStruct;
class SaveFileDialogStruct;
class messageDialogImpl;
class openFileDialogImpl;
class saveFileDialogImpl;

// The platform halves of dialogs, made by a record's first show or prompt and kept; each reads
// its record whenever it shows.
class dialogFactory {
 public:
  virtual ~dialogFactory() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<messageDialogImpl>> newMessageDialogImpl(
      MessageDialog& dialog) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<openFileDialogImpl>> newOpenFileDialogImpl(
      OpenFileDialogStruct& dialog) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<saveFileDialogImpl>> newSaveFileDialogImpl(
      SaveFileDialogStruct& dialog) = 0;
};

class dialogHost {
 public:
  virtual ~dialogHost() = default;
  [[nodiscard]] virtual mainThreadDispatcher& mainThread() = 0;
  [[nodiscard]] virtual dialogFactory& dialogs() = 0;

  virtual void reportError(const Error& err) = 0;
  // The application's fatal road: it does not return.
  [[noreturn]] virtual void reportFatalError(const Error& err) = 0;
  virtual void warning(const std::string& text) = 0;
};

}  // namespace fenro::application
