// The composition controller: the visual the program has the page rendered into, the mouse input
// it forwards and the cursor the page asks for. It is the controller object under a second vtable,
// as the runtime's composition controller is its controller too.

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

compositionFace& faceOf(compositionFace::Raw* p) {
  return of<compositionFace>(p);
}

viewState& composedView(compositionFace::Raw* p) {
  return *faceOf(p).view;
}

// The code a step answers while the control table makes it fail.
std::optional<HRESULT> compositionFailureOf(compositionStep step) {
  std::lock_guard guard(controlLock);
  if (controls.compositionFailure != step) return std::nullopt;
  return controls.compositionFailureCode;
}

// IDCompositionVisual, as the system's dcomp.h has it.
constexpr GUID kIDCompositionVisual = {
    0x4d93059d, 0x097b, 0x4651, {0x9a, 0x60, 0xf0, 0xf2, 0x51, 0x16, 0xe2, 0xf3}};

// The runtime renders only into a DirectComposition visual.
bool isCompositionVisual(com::IUnknown* target) {
  void* visual = nullptr;
  if (target->vtbl->QueryInterface(target, &kIDCompositionVisual, &visual) != S_OK ||
      visual == nullptr) {
    return false;
  }
  releaseCom(static_cast<com::IUnknown*>(visual));
  return true;
}

const com::ICoreWebView2CompositionControllerVtbl& compositionTable() {
  using Raw = compositionFace::Raw;
  static const auto t = [] {
    com::ICoreWebView2CompositionControllerVtbl t{};
    fillSlots(t, 0, &notImplemented);
    // One object: the controller answers for both interfaces.
    t.QueryInterface = [](Raw* p, const GUID* iid, void** out) -> HRESULT {
      auto* owner = reinterpret_cast<controllerObject::Raw*>(faceOf(p).owner);
      return owner->vtbl->QueryInterface(owner, iid, out);
    };
    t.AddRef = [](Raw* p) -> ULONG { return faceOf(p).owner->count.addRef(); };
    t.Release = [](Raw* p) -> ULONG { return releaseObject(faceOf(p).owner); };
    t.GetRootVisualTarget = &getter<&compositionFace::view, &viewState::rootVisualTarget>::slot;
    t.PutRootVisualTarget = [](Raw* p, com::IUnknown* target) -> HRESULT {
      auto& v = composedView(p);
      if (v.closed) return invalidState;
      const std::optional<HRESULT> refused =
          compositionFailureOf(compositionStep::rootVisualTarget);
      HRESULT answer = refused.value_or(S_OK);
      if (!refused && target != nullptr && !isCompositionVisual(target)) answer = E_INVALIDARG;
      v.record(callKind::rootVisualTargetChanged, {},
               static_cast<double>(reinterpret_cast<std::uintptr_t>(target)), {}, {}, answer);
      if (refused || answer != S_OK) return answer;
      addRefCom(target);
      releaseCom(std::exchange(v.rootVisualTarget, target));
      return S_OK;
    };
    t.SendMouseInput = [](Raw* p, com::COREWEBVIEW2_MOUSE_EVENT_KIND kind,
                          com::COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS keys, std::uint32_t data,
                          com::POINT point) -> HRESULT {
      auto& v = composedView(p);
      if (v.closed) return invalidState;
      callRecord call;
      call.view = v.index;
      call.kind = callKind::mouseInputSent;
      // A wheel delta is signed.
      const double numbers[] = {static_cast<double>(kind), static_cast<double>(keys),
                                static_cast<double>(static_cast<std::int32_t>(data)),
                                static_cast<double>(point.X), static_cast<double>(point.Y)};
      std::copy(std::begin(numbers), std::end(numbers), call.numbers);
      currentBackend().called(call);
      return S_OK;
    };
    t.GetCursor = &getter<&compositionFace::view, &viewState::cursor>::slot;
    t.GetSystemCursorId = &getter<&compositionFace::view, &viewState::systemCursorId>::slot;
    HARNESS_EVENT(compositionFace, t, CursorChanged, cursorChanged)
    return t;
  }();
  return t;
}

}  // namespace

com::ICoreWebView2CompositionController* makeComposition(controllerObject* controller) {
  controller->composition = {&compositionTable(), controller, controller->view};
  controller->view->composition = true;
  // A composition-hosted page renders into the program's visual and takes its input from the
  // program, so it has no window of its own in the host window.
  destroyViewWindow(*controller->view);
  return reinterpret_cast<compositionFace::Raw*>(&controller->composition);
}

std::int32_t fireCursorChanged(std::int32_t index, std::uintptr_t cursor,
                               std::uint32_t systemCursorId) {
  auto view = openView(index);
  if (!view || view->controller == nullptr || !view->composition) return -1;
  view->cursor = reinterpret_cast<HCURSOR>(cursor);
  view->systemCursorId = systemCursorId;
  return view->invokeAll(view->of(eventKind::cursorChanged), compositionSender(*view),
                         static_cast<com::IUnknown*>(nullptr));
}

}  // namespace harness::webview2
