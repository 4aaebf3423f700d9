/*
 * Gives the process id on POSIX systems by way of getpid.
 */
#include <unistd.h>

#include "framework/internal/operatingsystem/operatingsystem.hpp"

namespace fenro::internal::operatingsystem {

int ProcessID() {
  return static_cast<int>(getpid());
}

}  // namespace fenro::internal::operatingsystem
