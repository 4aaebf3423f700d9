/*
 * Connects the process to Windows toasts: it registers the application, receives activations
 * through COM and shows toasts from XML. setAppData stores the activator's class id and writes the
 * registry entries, and registerClassFactory depends on that id being set. When the user acts on a
 * toast, Windows asks the class factory for an activator, whose Activate passes the arguments and
 * inputs to the handler in the shared slot. push is a separate path that builds the WinRT objects
 * for one toast and shows it.
 */
#include "framework/pkg/services/notifications/toast_component_windows.hpp"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "framework/pkg/services/notifications/registry_windows.hpp"
#include "framework/pkg/services/notifications/toast_interfaces_windows.hpp"
#include "framework/pkg/w32/apartment_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::services::notifications::toasts {

namespace {

// The unsigned cast keeps the bits of a negative HRESULT, so E_FAIL stays 0x80004005. The step's
// name goes in as an argument, so braces in it are not taken for formatting.
Error hresultError(HRESULT result, const char* what) {
  return errs::Wrapf(w32::NewSystemError(static_cast<std::uint32_t>(result)), "{}", what);
}

// What registering and revoking share. The lock guards both fields; the factory and the activator
// do not take it themselves, since they work only with the activation slot.
struct componentState {
  std::mutex lock;
  std::optional<CLSID> activatorClass;
  // The class factory's registration, 0 for none.
  DWORD cookie = 0;
};

componentState& state() {
  // Never freed: Windows may call the activator until the process ends.
  static auto* shared = new componentState();
  return *shared;
}

// Kept apart from the component state and likewise never freed, because an activation can arrive
// while the process is shutting down.
activationSlot& activations() {
  static auto* shared = new activationSlot();
  return *shared;
}

std::string utf8(LPCWSTR text) {
  return text == nullptr ? std::string() : w32::WideToUtf8(text);
}

// What Windows makes through the class factory, once per activation.
class activator final : public winrt::INotificationActivationCallback {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, winrt::IID_INotificationActivationCallback)) {
      *out = static_cast<winrt::INotificationActivationCallback*>(this);
      // The pointer handed out carries its own reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local, because the object may be gone by the return and
    // references_ must not be read again.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                     const winrt::NOTIFICATION_USER_INPUT_DATA* data,
                                     ULONG count) override {
    // Nothing may escape into the system's call.
    try {
      userInputs inputs;
      // A null array is treated as no inputs, whatever count says.
      for (ULONG i = 0; data != nullptr && i < count; ++i) {
        // The strings are copied as UTF-8, with null read as empty, so the handler does not depend
        // on the caller's buffers.
        inputs.emplace_back(utf8(data[i].Key), utf8(data[i].Value));
      }
      // No handler: the notifier has shut down, and its application's callback may be gone.
      if (!activations().call(utf8(appUserModelId), utf8(invokedArgs), inputs)) {
        return CO_E_SERVER_STOPPING;
      }
      return S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  // Starts at 1 for the creator, which CreateInstance gives up again.
  std::atomic<ULONG> references_{1};
};

// Hands out a new activator for each request. The single instance comes from factory() and is not
// deleted, so its reference counts are constants.
class classFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives for the process: COM holds it while it is registered.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Aggregation is not supported, so a request with an outer object is turned down before
    // anything is made.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) activator();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, out);
    // Drops the creator's reference. After a successful query the count goes from 2 to 1 and the
    // caller owns the object; after a failed one it goes from 1 to 0 and the object deletes
    // itself.
    made->Release();
    return result;
  }
  // No locks are counted, as the factory does not decide how long the process runs.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

classFactory& factory() {
  static auto* shared = new classFactory();
  return *shared;
}

Result<w32::UniqueHString> hstring(const std::wstring& text) {
  // The function is looked up at run time, so a failed lookup is returned as an error before the
  // call is attempted.
  if (auto found = w32::procWindowsCreateString.Find(); !found) {
    return std::unexpected(found.error());
  }
  HSTRING made = nullptr;
  const HRESULT result =
      w32::procWindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &made);
  if (FAILED(result)) return std::unexpected(hresultError(result, "WindowsCreateString"));
  return w32::UniqueHString(made);
}

// Gets the object that holds a WinRT class's static and factory methods. The iid must be that of
// T: the result passes through a void pointer, so the compiler cannot notice a mismatch.
template <class T>
Result<w32::ComPtr<T>> activationFactory(const wchar_t* className, const GUID& iid) {
  Result<w32::UniqueHString> name = hstring(className);
  if (!name) return std::unexpected(name.error());
  if (auto found = w32::procRoGetActivationFactory.Find(); !found) {
    return std::unexpected(found.error());
  }
  w32::ComPtr<T> made;
  const HRESULT result =
      w32::procRoGetActivationFactory(name->get(), iid, reinterpret_cast<void**>(made.put()));
  if (FAILED(result)) {
    return std::unexpected(errs::Wrapf(w32::NewSystemError(static_cast<std::uint32_t>(result)),
                                       "RoGetActivationFactory({})", w32::WideToUtf8(className)));
  }
  return made;
}

