// The deferral the runtime hands out with an event whose answer may come later.

#include <functional>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Wraps a function that finishes an event's answer in an object the program can hold on to, and
// runs it at the first call of Complete; letting the object go without that call does not run it.
struct deferralObject : onlyUnknown {
  const com::ICoreWebView2DeferralVtbl* vtbl = &table();
  counter count;
  std::function<void()> complete;  // runs once

  static const com::ICoreWebView2DeferralVtbl& table() {
    using Raw = com::ICoreWebView2Deferral;
    static const auto t = [] {
      com::ICoreWebView2DeferralVtbl t{};
      unknownSlots<deferralObject, Raw>(t);
      t.Complete = [](Raw* p) -> HRESULT {
        // Taken out before it runs, so a second call, even one made from inside the function,
        // finds nothing and gets E_UNEXPECTED.
        auto done = std::exchange(of<deferralObject>(p).complete, nullptr);
        if (!done) return E_UNEXPECTED;
        done();
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

}  // namespace

com::ICoreWebView2Deferral* newDeferral(std::function<void()> complete) {
  auto* object = new deferralObject;
  object->complete = std::move(complete);
  return reinterpret_cast<com::ICoreWebView2Deferral*>(object);
}

}  // namespace harness::webview2
