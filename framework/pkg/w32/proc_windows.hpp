#pragma once

// Lazily bound system procedures: each is looked up by name (or, for an export that has none, by
// ordinal) in its system DLL at first use, so start-up loads nothing the run does not need and a
// procedure newer than the running system is an answer (Find fails) rather than a loader error.
// Libraries and addresses stay for the process's life; nothing is unloaded.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// A system DLL, loaded from the system folder only (never from the program's folder or the current
// directory) at the first lookup of one of its procedures.
//
// Libraries and procedures are constant-initialised (constinit in procs_windows.hpp): the table
// costs neither start-up code nor exit handlers in every source that includes it. So they hold no
// lock; two threads that bind at once both look up the same answer and store it, and the loader
// counts the second load of a DLL that is never unloaded anyway.
class Library {
 public:
  constexpr explicit Library(const wchar_t* name) : name_(name) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  [[nodiscard]] Result<HMODULE> Module();
  [[nodiscard]] const wchar_t* Name() const { return name_; }

 private:
  const wchar_t* name_;
  std::atomic<HMODULE> module_{nullptr};
};

// The number of an export in its DLL's export table, for procedures exported without a name. An
// ordinal means what its DLL's maker says it means on that system only: another DLL of the same
// name may export a different procedure under it.
struct Ordinal {
  std::uint16_t Number;
};

// The address of `name` in `library`, or the error naming what could not be loaded or found. The
// name may also be an ordinal in the form MAKEINTRESOURCEA gives.
[[nodiscard]] Result<void*> findProcedure(Library& library, const char* name);

// Ends the process's current work with a panic naming the missing DLL or procedure.
[[noreturn]] void panicMissingProcedure(const Error& err);

// One procedure of the type F (the system's own declaration, e.g. decltype(::CreateWindowExW)).
template <class F>
class Proc {
 public:
  constexpr Proc(Library& library, const char* name) : library_(library), name_(name) {}
  constexpr Proc(Library& library, Ordinal ordinal) : library_(library), ordinal_(ordinal.Number) {}
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // The address, looked up at the first call and read without a lock from then on.
  [[nodiscard]] Result<F*> Find() {
    if (void* known = address_.load(std::memory_order_acquire)) return reinterpret_cast<F*>(known);
    auto found = findProcedure(library_, Name());
    if (!found) return std::unexpected(std::move(found.error()));
    address_.store(*found, std::memory_order_release);
    return reinterpret_cast<F*>(*found);
  }

  // Whether the running system has the procedure; resolves it without calling it.
  [[nodiscard]] bool Exists() { return Find().has_value(); }

  // The name; for a procedure bound by ordinal, the ordinal as MAKEINTRESOURCEA gives it
  // (IS_INTRESOURCE holds), which is no text.
  [[nodiscard]] const char* Name() const {
    return name_ != nullptr ? name_ : MAKEINTRESOURCEA(ordinal_);
  }

  // Calls the procedure with the thread's last error cleared first, so the code read right after
  // the call is the call's own. A missing procedure is a panic: only procedures present on every
  // supported system are called this way.
  template <class... Args>
  decltype(auto) operator()(Args&&... args) {
    auto found = Find();
    if (!found) panicMissingProcedure(found.error());
    SetLastError(0);
    return (*found)(std::forward<Args>(args)...);
  }

 private:
  Library& library_;
  const char* name_ = nullptr;
  std::uint16_t ordinal_ = 0;
  std::atomic<void*> address_{nullptr};
};

// The thread's last error as a system error (its code may be 0).
[[nodiscard]] Error LastError();

// The last error, or none when its code is 0.
[[nodiscard]] std::optional<Error> LastErrorIfAny();

}  // namespace fenro::w32
