// The stand-in toast platform: the toast manager, the XML document, the toast and its notifier as
// Windows Runtime classes served from this DLL, and an action centre that keeps every toast shown
// and activates one as Windows would, through the application's registered COM activator.
//
// The action centre is the process's own. A test that watches another process (the program, run
// as a user runs it) names a file in HARNESS_TOASTS_RECORD for that process: each toast shown is
// appended to it as a JSON line {"appID": ..., "xml": ...}.

#include <roapi.h>
#include <windows.h>
#include <winstring.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "harness/toasts/action_centre.hpp"
#include "harness/toasts/interfaces.hpp"
#include "harness/toasts/proxy_stub.hpp"

namespace harness::toasts {

namespace {

// The stand-in's own ids for finding its objects behind the pointers the program passes back.
// {B1C7F1A4-6E0B-4C39-9F4D-2A51C0D3E701}
constexpr GUID iidOwnDocument = {
    0xb1c7f1a4, 0x6e0b, 0x4c39, {0x9f, 0x4d, 0x2a, 0x51, 0xc0, 0xd3, 0xe7, 0x01}};
// {B1C7F1A4-6E0B-4C39-9F4D-2A51C0D3E702}
constexpr GUID iidOwnToast = {
    0xb1c7f1a4, 0x6e0b, 0x4c39, {0x9f, 0x4d, 0x2a, 0x51, 0xc0, 0xd3, 0xe7, 0x02}};

std::wstring textOf(HSTRING s) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(s, &length);
  return std::wstring(raw == nullptr ? L"" : raw, length);
}

struct shownToast {
  std::wstring appID;
  std::wstring xml;
};

struct actionCentreState {
  std::mutex lock;
  std::vector<shownToast> toasts;
};

std::string utf8Of(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Appends the toast to the file HARNESS_TOASTS_RECORD names, if it names one.
void recordShown(const shownToast& toast) {
  wchar_t file[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"HARNESS_TOASTS_RECORD", file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << nlohmann::json{{"appID", utf8Of(toast.appID)}, {"xml", utf8Of(toast.xml)}}.dump() << "\n";
}

actionCentreState& centre() {
  static auto* shared = new actionCentreState();
  return *shared;
}

// IUnknown and IInspectable for an object whose interfaces `answers` lists.
template <class Base>
class object : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = find(iid);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    return WindowsCreateString(className(), static_cast<UINT32>(wcslen(className())), name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }
  virtual ~object() = default;

 protected:
  // The interface pointer for `iid`, or nullptr.
  virtual void* find(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iidInspectable)) {
      return static_cast<Base*>(this);
    }
    return nullptr;
  }
  virtual const wchar_t* className() = 0;

 private:
  std::atomic<ULONG> references_{1};
};

// A second interface of an object: its IInspectable operations are the object's own.
template <class Interface, class Owner>
struct part : Interface {
  Owner* owner = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return owner->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner->Release(); }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    return owner->GetIids(count, iids);
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    return owner->GetRuntimeClassName(name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    return owner->GetTrustLevel(level);
  }
};

class xmlDocument final : public object<IInspectable> {
 public:
  std::wstring text;

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, iidXmlDocument) || IsEqualIID(iid, iidOwnDocument)) {
      return static_cast<IInspectable*>(this);
    }
    if (IsEqualIID(iid, iidXmlDocumentIO)) return &io_;
    return object::find(iid);
  }
  const wchar_t* className() override { return L"Windows.Data.Xml.Dom.XmlDocument"; }

 private:
  struct documentIO final : part<xmlDocumentIO, xmlDocument> {
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
      const std::wstring received = textOf(xml);
      // The platform's parser refuses what is no toast document.
      if (received.find(L"<toast") == std::wstring::npos) return E_INVALIDARG;
      owner->text = received;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable*) override {
      return LoadXml(xml);
    }
  };
  documentIO io_;

 public:
  xmlDocument() { io_.owner = this; }
};

class toastNotification final : public object<IInspectable> {
 public:
  explicit toastNotification(std::wstring xml) : xml(std::move(xml)) {}
  std::wstring xml;

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, iidToastNotification) || IsEqualIID(iid, iidOwnToast)) {
      return static_cast<IInspectable*>(this);
    }
    return object::find(iid);
  }
  const wchar_t* className() override { return L"Windows.UI.Notifications.ToastNotification"; }
};

class notifier final : public object<toastNotifier> {
 public:
  explicit notifier(std::wstring appID) : appID_(std::move(appID)) {}

