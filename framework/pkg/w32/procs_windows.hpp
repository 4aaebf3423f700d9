#pragma once

// The table of system procedures the framework calls, each bound at its first use.

// The other system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <dwmapi.h>
#include <roapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <uxtheme.h>
#include <winstring.h>
#include <winver.h>
// clang-format on

#include "framework/pkg/w32/proc_windows.hpp"
#include "framework/pkg/w32/theme.hpp"

namespace fenro::w32 {

inline constinit Library modUser32{L"user32.dll"};
inline constinit Library modGdi32{L"gdi32.dll"};
inline constinit Library modKernel32{L"kernel32.dll"};
inline constinit Library modDwmapi{L"dwmapi.dll"};
inline constinit Library modShcore{L"shcore.dll"};
inline constinit Library modShell32{L"shell32.dll"};
inline constinit Library modOle32{L"ole32.dll"};
inline constinit Library modNtdll{L"ntdll.dll"};
inline constinit Library modUxtheme{L"uxtheme.dll"};
inline constinit Library modComctl32{L"comctl32.dll"};
inline constinit Library modCombase{L"combase.dll"};
inline constinit Library modBcrypt{L"bcrypt.dll"};
inline constinit Library modShlwapi{L"shlwapi.dll"};
inline constinit Library modAdvapi32{L"advapi32.dll"};
inline constinit Library modVersion{L"version.dll"};
// Waits on an address live in the synchronisation API set; kernel32 does not export them.
inline constinit Library modSynch{L"api-ms-win-core-synch-l1-2-0.dll"};

#define FENRO_W32_PROC(lib, name)                      \
  inline constinit Proc<decltype(::name)> proc##name { \
    lib, #name                                         \
  }

