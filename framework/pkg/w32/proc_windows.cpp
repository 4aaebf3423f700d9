/*
 * Loads system DLLs and looks up procedures in them for the Proc template. findProcedure first
 * gets the module from its Library, which loads it on first use, and then asks for the address; a
 * failure at either step becomes an error naming what was missing. A loaded module is remembered
 * but a failed load is not, so the next call tries again.
 */
#include "framework/pkg/w32/proc_windows.hpp"

#include <fmt/format.h>

#include <string>

#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {

Result<HMODULE> Library::Module() {
  if (HMODULE known = module_.load(std::memory_order_acquire)) return known;
  HMODULE loaded = LoadLibraryExW(name_, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loaded == nullptr) {
    return std::unexpected(errs::Wrapf(LastError(), "cannot load {}", WideToUtf8(name_)));
  }
  module_.store(loaded, std::memory_order_release);
  return loaded;
}

namespace {

// How errors name a procedure: its name, or "#" and the ordinal.
std::string procedureLabel(const char* name) {
  // An ordinal is a small number in place of a pointer, so this test must come before the name is
  // read as text; 65000 becomes "#65000".
  if (IS_INTRESOURCE(name)) return fmt::format("#{}", reinterpret_cast<std::uintptr_t>(name));
  return name;
}

}  // namespace

Result<void*> findProcedure(Library& library, const char* name) {
  auto module = library.Module();
  if (!module) return std::unexpected(std::move(module.error()));
  // Clears any older code, so that an error reported below belongs to this lookup.
  SetLastError(0);
  FARPROC address = GetProcAddress(*module, name);
  if (address == nullptr) {
    return std::unexpected(errs::Wrapf(LastError(), "procedure {} not found in {}",
                                       procedureLabel(name), WideToUtf8(library.Name())));
  }
  return reinterpret_cast<void*>(address);
}

void panicMissingProcedure(const Error& err) {
  panics::Panic(err);
}

Error LastError() {
  return NewSystemError(GetLastError());
}

std::optional<Error> LastErrorIfAny() {
  const DWORD code = GetLastError();
  if (code == 0) return std::nullopt;
  return NewSystemError(code);
}

}  // namespace fenro::w32
