/*
 * Creates, configures and runs the shell's open and save dialogs through COM. The New functions
 * all go through made, which enters an apartment, creates the COM object, sets its option bits and
 * lets apply copy the configuration. A caller then shows the dialog and reads the chosen paths, in
 * separate steps or with a combined call. System failures come back as Result errors, while asking
 * for the wrong number of results panics.
 */
#include "framework/internal/cfd/cfd_windows.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::cfd {

namespace {

// The published identities, written out: MinGW's import libraries do not carry every one.
constexpr CLSID kFileOpenDialog = {
    0xDC1C5A9C, 0xE88A, 0x4dde, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr IID kIFileOpenDialog = {
    0xd57c7288, 0xd4ad, 0x4768, {0xbe, 0x02, 0x9d, 0x96, 0x95, 0x32, 0xd9, 0x60}};
constexpr CLSID kFileSaveDialog = {
    0xC0B4E2F3, 0xBA21, 0x4773, {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};
constexpr IID kIFileSaveDialog = {
    0x84bccd23, 0x5fde, 0x4cdb, {0xae, 0xa4, 0xaf, 0x64, 0xb8, 0x3d, 0x78, 0xab}};
constexpr IID kIShellItem = {
    0x43826d1e, 0xe718, 0x42ee, {0xbc, 0x55, 0xa1, 0xe2, 0x61, 0xc3, 0x7b, 0xfe}};

// Shell dialogs need a single-threaded apartment.
constexpr DWORD kApartmentThreadedNoOle1 = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;

Error hresultError(HRESULT result) {
  return w32::NewSystemError(static_cast<std::uint32_t>(result));
}

// FAILED looks only at the sign, so success codes other than S_OK, such as S_FALSE, also pass.
Result<> checked(HRESULT result) {
  if (FAILED(result)) return std::unexpected(hresultError(result));
  return {};
}

Result<std::wstring> wide(const std::string& text) {
  return w32::StrictStringToWide(text);
}

// A folder the dialog is to open: it must exist, and the shell must know it.
Result<w32::ComPtr<IShellItem>> folderItem(const std::string& path) {
  auto units = wide(path);
  if (!units) return std::unexpected(std::move(units.error()));
  // Passing an error code selects the overload that reports file system errors through it instead
  // of throwing.
  std::error_code code;
  (void)std::filesystem::status(std::filesystem::path(*units), code);
  if (code) return std::unexpected(Error(code.message()));
  w32::ComPtr<IShellItem> item;
  const HRESULT made = w32::procSHCreateItemFromParsingName(units->c_str(), nullptr, kIShellItem,
                                                            reinterpret_cast<void**>(item.put()));
  if (FAILED(made) || !item) {
    return std::unexpected(errs::Wrapf(hresultError(made), "the shell has no item for {}", path));
  }
  return item;
}

// Fails for shell items that have no place in the file system, such as purely virtual folders.
Result<std::string> fileSystemPath(IShellItem* item) {
  PWSTR name = nullptr;
  if (const HRESULT got = item->GetDisplayName(SIGDN_FILESYSPATH, &name); FAILED(got)) {
    return std::unexpected(hresultError(got));
  }
  std::string path = w32::UTF16PtrToString(name);
  // The shell allocates the name with the COM task allocator and leaves it to the caller to free,
  // which is done once the text has been copied.
  w32::procCoTaskMemFree(name);
  return path;
}

// Copies the configuration to the dialog and stops at the first setting that fails, leaving the
// earlier ones applied. made then discards the dialog, so a half-configured one does not reach the
// caller.
Result<> apply(FileDialog& dialog, const DialogConfig& config) {
  if (!config.Title.empty()) {
    if (auto r = dialog.SetTitle(config.Title); !r) return r;
  }
  if (!config.Role.empty()) {
    if (auto r = dialog.SetRole(config.Role); !r) return r;
  }
  if (!config.Folder.empty()) {
    if (auto r = dialog.SetFolder(config.Folder); !r) return r;
  }
  if (!config.DefaultFolder.empty()) {
    if (auto r = dialog.SetDefaultFolder(config.DefaultFolder); !r) return r;
  }
  if (!config.FileName.empty()) {
    if (auto r = dialog.SetFileName(config.FileName); !r) return r;
  }
  dialog.SetParentWindowHandle(reinterpret_cast<HWND>(config.ParentWindowHandle));
  const std::vector<FileFilter> filters =
      config.FileFilters.empty() ? std::vector<FileFilter>{builtInFilter()} : config.FileFilters;
  // The type list must be in place before an index can select from it.
  if (auto r = dialog.SetFileFilters(filters); !r) return r;
  if (config.SelectedFileFilterIndex != 0) {
    // The index is checked against the list actually used. Two filters allow 0 and 1; with none
    // configured, the list holds only the built-in filter and every non-zero index is refused.
    if (config.SelectedFileFilterIndex >= filters.size()) {
      return std::unexpected(Error("selected file filter index out of range"));
    }
    if (auto r = dialog.SetSelectedFileFilterIndex(config.SelectedFileFilterIndex); !r) return r;
  }
  if (!config.DefaultExtension.empty()) {
    if (auto r = dialog.SetDefaultExtension(config.DefaultExtension); !r) return r;
  }
  return {};
}

// Interface is the COM interface requested and Dialog the wrapper that takes it over. interfaceID
// must identify Interface, because the object arrives through an untyped pointer that the compiler
// cannot check.
template <class Interface, class Dialog>
Result<std::unique_ptr<FileDialog>> made(const CLSID& classID, const IID& interfaceID,
                                         const DialogConfig& config,
                                         std::initializer_list<FILEOPENDIALOGOPTIONS> options) {
  // The thread's apartment, unless it is in one of another model already; the outcome does not
  // matter here, and what the dialog made it ends with the dialog.
  auto apartment = w32::InitializeApartment(kApartmentThreadedNoOle1);
  w32::ComPtr<Interface> object;
  const HRESULT created = w32::CoCreateInstance(classID, CLSCTX_SERVER, interfaceID,
                                                reinterpret_cast<void**>(object.put()));
  if (FAILED(created) || !object) return std::unexpected(hresultError(created));
  // The dialog takes over the apartment so that COM stays initialized for as long as the dialog
  // needs it. If entering failed, an empty one is passed.
  auto dialog = std::make_unique<Dialog>(apartment ? std::move(*apartment) : w32::ComApartment{},
                                         std::move(object));
  // The kind first: turning folder picking on may replace the title with a default one.
  for (const FILEOPENDIALOGOPTIONS bits : options) {
    if (auto r = dialog->addOptions(bits); !r) return std::unexpected(std::move(r.error()));
  }
  if (auto r = apply(*dialog, config); !r) return std::unexpected(std::move(r.error()));
  return dialog;
}

}  // namespace

// Made on the first call and shared afterwards. GetResult and GetResults return a copy of it when
// the shell has no result to give.
const Error& ErrCancelled() {
  static const Error err("cancelled by user");
  return err;
}

// Turns a role name into the same GUID every time, which is what lets the system find the settings
// it stored for that role.
GUID roleGUID(std::string_view role) {
  const std::string text = StringToUUID(role);
  // Canonical 8-4-4-4-12 hexadecimal: read field by field, big-endian as written.
  auto hex = [&](std::size_t at, std::size_t digits) {
    return static_cast<std::uint32_t>(std::stoul(text.substr(at, digits), nullptr, 16));
  };
  // The hyphens stand at positions 8, 13, 18 and 23, so the fields start at 0, 9, 14, 19 and 24.
  // Reading the first three as numbers gives them the right value whatever the machine's byte
  // order.
  GUID guid{};
  guid.Data1 = hex(0, 8);
  guid.Data2 = static_cast<std::uint16_t>(hex(9, 4));
  guid.Data3 = static_cast<std::uint16_t>(hex(14, 4));
  guid.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
  guid.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
  // The last group is twelve digits, or six bytes: i = 0 reads position 24 into Data4[2], and i =
  // 5 reads position 34 into Data4[7].
  for (std::size_t i = 0; i < 6; ++i)
    guid.Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
  return guid;
}

Result<> FileDialog::SetTitle(const std::string& title) {
  auto units = wide(title);
  if (!units) return std::unexpected(std::move(units.error()));
  return checked(dialog_->SetTitle(units->c_str()));
}

Result<> FileDialog::SetRole(const std::string& role) {
  const GUID guid = roleGUID(role);
  if (guid == GUID{}) return std::unexpected(Error("guid cannot be nil"));
  return checked(dialog_->SetClientGuid(guid));
}

// Sets the folder to open in even if the system remembers another one for this role.
// SetDefaultFolder only counts while there is no remembered folder.
Result<> FileDialog::SetFolder(const std::string& path) {
  auto item = folderItem(path);
  if (!item) return std::unexpected(std::move(item.error()));
  return checked(dialog_->SetFolder(item->get()));
}

Result<> FileDialog::SetDefaultFolder(const std::string& path) {
  auto item = folderItem(path);
  if (!item) return std::unexpected(std::move(item.error()));
  return checked(dialog_->SetDefaultFolder(item->get()));
}

Result<> FileDialog::SetFileName(const std::string& name) {
  auto units = wide(name);
  if (!units) return std::unexpected(std::move(units.error()));
  return checked(dialog_->SetFileName(units->c_str()));
}

Result<> FileDialog::SetFileFilters(const std::vector<FileFilter>& filters) {
  // Owns the UTF-16 text that the specs below merely point to, so it must live until SetFileTypes
  // returns.
  std::vector<std::wstring> texts;
  texts.reserve(filters.size() * 2);
  for (const auto& f : filters) {
    auto name = wide(f.DisplayName);
    auto spec = wide(f.Pattern);
    if (!name) return std::unexpected(std::move(name.error()));
    if (!spec) return std::unexpected(std::move(spec.error()));
    texts.push_back(std::move(*name));
    texts.push_back(std::move(*spec));
  }
  // Built in a second pass, once texts has stopped growing, because moving a short string would
  // invalidate its c_str pointer. Names sit at even positions and patterns right after them, so
  // filter 1 uses texts[2] and texts[3].
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    specs.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  }
  return checked(dialog_->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()));
}

