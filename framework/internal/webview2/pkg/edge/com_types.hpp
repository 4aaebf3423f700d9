/*
 * Defines the vocabulary for calling COM objects through hand-laid tables of function pointers. A
 * call loads a slot from the object's vtbl and passes the object again as first argument, since
 * these records have no C++ virtual functions to do it. The slot macros expand to ComProc members
 * in published order, and the forward declarations let a table name other interfaces before their
 * records are defined. Both sides of a call must agree on every byte, hence the size checks on the
 * structs passed by value. POINT, IUnknown and IStream here are separate types from the global
 * ones in the system headers.
 */
#pragma once

// What the runtime's COM interface records share: the value types and enumerations that cross the
// interfaces, the interface identifiers, forward declarations of every record, the slot macros, and
// IUnknown and the stream. The records themselves live in one header per family (com_webview.hpp,
// com_controller.hpp, ...); com_interfaces.hpp includes them all. One vtable record per interface
// lists its published slot order (every slot up to the last one anything here needs), and one
// binding record per interface has only a pointer to that vtable: a pointer to a binding record is
// the COM interface pointer itself.
//
// These headers are shared with the stand-in runtime that the tests load, which builds its objects
// from these very records; they therefore hold declarations only and depend on nothing but the
// system headers.

#ifdef _WIN32

#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace fenro::internal::webview2::edge::com {

// One vtable slot: a method of the interface, called with its real signature and the object
// pointer first.
template <class R, class... Args>
using ComProc = R(STDMETHODCALLTYPE*)(Args...);

// ---- Value types ----------------------------------------------------------------------------

struct EventRegistrationToken {
  // An Add slot fills this in and the matching Remove slot takes it back by value. It is the only
  // handle on the registration, so it has to be kept for as long as the handler may need
  // detaching.
  std::int64_t value;
};

// Passed by value in one 64-bit word: X in the low half, Y in the high half.
struct POINT {
  // Windows is little-endian, so the first member lands in the low half: X = 1 and Y = 2 read as
  // the word 0x0000000200000001. Swapping the two members would swap the coordinates without any
  // compile error.
  std::int32_t X;
  // Both halves are signed. Code that packs the word by hand has to cut X to 32 bits first, or the
  // sign extension of a negative X would overwrite Y.
  std::int32_t Y;
};
// The 64-bit Windows convention passes a struct of 1, 2, 4 or 8 bytes as if it were an integer of
// that size. Any other size would silently become a hidden pointer.
static_assert(sizeof(POINT) == 8);

// Passed by address (16 bytes) where a method takes it by value.
struct Rect {
  // The members are edges, not an origin and a size: Left = 10 and Right = 110 describe a width of
  // 100.
  std::int32_t Left;
  std::int32_t Top;
  std::int32_t Right;
  std::int32_t Bottom;
};
// 16 is not among the sizes that travel as an integer, so on 64-bit Windows the compiler itself
// stores a copy and passes its address. A slot may therefore declare a plain Rect parameter and
// still match the callee.
static_assert(sizeof(Rect) == 16);

// Passed by value in one 32-bit word, A in the lowest byte.
struct COREWEBVIEW2_COLOR {
  // For example A = 0xFF, R = 0x01, G = 0x02, B = 0x03 form the word 0x030201FF. This is not a
  // COLORREF, whose lowest byte is red, so the two cannot be cast into each other.
  std::uint8_t A;
  std::uint8_t R;
  std::uint8_t G;
  std::uint8_t B;
};
// Four single bytes need no padding; a wider channel type would break the one-word passing that
// the slots count on.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);

// What the runtime writes for a key event.
struct internal_COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  // Six members of 4 bytes make 24 bytes without padding. The runtime writes through a pointer
  // into the caller's storage, so a record shorter than that would let it write past the end.
  std::uint32_t RepeatCount;
  std::uint32_t ScanCode;
  // BOOL is a 32-bit integer. Declared as C++ bool, the four flags would pack into bytes 8 to 11,
  // while the runtime writes them at 8, 12, 16 and 20. Test them against zero, since a true BOOL
  // need not equal 1.
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// Enumerations travel as unsigned 32-bit values.
using COREWEBVIEW2_BOUNDS_MODE = std::uint32_t;
using COREWEBVIEW2_KEY_EVENT_KIND = std::uint32_t;
using COREWEBVIEW2_MOVE_FOCUS_REASON = std::uint32_t;
using COREWEBVIEW2_NON_CLIENT_REGION_KIND = std::uint32_t;
using COREWEBVIEW2_PROCESS_FAILED_KIND = std::uint32_t;
using COREWEBVIEW2_WEB_RESOURCE_CONTEXT = std::uint32_t;
using COREWEBVIEW2_MOUSE_EVENT_KIND = std::uint32_t;
using COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS = std::uint32_t;
using COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND = std::uint32_t;
using CoreWebView2PermissionKind = std::uint32_t;
using CoreWebView2PermissionState = std::uint32_t;
using COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND = std::uint32_t;
using COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND = std::uint32_t;

