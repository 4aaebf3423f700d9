#pragma once

// The COM layouts shared by the program-side objects of environment creation and the runtime
// that calls them: identifiers and vtables of the completion handler and the options. Plain
// word-sized slots; x64 has one calling convention, so no attributes are needed.

#include <cstdint>

namespace fenro::internal::webview2::webviewloader {

using hresult = std::int32_t;
inline constexpr hresult sOk = 0;
inline constexpr hresult sFalse = 1;
inline constexpr hresult eNoInterface = static_cast<hresult>(0x80004002);
inline constexpr hresult ePointer = static_cast<hresult>(0x80004003);
inline constexpr hresult eFail = static_cast<hresult>(0x80004005);

struct comGuid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const comGuid&, const comGuid&) = default;
};

inline constexpr comGuid iidIUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr comGuid iidEnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr comGuid iidEnvironmentOptions{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr comGuid iidEnvironmentOptions2{
    0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
inline constexpr comGuid iidEnvironment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};

struct unknownVtbl {
  hresult (*QueryInterface)(void* self, const comGuid* iid, void** out);
  std::uint32_t (*AddRef)(void* self);
  std::uint32_t (*Release)(void* self);
};

// Any COM object: its first word points at a vtable beginning with IUnknown's slots.
struct comObject {
  const unknownVtbl* vtbl;
};

struct environmentCompletedHandlerVtbl {
  unknownVtbl unknown;
  hresult (*Invoke)(void* self, hresult errorCode, comObject* environment);
};

struct environmentOptionsVtbl {
  unknownVtbl unknown;
  hresult (*get_AdditionalBrowserArguments)(void* self, wchar_t** value);
  hresult (*put_AdditionalBrowserArguments)(void* self, const wchar_t* value);
  hresult (*get_Language)(void* self, wchar_t** value);
  hresult (*put_Language)(void* self, const wchar_t* value);
  hresult (*get_TargetCompatibleBrowserVersion)(void* self, wchar_t** value);
  hresult (*put_TargetCompatibleBrowserVersion)(void* self, const wchar_t* value);
  hresult (*get_AllowSingleSignOnUsingOSPrimaryAccount)(void* self, std::int32_t* allow);
  hresult (*put_AllowSingleSignOnUsingOSPrimaryAccount)(void* self, std::int32_t allow);
};

struct environmentOptions2Vtbl {
  unknownVtbl unknown;
  hresult (*get_ExclusiveUserDataFolderAccess)(void* self, std::int32_t* value);
  hresult (*put_ExclusiveUserDataFolderAccess)(void* self, std::int32_t value);
};

}  // namespace fenro::internal::webview2::webviewloader
