// The environment object: it creates controllers and web resource responses and tells its version.

#include <mutex>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

struct environmentObject {
  const com::iCoreWebView2EnvironmentVtbl* vtbl = &table();
  counter count;
  // An environment that answers only IUnknown, to show how the program treats a wrong object.
  bool refusing = false;
  std::int64_t nextToken = 1;

  bool answers(const GUID& iid) const {
    return !refusing && IsEqualGUID(iid, com::IID_ICoreWebView2Environment);
  }

  static const com::iCoreWebView2EnvironmentVtbl& table() {
    using Raw = com::ICoreWebView2Environment;
    static const auto t = [] {
      com::iCoreWebView2EnvironmentVtbl t{};
      unknownSlots<environmentObject, Raw>(t);
      t.CreateCoreWebView2Controller =
          [](Raw* p, HWND parent,
             com::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        controllerCreation creation;
        {
          std::lock_guard guard(controlLock);
          creation = controls.creation;
        }
        if (creation.callResult != 0) return creation.callResult;
        if (handler == nullptr) return E_POINTER;
        if (parent == nullptr || !IsWindow(parent)) return E_INVALIDARG;
        addRefCom(p);
        auto deliver = [p, parent, creation, handler] {
          const bool posted = postCompletion(handler, [p, parent, creation](com::IUnknown* h) {
            controllerObject* controller = creation.withController ? newView(p, parent) : nullptr;
            invokeHandler<HRESULT, com::ICoreWebView2Controller*>(
                h, creation.completionCode,
                reinterpret_cast<com::ICoreWebView2Controller*>(controller));
            if (controller != nullptr) releaseObject(controller);
            releaseCom(p);
          });
          if (!posted) releaseCom(p);
          return posted;
        };
        {
          std::lock_guard guard(controlLock);
          if (controls.holdControllers) {
            // The kept completion holds the handler until it is delivered.
            auto* unknown = reinterpret_cast<com::IUnknown*>(handler);
            unknown->vtbl->AddRef(unknown);
            ++pending;
            controls.heldControllers.push_back([deliver, unknown] {
              --pending;
              (void)deliver();
              unknown->vtbl->Release(unknown);
            });
            return S_OK;
          }
        }
        return deliver() ? S_OK : E_FAIL;
      };
      t.CreateWebResourceResponse = [](Raw*, com::IStream* content, int status, LPCWSTR reason,
                                       LPCWSTR headers,
                                       com::ICoreWebView2WebResourceResponse** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (status < 100 || status > 999) return E_INVALIDARG;
        *out = newResponse(content, status, in(reason), in(headers));
        return S_OK;
      };
      t.GetBrowserVersionString = [](Raw*, LPWSTR* version) -> HRESULT {
        return outText(L"" HARNESS_WEBVIEW2_VERSION, version);
      };
      t.AddNewBrowserVersionAvailable = [](Raw* p, com::IUnknown* handler,
                                           EventRegistrationToken* token) -> HRESULT {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = of<environmentObject>(p).nextToken++;
        currentBackend().newBrowserVersionAvailableAdded(token->value);
        return S_OK;
      };
      t.RemoveNewBrowserVersionAvailable = [](Raw*, EventRegistrationToken token) -> HRESULT {
        currentBackend().newBrowserVersionAvailableRemoved(token.value);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

}  // namespace

com::ICoreWebView2Environment* newEnvironment(bool refusing) {
  auto* created = new environmentObject;
  created->refusing = refusing;
  return reinterpret_cast<com::ICoreWebView2Environment*>(created);
}

}  // namespace harness::webview2