// The enumeration names above are aliases of one integer type, so the compiler accepts a constant
// of one kind where another is expected. Being inline, each constant is a single entity however
// many sources include the header.
inline constexpr COREWEBVIEW2_BOUNDS_MODE COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS = 0;
inline constexpr COREWEBVIEW2_KEY_EVENT_KIND COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0;
// The value 1 in between is the key-up event in the runtime's enumeration. Compare with the named
// constants rather than with a range, or key-up events slip in.
inline constexpr COREWEBVIEW2_KEY_EVENT_KIND COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2;
inline constexpr COREWEBVIEW2_MOVE_FOCUS_REASON COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0;
// Zero means every context here, so a zero-initialised filter argument matches everything rather
// than nothing.
inline constexpr COREWEBVIEW2_WEB_RESOURCE_CONTEXT COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0;
inline constexpr CoreWebView2PermissionKind CoreWebView2PermissionKindUnknown = 0;
inline constexpr CoreWebView2PermissionKind CoreWebView2PermissionKindMicrophone = 1;
inline constexpr CoreWebView2PermissionKind CoreWebView2PermissionKindCamera = 2;
inline constexpr CoreWebView2PermissionKind CoreWebView2PermissionKindGeolocation = 3;
inline constexpr CoreWebView2PermissionKind CoreWebView2PermissionKindNotifications = 4;
// The value is 6 because 5 belongs to another kind in the runtime's enumeration; renumbering to
// close the gap would make this constant name the wrong permission.
inline constexpr CoreWebView2PermissionKind CoreWebView2PermissionKindClipboardRead = 6;
// Zero neither grants nor denies: it leaves the decision to the runtime's own default behaviour.
inline constexpr CoreWebView2PermissionState CoreWebView2PermissionStateDefault = 0;
// Has the same value as CoreWebView2PermissionKindMicrophone, and both are std::uint32_t, so a
// kind and a state passed in the wrong order still compile.
inline constexpr CoreWebView2PermissionState CoreWebView2PermissionStateAllow = 1;
inline constexpr CoreWebView2PermissionState CoreWebView2PermissionStateDeny = 2;
// The item kinds run from 0 to 4 without a gap, and zero is a real kind, so a zero-initialised
// variable already reads as a command item.
inline constexpr COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND =
    0;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX =
    1;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_RADIO = 2;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR =
    3;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU =
    4;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE =
    0;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE =
    1;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND
    COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT = 2;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_AUDIO =
    3;
inline constexpr COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_VIDEO =
    4;

// ---- Interface identifiers ------------------------------------------------------------------

