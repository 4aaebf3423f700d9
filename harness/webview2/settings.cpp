// A webview's settings object, whose flat table ends with the newest settings version offered.

#include <memory>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Gives a program a COM settings object whose reads and writes go to the state of its view, with
// each accepted write also recorded as a call. The mask of offered interfaces decides two things:
// which identifiers QueryInterface accepts, and where the flat table stops. For the second, the
// highest offered version wins, whatever lower bits are missing. The constructor first fills the
// whole table and then overwrites the slots past that version, so a call to one of them is counted
// and refused.
int settingsVersion(std::uint32_t offered) {
  if (offered & offersSettings9) return 9;
  if (offered & offersSettings6) return 6;
  if (offered & offersSettings5) return 5;
  if (offered & offersSettings4) return 4;
  if (offered & offersSettings3) return 3;
  if (offered & offersSettings2) return 2;
  return 1;
}

struct settingsObject {
  // Points at the object's own table, not a shared static one, because the mask makes tables
  // differ between objects. A copied object would still point into the one it came from, so create
  // these only in place.
  const com::ICoreWebView2Settings9Vtbl* vtbl = &own;
  counter count;
  com::ICoreWebView2Settings9Vtbl own{};
  std::uint32_t offered = 0;
  // Keeps the view's state alive for as long as the program holds the settings.
  std::shared_ptr<viewState> view;

  // Goes by the single bit, not by the highest version. With only offersSettings9 set, the flat
  // table is complete, yet asking for ICoreWebView2Settings2 is refused. IUnknown is handled in
  // unknownSlots before this is called.
  bool answers(const GUID& iid) const {
    const std::pair<const GUID*, std::uint32_t> known[] = {
        {&com::IID_ICoreWebView2Settings2, offersSettings2},
        {&com::IID_ICoreWebView2Settings3, offersSettings3},
        {&com::IID_ICoreWebView2Settings4, offersSettings4},
        {&com::IID_ICoreWebView2Settings5, offersSettings5},
        {&com::IID_ICoreWebView2Settings6, offersSettings6},
        {&com::IID_ICoreWebView2Settings9, offersSettings9},
    };
    for (const auto& [id, bit] : known) {
      if (IsEqualGUID(iid, *id)) return (offered & bit) != 0;
    }
    return false;
  }

  using Raw = com::ICoreWebView2Settings9;

  // A slot has no room for an extra argument, so the setting is a template parameter and each flag
  // gets its own function. The value comes from the view, so settings objects of one view agree.
  template <setting Which>
  static HRESULT STDMETHODCALLTYPE getFlag(Raw* p, BOOL* out) {
    return outBool(of<settingsObject>(p).view->settings[static_cast<std::size_t>(Which)] != 0, out);
  }
  template <setting Which>
  static HRESULT STDMETHODCALLTYPE putFlag(Raw* p, BOOL value) {
    auto& view = *of<settingsObject>(p).view;
    // Any nonzero BOOL is stored as 1, so 5 and -1 both read back as TRUE. The write is recorded
    // even if the value didn't change.
    view.settings[static_cast<std::size_t>(Which)] = value != 0 ? 1 : 0;
    view.record(callKind::settingChanged, {}, static_cast<double>(Which), {}, {},
                value != 0 ? 1 : 0);
    return S_OK;
  }