// Windows, classes and messages.
FENRO_W32_PROC(modUser32, RegisterClassExW);
FENRO_W32_PROC(modUser32, UnregisterClassW);
FENRO_W32_PROC(modUser32, CreateWindowExW);
FENRO_W32_PROC(modUser32, DestroyWindow);
FENRO_W32_PROC(modUser32, DefWindowProcW);
FENRO_W32_PROC(modUser32, ShowWindow);
FENRO_W32_PROC(modUser32, UpdateWindow);
FENRO_W32_PROC(modUser32, IsZoomed);
FENRO_W32_PROC(modUser32, GetDesktopWindow);
FENRO_W32_PROC(modUser32, GetMessageW);
FENRO_W32_PROC(modUser32, PeekMessageW);
FENRO_W32_PROC(modUser32, TranslateMessage);
FENRO_W32_PROC(modUser32, DispatchMessageW);
FENRO_W32_PROC(modUser32, PostMessageW);
FENRO_W32_PROC(modUser32, SendMessageW);
FENRO_W32_PROC(modUser32, SendMessageTimeoutW);
FENRO_W32_PROC(modUser32, PostQuitMessage);
FENRO_W32_PROC(modUser32, RegisterWindowMessageW);
FENRO_W32_PROC(modUser32, SetWindowTextW);
FENRO_W32_PROC(modUser32, GetWindowTextW);
FENRO_W32_PROC(modUser32, GetWindowTextLengthW);
FENRO_W32_PROC(modUser32, GetWindowRect);
FENRO_W32_PROC(modUser32, GetClientRect);
FENRO_W32_PROC(modUser32, GetWindowInfo);
FENRO_W32_PROC(modUser32, GetWindow);
FENRO_W32_PROC(modUser32, IsWindowVisible);
FENRO_W32_PROC(modUser32, GetForegroundWindow);
FENRO_W32_PROC(modUser32, SetForegroundWindow);
FENRO_W32_PROC(modUser32, SetWindowPos);
FENRO_W32_PROC(modUser32, SetWindowLongPtrW);
FENRO_W32_PROC(modUser32, GetWindowLongPtrW);
FENRO_W32_PROC(modUser32, SetClassLongPtrW);
FENRO_W32_PROC(modUser32, EnableWindow);
FENRO_W32_PROC(modUser32, InvalidateRect);
FENRO_W32_PROC(modUser32, FindWindowW);
FENRO_W32_PROC(modUser32, FindWindowExW);
FENRO_W32_PROC(modUser32, GetWindowThreadProcessId);
FENRO_W32_PROC(modUser32, FlashWindowEx);
FENRO_W32_PROC(modUser32, SetWindowDisplayAffinity);
FENRO_W32_PROC(modUser32, GetKeyboardState);
FENRO_W32_PROC(modUser32, VkKeyScanW);
FENRO_W32_PROC(modUser32, GetSystemMetrics);
FENRO_W32_PROC(modUser32, RegisterHotKey);
FENRO_W32_PROC(modUser32, UnregisterHotKey);
FENRO_W32_PROC(modUser32, GetSystemMenu);
FENRO_W32_PROC(modUser32, EnableMenuItem);
FENRO_W32_PROC(modUser32, CreateMenu);
FENRO_W32_PROC(modUser32, CreatePopupMenu);
FENRO_W32_PROC(modUser32, DestroyMenu);
FENRO_W32_PROC(modUser32, DestroyIcon);
FENRO_W32_PROC(modUser32, GetDC);
FENRO_W32_PROC(modUser32, ReleaseDC);
FENRO_W32_PROC(modUser32, MessageBoxIndirectW);
FENRO_W32_PROC(modUser32, LoadIconW);
FENRO_W32_PROC(modUser32, LoadCursorW);
FENRO_W32_PROC(modUser32, ClientToScreen);
FENRO_W32_PROC(modUser32, ScreenToClient);
FENRO_W32_PROC(modUser32, MsgWaitForMultipleObjectsEx);
FENRO_W32_PROC(modUser32, IsWindowEnabled);
FENRO_W32_PROC(modUser32, BringWindowToTop);
FENRO_W32_PROC(modUser32, GetWindowPlacement);
FENRO_W32_PROC(modUser32, SetWindowPlacement);
FENRO_W32_PROC(modUser32, RedrawWindow);
FENRO_W32_PROC(modUser32, SetMenu);
FENRO_W32_PROC(modUser32, GetMenu);
FENRO_W32_PROC(modUser32, DrawMenuBar);
FENRO_W32_PROC(modUser32, SetMenuInfo);
FENRO_W32_PROC(modUser32, TrackPopupMenu);
FENRO_W32_PROC(modUser32, TrackPopupMenuEx);
FENRO_W32_PROC(modUser32, AppendMenuW);
FENRO_W32_PROC(modUser32, InsertMenuItemW);
FENRO_W32_PROC(modUser32, SetMenuItemInfoW);
FENRO_W32_PROC(modUser32, GetMenuItemInfoW);
FENRO_W32_PROC(modUser32, RemoveMenu);
FENRO_W32_PROC(modUser32, CheckMenuItem);
FENRO_W32_PROC(modUser32, CheckMenuRadioItem);
FENRO_W32_PROC(modUser32, GetMenuItemCount);
FENRO_W32_PROC(modUser32, GetMenuItemRect);
FENRO_W32_PROC(modUser32, GetMenuBarInfo);
FENRO_W32_PROC(modUser32, DrawTextW);
FENRO_W32_PROC(modUser32, SetLayeredWindowAttributes);
FENRO_W32_PROC(modUser32, UpdateLayeredWindow);
FENRO_W32_PROC(modUser32, GetWindowDC);
FENRO_W32_PROC(modUser32, FillRect);

// Window helpers: focus, capture, cursor, keys and timers.
FENRO_W32_PROC(modUser32, SetFocus);
FENRO_W32_PROC(modUser32, GetFocus);
FENRO_W32_PROC(modUser32, SetCapture);
FENRO_W32_PROC(modUser32, ReleaseCapture);
FENRO_W32_PROC(modUser32, GetCapture);
FENRO_W32_PROC(modUser32, SetCursor);
FENRO_W32_PROC(modUser32, GetKeyState);
FENRO_W32_PROC(modUser32, keybd_event);
FENRO_W32_PROC(modUser32, SetTimer);
FENRO_W32_PROC(modUser32, KillTimer);
// The common controls' form, as every supported system has it; commctrl.h is not needed for it.
inline constinit Proc<BOOL WINAPI(TRACKMOUSEEVENT*)> proc_TrackMouseEvent{modComctl32,
                                                                          "_TrackMouseEvent"};

