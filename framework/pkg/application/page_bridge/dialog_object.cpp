// The Dialog object (5): message dialogs that answer the label of the button chosen, and the open
// and save file dialogs that answer the paths chosen. Each runs modally on the main thread while
// the call waits; its owner is the calling window unless the page asks for a detached one.

#include <utility>
#include <vector>

#include "framework/pkg/application/page_bridge/lenient_json.hpp"
#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

namespace {

// A button as the page describes it. A field the page leaves out keeps the value given here.
struct dialogButtonRecord {
  std::string Label;
  bool IsCancel = false;
  bool IsDefault = false;
};

struct messageDialogRecord {
  std::string Title;
  std::string Message;
  // An empty entry stands for a null in the page's list; messageDialog passes over it.
  std::vector<std::optional<dialogButtonRecord>> Buttons;
};

Result<> readRecord(const nlohmann::json& value, dialogButtonRecord& button) {
  Result<recordFields> fields = recordFields::of(value, "Button");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("Label", button.Label); !r) return r;
  if (auto r = fields->field("IsCancel", button.IsCancel); !r) return r;
  return fields->field("IsDefault", button.IsDefault);
}

// Appends the page's filters to the list. A missing field adds nothing and is no failure, but a
// value that is not a list is refused with the JSON type it had.
Result<> readFilters(const recordFields& fields, std::vector<FileFilter>& filters) {
  const nlohmann::json* list = fields.find("Filters");
  if (list == nullptr) return {};
  if (!list->is_array()) {
    return std::unexpected(
        errs::Errorf("field \"Filters\": cannot read a JSON {} as a list", list->type_name()));
  }
  for (const nlohmann::json& item : *list) {
    Result<recordFields> filter = recordFields::of(item, "FileFilter");
    // The field's name goes in front of the cause, since the inner error knows only the entry and
    // not the list it came from.
    if (!filter) return std::unexpected(errs::Wrapf(filter.error(), "field \"Filters\""));
    FileFilter read;
    if (auto r = filter->field("DisplayName", read.DisplayName); !r) return r;
    if (auto r = filter->field("Pattern", read.Pattern); !r) return r;
    // A null entry is no filter.
    if (!item.is_null()) filters.push_back(std::move(read));
  }
  return {};
}

// The owner of a file dialog is the calling window; the page cannot name one in the record.
Result<> refuseWindowField(const recordFields& fields) {
  if (fields.find("Window") != nullptr) {
    return std::unexpected(Error("field \"Window\": a window cannot be read from JSON"));
  }
  return {};
}

// Reads the whole record or stops at the first field of a wrong type. What was read until then
// stays in the record, so the caller must drop it on failure, as messageDialog does.
Result<> readRecord(const nlohmann::json& value, messageDialogRecord& record) {
  Result<recordFields> fields = recordFields::of(value, "MessageDialogOptions");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("Title", record.Title); !r) return r;
  if (auto r = fields->field("Message", record.Message); !r) return r;
  // Read for their types only: the method decides the dialog's type, and an icon is not the
  // page's to give.
  int type = 0;
  if (auto r = fields->field("DialogType", type); !r) return r;
  std::string icon;
  if (auto r = fields->field("Icon", icon); !r) return r;
  const nlohmann::json* buttons = fields->find("Buttons");
  if (buttons == nullptr) return {};
  if (!buttons->is_array()) {
    return std::unexpected(
        errs::Errorf("field \"Buttons\": cannot read a JSON {} as a list", buttons->type_name()));
  }
  for (const nlohmann::json& item : *buttons) {
    if (item.is_null()) {
      record.Buttons.emplace_back();
      continue;
    }
    // A new record for each entry, so a flag left out by one button cannot carry over from the
    // button before it.
    dialogButtonRecord button;
    if (Result<> r = readRecord(item, button); !r) {
      return std::unexpected(errs::Wrapf(r.error(), "field \"Buttons\""));
    }
    record.Buttons.emplace_back(std::move(button));
  }
  return {};
}

}  // namespace

