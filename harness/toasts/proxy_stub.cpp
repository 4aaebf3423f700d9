// The platform's proxy and stub for the activation callback, which Windows ships with the system:
// Windows calls the activator of another process, so the call crosses processes through COM's
// standard marshalling, which needs them. Written by hand, without NDR: the call's few arguments
// travel as counted UTF-16 texts.

#include "harness/toasts/proxy_stub.hpp"

#include <objidl.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "harness/toasts/interfaces.hpp"

namespace harness::toasts {

namespace {

// The slot of Activate after the three IUnknown methods, 0 to 2. The proxy sends it and the stub
// refuses any other number.
constexpr ULONG activateMethod = 3;
// Stands in the length field for a null pointer, which keeps null distinct from an empty text of
// length 0.
constexpr std::uint32_t noText = 0xFFFFFFFF;

// Appends a four-byte length in UTF-16 units, then the units without a terminator. L"ab" becomes
// 02 00 00 00 61 00 62 00, and null becomes FF FF FF FF alone.
void putText(std::vector<std::uint8_t>& out, const wchar_t* text) {
  const std::uint32_t length =
      text == nullptr ? noText : static_cast<std::uint32_t>(std::wcslen(text));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&length);
  out.insert(out.end(), bytes, bytes + sizeof(length));
  if (text != nullptr) {
    const auto* chars = reinterpret_cast<const std::uint8_t*>(text);
    out.insert(out.end(), chars, chars + length * sizeof(wchar_t));
  }
}

// Reads what putText wrote; false when the message is short.
struct reader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool number(std::uint32_t& value) {
    // Compares the bytes left before moving, so `at` does not pass `end` and stays put on failure.
    if (end - at < static_cast<std::ptrdiff_t>(sizeof(value))) return false;
    std::memcpy(&value, at, sizeof(value));
    at += sizeof(value);
    return true;
  }
  bool text(std::wstring& out, bool& present) {
    std::uint32_t length = 0;
    if (!number(length)) return false;
    present = length != noText;
    // A null text succeeds with `out` untouched; only `present` tells it from an empty one.
    if (!present) return true;
    const std::size_t bytes = std::size_t{length} * sizeof(wchar_t);
    if (static_cast<std::size_t>(end - at) < bytes) return false;
    out.assign(length, L'\0');
    std::memcpy(out.data(), at, bytes);
    at += bytes;
    return true;
  }
};

// One object with two COM identities: the callback interface, which passes its IUnknown calls to
// the outer object, and buffer_, which has its own count. The count in buffer_ alone decides when
// the whole proxy is deleted.
class activationProxy final : public notificationActivationCallback {
 public:
  explicit activationProxy(IUnknown* outer) : outer_(outer) { buffer_.owner = this; }