// The accent (blur behind) of windows before the system backdrop types; undocumented, so no header
// declares it, and not every system has it.
struct ACCENT_POLICY {
  DWORD AccentState;
  DWORD AccentFlags;
  DWORD GradientColor;
  DWORD AnimationId;
};
static_assert(sizeof(ACCENT_POLICY) == 16);
struct WINDOWCOMPOSITIONATTRIBDATA {
  DWORD Attrib;
  PVOID pvData;
  SIZE_T cbData;
};
inline constinit Proc<BOOL WINAPI(HWND, WINDOWCOMPOSITIONATTRIBDATA*)>
    procSetWindowCompositionAttribute{modUser32, "SetWindowCompositionAttribute"};

// Monitors and DPI awareness; the newer ones are looked for before use.
FENRO_W32_PROC(modUser32, MonitorFromWindow);
FENRO_W32_PROC(modUser32, MonitorFromPoint);
FENRO_W32_PROC(modUser32, GetMonitorInfoW);
FENRO_W32_PROC(modUser32, EnumDisplayMonitors);
FENRO_W32_PROC(modUser32, EnumDisplayDevicesW);
FENRO_W32_PROC(modUser32, EnumDisplaySettingsW);
FENRO_W32_PROC(modUser32, GetCursorPos);
FENRO_W32_PROC(modUser32, GetDpiForWindow);
FENRO_W32_PROC(modUser32, GetSystemMetricsForDpi);
FENRO_W32_PROC(modUser32, SetProcessDPIAware);
FENRO_W32_PROC(modUser32, SetProcessDpiAwarenessContext);
FENRO_W32_PROC(modUser32, GetThreadDpiAwarenessContext);
FENRO_W32_PROC(modUser32, AreDpiAwarenessContextsEqual);
FENRO_W32_PROC(modShcore, GetDpiForMonitor);
FENRO_W32_PROC(modShcore, GetProcessDpiAwareness);
FENRO_W32_PROC(modShcore, SetProcessDpiAwareness);

// GDI.
FENRO_W32_PROC(modGdi32, CreateSolidBrush);
FENRO_W32_PROC(modGdi32, DeleteObject);
FENRO_W32_PROC(modGdi32, CreateCompatibleDC);
FENRO_W32_PROC(modGdi32, DeleteDC);
FENRO_W32_PROC(modGdi32, SelectObject);
FENRO_W32_PROC(modGdi32, GetDeviceCaps);
FENRO_W32_PROC(modGdi32, GetObjectType);
FENRO_W32_PROC(modGdi32, SetTextColor);
FENRO_W32_PROC(modGdi32, SetBkMode);
FENRO_W32_PROC(modGdi32, CreateFontIndirectW);

// Icons and bitmaps.
FENRO_W32_PROC(modUser32, CreateIconFromResourceEx);
FENRO_W32_PROC(modUser32, SetMenuItemBitmaps);
FENRO_W32_PROC(modGdi32, CreateDIBSection);

// DWM.
FENRO_W32_PROC(modDwmapi, DwmSetWindowAttribute);
FENRO_W32_PROC(modDwmapi, DwmGetWindowAttribute);
FENRO_W32_PROC(modDwmapi, DwmExtendFrameIntoClientArea);
FENRO_W32_PROC(modDwmapi, DwmDefWindowProc);

// Theme and dark mode.
FENRO_W32_PROC(modUxtheme, SetWindowTheme);
FENRO_W32_PROC(modUser32, SystemParametersInfoW);
// The dark-mode entry points, exported by ordinal only. Call them only through the gated functions
// of theme_windows.hpp: a system without dark mode may export other procedures under the same
// numbers (Wine's 104 is one).
inline constinit Proc<bool WINAPI(HWND, bool)> procUxthemeAllowWindowDarkMode{
    modUxtheme, Ordinal{kOrdinalAllowWindowDarkMode}};
