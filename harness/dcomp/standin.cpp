// A stand-in for DirectComposition's device, window targets and visuals, for tests under Wine,
// whose dcomp.dll makes no device. It keeps the tree the program builds and draws nothing.

#include <objbase.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>

namespace harness::dcomp {
namespace {

std::atomic<long> live{0};

// The identifiers as the system's dcomp.h has them.
constexpr GUID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kDevice = {
    0xC37EA93A, 0xE7AA, 0x450D, {0xB1, 0x6F, 0x97, 0x46, 0xCB, 0x04, 0x07, 0xF3}};
constexpr GUID kTarget = {
    0xEACDD04C, 0x117E, 0x4E17, {0x88, 0xF4, 0xD1, 0xB1, 0x2B, 0x0E, 0x3D, 0x89}};
constexpr GUID kVisual = {
    0x4D93059D, 0x097B, 0x4651, {0x9A, 0x60, 0xF0, 0xF2, 0x51, 0x16, 0xE2, 0xF3}};

// More slots than any interface here has; the ones no test needs answer E_NOTIMPL.
constexpr std::size_t kSlots = 48;
using table = std::array<void*, kSlots>;

struct object {
  const table* vtbl;
  std::atomic<ULONG> refs{1};
  const GUID* iid;
  object* root = nullptr;  // a target's root visual, one reference

  object(const table* slots, const GUID* id) : vtbl(slots), iid(id) { ++live; }
  object(const object&) = delete;
  object& operator=(const object&) = delete;
  ~object();
};

ULONG STDMETHODCALLTYPE addRef(object* self) {
  return ++self->refs;
}

ULONG STDMETHODCALLTYPE release(object* self) {
  const ULONG left = --self->refs;
  if (left == 0) delete self;
  return left;
}

object::~object() {
  if (root != nullptr) release(root);
  --live;
}

HRESULT STDMETHODCALLTYPE queryInterface(object* self, const GUID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == nullptr) return E_POINTER;
  if (!IsEqualGUID(*iid, kIUnknown) && !IsEqualGUID(*iid, *self->iid)) return E_NOINTERFACE;
  addRef(self);
  *out = self;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE notImplemented() {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE succeeds(object*) {
  return S_OK;
}

// The x64 convention lets one argument-less function stand for any slot that only refuses.
table unknownTable() {
  table t{};
  t.fill(reinterpret_cast<void*>(&notImplemented));
  t[0] = reinterpret_cast<void*>(&queryInterface);
  t[1] = reinterpret_cast<void*>(&addRef);
  t[2] = reinterpret_cast<void*>(&release);
  return t;
}

const table& visualTable() {
  static const table t = unknownTable();
  return t;
}

HRESULT STDMETHODCALLTYPE setRoot(object* self, object* visual) {
  if (visual != nullptr && !IsEqualGUID(*visual->iid, kVisual)) return E_INVALIDARG;
  if (visual != nullptr) addRef(visual);
  if (self->root != nullptr) release(self->root);
  self->root = visual;
  return S_OK;
}

const table& targetTable() {
  static const table t = [] {
    table t = unknownTable();
    t[3] = reinterpret_cast<void*>(&setRoot);
    return t;
  }();
  return t;
}

HRESULT STDMETHODCALLTYPE createTargetForHwnd(object*, HWND window, BOOL, object** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (window == nullptr || !IsWindow(window)) return E_INVALIDARG;
  *out = new object(&targetTable(), &kTarget);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE createVisual(object*, object** out) {
  if (out == nullptr) return E_POINTER;
  *out = new object(&visualTable(), &kVisual);
  return S_OK;
}

// Commit, WaitForCommitCompletion, GetFrameStatistics, CreateTargetForHwnd, CreateVisual.
const table& deviceTable() {
  static const table t = [] {
    table t = unknownTable();
    t[3] = reinterpret_cast<void*>(&succeeds);
    t[4] = reinterpret_cast<void*>(&succeeds);
    t[6] = reinterpret_cast<void*>(&createTargetForHwnd);
    t[7] = reinterpret_cast<void*>(&createVisual);
    return t;
  }();
  return t;
}

}  // namespace
}  // namespace harness::dcomp

using namespace harness::dcomp;

extern "C" {

// Without a rendering device, as the program asks.
__declspec(dllexport) HRESULT WINAPI
    DCompositionCreateDevice2(IUnknown*, const GUID* iid, void** device) {
  if (device == nullptr || iid == nullptr) return E_POINTER;
  *device = nullptr;
  if (!IsEqualGUID(*iid, kDevice) && !IsEqualGUID(*iid, kIUnknown)) return E_NOINTERFACE;
  *device = new object(&deviceTable(), &kDevice);
  return S_OK;
}

// Devices, targets and visuals not yet released.
__declspec(dllexport) long StandInLiveObjects() {
  return live.load();
}

}  // extern "C"
