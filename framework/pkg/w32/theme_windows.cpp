/*
 * Reads the user's theme settings from the registry and the system, and applies dark or light
 * theming to windows. A theming call passes through boundForTheming, which fetches the binding
 * decided once per process and tries to write the pending log line about what was left out.
 * applyWindowTheme then gathers the facts into a ThemeRequest, planTheme turns that into a
 * ThemePlan, and carryOutThemePlan makes the system calls. The shared state is the static binding
 * and the static report state, whose logger is guarded by a mutex.
 */
#include "framework/pkg/w32/theme_windows.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {

namespace {

constexpr const wchar_t* kPersonalizeKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The flag RRF_RT_REG_DWORD makes a value of another type fail like a missing one. The status
// comes from the return value, not from GetLastError.
Result<DWORD> readUserDWORD(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  const LSTATUS status =
      procRegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(NewSystemError(static_cast<std::uint32_t>(status)));
  }
  return value;
}

// A light-theme flag that reads 0 means dark.
bool readsDark(const wchar_t* name) {
  // A failed read counts as not dark: 0 gives true, while 1 or a missing value gives false.
  Result<DWORD> light = readUserDWORD(kPersonalizeKey, name);
  return light && *light == 0;
}

// Looks the ordinals up without calling any of them.
Result<DarkModeEntryPoints> findDarkModeEntryPoints() {
  // Loading the module is tried first, so a missing DLL yields its own error rather than five
  // separate absences.
  if (Result<HMODULE> module = modUxtheme.Module(); !module) {
    return std::unexpected(std::move(module.error()));
  }
  return DarkModeEntryPoints{
      .AllowWindowDarkMode = procUxthemeAllowWindowDarkMode.Exists(),
      .AppsUseDarkMode = procUxthemeAppsUseDarkMode.Exists(),
      .SetAppMode = procUxthemeSetAppMode.Exists(),
      .RefreshMenus = procUxthemeRefreshMenus.Exists(),
      .RefreshColourPolicy = procUxthemeRefreshColourPolicy.Exists(),
  };
}

const DarkModeBinding& darkModeBinding() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // until the lambda has finished.
  static const DarkModeBinding bound = [] {
    const std::optional<WindowsVersionInfo>& version = WindowsVersion();
    // Below the gate uxtheme.dll is not even loaded.
    DarkModeBinding decided = SupportsThemes(version)
                                  ? decideDarkModeBinding(version, findDarkModeEntryPoints())
                                  : decideDarkModeBinding(version, DarkModeEntryPoints{});
    // Allowing the application dark mode comes before any window asks for it.
    if (decided.Bound.SetAppMode) (void)procUxthemeSetAppMode(1);
    // Both procs are called directly, not through uxthemeSetAppMode and its siblings: those come
    // back to darkModeBinding while this static is still being initialised, which is undefined
    // behaviour.
    if (decided.Bound.RefreshColourPolicy) procUxthemeRefreshColourPolicy();
    return decided;
  }();
  return bound;
}

// The one line that says what binding left out, written when there is a logger to write it to.
struct darkModeOffState {
  // Set only after the line has been written; lets later theming calls leave without taking the
  // lock.
  std::atomic<bool> done{false};
  // Guards logger and keeps two threads from both writing the line.
  std::mutex lock;
  logging::Logger logger;
};

darkModeOffState& darkModeOffReport() {
  static darkModeOffState state;
  return state;
}

void reportDarkModeOff(const DarkModeBinding& decided) {
  darkModeOffState& state = darkModeOffReport();
  // The acquire load pairs with the release store below. The flag is read again under the lock
  // because another thread may have written the line in between.
  if (decided.Off.empty() || state.done.load(std::memory_order_acquire)) return;
  std::lock_guard guard(state.lock);
  if (state.done.load(std::memory_order_relaxed)) return;
  // Leaves done unset, so a later theming call tries again; that is how a line decided before
  // InitTheme still gets out.
  if (!state.logger.Enabled(logging::Level::Info)) return;
  state.logger.Info("dark-mode entry points not bound", {{"reason", decided.Off}});
  state.done.store(true, std::memory_order_release);
}

// The binding, for a theming call.
const DarkModeBinding& boundForTheming() {
  const DarkModeBinding& decided = darkModeBinding();
  reportDarkModeOff(decided);
  return decided;
}

void carryOutThemePlan(HWND window, const ThemePlan& plan) {
  if (plan.DwmAttribute) {
    const DWORD value = plan.DwmValue;
    (void)w32::DwmSetWindowAttribute(window, *plan.DwmAttribute, &value, sizeof(value));
  }
  // An empty theme name ends the plan here: the DWM attribute is already set, but no refresh,
  // window permission or repaint follows.
  if (plan.ThemeName.empty()) return;
  // Held in a local so that the pointer from c_str() stays valid during the call.
  const std::wstring name = MustStringToUTF16(plan.ThemeName);
  (void)procSetWindowTheme(window, name.c_str(), nullptr);
  // No bound check is made here; these calls rely on planTheme, which is given the bound set, to
  // ask only for entry points that were bound.
  if (plan.RefreshColourPolicy) procUxthemeRefreshColourPolicy();
  if (plan.RefreshMenus) procUxthemeRefreshMenus();
  if (plan.AllowWindowDarkMode) {
    (void)procUxthemeAllowWindowDarkMode(window, *plan.AllowWindowDarkMode);
  }
  if (plan.Invalidate) (void)procInvalidateRect(window, nullptr, TRUE);
}

