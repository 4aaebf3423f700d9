#pragma once

// The Windows toast platform's interfaces, which no header of this toolchain declares: WinRT
// interfaces (IInspectable's three slots, then their own in the published order) and the plain
// COM activation callback that Windows calls when the user activates a toast.

// clang-format off
#include <windows.h>
#include <inspectable.h>
#include <hstring.h>
// clang-format on

namespace fenro::services::notifications::winrt {

inline constexpr wchar_t toastNotificationManagerClass[] =
    L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t toastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t xmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// 50AC103F-D235-4598-BBEF-98FE4D1A3AD4
inline constexpr GUID IID_IToastNotificationManagerStatics = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
// 75927B93-03F3-41EC-91D3-6E5BAC1B38E7
inline constexpr GUID IID_IToastNotifier = {
    0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}};
// 04124B20-82C6-4229-B109-FD9ED4662B53
inline constexpr GUID IID_IToastNotificationFactory = {
    0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
// 997E2675-059E-4E60-8B06-1760917C8B80
inline constexpr GUID IID_IToastNotification = {
    0x997E2675, 0x059E, 0x4E60, {0x8B, 0x06, 0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80}};
// F7F3A506-1E87-42D6-BCFB-B8C809FA5494
inline constexpr GUID IID_IXmlDocument = {
    0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
// 6CD0E74E-EE65-4489-9EBF-CA43E87BA637
inline constexpr GUID IID_IXmlDocumentIO = {
    0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
// 53E31837-6600-4A81-9395-75CFFE746F94
inline constexpr GUID IID_INotificationActivationCallback = {
    0x53E31837, 0x6600, 0x4A81, {0x93, 0x95, 0x75, 0xCF, 0xFE, 0x74, 0x6F, 0x94}};

// Only the slots this program calls are named; the others keep their places.
struct IXmlDocument : IInspectable {};

struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
};

struct IToastNotification : IInspectable {};

struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** toast) = 0;
};

struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32* setting) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                              IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IXmlDocument** content) = 0;
};

struct NOTIFICATION_USER_INPUT_DATA {
  LPCWSTR Key;
  LPCWSTR Value;
};

struct INotificationActivationCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                             const NOTIFICATION_USER_INPUT_DATA* data,
                                             ULONG count) = 0;
};

}  // namespace fenro::services::notifications::winrt