inline constinit Proc<bool WINAPI()> procUxthemeAppsUseDarkMode{modUxtheme,
                                                                Ordinal{kOrdinalAppsUseDarkMode}};
inline constinit Proc<int WINAPI(int)> procUxthemeSetAppMode{modUxtheme,
                                                             Ordinal{kOrdinalSetAppMode}};
inline constinit Proc<void WINAPI()> procUxthemeRefreshMenus{modUxtheme,
                                                             Ordinal{kOrdinalRefreshMenus}};
inline constinit Proc<void WINAPI()> procUxthemeRefreshColourPolicy{
    modUxtheme, Ordinal{kOrdinalRefreshColourPolicy}};

// Kernel.
FENRO_W32_PROC(modKernel32, GetModuleHandleW);
FENRO_W32_PROC(modKernel32, GetCurrentThreadId);
FENRO_W32_PROC(modKernel32, GlobalFree);
FENRO_W32_PROC(modKernel32, GlobalAlloc);
FENRO_W32_PROC(modKernel32, GlobalLock);
FENRO_W32_PROC(modKernel32, GlobalUnlock);
FENRO_W32_PROC(modKernel32, GlobalSize);
FENRO_W32_PROC(modKernel32, lstrcpyW);
FENRO_W32_PROC(modSynch, WaitOnAddress);
FENRO_W32_PROC(modSynch, WakeByAddressSingle);

// The clipboard.
FENRO_W32_PROC(modUser32, OpenClipboard);
FENRO_W32_PROC(modUser32, CloseClipboard);
FENRO_W32_PROC(modUser32, EmptyClipboard);
FENRO_W32_PROC(modUser32, IsClipboardFormatAvailable);
FENRO_W32_PROC(modUser32, GetClipboardData);
FENRO_W32_PROC(modUser32, SetClipboardData);

// Message boxes, task dialogs and the shell's item dialogs.
FENRO_W32_PROC(modUser32, MessageBoxW);
// Declared here with untyped structure pointers, so that the table needs neither commctrl.h nor
// shobjidl.h: the callers cast from the headers' own types.
inline constinit Proc<HRESULT WINAPI(const void* config, int* button, int* radioButton,
                                     BOOL* verified)>
    procTaskDialogIndirect{modComctl32, "TaskDialogIndirect"};
inline constinit Proc<HRESULT WINAPI(PCWSTR path, void* bindContext, REFIID interfaceId,
                                     void** item)>
    procSHCreateItemFromParsingName{modShell32, "SHCreateItemFromParsingName"};
FENRO_W32_PROC(modOle32, CoTaskMemFree);
FENRO_W32_PROC(modOle32, CoTaskMemAlloc);
FENRO_W32_PROC(modOle32, StringFromGUID2);
FENRO_W32_PROC(modOle32, CLSIDFromString);
// A stream over a copy of bytes, declared with an untyped stream pointer so that the table needs no
// shlwapi.h: the caller casts to IStream.
inline constinit Proc<void * WINAPI(const BYTE* bytes, UINT size)> procSHCreateMemStream{
    modShlwapi, "SHCreateMemStream"};

// Shell and COM.
FENRO_W32_PROC(modShell32, Shell_NotifyIconW);
FENRO_W32_PROC(modShell32, Shell_NotifyIconGetRect);
FENRO_W32_PROC(modShell32, SHAppBarMessage);
FENRO_W32_PROC(modOle32, CoInitializeEx);
FENRO_W32_PROC(modOle32, CoUninitialize);
FENRO_W32_PROC(modOle32, CoCreateInstance);
FENRO_W32_PROC(modOle32, CoRegisterClassObject);
FENRO_W32_PROC(modOle32, CoRevokeClassObject);
// The Windows Runtime (toasts): absent before Windows 8, so looked up with Find.
FENRO_W32_PROC(modCombase, RoGetActivationFactory);
FENRO_W32_PROC(modCombase, RoActivateInstance);
FENRO_W32_PROC(modCombase, WindowsCreateString);
FENRO_W32_PROC(modCombase, WindowsDeleteString);

