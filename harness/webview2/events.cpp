// The events a test fires into the program and their argument objects: web messages, navigation,
// permission requests, process failures, full screen, accelerator keys and focus.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Builds an argument object for each event a test fires, passes it to the handlers registered on a
// view, and reads back what they decided. A fire function looks the view up first and returns -1
// when there is none; after that the arguments are filled, invokeAll runs, and releaseObject drops
// the creating reference. Each object has a vtbl pointer as its first own member, so its address
// can be handed over as the interface pointer the program calls through. Answers such as cancel or
// handled sit in the object's fields, so they are read before the release. Permission results
// outlive the objects, in a shared list that forgetPermissions empties.
struct fileObject {
  const com::_ICoreWebView2FileVtbl* vtbl = &table();
  counter count;
  std::wstring path;

  // Accepting the file IID is what lets a program tell a real file from otherObject, since both
  // reach it as a plain IUnknown from GetValueAtIndex.
  bool answers(const GUID& iid) const { return IsEqualGUID(iid, com::IID_ICoreWebView2File); }

  static const com::_ICoreWebView2FileVtbl& table() {
    using Raw = com::ICoreWebView2File;
    // Built once, when the first object needs it, and shared by all later ones; the language makes
    // this initialisation thread-safe. The table holds no per-object data, so a slot must recover
    // its object from the interface pointer it is called with.
    static const auto t = [] {
      com::_ICoreWebView2FileVtbl t{};
      unknownSlots<fileObject, Raw>(t);
      t.GetPath = &getter<&fileObject::path>::slot;
      return t;
    }();
    return t;
  }
};

// An attached object that is no file: it answers IUnknown alone.
struct otherObject : onlyUnknown {
  const com::IUnknownVtbl* vtbl = &table();
  counter count;

  static const com::IUnknownVtbl& table() {
    static const auto t = [] {
      com::IUnknownVtbl t{};
      unknownSlots<otherObject, com::IUnknown>(t);
      return t;
    }();
    return t;
  }
};

// Holds paths rather than live objects and creates an object only when an index is asked for.
// Asking for the same index twice therefore gives two distinct objects with the same path.
struct collectionObject : onlyUnknown {
  const com::_ICoreWebView2ObjectCollectionViewVtbl* vtbl = &table();
  counter count;
  std::vector<std::optional<std::wstring>> files;  // none: an object that is no file

