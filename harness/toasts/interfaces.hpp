/*
 * Lays out vtables that must match Windows slot for slot, since callers reach a method by its
 * position. Interfaces derived from IInspectable inherit slots 0 to 5, so their first own method
 * is slot 6. In use, LoadXml fills a document, CreateToastNotification makes a toast from a
 * content object, and a notifier obtained from the manager statics shows it.
 */
#pragma once

// The toast platform's interfaces as the stand-in serves them, declared from the published ids and
// slot orders on their own, apart from the product's declarations: a wrong id on either side then
// fails here as it would on Windows.

// clang-format off
#include <windows.h>
#include <inspectable.h>
#include <hstring.h>
// clang-format on

namespace harness::toasts {

inline constexpr GUID iidToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
inline constexpr GUID iidToastNotifier = {
    0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
inline constexpr GUID iidToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
inline constexpr GUID iidToastNotification = {
    0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
// Names the document itself; the loading methods belong to a separate id, iidXmlDocumentIO, so a
// caller holding the document reaches LoadXml through QueryInterface.
inline constexpr GUID iidXmlDocument = {
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
inline constexpr GUID iidXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
inline constexpr GUID iidNotificationActivationCallback = {
    0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
// AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90
inline constexpr GUID iidInspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
// 00000035-0000-0000-C000-000000000046
inline constexpr GUID iidActivationFactory = {
    0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Slot 6 of IActivationFactory.
struct activationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};

struct xmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
};

struct toastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content,
                                                            IInspectable** toast) = 0;
};

struct toastNotifier : IInspectable {
  // Show, Hide and get_Setting take slots 6, 7 and 8; reordering them would still compile but send
  // calls to the wrong method.
  virtual HRESULT STDMETHODCALLTYPE Show(IInspectable* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IInspectable* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32* setting) = 0;
};

struct toastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(toastNotifier** notifier) = 0;
  // Slots are not chosen by argument types, so the variant taking an application id has its own
  // name and slot, 7.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                              toastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IInspectable** content) = 0;
};

// Activate receives these as a contiguous array, so member order and size are part of the binary
// contract.
struct userInputData {
  LPCWSTR Key;
  LPCWSTR Value;
};

// Derives from IUnknown alone, so Activate is slot 3 rather than 6.
struct notificationActivationCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                             const userInputData* data, ULONG count) = 0;
};

}  // namespace harness::toasts
