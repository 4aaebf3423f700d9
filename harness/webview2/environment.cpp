// The environment object: it creates controllers, composition controllers from its third version
// on, the program's own context-menu items from its ninth, and web resource responses, and tells
// its version.

#include <mutex>
#include <string>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// What a controller creation does: the window-hosted one as setControllerCreation says, the
// composition one as setCompositionFailure says.
controllerCreation controllerCreationFor(bool composition) {
  // The settings are returned by value, so the caller works on its copy after the lock is gone.
  std::lock_guard guard(controlLock);
  if (!composition) return controls.creation;
  const std::int32_t code = controls.compositionFailureCode;
  switch (controls.compositionFailure) {
    case compositionStep::creationCall:
      // The creation call itself fails with the code, and no completion follows.
      return {code, 0, false};
    case compositionStep::completion:
      // The call succeeds and the failure arrives later. With E_FAIL as the code, the caller gets
      // S_OK and its handler then gets E_FAIL and a null controller.
      return {0, code, false};
    default:
      return {};
  }
}

// Creates a controller for `parent` and hands it to the handler later, from the thread's messages;
// held back while the control table holds completions.
HRESULT createControllerFor(com::ICoreWebView2Environment* environment, HWND parent,
                            com::IUnknown* handler, bool composition) {
  // Read once, at the call: a completion held back and delivered later still behaves as the
  // settings stood then.
  const controllerCreation creation = controllerCreationFor(composition);
  // A failure that was asked for comes before the argument checks, so it is returned even for a
  // null handler or window.
  if (creation.callResult != 0) return creation.callResult;
  if (handler == nullptr) return E_POINTER;
  if (parent == nullptr || !IsWindow(parent)) return E_INVALIDARG;
  // Keeps the environment alive until the completion has run, since the program may release it
  // straight after this call. The completion gives it back, or deliver does when posting fails.
  addRefCom(environment);
  auto deliver = [environment, parent, creation, handler, composition] {
    const bool posted =
        postCompletion(handler, [environment, parent, creation, composition](com::IUnknown* h) {
          // The view is made when the completion runs and not during the call, so until then no
          // controller exists.
          controllerObject* controller =
              creation.withController ? newView(environment, parent) : nullptr;
          void* given = controller;
          if (controller != nullptr && composition) given = makeComposition(controller);
          invokeHandler<HRESULT, void*>(h, creation.completionCode, given);
          // Drops the creator's reference after the handler has returned. A handler that wants the
          // controller must have added its own by then.
          if (controller != nullptr) releaseObject(controller);
          releaseCom(environment);
        });
    if (!posted) releaseCom(environment);
    return posted;
  };
  {
    // The hold flag is read and the completion stored under one lock, so a change made under that
    // lock cannot fall between them. It is released before the direct delivery below.
    std::lock_guard guard(controlLock);
    if (controls.holdControllers) {
      // The kept completion holds the handler until it is delivered.
      handler->vtbl->AddRef(handler);
      // Counts a held creation from here until its delivery begins.
      ++pending;
      // The caller has long had its S_OK when this runs, so whether posting worked is not
      // reported. The handler's extra reference is dropped only after deliver has returned.
      controls.heldControllers.push_back([deliver, handler] {
        --pending;
        (void)deliver();
        handler->vtbl->Release(handler);
      });
      return S_OK;
    }
  }
  return deliver() ? S_OK : E_FAIL;
}

struct environmentObject {
  // Stays null until newEnvironment has chosen a table to match the offered versions.
  const com::iCoreWebView2Environment9Vtbl* vtbl = nullptr;
  counter count;
  // An environment that answers only IUnknown, to show how the program treats a wrong object.
  bool refusing = false;
  // A copy taken at creation; changing the offered versions later affects new environments only.
  std::uint32_t offered = 0;
  // Counts per environment: the first handler added gets token 1, the next one 2.
  std::int64_t nextToken = 1;
  std::wstring userDataFolder;

