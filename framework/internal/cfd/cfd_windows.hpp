#pragma once

// The common item dialogs themselves (the COM classes FileOpenDialog and FileSaveDialog): made
// and configured by the constructors, shown once, read as file-system paths, released by their
// owner. Use a dialog on the thread that made it.

// The other system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/cfd/cfd.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/apartment_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::internal::cfd {

// The text of a dialog closed without a choice.
[[nodiscard]] const fenro::Error& ErrCancelled();

class FileDialog {
 public:
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;
  virtual ~FileDialog() = default;

  [[nodiscard]] Result<> SetTitle(const std::string& title);
  [[nodiscard]] Result<> SetRole(const std::string& role);
  // The folder must exist.
  [[nodiscard]] Result<> SetFolder(const std::string& path);
  [[nodiscard]] Result<> SetDefaultFolder(const std::string& path);
  [[nodiscard]] Result<> SetFileName(const std::string& name);
  // Kept for Show, which passes it as the owner.
  void SetParentWindowHandle(HWND window) { parent_ = window; }
  [[nodiscard]] Result<> SetFileFilters(const std::vector<FileFilter>& filters);
  // 0-based.
  [[nodiscard]] Result<> SetSelectedFileFilterIndex(std::uint32_t index);
  // One leading "." is removed.
  [[nodiscard]] Result<> SetDefaultExtension(const std::string& extension);
  // Adds option bits (FOS_...) to the dialog's.
  [[nodiscard]] Result<> addOptions(FILEOPENDIALOGOPTIONS bits);

  // Shows the dialog modally; how it closed is read from the results.
  void Show();
  // The chosen path, or ErrCancelled.
  [[nodiscard]] virtual Result<std::string> GetResult();
  [[nodiscard]] Result<std::string> ShowAndGetResult();

  // Whether the dialog can give several results (an open dialog only).
  [[nodiscard]] virtual bool offersResults() const { return false; }
  [[nodiscard]] virtual Result<std::vector<std::string>> ShowAndGetResults();

 protected:
  // `dialog` belongs to the derived class, which releases it before the apartment ends.
  FileDialog(w32::ComApartment apartment, IFileDialog* dialog)
      : apartment_(std::move(apartment)), dialog_(dialog) {}
  [[nodiscard]] IFileDialog* dialog() const { return dialog_; }

 private:
  // The COM initialisation made for the dialog on this thread, if it made one.
  w32::ComApartment apartment_;
  IFileDialog* dialog_;
  HWND parent_ = nullptr;
};

// Serves the open, multiple-files, folder and multiple-folders dialogs.
class iFileOpenDialog final : public FileDialog {
 public:
  iFileOpenDialog(w32::ComApartment apartment, w32::ComPtr<IFileOpenDialog> dialog)
      : FileDialog(std::move(apartment), dialog.get()), open_(std::move(dialog)) {}

  Result<std::string> GetResult() override;
  [[nodiscard]] Result<std::vector<std::string>> GetResults();
  [[nodiscard]] bool offersResults() const override { return true; }
  Result<std::vector<std::string>> ShowAndGetResults() override;

 private:
  [[nodiscard]] bool multiple() const;

  w32::ComPtr<IFileOpenDialog> open_;
};

class iFileSaveDialog final : public FileDialog {
 public:
  iFileSaveDialog(w32::ComApartment apartment, w32::ComPtr<IFileSaveDialog> dialog)
      : FileDialog(std::move(apartment), dialog.get()), save_(std::move(dialog)) {}

 private:
  w32::ComPtr<IFileSaveDialog> save_;
};

// Each makes the dialog, applies the configuration and sets its kind's options.
[[nodiscard]] Result<std::unique_ptr<FileDialog>> NewOpenFileDialog(const DialogConfig& config);
[[nodiscard]] Result<std::unique_ptr<FileDialog>> NewOpenMultipleFilesDialog(
    const DialogConfig& config);
[[nodiscard]] Result<std::unique_ptr<FileDialog>> NewSelectFolderDialog(const DialogConfig& config);
[[nodiscard]] Result<std::unique_ptr<FileDialog>> NewSelectMultipleFoldersDialog(
    const DialogConfig& config);
[[nodiscard]] Result<std::unique_ptr<FileDialog>> NewSaveFileDialog(const DialogConfig& config);

// The GUID of StringToUUID's text.
[[nodiscard]] GUID roleGUID(std::string_view role);

}  // namespace fenro::internal::cfd