  // The interface's IUnknown is the proxy manager's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return outer_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                     const userInputData* data, ULONG count) override {
    if (channel_ == nullptr) return CO_E_OBJNOTCONNECTED;
    std::vector<std::uint8_t> body;
    putText(body, appUserModelId);
    putText(body, invokedArgs);
    // Null data is sent as zero inputs whatever `count` says, so the loop below does not index it.
    const std::uint32_t inputs = data == nullptr ? 0 : count;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&inputs);
    body.insert(body.end(), bytes, bytes + sizeof(inputs));
    for (std::uint32_t i = 0; i < inputs; ++i) {
      putText(body, data[i].Key);
      putText(body, data[i].Value);
    }
    RPCOLEMESSAGE message{};
    message.iMethod = activateMethod;
    // The size must be set before GetBuffer, which allocates message.Buffer from it.
    message.cbBuffer = static_cast<ULONG>(body.size());
    message.dataRepresentation = NDR_LOCAL_DATA_REPRESENTATION;
    HRESULT result = channel_->GetBuffer(&message, iidNotificationActivationCallback);
    if (FAILED(result)) return result;
    std::memcpy(message.Buffer, body.data(), body.size());
    ULONG status = 0;
    // On success the message describes the reply instead of the request, so cbBuffer below is the
    // reply's size.
    result = channel_->SendReceive(&message, &status);
    if (FAILED(result)) return result;
    // Stays the answer when the reply is too short to hold the server's HRESULT; otherwise the
    // caller gets exactly what the remote Activate returned.
    HRESULT answer = RPC_E_INVALID_DATAPACKET;
    if (message.cbBuffer >= sizeof(answer)) std::memcpy(&answer, message.Buffer, sizeof(answer));
    channel_->FreeBuffer(&message);
    return answer;
  }

  IRpcProxyBuffer* buffer() { return &buffer_; }

 private:
  // The proxy's own identity, which the proxy manager holds.
  struct proxyBuffer final : IRpcProxyBuffer {
    activationProxy* owner = nullptr;
    std::atomic<ULONG> references{1};
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRpcProxyBuffer)) {
        *out = static_cast<IRpcProxyBuffer*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // The owner contains this buffer, so deleting it destroys this object too. That is why the
    // count is returned from a local and no member is touched afterwards.
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --references;
      if (left == 0) {
        Disconnect();
        delete owner;
      }
      return left;
    }
    HRESULT STDMETHODCALLTYPE Connect(IRpcChannelBuffer* channel) override {
      if (channel == nullptr) return E_POINTER;
      Disconnect();
      channel->AddRef();
      owner->channel_ = channel;
      return S_OK;
    }
    // Clearing the pointer makes a repeated call harmless, and makes later Activate calls answer
    // CO_E_OBJNOTCONNECTED.
    void STDMETHODCALLTYPE Disconnect() override {
      if (owner->channel_ != nullptr) owner->channel_->Release();
      owner->channel_ = nullptr;
    }
  };

  // Borrowed, with no reference taken: the outer object holds the proxy's buffer, and a reference
  // back would form a cycle that keeps both alive.
  IUnknown* outer_;
  IRpcChannelBuffer* channel_ = nullptr;
  proxyBuffer buffer_;
};

// Server side of the call: unpacks what activationProxy::Activate packed, calls the real callback
// and sends its HRESULT back. It counts its own references and holds one on the server while
// connected.
class activationStub final : public IRpcStubBuffer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRpcStubBuffer)) {
      *out = static_cast<IRpcStubBuffer*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      Disconnect();
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE Connect(IUnknown* server) override {
    if (server == nullptr) return E_POINTER;
    Disconnect();
    // QueryInterface adds the reference that Disconnect later releases.
    return server->QueryInterface(iidNotificationActivationCallback,
                                  reinterpret_cast<void**>(&server_));
  }
  void STDMETHODCALLTYPE Disconnect() override {
    if (server_ != nullptr) server_->Release();
    server_ = nullptr;
  }

