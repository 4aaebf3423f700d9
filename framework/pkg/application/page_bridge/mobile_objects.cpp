// The iOS (11) and Android (12) objects exist on every platform so that pages share one table;
// here every call of them fails.

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

Result<CallAnswer> processIOSMethod(const runtimeCall&) {
  return std::unexpected(
      errs::NewInvalidIOSCallErrorf("iOS methods not available on this platform"));
}

Result<CallAnswer> processAndroidMethod(const runtimeCall&) {
  return std::unexpected(
      errs::NewInvalidAndroidCallErrorf("Android methods not available on this platform"));
}

}  // namespace fenro::application
