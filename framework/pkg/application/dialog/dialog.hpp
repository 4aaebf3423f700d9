#pragma once

// Message dialogs (information, question, warning, error) with buttons whose callbacks run when
// they are chosen, and open and save file dialogs. Every dialog runs modally on the main thread,
// whichever task asks, and the caller waits for its outcome. The records are not synchronised:
// one task builds and shows a record.
//
//   auto question = app.Dialog.Question();
//   question->SetTitle("Koravel").SetMessage("Allow notifications?");
//   question->AddButton("Yes")->OnClick([] { ... });
//   question->AddButton("No")->SetAsDefault().SetAsCancel();
//   question->Show();  // the chosen button's callback has run on the main thread by now

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/host/dialog_host.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class Window;

enum class DialogType : int { Info = 0, Question = 1, Warning = 2, Error = 3 };

class Button {
 public:
  std::string Label;
  // Answers the dialog's cancel action.
  bool IsCancel = false;
  // Pre-selected.
  bool IsDefault = false;
  std::function<void()> Callback;

  Button& OnClick(std::function<void()> callback);
  Button& SetAsDefault();
  Button& SetAsCancel();
};

struct MessageDialogOptions {
  application::DialogType DialogType = application::DialogType::Info;
  std::string Title;
  std::string Message;
  // An absent (null) entry is skipped wherever the list is read.
  std::vector<std::shared_ptr<Button>> Buttons;
  // On Windows only whether it holds bytes matters.
  std::vector<std::uint8_t> Icon;
  std::shared_ptr<Window> window;
};

class MessageDialog;

// The platform half of a message dialog: shows it and runs the chosen button's callback. Called
// on the main thread.
class messageDialogImpl {
 public:
  virtual ~messageDialogImpl() = default;
  virtual void show() = 0;
};

class MessageDialog {
 public:
  MessageDialog(dialogHost& host, DialogType type);
  MessageDialog(const MessageDialog&) = delete;
  MessageDialog& operator=(const MessageDialog&) = delete;
  ~MessageDialog();

  MessageDialog& SetTitle(std::string title);
  MessageDialog& SetMessage(std::string message);
  MessageDialog& SetIcon(std::vector<std::uint8_t> icon);
  // Replaces the whole list.
  MessageDialog& AddButtons(std::vector<std::shared_ptr<Button>> buttons);
  MessageDialog& AttachToWindow(std::shared_ptr<Window> window);
  // Marks `button` alone as the default (it need not be in the list).
  MessageDialog& SetDefaultButton(const std::shared_ptr<Button>& button);
  // Marks `button` alone as the cancel button.
  MessageDialog& SetCancelButton(const std::shared_ptr<Button>& button);
  // Appends a new button and gives it.
  std::shared_ptr<Button> AddButton(std::string label);

  // Shows the dialog on the main thread and returns once it has closed. What fails is reported
  // through the application's error handling.
  void Show();

  // What the dialog reports to.
  [[nodiscard]] dialogHost& host() const { return host_; }

  MessageDialogOptions options;

 private:
  dialogHost& host_;
  std::unique_ptr<messageDialogImpl> impl_;
};

struct FileFilter {
  std::string DisplayName;
  // One or more wildcard patterns separated by ";".
  std::string Pattern;
};

struct OpenFileDialogOptions {
  bool CanChooseDirectories = false;
  bool CanChooseFiles = false;
  bool CanCreateDirectories = false;
  bool ShowHiddenFiles = false;
  bool ResolvesAliases = false;
  bool AllowsMultipleSelection = false;
  bool HideExtension = false;
  bool CanSelectHiddenExtension = false;
  bool TreatsFilePackagesAsDirectories = false;
  bool AllowsOtherFileTypes = false;
  std::vector<FileFilter> Filters;
  std::shared_ptr<application::Window> Window;
  std::string Title;
  std::string Message;
  std::string ButtonText;
  std::string Directory;
};

struct SaveFileDialogOptions {
  bool CanCreateDirectories = false;
  bool ShowHiddenFiles = false;
  bool CanSelectHiddenExtension = false;
  bool AllowOtherFileTypes = false;
  bool HideExtension = false;
  bool TreatsFilePackagesAsDirectories = false;
  std::string Title;
  std::string Message;
  std::string Directory;
  std::string Filename;
  std::string ButtonText;
  std::vector<FileFilter> Filters;
  std::shared_ptr<application::Window> Window;
};

// The chosen paths, in order; the queue is closed after the last.
using pathQueue = conc::Queue<std::string>;

// The platform halves of the file dialogs, run on the main thread by the prompts.
class openFileDialogImpl {
 public:
  virtual ~openFileDialogImpl() = default;
  [[nodiscard]] virtual Result<pathQueue> show() = 0;
};
class saveFileDialogImpl {
 public:
  virtual ~saveFileDialogImpl() = default;
  [[nodiscard]] virtual Result<pathQueue> show() = 0;
};

// The next free id of the process-wide set of file-dialog ids; ids are never given back.
[[nodiscard]] std::uint64_t getDialogID();

class OpenFileDialogStruct {
 public:
  OpenFileDialogStruct(dialogHost& host, std::uint64_t id);
  OpenFileDialogStruct(const OpenFileDialogStruct&) = delete;
  OpenFileDialogStruct& operator=(const OpenFileDialogStruct&) = delete;
  ~OpenFileDialogStruct();