  static const com::_ICoreWebView2ObjectCollectionViewVtbl& table() {
    using Raw = com::ICoreWebView2ObjectCollectionView;
    static const auto t = [] {
      com::_ICoreWebView2ObjectCollectionViewVtbl t{};
      unknownSlots<collectionObject, Raw>(t);
      t.GetCount = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(static_cast<std::uint32_t>(of<collectionObject>(p).files.size()), out);
      };
      t.GetValueAtIndex = [](Raw* p, std::uint32_t index, com::IUnknown** out) -> HRESULT {
        // The out pointer is checked first and cleared next, so a call that fails on the index
        // still leaves null behind rather than an old value.
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto& self = of<collectionObject>(p);
        // Valid indexes stop one short of the size: with two entries 0 and 1 work and 2 is
        // refused. An empty collection refuses every index.
        if (index >= self.files.size()) return E_INVALIDARG;
        if (!self.files[index]) {
          *out = reinterpret_cast<com::IUnknown*>(new otherObject);
          return S_OK;
        }
        // The new object's first reference goes to the caller through out; the collection keeps no
        // pointer to it.
        auto* file = new fileObject;
        file->path = *self.files[index];
        *out = reinterpret_cast<com::IUnknown*>(file);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// Carries its function table inside the object instead of sharing a static one, because the slots
// differ with the version offered when the event is fired.
struct webMessageArgsObject : onlyUnknown {
  // Only the address of own is taken here, before own itself is initialised; the constructor body
  // fills the slots. As the pointer refers into this same object, a copy would still point at the
  // table of the object it was copied from.
  const com::iCoreWebView2WebMessageReceivedEventArgsVtbl* vtbl = &own;
  counter count;
  com::iCoreWebView2WebMessageReceivedEventArgsVtbl own{};
  std::wstring source;
  std::wstring json;
  // No value means the message was not a string. An empty string is a value and is returned as
  // text.
  std::optional<std::wstring> text;
  std::vector<std::optional<std::wstring>> files;

  using Raw = com::ICoreWebView2WebMessageReceivedEventArgs;
  // The flag second says whether GetAdditionalObjects is available to the program on this object.
  explicit webMessageArgsObject(bool second) {
    unknownSlots<webMessageArgsObject, Raw>(own);
    own.GetSource = &getter<&webMessageArgsObject::source>::slot;
    own.GetWebMessageAsJSON = &getter<&webMessageArgsObject::json>::slot;
    own.TryGetWebMessageAsString = [](Raw* p, LPWSTR* out) -> HRESULT {
      auto& self = of<webMessageArgsObject>(p);
      // A message without text is reported as E_INVALIDARG, with out cleared when there is one, so
      // the program has to fall back to the JSON form.
      if (!self.text) {
        if (out != nullptr) *out = nullptr;
        return E_INVALIDARG;
      }
      return outText(*self.text, out);
    };
    own.GetAdditionalObjects = [](Raw* p, com::ICoreWebView2ObjectCollectionView** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& self = of<webMessageArgsObject>(p);
      // No attachments is a success with a null collection, not an empty collection, so a handler
      // has to test the pointer as well as the result.
      if (self.files.empty()) return S_OK;
      auto* collection = new collectionObject;
      // The list is copied, so a collection the program holds on to stays usable after these
      // arguments are released.
      collection->files = self.files;
      *out = reinterpret_cast<com::ICoreWebView2ObjectCollectionView*>(collection);
      return S_OK;
    };
    // Has to follow the assignments above, because it overwrites GetAdditionalObjects with
    // pastVersion. Run earlier, it would be undone and an older version would appear to have the
    // slot.
    if (!second) {
      fillSlots(own,
                HARNESS_SLOT_INDEX(com::iCoreWebView2WebMessageReceivedEventArgsVtbl,
                                   GetAdditionalObjects),
                &pastVersion);
    }
  }
};

// One instance serves all handlers of a navigation, so a later handler sees the cancel flag an
// earlier one set and can change it back; the last write decides.
struct navigationStartingArgsObject : onlyUnknown {
  const com::_ICoreWebView2NavigationStartingEventArgsVtbl* vtbl = &table();
  counter count;
  std::wstring uri;
  bool userInitiated = false;
  bool cancel = false;
  std::uint64_t navigationId = 0;
  // Starts as an empty list, never a null pointer. It is shared with the header objects handed
  // out, so they can outlive the arguments.
  std::shared_ptr<headerList> headers = std::make_shared<headerList>();

  static const com::_ICoreWebView2NavigationStartingEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2NavigationStartingEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2NavigationStartingEventArgsVtbl t{};
      unknownSlots<navigationStartingArgsObject, Raw>(t);
      t.GetUri = &getter<&navigationStartingArgsObject::uri>::slot;
      t.GetIsUserInitiated = &getter<&navigationStartingArgsObject::userInitiated>::slot;
      // Navigations fired here are reported as direct ones; there is no field to make one look
      // redirected.
      t.GetIsRedirected = [](Raw*, BOOL* out) -> HRESULT { return outBool(false, out); };
      // Each call wraps the same list in a new header object, so a header set through one wrapper
      // is seen through the next.
      t.GetRequestHeaders = [](Raw* p, com::ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newRequestHeaders(of<navigationStartingArgsObject>(p).headers);
        return S_OK;
      };
      t.GetCancel = &getter<&navigationStartingArgsObject::cancel>::slot;
      // BOOL is an integer, so any nonzero value counts as true: PutCancel with 2 reads back as
      // true.
      t.PutCancel = [](Raw* p, BOOL cancel) -> HRESULT {
        of<navigationStartingArgsObject>(p).cancel = cancel != 0;
        return S_OK;
      };
      t.GetNavigationId = &getter<&navigationStartingArgsObject::navigationId>::slot;
      return t;
    }();
    return t;
  }
};

struct navigationCompletedArgsObject : onlyUnknown {
  const com::_ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl = &table();
  counter count;
  bool success = true;
  std::uint32_t status = 0;
  std::uint64_t navigationId = 0;