  // The return value reports only whether the call could be unpacked and answered; the callback's
  // own result travels in the reply. The reading order must mirror the proxy's: application id,
  // arguments, count, then key and value pairs.
  HRESULT STDMETHODCALLTYPE Invoke(RPCOLEMESSAGE* message, IRpcChannelBuffer* channel) override {
    if (server_ == nullptr) return CO_E_OBJNOTCONNECTED;
    if (message->iMethod != activateMethod) return RPC_E_INVALIDMETHOD;
    const auto* begin = static_cast<const std::uint8_t*>(message->Buffer);
    reader in{begin, begin + message->cbBuffer};
    std::wstring app, arguments;
    bool hasApp = false, hasArguments = false;
    std::uint32_t count = 0;
    if (!in.text(app, hasApp) || !in.text(arguments, hasArguments) || !in.number(count)) {
      return RPC_E_INVALID_DATAPACKET;
    }
    // Input i keeps its key at texts[2 * i] and its value at texts[2 * i + 1], so two inputs fill
    // elements 0 to 3.
    std::vector<std::wstring> texts(std::size_t{count} * 2);
    std::vector<userInputData> inputs(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      bool present = false;
      if (!in.text(texts[2 * i], present) || !in.text(texts[2 * i + 1], present)) {
        return RPC_E_INVALID_DATAPACKET;
      }
    }
    // The pointers borrow from `texts`, which must stay unchanged until Activate returns. A null
    // key or value arrives as an empty string, because its presence flag is not kept.
    for (std::uint32_t i = 0; i < count; ++i) {
      inputs[i] = {texts[2 * i].c_str(), texts[2 * i + 1].c_str()};
    }
    const HRESULT answer = server_->Activate(hasApp ? app.c_str() : nullptr,
                                             hasArguments ? arguments.c_str() : nullptr,
                                             count == 0 ? nullptr : inputs.data(), count);
    // The reply is just the four-byte HRESULT. GetBuffer replaces message->Buffer, which is
    // possible here because the texts were copied out before.
    message->cbBuffer = sizeof(answer);
    const HRESULT result = channel->GetBuffer(message, iidNotificationActivationCallback);
    if (FAILED(result)) return result;
    std::memcpy(message->Buffer, &answer, sizeof(answer));
    return S_OK;
  }

  // A supported id hands out a counted reference, which the caller must release.
  IRpcStubBuffer* STDMETHODCALLTYPE IsIIDSupported(REFIID iid) override {
    if (!IsEqualIID(iid, iidNotificationActivationCallback)) return nullptr;
    AddRef();
    return this;
  }
  // Counts the references held on the server, not those on the stub.
  ULONG STDMETHODCALLTYPE CountRefs() override { return server_ != nullptr ? 1 : 0; }
  HRESULT STDMETHODCALLTYPE DebugServerQueryInterface(void** out) override {
    *out = server_;
    return server_ != nullptr ? S_OK : E_UNEXPECTED;
  }
  // Nothing to undo, since DebugServerQueryInterface lends server_ without adding a reference.
  void STDMETHODCALLTYPE DebugServerRelease(void*) override {}

 private:
  std::atomic<ULONG> references_{1};
  notificationActivationCallback* server_ = nullptr;
};

// Shared by all callers and not counted: AddRef and Release return fixed values, and
// QueryInterface adds nothing.
class factoryBuffer final : public IPSFactoryBuffer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPSFactoryBuffer)) {
      *out = static_cast<IPSFactoryBuffer*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One for the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateProxy(IUnknown* outer, REFIID iid, IRpcProxyBuffer** proxy,
                                        void** object) override {
    *proxy = nullptr;
    *object = nullptr;
    if (!IsEqualIID(iid, iidNotificationActivationCallback)) return E_NOINTERFACE;
    if (outer == nullptr) return E_INVALIDARG;
    auto* made = new activationProxy(outer);
    *proxy = made->buffer();
    *object = static_cast<notificationActivationCallback*>(made);
    // Forwarded to `outer`, so this counts the returned interface pointer there. The buffer's
    // count stays at the 1 it was built with, which passes to the caller through `proxy`.
    made->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateStub(REFIID iid, IUnknown* server,
                                       IRpcStubBuffer** stub) override {
    *stub = nullptr;
    if (!IsEqualIID(iid, iidNotificationActivationCallback)) return E_NOINTERFACE;
    auto* made = new activationStub();
    // A stub may be made without a server; Invoke then answers CO_E_OBJNOTCONNECTED until Connect
    // succeeds.
    if (server != nullptr) {
      if (const HRESULT connected = made->Connect(server); FAILED(connected)) {
        // Drops the only reference, which deletes the stub; `*stub` is still null.
        made->Release();
        return connected;
      }
    }
    *stub = made;
    return S_OK;
  }
};

}  // namespace

// Created on the first call and not deleted, so the pointer stays valid for the life of the
// process.
IPSFactoryBuffer* activationProxyStubFactory() {
  static auto* shared = new factoryBuffer();
  return shared;
}

}  // namespace harness::toasts