  explicit settingsObject(std::shared_ptr<viewState> shared, std::uint32_t mask)
      : offered(mask), view(std::move(shared)) {
    unknownSlots<settingsObject, Raw>(own);
// Sets a flag's getter and setter together from one setting, so the pair can't end up on different
// entries.
#define HARNESS_FLAG(Name, Which)           \
  own.Get##Name = &getFlag<setting::Which>; \
  own.Put##Name = &putFlag<setting::Which>;
    HARNESS_FLAG(IsScriptEnabled, isScriptEnabled)
    HARNESS_FLAG(IsWebMessageEnabled, isWebMessageEnabled)
    HARNESS_FLAG(AreDefaultScriptDialogsEnabled, areDefaultScriptDialogsEnabled)
    HARNESS_FLAG(IsStatusBarEnabled, isStatusBarEnabled)
    HARNESS_FLAG(AreDevToolsEnabled, areDevToolsEnabled)
    HARNESS_FLAG(AreDefaultContextMenusEnabled, areDefaultContextMenusEnabled)
    HARNESS_FLAG(AreHostObjectsAllowed, areHostObjectsAllowed)
    HARNESS_FLAG(IsZoomControlEnabled, isZoomControlEnabled)
    HARNESS_FLAG(IsBuiltInErrorPageEnabled, isBuiltInErrorPageEnabled)
    own.GetUserAgent = &getter<&settingsObject::view, &viewState::userAgent>::slot;
    own.PutUserAgent = [](Raw* p, LPCWSTR agent) -> HRESULT {
      // A null agent is refused before anything is stored or recorded; an empty one is accepted.
      if (agent == nullptr) return E_INVALIDARG;
      auto& view = *of<settingsObject>(p).view;
      view.userAgent = agent;
      // The flags put their setting's number here. The user agent isn't in that array, so -1 keeps
      // its record apart from theirs.
      view.record(callKind::settingChanged, agent, -1);
      return S_OK;
    };
    HARNESS_FLAG(AreBrowserAcceleratorKeysEnabled, areBrowserAcceleratorKeysEnabled)
    HARNESS_FLAG(IsPasswordAutosaveEnabled, isPasswordAutosaveEnabled)
    HARNESS_FLAG(IsGeneralAutofillEnabled, isGeneralAutofillEnabled)
    HARNESS_FLAG(IsPinchZoomEnabled, isPinchZoomEnabled)
    HARNESS_FLAG(IsSwipeNavigationEnabled, isSwipeNavigationEnabled)
    own.GetHiddenPdfToolbarItems = [](Raw* p, std::uint32_t* out) -> HRESULT {
      return outValue(
          static_cast<std::uint32_t>(of<settingsObject>(p).view->settings[static_cast<std::size_t>(
              setting::hiddenPdfToolbarItems)]),
          out);
    };
    own.PutHiddenPdfToolbarItems = [](Raw* p, std::uint32_t items) -> HRESULT {
      auto& view = *of<settingsObject>(p).view;
      // Stored whole, unlike the flags, which are reduced to 0 or 1, so the getter returns the
      // same number.
      view.settings[static_cast<std::size_t>(setting::hiddenPdfToolbarItems)] = items;
      view.record(callKind::settingChanged, {}, static_cast<double>(setting::hiddenPdfToolbarItems),
                  {}, {}, items);
      return S_OK;
    };
    HARNESS_FLAG(IsReputationCheckingRequired, isReputationCheckingRequired)
    HARNESS_FLAG(IsNonClientRegionSupportEnabled, isNonClientRegionSupportEnabled)
#undef HARNESS_FLAG
    // The flat table ends with the newest version the object has.
    const std::size_t ends[] = {
        0,
        HARNESS_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetUserAgent),
        HARNESS_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetAreBrowserAcceleratorKeysEnabled),
        HARNESS_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetIsPasswordAutosaveEnabled),
        HARNESS_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetIsPinchZoomEnabled),
        HARNESS_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetIsSwipeNavigationEnabled),
        HARNESS_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetHiddenPdfToolbarItems),
    };
    const int version = settingsVersion(mask);
    // Has to run last, or the assignments above would bring the cut slots back. With
    // offersSettings3 as the newest bit the version is 3, and everything from
    // GetIsPasswordAutosaveEnabled on becomes pastVersion. The versions returned are 1 to 6 or 9,
    // so the test keeps the index inside ends and leaves version 9 whole.
    if (version < 7) fillSlots(own, ends[version], &pastVersion);
  }
};

}  // namespace

// The caller owns the one reference the new object starts with.
com::ICoreWebViewSettings* newSettings(std::shared_ptr<viewState> view, std::uint32_t mask) {
  return reinterpret_cast<com::ICoreWebViewSettings*>(new settingsObject(std::move(view), mask));
}

}  // namespace harness::webview2