  bool answers(const GUID& iid) const {
    // Comes before the version checks, so a refusing object denies even the base environment
    // interface, whatever it was made to offer.
    if (refusing) return false;
    return IsEqualGUID(iid, com::IID_ICoreWebView2Environment) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2Environment3) &&
            (offered & offersEnvironment3) != 0) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2Environment9) &&
            (offered & offersEnvironment9) != 0);
  }

  // The table of the newest version offered; the slots of later ones are past the object's
  // version.
  static const com::iCoreWebView2Environment9Vtbl& table(std::uint32_t offered) {
    using Raw = com::ICoreWebView2Environment9;
    // The newest table is built first because the two shorter ones are copies of it. Slots left
    // unset keep the not-implemented answer, which differs from the answer for slots past the
    // version.
    static const auto full = [] {
      com::iCoreWebView2Environment9Vtbl t{};
      fillSlots(t, 0, &notImplemented);
      unknownSlots<environmentObject, Raw>(t);
      t.CreateCoreWebView2Controller =
          [](Raw* p, HWND parent,
             com::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        return createControllerFor(reinterpret_cast<com::ICoreWebView2Environment*>(p), parent,
                                   reinterpret_cast<com::IUnknown*>(handler), false);
      };
      t.CreateWebResourceResponse = [](Raw*, com::IStream* content, int status, LPCWSTR reason,
                                       LPCWSTR headers,
                                       com::ICoreWebView2WebResourceResponse** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // Three-digit codes pass: 100 and 999 are taken, 99 and 1000 refused, with the result
        // already null.
        if (status < 100 || status > 999) return E_INVALIDARG;
        *out = newResponse(content, status, in(reason), in(headers));
        return S_OK;
      };
      t.GetBrowserVersionString = [](Raw*, LPWSTR* version) -> HRESULT {
        return outText(standinVersionWide(), version);
      };
      t.AddNewBrowserVersionAvailable = [](Raw* p, com::IUnknown* handler,
                                           EventRegistrationToken* token) -> HRESULT {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = of<environmentObject>(p).nextToken++;
        // The backend is told the token alone; the handler is neither kept here nor passed on.
        currentBackend().newBrowserVersionAvailableAdded(token->value);
        return S_OK;
      };
      t.RemoveNewBrowserVersionAvailable = [](Raw*, EventRegistrationToken token) -> HRESULT {
        currentBackend().newBrowserVersionAvailableRemoved(token.value);
        return S_OK;
      };
      t.CreateCoreWebView2CompositionController =
          [](Raw* p, HWND parent,
             com::ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler)
          -> HRESULT {
        return createControllerFor(reinterpret_cast<com::ICoreWebView2Environment*>(p), parent,
                                   reinterpret_cast<com::IUnknown*>(handler), true);
      };
      t.CreateContextMenuItem = [](Raw*, LPCWSTR label, com::IStream* icon, std::uint32_t kind,
                                   com::ICoreWebView2ContextMenuItem** out) -> HRESULT {
        return newProgramMenuItem(label, icon, kind, out);
      };
      return t;
    }();
    // Keeps the slots up to the third version and overwrites those from the fourth on.
    static const auto third = [] {
      com::iCoreWebView2Environment9Vtbl t = full;
      fillSlots(t, HARNESS_SLOT_INDEX(com::iCoreWebView2Environment9Vtbl, Versions4To8),
                &pastVersion);
      return t;
    }();
    // Cut before the slot that the second version begins with, so only the base methods are left.
    static const auto first = [] {
      com::iCoreWebView2Environment9Vtbl t = full;
      fillSlots(t, HARNESS_SLOT_INDEX(com::iCoreWebView2Environment9Vtbl, CreateWebResourceRequest),
                &pastVersion);
      return t;
    }();
    // The newest version offered wins. With the ninth bit set and the third clear, the full table
    // is used, though a query for the third interface is still refused.
    if ((offered & offersEnvironment9) != 0) return full;
    return (offered & offersEnvironment3) != 0 ? third : first;
  }
};

}  // namespace

// A refusing environment gets a working table all the same; only its answers to interface queries
// differ.
com::ICoreWebView2Environment* newEnvironment(bool refusing, std::wstring userDataFolder) {
  auto* created = new environmentObject;
  created->refusing = refusing;
  created->userDataFolder = std::move(userDataFolder);
  created->offered = [] {
    std::lock_guard guard(controlLock);
    return controls.offered;
  }();
  // The choice needs the mask, so it comes after the mask has been read.
  created->vtbl = &environmentObject::table(created->offered);
  return reinterpret_cast<com::ICoreWebView2Environment*>(created);
}

// A null environment gives an empty folder. A non-null one must come from newEnvironment, as the
// cast does not check it. The text is a copy and may outlive the environment.
std::wstring userDataFolderOf(com::ICoreWebView2Environment* environment) {
  return environment != nullptr ? of<environmentObject>(environment).userDataFolder
                                : std::wstring();
}

}  // namespace harness::webview2