  HRESULT STDMETHODCALLTYPE Show(IInspectable* toast) override {
    if (toast == nullptr) return E_POINTER;
    toastNotification* own = nullptr;
    if (FAILED(toast->QueryInterface(iidOwnToast, reinterpret_cast<void**>(&own)))) {
      return E_INVALIDARG;
    }
    const shownToast shown{appID_, own->xml};
    own->Release();
    {
      std::lock_guard guard(centre().lock);
      centre().toasts.push_back(shown);
    }
    recordShown(shown);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Hide(IInspectable*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Setting(INT32* setting) override {
    *setting = 0;  // enabled
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, iidToastNotifier)) return static_cast<toastNotifier*>(this);
    return object::find(iid);
  }
  const wchar_t* className() override { return L"Windows.UI.Notifications.ToastNotifier"; }

 private:
  std::wstring appID_;
};

// The activation factories: statics or a factory interface beside IActivationFactory.
class managerStatics final : public object<activationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, iidActivationFactory)) return static_cast<activationFactory*>(this);
    if (IsEqualIID(iid, iidToastNotificationManagerStatics)) return &statics_;
    return object::find(iid);
  }
  const wchar_t* className() override {
    return L"Windows.UI.Notifications.ToastNotificationManager";
  }

 private:
  struct staticsPart final : part<toastNotificationManagerStatics, managerStatics> {
    // A desktop program has no package identity: it must name its application.
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(toastNotifier**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                        toastNotifier** out) override {
      if (out == nullptr) return E_POINTER;
      *out = new notifier(textOf(applicationId));
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32, IInspectable**) override {
      return E_NOTIMPL;
    }
  };
  staticsPart statics_;

 public:
  managerStatics() { statics_.owner = this; }
};

class toastFactory final : public object<activationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, iidActivationFactory)) return static_cast<activationFactory*>(this);
    if (IsEqualIID(iid, iidToastNotificationFactory)) return &factory_;
    return object::find(iid);
  }
  const wchar_t* className() override { return L"Windows.UI.Notifications.ToastNotification"; }

 private:
  struct factoryPart final : part<toastNotificationFactory, toastFactory> {
    HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content,
                                                      IInspectable** out) override {
      if (content == nullptr || out == nullptr) return E_POINTER;
      xmlDocument* document = nullptr;
      if (FAILED(content->QueryInterface(iidOwnDocument, reinterpret_cast<void**>(&document)))) {
        return E_INVALIDARG;
      }
      *out = new toastNotification(document->text);
      document->Release();
      return S_OK;
    }
  };
  factoryPart factory_;

 public:
  toastFactory() { factory_.owner = this; }
};

class documentFactory final : public object<activationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new xmlDocument();
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, iidActivationFactory)) return static_cast<activationFactory*>(this);
    return object::find(iid);
  }
  const wchar_t* className() override { return L"Windows.Data.Xml.Dom.XmlDocument"; }
};

// The value of `name` in the start tag that begins at `tag`, with its references resolved.
std::wstring attributeOf(std::wstring_view xml, std::size_t tag, std::wstring_view name) {
  const std::size_t end = xml.find(L'>', tag);
  const std::wstring key = L" " + std::wstring(name) + L"=\"";
  const std::size_t at = xml.substr(0, end).find(key, tag);
  if (at == std::wstring_view::npos) return L"";
  const std::size_t start = at + key.size();
  const std::wstring_view raw = xml.substr(start, xml.find(L'"', start) - start);
  std::wstring out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != L'&') {
      out += raw[i];
      continue;
    }
    const std::size_t semi = raw.find(L';', i);
    const std::wstring_view entity = raw.substr(i + 1, semi - i - 1);
    if (entity == L"amp") out += L'&';
    if (entity == L"lt") out += L'<';
    if (entity == L"gt") out += L'>';
    if (entity == L"quot") out += L'"';
    if (entity == L"apos") out += L'\'';
    if (entity.starts_with(L"#x")) {
      out += static_cast<wchar_t>(std::stoul(std::wstring(entity.substr(2)), nullptr, 16));
    }
    i = semi;
  }
  return out;
}

// Where the start tag of the `n`-th element named `name` begins, or npos.
std::size_t element(std::wstring_view xml, std::wstring_view name, int n) {
  const std::wstring open = L"<" + std::wstring(name) + L" ";
  std::size_t at = xml.find(open);
  for (int i = 0; i < n && at != std::wstring_view::npos; ++i) at = xml.find(open, at + 1);
  return at;
}

// The activator the application registered: its class id under its AppUserModelId key.
HRESULT activatorClass(const std::wstring& appID, CLSID* out) {
  const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + appID;
  wchar_t text[64] = {};
  DWORD size = sizeof(text);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"CustomActivator",
                                      RRF_RT_REG_SZ, nullptr, text, &size);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  return CLSIDFromString(text, out);
}

// The activator of a running instance: its registered class object.
HRESULT runningActivator(const CLSID& activator, notificationActivationCallback** out) {
  return CoCreateInstance(activator, nullptr, CLSCTX_LOCAL_SERVER,
                          iidNotificationActivationCallback, reinterpret_cast<void**>(out));
}

