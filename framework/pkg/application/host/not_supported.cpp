/*
 * One shared error, built on first use, which notSupported wraps so that the feature's name leads
 * the text.
 */
#include "framework/pkg/application/host/not_supported.hpp"

namespace fenro::application {

const Error& ErrNotSupported() {
  static const Error err("not supported on this platform");
  return err;
}

Error notSupported(std::string_view feature) {
  return errs::Wrapf(ErrNotSupported(), "{}", feature);
}

}  // namespace fenro::application