// Cryptography (CNG): random numbers, SHA-1 and AES-GCM. Bound here like the rest, so that a
// program loads bcrypt.dll at its first random number rather than at start-up.
FENRO_W32_PROC(modBcrypt, BCryptGenRandom);
FENRO_W32_PROC(modBcrypt, BCryptOpenAlgorithmProvider);
FENRO_W32_PROC(modBcrypt, BCryptCloseAlgorithmProvider);
FENRO_W32_PROC(modBcrypt, BCryptSetProperty);
FENRO_W32_PROC(modBcrypt, BCryptGenerateSymmetricKey);
FENRO_W32_PROC(modBcrypt, BCryptDestroyKey);
FENRO_W32_PROC(modBcrypt, BCryptEncrypt);
FENRO_W32_PROC(modBcrypt, BCryptDecrypt);
FENRO_W32_PROC(modBcrypt, BCryptHash);

// Files: the client's settings file (read whole, written to a new file that is flushed and then
// put in the old one's place in one step) and its diagnostic logs.
FENRO_W32_PROC(modKernel32, CreateFileW);
FENRO_W32_PROC(modKernel32, ReadFile);
FENRO_W32_PROC(modKernel32, GetFileType);
FENRO_W32_PROC(modKernel32, GetFileInformationByHandle);
FENRO_W32_PROC(modKernel32, WriteFile);
FENRO_W32_PROC(modKernel32, FlushFileBuffers);
FENRO_W32_PROC(modKernel32, CloseHandle);
FENRO_W32_PROC(modKernel32, CreateDirectoryW);
FENRO_W32_PROC(modKernel32, GetFileAttributesW);
FENRO_W32_PROC(modKernel32, DeleteFileW);
FENRO_W32_PROC(modKernel32, MoveFileExW);
// The crash output and report, and the processes of other runs.
FENRO_W32_PROC(modKernel32, SetStdHandle);
FENRO_W32_PROC(modKernel32, SetUnhandledExceptionFilter);
FENRO_W32_PROC(modKernel32, GetCurrentProcessId);
FENRO_W32_PROC(modKernel32, OpenProcess);
FENRO_W32_PROC(modKernel32, GetExitCodeProcess);
// WebView2 embedding: the default data folder (the wait for the controller and the browser folder's
// check use procedures above).
FENRO_W32_PROC(modKernel32, GetModuleFileNameW);
FENRO_W32_PROC(modKernel32, GetEnvironmentVariableW);

// The registry and version resources, bound at first use like the rest: the program then loads
// no library but kernel32 and the C runtime before `main`.
FENRO_W32_PROC(modAdvapi32, RegOpenKeyExW);
FENRO_W32_PROC(modAdvapi32, RegCreateKeyExW);
FENRO_W32_PROC(modAdvapi32, RegCloseKey);
FENRO_W32_PROC(modAdvapi32, RegGetValueW);
FENRO_W32_PROC(modAdvapi32, RegQueryValueExW);
FENRO_W32_PROC(modAdvapi32, RegQueryInfoKeyW);
FENRO_W32_PROC(modAdvapi32, RegEnumValueW);
FENRO_W32_PROC(modAdvapi32, RegSetValueExW);
FENRO_W32_PROC(modAdvapi32, RegDeleteValueW);
FENRO_W32_PROC(modVersion, GetFileVersionInfoSizeW);
FENRO_W32_PROC(modVersion, GetFileVersionInfoW);
FENRO_W32_PROC(modVersion, VerQueryValueW);

// The true version: GetVersionExW answers what the program's manifest claims to support.
inline constinit Proc<LONG WINAPI(OSVERSIONINFOW*)> procRtlGetVersion{modNtdll, "RtlGetVersion"};

#undef FENRO_W32_PROC

}  // namespace fenro::w32