inline constexpr GUID IID_IUnknown_ = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The trailing underscore, as on IID_IUnknown_, keeps the name distinct from the constant that the
// system headers declare without it.
inline constexpr GUID IID_IDropTarget_ = {
    0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// In the usual text form the first three groups are the three integers and the last two groups are
// the eight bytes in written order. Only the integers are stored little-endian, so copying a text
// form byte by byte into a GUID gives a different identifier.
inline constexpr GUID IID_ICoreWebView2_2 = {
    0x9E8F0CF8, 0xE670, 0x4B5E, {0xB2, 0xBC, 0x73, 0xE0, 0x61, 0xE3, 0x18, 0x4C}};
inline constexpr GUID IID_ICoreWebView2_3 = {
    0xA0D6DF20, 0x3B92, 0x416D, {0xAA, 0x0C, 0x43, 0x7A, 0x9C, 0x72, 0x78, 0x57}};
// Each version of an interface has an identifier of its own, and QueryInterface compares all 128
// bits. A wrong digit compiles and shows up only at run time, as an object that seems to lack the
// interface.
inline constexpr GUID IID_ICoreWebView2_11 = {
    0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
inline constexpr GUID IID_ICoreWebView2Controller = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID IID_ICoreWebView2Controller3 = {
    0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID IID_ICoreWebView2Controller4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr GUID IID_ICoreWebView2CompositionController4 = {
    0x7C367B9B, 0x3D2B, 0x450F, {0x9E, 0x58, 0xD6, 0x1A, 0x20, 0xF4, 0x86, 0xAA}};
inline constexpr GUID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID IID_ICoreWebView2Environment3 = {
    0x80a22ae3, 0xbe7c, 0x4ce2, {0xaf, 0xe1, 0x5a, 0x50, 0x05, 0x6c, 0xde, 0xeb}};
inline constexpr GUID IID_ICoreWebView2Environment9 = {
    0xf06f41bf, 0x4b5a, 0x49d8, {0xb9, 0xf6, 0xfa, 0x16, 0xcd, 0x29, 0xf2, 0x74}};
// GetSettings hands out the first settings interface directly; a later version is requested from
// that object with its own identifier. The identifier must be paired with the record of the same
// version, because the returned void pointer carries no type to check.
inline constexpr GUID IID_ICoreWebView2Settings2 = {
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr GUID IID_ICoreWebView2Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID IID_ICoreWebView2Settings4 = {
    0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID IID_ICoreWebView2Settings5 = {
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID IID_ICoreWebView2Settings6 = {
    0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
inline constexpr GUID IID_ICoreWebView2Settings9 = {
    0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
// From here on come the interfaces that the host implements. By the rules of COM, a handler's own
// QueryInterface has to answer to its identifier and to that of IUnknown, and must add a reference
// for each pointer it returns.
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler = {
    0x02fab84b, 0x1428, 0x4fb7, {0xad, 0x45, 0x1b, 0x2e, 0x64, 0x73, 0x61, 0x84}};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler = {
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr GUID IID_ICoreWebView2MoveFocusRequestedEventHandler = {
    0x69035451, 0x6dc7, 0x4cb8, {0x9b, 0xce, 0xb2, 0xbd, 0x70, 0xad, 0x28, 0x9f}};
inline constexpr GUID IID_ICoreWebView2CursorChangedEventHandler = {
    0x9da43ccc, 0x26e1, 0x4dad, {0xb5, 0x6c, 0xd8, 0x96, 0x1c, 0x94, 0xc5, 0x71}};
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID IID_ICoreWebView2ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID IID_ICoreWebView2RasterizationScaleChangedEventHandler = {
    0x9c98c8b1, 0xac53, 0x427e, {0xa3, 0x45, 0x30, 0x49, 0xb5, 0x52, 0x4b, 0xbe}};
inline constexpr GUID IID_ICoreWebView2GetCookiesCompletedHandler = {
    0x5a4f5069, 0x5c15, 0x47c3, {0x86, 0x46, 0xf4, 0xde, 0x1c, 0x11, 0x66, 0x70}};
// The options object is also implemented by the host and read by the runtime, so its
// QueryInterface is the one that has to recognise this identifier.
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions2 = {
    0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
inline constexpr GUID IID_ICoreWebView2File = {
    0xf2c19559, 0x6bc1, 0x4583, {0xa7, 0x57, 0x90, 0x02, 0x1b, 0xe9, 0xaf, 0xec}};
inline constexpr GUID IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler = {
    0x5c4889f0, 0x5ef6, 0x4c5a, {0x95, 0x2c, 0xd8, 0xf1, 0xb9, 0x2d, 0x05, 0x74}};
inline constexpr GUID IID_ICoreWebView2DevToolsProtocolEventReceivedEventHandler = {
    0xe2fda4be, 0x5456, 0x406c, {0xa2, 0x61, 0x3d, 0x45, 0x21, 0x38, 0x36, 0x2c}};
inline constexpr GUID IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs2 = {
    0x2dc4959d, 0x1494, 0x4393, {0x95, 0xba, 0xbe, 0xa4, 0xcb, 0x9e, 0xbd, 0x1b}};
inline constexpr GUID IID_IDCompositionDevice = {
    0xC37EA93A, 0xE7AA, 0x450D, {0xB1, 0x6F, 0x97, 0x46, 0xCB, 0x04, 0x07, 0xF3}};

// ---- Records --------------------------------------------------------------------------------

struct IUnknown;
// Declares a new type inside this namespace, which hides the system's IStream for the code in it.
// A pointer from a system function such as one that creates a memory stream needs an explicit
// cast, although both point at the same kind of object.
struct IStream;
// Incomplete types are enough for the pointers in a slot signature. Calling through such a pointer
// needs the header that defines the record.
struct ICoreWebView2;
struct ICoreWebView2_2;
struct ICoreWebView2_3;
struct ICoreWebView2_11;
struct ICoreWebView2Environment;
struct ICoreWebView2Environment3;
struct ICoreWebView2Environment9;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller3;
struct ICoreWebView2Controller4;
struct ICoreWebView2CompositionController;
struct ICoreWebView2CompositionController4;
// Spelled without the 2 that its later versions carry. GetSettings and the first settings table
// use this exact name; a variant spelling in a forward declaration would not fail but would
// introduce another incomplete type.
struct ICoreWebViewSettings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2Settings6;
struct ICoreWebView2Settings9;
struct ICoreWebView2Deferral;
struct ICoreWebView2Cookie;
struct ICoreWebView2CookieList;
struct ICoreWebView2CookieManager;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2File;
struct ICoreWebView2ObjectCollectionView;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ContainsFullScreenElementChangedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs;
// No inheritance links this record to the one above, so there is no implicit conversion between
// them; QueryInterface is the way from one to the other.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs2;
struct ICoreWebView2ContextMenuRequestedEventArgs;
struct ICoreWebView2ContextMenuTarget;
struct ICoreWebView2ContextMenuItemCollection;
struct ICoreWebView2ContextMenuItem;
struct ICoreWebView2WebResourceResponseReceivedEventArgs;
struct ICoreWebView2WebResourceResponseView;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2EnvironmentOptions2;
// This record and the next two begin with a lower-case i, unlike IID_IDCompositionDevice. Names
// are case-sensitive, so a definition spelled with a capital would leave these types incomplete.
struct iDCompositionDevice;
struct iDCompositionTarget;
struct iDCompositionVisual;

// For the handlers below control runs the other way: the host fills in the table and the runtime
// calls through it, with the handler as first argument.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2CursorChangedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
struct ICoreWebView2GetCookiesCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler;

// The three slots every vtable begins with.
#define FENRO_COM_IUNKNOWN_SLOTS(Self)                         \
  ComProc<HRESULT, Self*, const GUID*, void**> QueryInterface; \
  ComProc<ULONG, Self*> AddRef;                                \
  ComProc<ULONG, Self*> Release;

// Slots whose handler type the program never binds take the handler as a plain IUnknown.
#define FENRO_COM_EVENT_SLOTS(Self, Name, Handler)                      \
  ComProc<HRESULT, Self*, Handler*, EventRegistrationToken*> Add##Name; \
  ComProc<HRESULT, Self*, EventRegistrationToken> Remove##Name;

// A boolean property: its getter, then its setter.
#define FENRO_COM_BOOL_PROPERTY(Self, Name) \
  ComProc<HRESULT, Self*, BOOL*> Get##Name; \
  ComProc<HRESULT, Self*, BOOL> Put##Name;
// The same where the published order puts the setter first.
#define FENRO_COM_BOOL_PROPERTY_PUT_FIRST(Self, Name) \
  ComProc<HRESULT, Self*, BOOL> Put##Name;            \
  ComProc<HRESULT, Self*, BOOL*> Get##Name;

// The smallest table there is. A handler parameter declared as IUnknown can take an object with a
// longer table, since the first three slots of a COM interface are the same everywhere.
struct IUnknownVtbl {
  // Indices 0, 1 and 2, which means byte offsets 0, 8 and 16 in a 64-bit process. The macro ends
  // its own declarations, so no semicolon follows it.
  FENRO_COM_IUNKNOWN_SLOTS(IUnknown)
};
// The table pointer has to be the first word of the object. A virtual function added here would
// make the compiler put its own table pointer in that place, and each call would then go through
// the wrong table.
struct IUnknown {
  const IUnknownVtbl* vtbl;
};

// The sequential-stream part of the COM stream interface; the record ends after Write.
struct _IStreamVtbl {
  // After the three common slots Read is index 3. It may deliver fewer bytes than requested and
  // still report success, so callers go by the count written through the last pointer.
  FENRO_COM_IUNKNOWN_SLOTS(IStream)
  ComProc<HRESULT, IStream*, void*, ULONG, ULONG*> Read;
  // Index 4 and the last one recorded. The system's full stream interface continues with Seek and
  // others, so an object whose table is built from this record can be given only to callers that
  // stay within reading and writing.
  ComProc<HRESULT, IStream*, const void*, ULONG, ULONG*> Write;
};
// The table is reached through a pointer to const: callers only read it, and many objects can
// share a single table.
struct IStream {
  const _IStreamVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