// As with activationFactory, iid and T have to name the same interface. The result holds its own
// reference, independent of object.
template <class T>
Result<w32::ComPtr<T>> queried(IUnknown* object, const GUID& iid, const char* what) {
  w32::ComPtr<T> out;
  const HRESULT result = object->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
  if (FAILED(result)) return std::unexpected(hresultError(result, what));
  return out;
}

// Makes an empty XmlDocument and fills it. Parsing belongs to IXmlDocumentIO while toasts take
// IXmlDocument, so the same instance is queried for both, and the interface returned sees the
// loaded content.
Result<w32::ComPtr<winrt::IXmlDocument>> loadDocument(const std::wstring& xml) {
  Result<w32::UniqueHString> className = hstring(winrt::xmlDocumentClass);
  if (!className) return std::unexpected(className.error());
  if (auto found = w32::procRoActivateInstance.Find(); !found) {
    return std::unexpected(found.error());
  }
  w32::ComPtr<IInspectable> instance;
  HRESULT result = w32::procRoActivateInstance(className->get(), instance.put());
  if (FAILED(result))
    return std::unexpected(hresultError(result, "RoActivateInstance(XmlDocument)"));
  auto document = queried<winrt::IXmlDocument>(instance.get(), winrt::IID_IXmlDocument,
                                               "XmlDocument: IXmlDocument");
  if (!document) return std::unexpected(document.error());
  auto io = queried<winrt::IXmlDocumentIO>(instance.get(), winrt::IID_IXmlDocumentIO,
                                           "XmlDocument: IXmlDocumentIO");
  if (!io) return std::unexpected(io.error());
  Result<w32::UniqueHString> text = hstring(xml);
  if (!text) return std::unexpected(text.error());
  result = (*io)->LoadXml(text->get());
  if (FAILED(result)) return std::unexpected(hresultError(result, "LoadXml"));
  return document;
}

}  // namespace

Result<> setAppData(const appData& data) {
  // The id is parsed before anything is stored or written, so an invalid one leaves both the state
  // and the registry as they were. Later failures do not undo the steps before them.
  CLSID activatorClass{};
  Result<std::wstring> classText = w32::StrictStringToWide(data.activatorClassID);
  if (!classText) return std::unexpected(classText.error());
  if (const HRESULT result = w32::procCLSIDFromString(classText->c_str(), &activatorClass);
      FAILED(result)) {
    return std::unexpected(hresultError(result, "invalid activator class id"));
  }
  {
    std::lock_guard guard(state().lock);
    state().activatorClass = activatorClass;
  }

  auto key = registry::createKey("Software\\Classes\\AppUserModelId\\" + data.appID,
                                 KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (!key) return std::unexpected(key.error());
  const std::pair<const char*, const std::string*> values[] = {
      {"DisplayName", &data.appID},
      {"CustomActivator", &data.activatorClassID},
      {"IconUri", &data.iconPath},
  };
  for (const auto& [name, value] : values) {
    auto current = registry::readText(key->get(), name);
    if (!current) return std::unexpected(current.error());
    // A value that already has text is kept, so a new icon path does not replace an earlier one;
    // missing and empty values are filled in.
    if (current->has_value() && !(*current)->empty()) continue;
    if (auto written = registry::writeText(key->get(), name, *value); !written) return written;
  }
  // Optional, unlike the three values above: with no colour given, nothing is read or written.
  if (!data.iconBackgroundColour.empty()) {
    auto current = registry::readText(key->get(), "IconBackgroundColor");
    if (!current) return std::unexpected(current.error());
    if (!current->has_value() || (*current)->empty()) {
      if (auto written =
              registry::writeText(key->get(), "IconBackgroundColor", data.iconBackgroundColour);
          !written) {
        return written;
      }
    }
  }
  if (!data.activationExecutable.empty()) {
    // This command is written on each call without looking at the old one, so it follows an
    // executable that has moved. The quotes keep a path with spaces, such as C:\My App\a.exe, in
    // one piece.
    auto server = registry::createKey(
        "Software\\Classes\\CLSID\\" + data.activatorClassID + "\\LocalServer32", KEY_ALL_ACCESS);
    if (!server) return std::unexpected(server.error());
    if (auto written =
            registry::writeText(server->get(), "", "\"" + data.activationExecutable + "\" %1");
        !written) {
      return written;
    }
  }
  return {};
}

// The token returned is what detachActivationHandler needs later. Until a handler is attached,
// activations are answered with CO_E_SERVER_STOPPING.
std::uint64_t attachActivationHandler(activationCallback callback) {
  return activations().attach(std::move(callback));
}

void detachActivationHandler(std::uint64_t token) {
  activations().detach(token);
}

// Needs setAppData to have stored the class id, and COM to be initialised on the calling thread,
// which is not done here. The cookie returned is the one to give to revokeClassFactory.
Result<std::uint32_t> registerClassFactory() {
  std::lock_guard guard(state().lock);
  if (!state().activatorClass) return std::unexpected(Error("no activator class id set"));
  // At most one registration is kept. The old one goes first and the cookie is cleared, so if the
  // new registration fails the state correctly says there is none.
  if (state().cookie != 0) {
    w32::procCoRevokeClassObject(state().cookie);
    state().cookie = 0;
  }
  DWORD cookie = 0;
  // REGCLS_MULTIPLEUSE lets one registration serve repeated activations instead of ending after
  // the first.
  const HRESULT result = w32::procCoRegisterClassObject(
      *state().activatorClass, &factory(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(result)) {
    return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(result)));
  }
  state().cookie = cookie;
  return static_cast<std::uint32_t>(cookie);
}