  OpenFileDialogStruct& CanChooseFiles(bool value);
  OpenFileDialogStruct& CanChooseDirectories(bool value);
  OpenFileDialogStruct& CanCreateDirectories(bool value);
  OpenFileDialogStruct& AllowsOtherFileTypes(bool value);
  OpenFileDialogStruct& ShowHiddenFiles(bool value);
  OpenFileDialogStruct& HideExtension(bool value);
  OpenFileDialogStruct& TreatsFilePackagesAsDirectories(bool value);
  OpenFileDialogStruct& ResolvesAliases(bool value);
  OpenFileDialogStruct& CanSelectHiddenExtension(bool value);
  OpenFileDialogStruct& AttachToWindow(std::shared_ptr<Window> window);
  OpenFileDialogStruct& SetTitle(std::string title);
  OpenFileDialogStruct& SetMessage(std::string message);
  OpenFileDialogStruct& SetButtonText(std::string text);
  OpenFileDialogStruct& SetDirectory(std::string directory);
  // White space around both texts is removed.
  OpenFileDialogStruct& AddFilter(std::string_view displayName, std::string_view pattern);
  // Choosing neither files nor folders chooses files.
  void SetOptions(const OpenFileDialogOptions& options);

  // The chosen path; an error (the user cancelling is "cancelled by user") with no path.
  [[nodiscard]] Result<std::string> PromptForSingleSelection();
  // The chosen paths in the order the platform gave them.
  [[nodiscard]] Result<std::vector<std::string>> PromptForMultipleSelection();

  std::uint64_t id;
  bool canChooseDirectories = false;
  bool canChooseFiles = false;
  bool canCreateDirectories = false;
  bool showHiddenFiles = false;
  bool resolvesAliases = false;
  bool allowsMultipleSelection = false;
  bool hideExtension = false;
  bool canSelectHiddenExtension = false;
  bool treatsFilePackagesAsDirectories = false;
  bool allowsOtherFileTypes = false;
  std::vector<FileFilter> filters;
  std::string title;
  std::string message;
  std::string buttonText;
  std::string directory;
  std::shared_ptr<Window> window;

 private:
  [[nodiscard]] Result<pathQueue> prompt();

  dialogHost& host_;
  std::unique_ptr<openFileDialogImpl> impl_;
};

class SaveFileDialogStruct {
 public:
  SaveFileDialogStruct(dialogHost& host, std::uint64_t id);
  SaveFileDialogStruct(const SaveFileDialogStruct&) = delete;
  SaveFileDialogStruct& operator=(const SaveFileDialogStruct&) = delete;
  ~SaveFileDialogStruct();

  SaveFileDialogStruct& CanCreateDirectories(bool value);
  SaveFileDialogStruct& CanSelectHiddenExtension(bool value);
  SaveFileDialogStruct& ShowHiddenFiles(bool value);
  SaveFileDialogStruct& AllowsOtherFileTypes(bool value);
  SaveFileDialogStruct& HideExtension(bool value);
  SaveFileDialogStruct& TreatsFilePackagesAsDirectories(bool value);
  SaveFileDialogStruct& AttachToWindow(std::shared_ptr<Window> window);
  SaveFileDialogStruct& SetMessage(std::string message);
  SaveFileDialogStruct& SetDirectory(std::string directory);
  SaveFileDialogStruct& SetButtonText(std::string text);
  SaveFileDialogStruct& SetFilename(std::string filename);
  SaveFileDialogStruct& AddFilter(std::string_view displayName, std::string_view pattern);
  void SetOptions(const SaveFileDialogOptions& options);

  [[nodiscard]] Result<std::string> PromptForSingleSelection();

  std::uint64_t id;
  bool canCreateDirectories = false;
  bool showHiddenFiles = false;
  bool canSelectHiddenExtension = false;
  bool allowOtherFileTypes = false;
  bool hideExtension = false;
  bool treatsFilePackagesAsDirectories = false;
  std::string message;
  std::string directory;
  std::string filename;
  std::string buttonText;
  std::vector<FileFilter> filters;
  std::shared_ptr<Window> window;
  // No setter: the title comes with the options.
  std::string title;

 private:
  dialogHost& host_;
  std::unique_ptr<saveFileDialogImpl> impl_;
};

// The application's factory of dialogs (App::Dialog).
class DialogManager {
 public:
  explicit DialogManager(dialogHost& host) : host_(host) {}

  // Chooses files and may create folders; every other flag is off.
  [[nodiscard]] std::shared_ptr<OpenFileDialogStruct> OpenFile() const;
  [[nodiscard]] std::shared_ptr<OpenFileDialogStruct> OpenFileWithOptions(
      const OpenFileDialogOptions& options) const;
  // May create folders.
  [[nodiscard]] std::shared_ptr<SaveFileDialogStruct> SaveFile() const;
  [[nodiscard]] std::shared_ptr<SaveFileDialogStruct> SaveFileWithOptions(
      const SaveFileDialogOptions& options) const;

  [[nodiscard]] std::shared_ptr<MessageDialog> Info() const;
  [[nodiscard]] std::shared_ptr<MessageDialog> Question() const;
  [[nodiscard]] std::shared_ptr<MessageDialog> Warning() const;
  [[nodiscard]] std::shared_ptr<MessageDialog> Error() const;

 private:
  dialogHost& host_;
};

}  // namespace fenro::application
