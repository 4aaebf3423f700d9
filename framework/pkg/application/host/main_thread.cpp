/*
 * Builds the error on first call and hands out that same object.
 */
#include "framework/pkg/application/host/main_thread.hpp"

namespace fenro::application {

const Error& ErrMainThreadUnavailable() {
  static const Error err("the main thread's loop is not running");
  return err;
}

}  // namespace fenro::application