Result<> revokeClassFactory(std::uint32_t cookie) {
  std::lock_guard guard(state().lock);
  // A cookie that is no longer current is ignored without an error: if registering again replaced
  // 7 by 8, revoking 7 leaves 8 in place.
  if (cookie == 0 || state().cookie != cookie) return {};
  // Cleared before the call, so a failed revocation is reported once and not tried again with the
  // same cookie.
  state().cookie = 0;
  const HRESULT result = w32::procCoRevokeClassObject(cookie);
  if (FAILED(result)) {
    return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(result)));
  }
  return {};
}

// Builds the toast in order: document from the XML, notifier for the application id, toast from
// the document, then Show. The first failing step ends it with an error naming that step where
// Windows refused it.
Result<> push(const std::string& appID, const std::string& xml) {
  // A thread already in the single-threaded apartment (the main thread) stays there.
  Result<w32::ComApartment> apartment = w32::InitializeApartment(COINIT_MULTITHREADED);
  if (!apartment) {
    const w32::SystemError* system = w32::AsSystemError(apartment.error());
    // Codes are held unsigned, so the negative constant is cast to match: RPC_E_CHANGED_MODE is
    // 0x80010106. It only says that the thread has another apartment type, which is good enough to
    // go on.
    if (system == nullptr || system->Code() != static_cast<std::uint32_t>(RPC_E_CHANGED_MODE)) {
      return std::unexpected(apartment.error());
    }
  }
  // Both texts are checked before any WinRT object is made, so invalid UTF-8 costs no more than
  // the conversion.
  Result<std::wstring> xmlText = w32::StrictStringToWide(xml, w32::InvalidUtf8::Refuse);
  if (!xmlText) return std::unexpected(xmlText.error());
  Result<std::wstring> appText = w32::StrictStringToWide(appID, w32::InvalidUtf8::Refuse);
  if (!appText) return std::unexpected(appText.error());

  Result<w32::ComPtr<winrt::IXmlDocument>> document = loadDocument(*xmlText);
  if (!document) return std::unexpected(document.error());

  auto manager = activationFactory<winrt::IToastNotificationManagerStatics>(
      winrt::toastNotificationManagerClass, winrt::IID_IToastNotificationManagerStatics);
  if (!manager) return std::unexpected(manager.error());
  Result<w32::UniqueHString> id = hstring(*appText);
  if (!id) return std::unexpected(id.error());
  w32::ComPtr<winrt::IToastNotifier> notifier;
  HRESULT result = (*manager)->CreateToastNotifierWithId(id->get(), notifier.put());
  if (FAILED(result)) return std::unexpected(hresultError(result, "CreateToastNotifierWithId"));

  auto toastFactory = activationFactory<winrt::IToastNotificationFactory>(
      winrt::toastNotificationClass, winrt::IID_IToastNotificationFactory);
  if (!toastFactory) return std::unexpected(toastFactory.error());
  w32::ComPtr<winrt::IToastNotification> toast;
  result = (*toastFactory)->CreateToastNotification(document->get(), toast.put());
  if (FAILED(result)) return std::unexpected(hresultError(result, "CreateToastNotification"));

  // No event handlers are attached to the toast, so what the user does with it comes back through
  // the activator and not through this object, which is released on return.
  result = notifier->Show(toast.get());
  if (FAILED(result)) return std::unexpected(hresultError(result, "Show"));
  return {};
}

}  // namespace fenro::services::notifications::toasts