  static const com::_ICoreWebView2NavigationCompletedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2NavigationCompletedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2NavigationCompletedEventArgsVtbl t{};
      unknownSlots<navigationCompletedArgsObject, Raw>(t);
      t.GetIsSuccess = &getter<&navigationCompletedArgsObject::success>::slot;
      t.GetWebErrorStatus = &getter<&navigationCompletedArgsObject::status>::slot;
      t.GetNavigationId = &getter<&navigationCompletedArgsObject::navigationId>::slot;
      return t;
    }();
    return t;
  }
};

// The framework declares no interface of its own for these arguments: the handler gets them as
// IUnknown, and their slots are the runtime's.
using com::ComProc;
struct contentLoadingArgs;
// The order of the members is the binary contract: calls go by position in the table, after the
// IUnknown slots. Swapping the two getters would make the program write a 64-bit id through a BOOL
// pointer.
struct contentLoadingArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(contentLoadingArgs)
  ComProc<HRESULT, contentLoadingArgs*, BOOL*> GetIsErrorPage;
  ComProc<HRESULT, contentLoadingArgs*, std::uint64_t*> GetNavigationId;
};
// Only the shape a COM caller sees, a pointer to the table. It is used as the interface type for
// the slots and holds none of the data.
struct contentLoadingArgs {
  const contentLoadingArgsVtbl* vtbl;
};

struct contentLoadingArgsObject : onlyUnknown {
  const contentLoadingArgsVtbl* vtbl = &table();
  counter count;
  bool errorPage = false;
  std::uint64_t navigationId = 0;

  static const contentLoadingArgsVtbl& table() {
    static const auto t = [] {
      contentLoadingArgsVtbl t{};
      unknownSlots<contentLoadingArgsObject, contentLoadingArgs>(t);
      t.GetIsErrorPage = &getter<&contentLoadingArgsObject::errorPage>::slot;
      t.GetNavigationId = &getter<&contentLoadingArgsObject::navigationId>::slot;
      return t;
    }();
    return t;
  }
};

struct processFailedArgsObject : onlyUnknown {
  const com::_ICoreWebView2ProcessFailedEventArgsVtbl* vtbl = &table();
  counter count;
  std::uint32_t kind = 0;

  static const com::_ICoreWebView2ProcessFailedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2ProcessFailedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2ProcessFailedEventArgsVtbl t{};
      unknownSlots<processFailedArgsObject, Raw>(t);
      t.GetProcessFailedKind = &getter<&processFailedArgsObject::kind>::slot;
      return t;
    }();
    return t;
  }
};

// Carries no data beyond its identity. The new full screen state is stored on the view, where a
// handler has to look for it.
struct fullScreenArgsObject : onlyUnknown {
  const com::_ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl* vtbl = &table();
  counter count;

  static const com::_ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2ContainsFullScreenElementChangedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl t{};
      unknownSlots<fullScreenArgsObject, Raw>(t);
      return t;
    }();
    return t;
  }
};

// Holds its own copy of the test's event, so the handlers read values that do not depend on the
// caller's struct, plus the handled flag they answer with.
struct acceleratorKeyArgsObject : onlyUnknown {
  const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* vtbl = &table();
  counter count;
  acceleratorKeyEvent event{};
  bool handled = false;