Result<> FileDialog::SetSelectedFileFilterIndex(std::uint32_t index) {
  // The system counts from 1.
  return checked(dialog_->SetFileTypeIndex(index + 1));
}

Result<> FileDialog::SetDefaultExtension(const std::string& extension) {
  // The shell expects the extension without its dot. One leading dot is removed, so ".txt" and
  // "txt" both give "txt", and "tar.gz" stays as it is.
  auto units = wide(extension.starts_with('.') ? extension.substr(1) : extension);
  if (!units) return std::unexpected(std::move(units.error()));
  return checked(dialog_->SetDefaultExtension(units->c_str()));
}

// Adds to the options already set instead of replacing them. This keeps the shell's defaults and
// lets made set several bits one after another.
Result<> FileDialog::addOptions(FILEOPENDIALOGOPTIONS bits) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (auto r = checked(dialog_->GetOptions(&options)); !r) return r;
  return checked(dialog_->SetOptions(options | bits));
}

// Blocks until the user closes the dialog, with parent_ as its owner window.
void FileDialog::Show() {
  // Closing without a choice fails too; the missing result says so.
  (void)dialog_->Show(parent_);
}

Result<std::string> FileDialog::GetResult() {
  w32::ComPtr<IShellItem> item;
  // Any failure to deliver an item is reported as a cancellation, including a call made before the
  // dialog was shown.
  if (FAILED(dialog_->GetResult(item.put())) || !item) return std::unexpected(ErrCancelled());
  return fileSystemPath(item.get());
}