// As Windows does: the class object of a running instance, else the application's registered
// server command is started and its class object used once it is up. The command is the user's
// registration (HKCU's classes, which Windows merges into its view of the classes and Wine's COM
// does not read), followed by COM's own argument.
HRESULT activatorOf(const CLSID& activator, notificationActivationCallback** out) {
  const HRESULT running = runningActivator(activator, out);
  if (running != REGDB_E_CLASSNOTREG) return running;
  wchar_t classText[64] = {};
  StringFromGUID2(activator, classText, 64);
  const std::wstring key =
      std::wstring(L"Software\\Classes\\CLSID\\") + classText + L"\\LocalServer32";
  wchar_t command[2048] = {};
  DWORD size = sizeof(command);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &size);
  if (status != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  std::wstring line = std::wstring(command) + L" -Embedding";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  CloseHandle(process.hThread);
  // The server's main thread registers its class object before it first waits for messages.
  const DWORD idle = WaitForInputIdle(process.hProcess, 20000);
  CloseHandle(process.hProcess);
  if (idle != 0) return CO_E_SERVER_EXEC_FAILURE;
  return runningActivator(activator, out);
}

}  // namespace

}  // namespace harness::toasts

using namespace harness::toasts;

extern "C" {

HRESULT WINAPI DllGetActivationFactory(HSTRING classId, IActivationFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  const std::wstring name = textOf(classId);
  IInspectable* made = nullptr;
  if (name == L"Windows.UI.Notifications.ToastNotificationManager") made = new managerStatics();
  if (name == L"Windows.UI.Notifications.ToastNotification") made = new toastFactory();
  if (name == L"Windows.Data.Xml.Dom.XmlDocument") made = new documentFactory();
  *factory = reinterpret_cast<IActivationFactory*>(made);
  return made == nullptr ? CLASS_E_CLASSNOTAVAILABLE : S_OK;
}

// The proxy and stub of the activation callback, registered as this DLL's one COM class.
HRESULT WINAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(classId, proxyStubClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return activationProxyStubFactory()->QueryInterface(iid, out);
}

// The action centre's toasts live in this DLL: it stays loaded.
HRESULT WINAPI DllCanUnloadNow() {
  return S_FALSE;
}

std::int32_t __stdcall ActionCentreCount() {
  std::lock_guard guard(centre().lock);
  return static_cast<std::int32_t>(centre().toasts.size());
}

std::int32_t __stdcall ActionCentreText(std::int32_t index, std::int32_t field, wchar_t* buffer,
                                        std::int32_t capacity) {
  std::wstring text;
  {
    std::lock_guard guard(centre().lock);
    if (index < 0 || static_cast<std::size_t>(index) >= centre().toasts.size()) return -1;
    const shownToast& toast = centre().toasts[static_cast<std::size_t>(index)];
    text = static_cast<toastText>(field) == toastText::appID ? toast.appID : toast.xml;
  }
  const auto length = static_cast<std::int32_t>(text.size());
  if (buffer != nullptr && capacity > length) {
    text.copy(buffer, text.size());
    buffer[length] = L'\0';
  }
  return length;
}

std::int32_t __stdcall ActionCentreActivate(std::int32_t index, std::int32_t button,
                                            const wchar_t* const* keys,
                                            const wchar_t* const* values, std::uint32_t count) {
  shownToast toast;
  {
    std::lock_guard guard(centre().lock);
    if (index < 0 || static_cast<std::size_t>(index) >= centre().toasts.size()) return E_INVALIDARG;
    toast = centre().toasts[static_cast<std::size_t>(index)];
  }
  std::wstring arguments;
  if (button < 0) {
    arguments = attributeOf(toast.xml, element(toast.xml, L"toast", 0), L"launch");
  } else {
    const std::size_t action = element(toast.xml, L"action", button);
    if (action == std::wstring::npos) return E_INVALIDARG;
    arguments = attributeOf(toast.xml, action, L"arguments");
  }
  CLSID activator{};
  if (const HRESULT found = activatorClass(toast.appID, &activator); FAILED(found)) return found;
  notificationActivationCallback* callback = nullptr;
  if (const HRESULT made = activatorOf(activator, &callback); FAILED(made)) return made;
  std::vector<userInputData> inputs;
  for (std::uint32_t i = 0; i < count; ++i) inputs.push_back({keys[i], values[i]});
  const HRESULT result = callback->Activate(toast.appID.c_str(), arguments.c_str(),
                                            inputs.empty() ? nullptr : inputs.data(), count);
  callback->Release();
  return result;
}

void __stdcall ActionCentreClear() {
  std::lock_guard guard(centre().lock);
  centre().toasts.clear();
}

}  // extern "C"