Result<> readRecord(const nlohmann::json& value, OpenFileDialogOptions& options) {
  Result<recordFields> fields = recordFields::of(value, "OpenFileDialogOptions");
  if (!fields) return std::unexpected(fields.error());
  // The entries of such a list must share one type, here a name and a pointer to bool. The texts
  // therefore need a loop of their own below. Each pointer leads straight into the caller's
  // options, so reading a field fills it in place.
  for (auto [key, flag] : {
           std::pair{"CanChooseDirectories", &options.CanChooseDirectories},
           std::pair{"CanChooseFiles", &options.CanChooseFiles},
           std::pair{"CanCreateDirectories", &options.CanCreateDirectories},
           std::pair{"ShowHiddenFiles", &options.ShowHiddenFiles},
           std::pair{"ResolvesAliases", &options.ResolvesAliases},
           std::pair{"AllowsMultipleSelection", &options.AllowsMultipleSelection},
           std::pair{"HideExtension", &options.HideExtension},
           std::pair{"CanSelectHiddenExtension", &options.CanSelectHiddenExtension},
           std::pair{"TreatsFilePackagesAsDirectories", &options.TreatsFilePackagesAsDirectories},
           std::pair{"AllowsOtherFileTypes", &options.AllowsOtherFileTypes},
       }) {
    if (auto r = fields->field(key, *flag); !r) return r;
  }
  for (auto [key, text] : {
           std::pair{"Title", &options.Title},
           std::pair{"Message", &options.Message},
           std::pair{"ButtonText", &options.ButtonText},
           std::pair{"Directory", &options.Directory},
       }) {
    if (auto r = fields->field(key, *text); !r) return r;
  }
  if (auto r = readFilters(*fields, options.Filters); !r) return r;
  return refuseWindowField(*fields);
}

// Works as the reader for the open dialog does, but the keys are not the same set: this one takes
// "Filename", and its "AllowOtherFileTypes" has no "s" where the open dialog's
// "AllowsOtherFileTypes" does.
Result<> readRecord(const nlohmann::json& value, SaveFileDialogOptions& options) {
  Result<recordFields> fields = recordFields::of(value, "SaveFileDialogOptions");
  if (!fields) return std::unexpected(fields.error());
  for (auto [key, flag] : {
           std::pair{"CanCreateDirectories", &options.CanCreateDirectories},
           std::pair{"ShowHiddenFiles", &options.ShowHiddenFiles},
           std::pair{"CanSelectHiddenExtension", &options.CanSelectHiddenExtension},
           std::pair{"AllowOtherFileTypes", &options.AllowOtherFileTypes},
           std::pair{"HideExtension", &options.HideExtension},
           std::pair{"TreatsFilePackagesAsDirectories", &options.TreatsFilePackagesAsDirectories},
       }) {
    if (auto r = fields->field(key, *flag); !r) return r;
  }
  for (auto [key, text] : {
           std::pair{"Title", &options.Title},
           std::pair{"Message", &options.Message},
           std::pair{"Directory", &options.Directory},
           std::pair{"Filename", &options.Filename},
           std::pair{"ButtonText", &options.ButtonText},
       }) {
    if (auto r = fields->field(key, *text); !r) return r;
  }
  if (auto r = readFilters(*fields, options.Filters); !r) return r;
  return refuseWindowField(*fields);
}

