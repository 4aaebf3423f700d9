#pragma once

// One owner per kind of native handle: each releases its handle the way the system requires, once.

#include <windows.h>

#include <utility>

#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::w32 {

template <class H, class Close>
class uniqueHandle {
 public:
  uniqueHandle() = default;
  explicit uniqueHandle(H handle) : handle_(handle) {}
  uniqueHandle(const uniqueHandle&) = delete;
  uniqueHandle& operator=(const uniqueHandle&) = delete;
  uniqueHandle(uniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, H{})) {}
  uniqueHandle& operator=(uniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, H{}));
    return *this;
  }
  ~uniqueHandle() { reset(); }

  [[nodiscard]] H get() const { return handle_; }
  explicit operator bool() const { return handle_ != H{}; }
  // Gives up ownership without releasing.
  [[nodiscard]] H release() { return std::exchange(handle_, H{}); }
  void reset(H handle = H{}) {
    if (H old = std::exchange(handle_, handle); old != H{}) Close{}(old);
  }

 private:
  H handle_{};
};

struct destroyWindow {
  void operator()(HWND window) const { procDestroyWindow(window); }
};
struct destroyMenu {
  void operator()(HMENU menu) const { procDestroyMenu(menu); }
};
struct destroyIcon {
  void operator()(HICON icon) const { procDestroyIcon(icon); }
};
struct deleteObject {
  void operator()(HGDIOBJ object) const { procDeleteObject(object); }
};
struct deleteDC {
  void operator()(HDC dc) const { procDeleteDC(dc); }
};
struct freeLibrary {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct closeKey {
  void operator()(HKEY key) const { procRegCloseKey(key); }
};
struct closeHandle {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// Only made by a successful WindowsCreateString, so the procedure is there to delete it.
struct deleteHString {
  void operator()(HSTRING text) const { procWindowsDeleteString(text); }
};
struct globalFree {
  void operator()(HGLOBAL memory) const { procGlobalFree(memory); }
};
struct closeAlgorithmProvider {
  void operator()(BCRYPT_ALG_HANDLE provider) const {
    procBCryptCloseAlgorithmProvider(provider, 0);
  }
};
struct destroyCryptoKey {
  void operator()(BCRYPT_KEY_HANDLE key) const { procBCryptDestroyKey(key); }
};

// A window must be destroyed on the thread that created it.
using UniqueWindow = uniqueHandle<HWND, destroyWindow>;
using UniqueMenu = uniqueHandle<HMENU, destroyMenu>;
using UniqueIcon = uniqueHandle<HICON, destroyIcon>;
using UniqueBrush = uniqueHandle<HBRUSH, deleteObject>;
using UniqueFont = uniqueHandle<HFONT, deleteObject>;
using UniqueBitmap = uniqueHandle<HBITMAP, deleteObject>;
// A device context made by CreateCompatibleDC.
using UniqueMemoryDC = uniqueHandle<HDC, deleteDC>;
using UniqueModule = uniqueHandle<HMODULE, freeLibrary>;
using UniqueRegKey = uniqueHandle<HKEY, closeKey>;
// A kernel object handle (mutex, event, process ...); INVALID_HANDLE_VALUE is not one.
using UniqueKernelHandle = uniqueHandle<HANDLE, closeHandle>;
// A global memory block; give it up (release) once the system has taken it over.
using UniqueGlobalMemory = uniqueHandle<HGLOBAL, globalFree>;
// A Windows Runtime string.
using UniqueHString = uniqueHandle<HSTRING, deleteHString>;
// A CNG algorithm provider, and a key made from one (destroyed before its provider is closed).
using UniqueAlgorithmProvider = uniqueHandle<BCRYPT_ALG_HANDLE, closeAlgorithmProvider>;
using UniqueCryptoKey = uniqueHandle<BCRYPT_KEY_HANDLE, destroyCryptoKey>;

// The clipboard as this thread opened it: closed when the guard goes, unless Close did it first.
class ClipboardGuard {
 public:
  // Call once OpenClipboard has succeeded on this thread.
  ClipboardGuard() = default;
  ClipboardGuard(const ClipboardGuard&) = delete;
  ClipboardGuard& operator=(const ClipboardGuard&) = delete;
  ~ClipboardGuard() {
    if (open_) procCloseClipboard();
  }

  // Closes it now; false, with the thread's last error set, when the system refused.
  [[nodiscard]] bool Close() {
    open_ = false;
    return procCloseClipboard() != 0;
  }

 private:
  bool open_ = true;
};

// A device context borrowed from a window by GetDC, given back with ReleaseDC.
class UniqueWindowDC {
 public:
  UniqueWindowDC() = default;
  UniqueWindowDC(HWND window, HDC dc) : window_(window), dc_(dc) {}
  UniqueWindowDC(const UniqueWindowDC&) = delete;
  UniqueWindowDC& operator=(const UniqueWindowDC&) = delete;
  UniqueWindowDC(UniqueWindowDC&& other) noexcept
      : window_(std::exchange(other.window_, nullptr)), dc_(std::exchange(other.dc_, nullptr)) {}
  UniqueWindowDC& operator=(UniqueWindowDC&& other) noexcept {
    if (this != &other) {
      reset();
      window_ = std::exchange(other.window_, nullptr);
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  ~UniqueWindowDC() { reset(); }

  [[nodiscard]] HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }
  void reset() {
    if (dc_ != nullptr) procReleaseDC(window_, std::exchange(dc_, nullptr));
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

// A COM interface pointer holding one reference, released when the holder goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over the reference that `object` carries.
  explicit ComPtr(T* object) : object_(object) {}
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  [[nodiscard]] T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The cell a creating call writes its new reference into; the old one is released first.
  [[nodiscard]] T** put() {
    reset();
    return &object_;
  }
  void reset(T* object = nullptr) {
    if (T* old = std::exchange(object_, object)) old->Release();
  }

 private:
  T* object_ = nullptr;
};

// Memory the system allocated for the caller with LocalAlloc (FormatMessageW's buffer,
// CommandLineToArgvW's array ...), of the type the call hands out.
struct localFree {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using UniqueLocalMemory = uniqueHandle<T*, localFree>;

// A COM server DLL loaded for a call into it: freed afterwards only when it says that none of its
// objects is still alive; otherwise it stays loaded for the life of the process.
struct freeLibraryIfUnloadable {
  void operator()(HMODULE module) const {
    using canUnloadNow = HRESULT(STDAPICALLTYPE*)();
    auto* canUnload = reinterpret_cast<canUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    if (canUnload != nullptr && canUnload() == S_OK) FreeLibrary(module);
  }
};
using UniqueServerModule = uniqueHandle<HMODULE, freeLibraryIfUnloadable>;

// An object selected into a device context for a scope: the object selected before goes back in
// when the guard goes, unless Restore did it first. The object's owner must outlive the guard.
class SelectionGuard {
 public:
  SelectionGuard(HDC dc, HGDIOBJ object) : dc_(dc), previous_(procSelectObject(dc, object)) {}
  SelectionGuard(const SelectionGuard&) = delete;
  SelectionGuard& operator=(const SelectionGuard&) = delete;
  ~SelectionGuard() { (void)Restore(); }

  // False when the selection failed; nothing is then restored.
  explicit operator bool() const { return previous_ != nullptr; }
  // Puts the previous object back now; false when the system refused or nothing was selected.
  [[nodiscard]] bool Restore() {
    HGDIOBJ previous = std::exchange(previous_, nullptr);
    return previous != nullptr && procSelectObject(dc_, previous) != nullptr;
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace fenro::w32
