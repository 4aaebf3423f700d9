/*
 * Returns an empty interceptor, so no window messages are hooked here.
 */
#include "desktop/internal/desktop/session_end.hpp"

namespace koravel::desktop {

procedureInterceptor sessionEndInterceptor(const std::shared_ptr<desktopApp>&) {
  return {};
}

}  // namespace koravel::desktop
