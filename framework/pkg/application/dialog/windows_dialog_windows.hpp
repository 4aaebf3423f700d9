#pragma once

// The Windows halves of the dialogs: message boxes and task dialogs for message dialogs, the
// common item dialogs for the open and save file dialogs.

#include "framework/pkg/application/dialog/dialog.hpp"

namespace fenro::application {

class windowsDialog final : public messageDialogImpl {
 public:
  windowsDialog(dialogHost& host, MessageDialog& dialog, bool useAppIcon)
      : UseAppIcon(useAppIcon), host_(host), dialog_(dialog) {}

  // Shows the dialog and runs the chosen button's callback before it returns.
  void show() override;

  // Show the executable's icon resource whether or not the dialog has icon bytes.
  const bool UseAppIcon;

 private:
  // False when the caller is to show a message box instead.
  bool showTaskDialog(void* owner);

  dialogHost& host_;
  MessageDialog& dialog_;
};

class windowOpenFileDialog final : public openFileDialogImpl {
 public:
  explicit windowOpenFileDialog(OpenFileDialogStruct& dialog) : dialog_(dialog) {}
  Result<pathQueue> show() override;

 private:
  OpenFileDialogStruct& dialog_;
};

class windowSaveFileDialog final : public saveFileDialogImpl {
 public:
  explicit windowSaveFileDialog(SaveFileDialogStruct& dialog) : dialog_(dialog) {}
  Result<pathQueue> show() override;

 private:
  SaveFileDialogStruct& dialog_;
};

}  // namespace fenro::application