namespace {

// The message goes in as an argument of "{}" and not as the format itself, so braces in it would
// be kept as text.
Error dialogFailed(const Error& cause, std::string_view message) {
  return *errs::WrapInvalidDialogCallErrorf(cause, "{}", message);
}

// Builds the dialog from the page's record, shows it and answers with the label that the chosen
// button's callback left in a queue. With buttons "Yes" and "No", choosing "No" runs the callback
// holding "No", and that text is the answer.
Result<CallAnswer> messageDialog(const runtimeCall& call, DialogType type, bool detached) {
  messageDialogRecord record;
  if (Result<> read = call.request.Args.ToStruct(record); !read) {
    return std::unexpected(dialogFailed(read.error(), "error parsing dialog options"));
  }
  std::shared_ptr<MessageDialog> dialog = call.processor.host().newMessageDialog(type);
  if (!detached) dialog->AttachToWindow(call.window);
  dialog->SetTitle(record.Title).SetMessage(record.Message);
  // The chosen button's label; a second choice (there is none) would be dropped.
  conc::Queue<std::string> chosen(1);
  std::vector<std::shared_ptr<Button>> buttons;
  for (const auto& each : record.Buttons) {
    if (!each) continue;
    auto button = std::make_shared<Button>();
    button->Label = each->Label;
    button->IsCancel = each->IsCancel;
    button->IsDefault = each->IsDefault;
    // Queue and label are captured by copy, so the callback does not depend on the loop variable
    // or the record. All the copies of the queue lead to the one read below, and TrySend does not
    // wait when it is full.
    button->Callback = [chosen, label = each->Label] { (void)chosen.TrySend(label); };
    buttons.push_back(std::move(button));
  }
  dialog->AddButtons(std::move(buttons));
  // Showing returns once the dialog has closed and the chosen button's callback has run.
  dialog->Show();
  // A dialog closed by a choice no button of the page stands for (the system's own OK when the
  // page gave none) answers the empty label.
  return CallAnswer(chosen.TryReceive().value_or(""));
}

Result<CallAnswer> openFileDialog(const runtimeCall& call, bool detached) {
  OpenFileDialogOptions options;
  if (Result<> read = call.request.Args.ToStruct(options); !read) {
    return std::unexpected(dialogFailed(read.error(), "error parsing dialog options"));
  }
  // The owner has to be set after the record is read and before the dialog is made, because the
  // dialog gets its options when it is created. A detached dialog keeps the default owner.
  if (!detached) options.Window = call.window;
  std::shared_ptr<OpenFileDialogStruct> dialog = call.processor.host().newOpenFileDialog(options);
  // The page's own flag decides the form of the answer: a JSON list of paths with it, a plain text
  // without it. A single file chosen with the flag set still comes back as a list of one.
  if (options.AllowsMultipleSelection) {
    Result<std::vector<std::string>> paths = dialog->PromptForMultipleSelection();
    if (!paths) {
      return std::unexpected(
          dialogFailed(paths.error(), "Dialog.OpenFile failed: error getting selection"));
    }
    // Round brackets are needed: with braces, nlohmann::json may take the vector as the one
    // element of a new array and answer a list within a list.
    return CallAnswer(nlohmann::json(*paths));
  }
  Result<std::string> path = dialog->PromptForSingleSelection();
  if (!path) {
    return std::unexpected(
        dialogFailed(path.error(), "Dialog.OpenFile failed, error getting selection"));
  }
  return CallAnswer(std::move(*path));
}

// Follows the same steps as openFileDialog, but there is no multiple selection, so the answer is
// one path as text.
Result<CallAnswer> saveFileDialog(const runtimeCall& call, bool detached) {
  SaveFileDialogOptions options;
  if (Result<> read = call.request.Args.ToStruct(options); !read) {
    return std::unexpected(dialogFailed(read.error(), "error parsing dialog options"));
  }
  if (!detached) options.Window = call.window;
  // The dialog is held only by the temporary in this expression, which lives until the prompt has
  // returned.
  Result<std::string> path =
      call.processor.host().newSaveFileDialog(options)->PromptForSingleSelection();
  if (!path) {
    return std::unexpected(
        dialogFailed(path.error(), "Dialog.SaveFile failed: error getting selection"));
  }
  return CallAnswer(std::move(*path));
}

}  // namespace

Result<CallAnswer> processDialogMethod(const runtimeCall& call) {
  // Read apart from the records because it applies to every kind of dialog. A page that does not
  // give it gets a dialog owned by its window.
  const bool detached = call.request.Args.AsMap().Bool("Detached").value_or(false);
  switch (call.request.Method) {
    // Methods 0 to 3 share one path and differ only in the dialog type, which is why a type in the
    // page's record has no effect.
    case 0:
      return messageDialog(call, DialogType::Info, detached);
    case 1:
      return messageDialog(call, DialogType::Warning, detached);
    case 2:
      return messageDialog(call, DialogType::Error, detached);
    case 3:
      return messageDialog(call, DialogType::Question, detached);
    case 4:
      return openFileDialog(call, detached);
    case 5:
      return saveFileDialog(call, detached);
    default:
      return std::unexpected(
          errs::NewInvalidDialogCallErrorf("unknown method: {}", call.request.Method));
  }
}

}  // namespace fenro::application
