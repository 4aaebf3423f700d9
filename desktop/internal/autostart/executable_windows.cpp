#include "desktop/internal/autostart/autostart.hpp"
#include "framework/internal/autostart/autostart.hpp"

namespace koravel::autostart {

// The very path the framework writes into the entry, so the length counted is the one written.
Result<std::string> ownExecutable() {
  return fenro::internal::autostart::resolvedExecutable();
}

}  // namespace koravel::autostart