Result<std::string> FileDialog::ShowAndGetResult() {
  Show();
  return GetResult();
}

// The default for dialogs with a single result; iFileOpenDialog replaces it with a version that
// can return several.
Result<std::vector<std::string>> FileDialog::ShowAndGetResults() {
  panics::Panic("a save dialog gives one result: use ShowAndGetResult");
}

// Reads the mode from the dialog's own options, so it follows whatever addOptions has set without
// a separate flag.
bool iFileOpenDialog::multiple() const {
  FILEOPENDIALOGOPTIONS options = 0;
  (void)dialog()->GetOptions(&options);
  return (options & FOS_ALLOWMULTISELECT) != 0;
}

Result<std::string> iFileOpenDialog::GetResult() {
  if (multiple()) panics::Panic("use GetResults for open multiple files dialog");
  return FileDialog::GetResult();
}

// Requires multiple selection and a dialog that has already been shown. Paths keep the order of
// the shell's array, and one item that cannot be turned into a path fails the whole call, so
// callers get no partial list.
Result<std::vector<std::string>> iFileOpenDialog::GetResults() {
  if (!multiple()) panics::Panic("use GetResult for open single file dialog");
  w32::ComPtr<IShellItemArray> items;
  if (FAILED(open_->GetResults(items.put())) || !items) return std::unexpected(ErrCancelled());
  DWORD count = 0;
  (void)items->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    w32::ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, item.put())) || !item) {
      return std::unexpected(Error("shellItem is nil"));
    }
    auto path = fileSystemPath(item.get());
    if (!path) return std::unexpected(std::move(path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

Result<std::vector<std::string>> iFileOpenDialog::ShowAndGetResults() {
  // Checked before Show, so a wrong call panics before the user sees a dialog.
  if (!multiple()) panics::Panic("use ShowAndGetResult for open single file dialog");
  Show();
  return GetResults();
}

Result<std::unique_ptr<FileDialog>> NewOpenFileDialog(const DialogConfig& config) {
  return made<IFileOpenDialog, iFileOpenDialog>(kFileOpenDialog, kIFileOpenDialog, config, {});
}

Result<std::unique_ptr<FileDialog>> NewOpenMultipleFilesDialog(const DialogConfig& config) {
  return made<IFileOpenDialog, iFileOpenDialog>(kFileOpenDialog, kIFileOpenDialog, config,
                                                {FOS_ALLOWMULTISELECT});
}

Result<std::unique_ptr<FileDialog>> NewSelectFolderDialog(const DialogConfig& config) {
  return made<IFileOpenDialog, iFileOpenDialog>(kFileOpenDialog, kIFileOpenDialog, config,
                                                {FOS_PICKFOLDERS});
}

// Both bits are needed: the first makes the dialog choose folders, and the second makes multiple()
// true, which GetResults requires.
Result<std::unique_ptr<FileDialog>> NewSelectMultipleFoldersDialog(const DialogConfig& config) {
  return made<IFileOpenDialog, iFileOpenDialog>(kFileOpenDialog, kIFileOpenDialog, config,
                                                {FOS_PICKFOLDERS, FOS_ALLOWMULTISELECT});
}

Result<std::unique_ptr<FileDialog>> NewSaveFileDialog(const DialogConfig& config) {
  return made<IFileSaveDialog, iFileSaveDialog>(kFileSaveDialog, kIFileSaveDialog, config, {});
}

}  // namespace fenro::internal::cfd