  static const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2AcceleratorKeyPressedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl t{};
      unknownSlots<acceleratorKeyArgsObject, Raw>(t);
      // These getters take two member pointers: the first leads from the object to the event, the
      // second from the event to the field to return.
      t.GetKeyEventKind =
          &getter<&acceleratorKeyArgsObject::event, &acceleratorKeyEvent::kind>::slot;
      t.GetVirtualKey =
          &getter<&acceleratorKeyArgsObject::event, &acceleratorKeyEvent::virtualKey>::slot;
      t.GetKeyEventLParam =
          &getter<&acceleratorKeyArgsObject::event, &acceleratorKeyEvent::lParam>::slot;
      // The braces below fill the struct by position, so the values must stay in its declared
      // order: repeat count, scan code, extended key, menu key, was down, released. A swap between
      // flags of the same type would compile without complaint.
      t.GetPhysicalKeyStatus = [](Raw* p,
                                  com::internal_COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        const auto& e = of<acceleratorKeyArgsObject>(p).event;
        *out = {e.repeatCount,   e.scanCode,   e.isExtendedKey,
                e.isMenuKeyDown, e.wasKeyDown, e.isKeyReleased};
        return S_OK;
      };
      t.GetHandled = &getter<&acceleratorKeyArgsObject::handled>::slot;
      t.PutHandled = [](Raw* p, BOOL handled) -> HRESULT {
        of<acceleratorKeyArgsObject>(p).handled = handled != 0;
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// The handled flag is shared by all handlers of the event and starts false, so a request nobody
// answers reads as not handled.
struct moveFocusArgsObject : onlyUnknown {
  const com::_ICoreWebView2MoveFocusRequestedEventArgsVtbl* vtbl = &table();
  counter count;
  std::uint32_t reason = 0;
  bool handled = false;

  static const com::_ICoreWebView2MoveFocusRequestedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2MoveFocusRequestedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2MoveFocusRequestedEventArgsVtbl t{};
      unknownSlots<moveFocusArgsObject, Raw>(t);
      t.GetReason = &getter<&moveFocusArgsObject::reason>::slot;
      t.GetHandled = &getter<&moveFocusArgsObject::handled>::slot;
      t.PutHandled = [](Raw* p, BOOL handled) -> HRESULT {
        of<moveFocusArgsObject>(p).handled = handled != 0;
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// What a test reads about one permission request.
struct permissionRecord {
  // Final only while open is false; until a deferral completes, the answer still sits in the
  // flight.
  std::int32_t state = 0;
  bool open = false;  // a deferral is out and not completed
};

// The answer while it can still change. The arguments and the deferral's callback both own it, so
// a deferral can complete after the arguments are gone. It points on to the record the test reads,
// and the record does not point back, so no ownership cycle forms.
struct permissionFlight {
  std::shared_ptr<permissionRecord> record;
  std::uint32_t state = 0;
};

struct permissionArgsObject : onlyUnknown {
  const com::iCoreWebView2PermissionRequestedEventArgsVtbl* vtbl = &table();
  counter count;
  std::wstring uri;
  std::uint32_t kind = 0;
  bool userInitiated = false;
  std::shared_ptr<permissionFlight> flight;

  static const com::iCoreWebView2PermissionRequestedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2PermissionRequestedEventArgs;
    static const auto t = [] {
      com::iCoreWebView2PermissionRequestedEventArgsVtbl t{};
      unknownSlots<permissionArgsObject, Raw>(t);
      t.GetURI = &getter<&permissionArgsObject::uri>::slot;
      t.GetPermissionKind = &getter<&permissionArgsObject::kind>::slot;
      t.GetIsUserInitiated = &getter<&permissionArgsObject::userInitiated>::slot;
      t.GetState = &getter<&permissionArgsObject::flight, &permissionFlight::state>::slot;
      t.PutState = [](Raw* p, std::uint32_t state) -> HRESULT {
        // Accepts 0, 1 and 2. A value such as 3 is refused and the earlier state stays in place.
        if (state > 2) return E_INVALIDARG;
        of<permissionArgsObject>(p).flight->state = state;
        return S_OK;
      };
      // Taking a deferral marks the record open, which stops firePermissionRequested from settling
      // it when the handlers return. If the state is then set to 1 and the deferral completed, the
      // callback closes the record and copies 1 into it; in between, permissionState reports -1.
      t.GetDeferral = [](Raw* p, com::ICoreWebView2Deferral** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        // Copied into a local so that the callback captures the shared pointer by value, and not
        // the arguments object, which may be released before the callback runs.
        auto flight = of<permissionArgsObject>(p).flight;
        flight->record->open = true;
        *out = newDeferral([flight] {
          flight->record->open = false;
          flight->record->state = static_cast<std::int32_t>(flight->state);
        });
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// A request's number is its position here. Records are only appended between calls to
// forgetPermissions, so a number handed to a test keeps its meaning until then.
std::vector<std::shared_ptr<permissionRecord>> permissions;

}  // namespace

// Numbering starts again at 0 afterwards, so older request numbers become invalid or name new
// requests. A deferral still out owns its record through the flight, and completing it later
// updates a record no test can look up.
void forgetPermissions() {
  permissions.clear();
}

// Returns what invokeAll reports, or -1 without an open view. The source is what the arguments
// report, while topLevelSource is the address of the view itself; the two can differ, as for a
// message from a frame.
std::int32_t fireWebMessage(std::int32_t index, const wchar_t* source,
                            const wchar_t* topLevelSource, const wchar_t* json, const wchar_t* text,
                            const wchar_t* const* files, std::int32_t fileCount) {
  auto view = openView(index);
  if (!view) return -1;
  // Done before the handlers run, so one that asks the view for its address sees the new value.
  // Null leaves the address as it was.
  if (topLevelSource != nullptr) view->source = topLevelSource;
  auto* args = new webMessageArgsObject(offers(offersWebMessageArgs2));
  args->source = in(source);
  args->json = in(json);
  // Null means the message is not a string, while an empty string is passed on as text.
  if (text != nullptr) args->text = text;
  // A null entry keeps its place as an attachment that is no file, so indexes match the test's
  // array. With a count of zero or less the loop does not run and files may be null.
  for (std::int32_t i = 0; i < fileCount; ++i) {
    args->files.push_back(files[i] != nullptr ? std::optional(std::wstring(files[i]))
                                              : std::nullopt);
  }
  auto* raw = reinterpret_cast<com::ICoreWebView2WebMessageReceivedEventArgs*>(args);
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::webMessageReceived), sender(*view), raw);
  // Gives up only the reference held since creation; a handler that took its own keeps the object
  // alive.
  releaseObject(args);
  return invoked;
}

// Leaves cancel untouched when there is no open view, so a caller should look at the return value
// first.
std::int32_t fireNavigationStarting(std::int32_t index, const wchar_t* uri,
                                    std::int32_t isUserInitiated, std::int32_t* cancel) {
  auto view = openView(index);
  if (!view) return -1;
  const navigationStart started = startNavigation(*view, in(uri), isUserInitiated != 0);
  if (cancel != nullptr) *cancel = started.cancelled ? 1 : 0;
  return started.invoked;
}

// Takes the view directly, so code that already holds one can start a navigation without an index,
// and gets the id back along with the outcome.
navigationStart startNavigation(viewState& view, const std::wstring& uri, bool userInitiated) {
  auto* args = new navigationStartingArgsObject;
  args->uri = uri;
  args->userInitiated = userInitiated;
  // The id is taken before the handlers run, so a cancelled navigation uses one up too. With
  // nextNavigation at 7, this one gets 7 and the next gets 8.
  args->navigationId = view.nextNavigation++;
  navigationStart started;
  started.id = args->navigationId;
  started.invoked = view.invokeAll(view.of(eventKind::navigationStarting), sender(view),
                                   reinterpret_cast<com::IUnknown*>(args));
  started.cancelled = args->cancel;
  // The view's address changes only after all handlers have run without leaving cancel set. During
  // the event the view still reports the old address, and after a cancel it keeps it.
  if (!args->cancel) view.source = args->uri;
  releaseObject(args);
  return started;
}

// The id is passed on as given, without a check that such a navigation started. To be matched with
// its start, it must be the id startNavigation assigned.
std::int32_t fireContentLoading(std::int32_t index, bool isErrorPage, std::uint64_t navigationId) {
  auto view = openView(index);
  if (!view) return -1;
  auto* args = new contentLoadingArgsObject;
  args->errorPage = isErrorPage;
  args->navigationId = navigationId;
  const std::int32_t invoked = view->invokeAll(view->of(eventKind::contentLoading), sender(*view),
                                               reinterpret_cast<com::IUnknown*>(args));
  releaseObject(args);
  return invoked;
}

// Success and error status are passed on independently, so a test has to supply a pair that fits
// together. The view's address is not touched here.
std::int32_t fireNavigationCompleted(std::int32_t index, std::int32_t isSuccess,
                                     std::int32_t webErrorStatus, std::uint64_t navigationId) {
  auto view = openView(index);
  if (!view) return -1;
  auto* args = new navigationCompletedArgsObject;
  args->success = isSuccess != 0;
  args->status = static_cast<std::uint32_t>(webErrorStatus);
  args->navigationId = navigationId;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::navigationCompleted), sender(*view),
                      reinterpret_cast<com::ICoreWebView2NavigationCompletedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

// The record is registered and its number written before the handlers run. Without an open view
// nothing is registered and request stays unwritten.
std::int32_t firePermissionRequested(std::int32_t index, const wchar_t* uri, std::uint32_t kind,
                                     std::int32_t isUserInitiated, std::int32_t* request) {
  auto view = openView(index);
  if (!view) return -1;
  auto record = std::make_shared<permissionRecord>();
  // The size before the append is the index the record is about to get: 0 for the first request, 1
  // for the second.
  if (request != nullptr) *request = static_cast<std::int32_t>(permissions.size());
  permissions.push_back(record);
  auto* args = new permissionArgsObject;
  args->uri = in(uri);
  args->kind = kind;
  args->userInitiated = isUserInitiated != 0;
  args->flight = std::make_shared<permissionFlight>();
  args->flight->record = record;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::permissionRequested), sender(*view),
                      reinterpret_cast<com::ICoreWebView2PermissionRequestedEventArgs*>(args));
  // Settles the request at once unless a deferral is still out, in which case its callback does so
  // later. A deferral completed inside a handler has already closed the record, and this line then
  // stores the state as it stands after the last handler.
  if (!record->open) record->state = static_cast<std::int32_t>(args->flight->state);
  releaseObject(args);
  return invoked;
}

// Folds three outcomes into one number: -2 for an unknown request, -1 while a deferral is out,
// otherwise the state, from 0 to 2.
std::int32_t permissionState(std::int32_t request) {
  // The negative test comes first, because a negative number cast to size_t would turn into a huge
  // one. With two requests on record, 0 and 1 are valid and 2 gives -2.
  if (request < 0 || static_cast<std::size_t>(request) >= permissions.size()) return -2;
  const auto& record = permissions[static_cast<std::size_t>(request)];
  return record->open ? -1 : record->state;
}

std::int32_t fireProcessFailed(std::int32_t index, std::uint32_t kind) {
  auto view = openView(index);
  if (!view) return -1;
  auto* args = new processFailedArgsObject;
  args->kind = kind;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::processFailed), sender(*view),
                      reinterpret_cast<com::ICoreWebView2ProcessFailedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

std::int32_t fireContainsFullScreenElementChanged(std::int32_t index, std::int32_t contains) {
  auto view = openView(index);
  if (!view) return -1;
  // Set before the handlers run, because the arguments say nothing about the direction of the
  // change and a handler has to ask the view.
  view->fullScreen = contains != 0;
  auto* args = new fullScreenArgsObject;
  const std::int32_t invoked = view->invokeAll(
      view->of(eventKind::containsFullScreenElementChanged), sender(*view),
      reinterpret_cast<com::ICoreWebView2ContainsFullScreenElementChangedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

// Keys are reported by the controller, so a view without one gives -1, as does a null event. In
// those cases handled is not written.
std::int32_t fireAcceleratorKeyPressed(std::int32_t index, const acceleratorKeyEvent* event,
                                       std::int32_t* handled) {
  auto view = openView(index);
  if (!view || event == nullptr || view->controller == nullptr) return -1;
  auto* args = new acceleratorKeyArgsObject;
  args->event = *event;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::acceleratorKeyPressed), controllerSender(*view),
                      reinterpret_cast<com::ICoreWebView2AcceleratorKeyPressedEventArgs*>(args));
  // Read before releaseObject, which may destroy the arguments.
  if (handled != nullptr) *handled = args->handled ? 1 : 0;
  releaseObject(args);
  return invoked;
}

// Like the accelerator keys, this comes from the controller and needs one. The reason is passed
// through without a range check.
std::int32_t fireMoveFocusRequested(std::int32_t index, std::uint32_t reason,
                                    std::int32_t* handled) {
  auto view = openView(index);
  if (!view || view->controller == nullptr) return -1;
  auto* args = new moveFocusArgsObject;
  args->reason = reason;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::moveFocusRequested), controllerSender(*view),
                      reinterpret_cast<com::ICoreWebView2MoveFocusRequestedEventArgs*>(args));
  if (handled != nullptr) *handled = args->handled ? 1 : 0;
  releaseObject(args);
  return invoked;
}

}  // namespace harness::webview2