void applyWindowTheme(HWND window, bool dark, bool frame) {
  // Comes before the version check, so the log line gets its chance even where theming then stops.
  const DarkModeBinding& decided = boundForTheming();
  if (!SupportsThemes()) return;
  ThemeRequest request{
      .Version = WindowsVersion(),
      .Bound = decided.Bound,
      .HighContrast = IsCurrentlyHighContrastMode(),
      .Dark = dark,
      .Frame = frame,
  };
  // Asked only for a dark request outside high contrast; otherwise the field keeps its default.
  if (dark && !request.HighContrast) request.AppsUseDarkMode = uxthemeAppsUseDarkMode();
  carryOutThemePlan(window, planTheme(request));
}

void setCaptionAttribute(HWND window, std::uint32_t attribute, COLORREF colour) {
  const DWORD value = colour;
  (void)w32::DwmSetWindowAttribute(window, attribute, &value, sizeof(value));
}

}  // namespace

bool IsCurrentlyDarkMode() {
  return readsDark(L"AppsUseLightTheme");
}

bool IsSystemCurrentlyDarkMode() {
  return readsDark(L"SystemUsesLightTheme");
}

bool IsCurrentlyHighContrastMode() {
  HIGHCONTRASTW contrast{};
  // Two 4-byte fields and an 8-byte pointer: true for 64-bit targets only, so a 32-bit build stops
  // here.
  static_assert(sizeof(contrast) == 16);
  contrast.cbSize = sizeof(contrast);
  if (procSystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) == FALSE) {
    return false;
  }
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Red is the lowest byte and the top byte is dropped: 0xFFD77800 gives 0x00, 0x78 and 0xD7, hence
// "rgb(0,120,215)".
std::string accentColorText(std::uint32_t value) {
  return fmt::format("rgb({},{},{})", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

Result<std::string> GetAccentColor() {
  Result<DWORD> value = readUserDWORD(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
  if (!value) return std::unexpected(value.error());
  return accentColorText(*value);
}

void InitTheme(logging::Logger logger) {
  {
    // The inner scope releases the lock before boundForTheming, which may take the same
    // non-recursive mutex in reportDarkModeOff.
    std::lock_guard guard(darkModeOffReport().lock);
    darkModeOffReport().logger = std::move(logger);
  }
  (void)boundForTheming();
}

// Goes straight to darkModeBinding: it may trigger the binding but never writes the log line.
const DarkModeBinding& DarkModeEntryPointsBound() {
  return darkModeBinding();
}

void uxthemeAllowWindowDarkMode(HWND window, bool allow) {
  if (boundForTheming().Bound.AllowWindowDarkMode)
    (void)procUxthemeAllowWindowDarkMode(window, allow);
}

std::optional<bool> uxthemeAppsUseDarkMode() {
  if (!boundForTheming().Bound.AppsUseDarkMode) return std::nullopt;
  // Declared as returning bool: only the low byte of the result register is the answer.
  return procUxthemeAppsUseDarkMode();
}

void uxthemeSetAppMode(int mode) {
  if (boundForTheming().Bound.SetAppMode) (void)procUxthemeSetAppMode(mode);
}

void uxthemeRefreshMenus() {
  if (boundForTheming().Bound.RefreshMenus) procUxthemeRefreshMenus();
}

// The bound flag decides, not Exists(): the ordinal can resolve to an unrelated procedure.
void uxthemeRefreshColourPolicy() {
  if (boundForTheming().Bound.RefreshColourPolicy) procUxthemeRefreshColourPolicy();
}

void SetTheme(HWND window, bool dark) {
  applyWindowTheme(window, dark, true);
}

void SetMenuTheme(HWND window, bool dark) {
  applyWindowTheme(window, dark, false);
}

void SetTitleBarColour(HWND window, COLORREF colour) {
  setCaptionAttribute(window, kDwmCaptionColour, colour);
}

void SetTitleTextColour(HWND window, COLORREF colour) {
  setCaptionAttribute(window, kDwmCaptionTextColour, colour);
}

void SetBorderColour(HWND window, COLORREF colour) {
  setCaptionAttribute(window, kDwmBorderColour, colour);
}

void EnableTranslucency(HWND window) {
  if (!HasSetWindowCompositionAttributeFunc()) return;
  constexpr DWORD kAccentBlurBehind = 3;
  constexpr DWORD kAccentPolicyAttribute = 19;
  ACCENT_POLICY accent{
      .AccentState = kAccentBlurBehind, .AccentFlags = 0, .GradientColor = 0, .AnimationId = 0};
  // Carries only a pointer to accent, so accent must stay alive until the call returns.
  WINDOWCOMPOSITIONATTRIBDATA data{
      .Attrib = kAccentPolicyAttribute, .pvData = &accent, .cbData = sizeof(accent)};
  (void)SetWindowCompositionAttribute(window, data);
}

}  // namespace fenro::w32
