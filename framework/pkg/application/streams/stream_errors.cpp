#include "framework/pkg/application/streams/stream_errors.hpp"

namespace fenro::application {

// Never destroyed: handler tasks may still see them while the process ends.

const Error& ErrStreamClosed() {
  static const Error* err = new Error("fenro: stream connection closed");
  return *err;
}

const Error& ErrStreamSendBufferFull() {
  static const Error* err = new Error("fenro: stream send buffer full");
  return *err;
}

const Error& ErrStreamFrameTooLarge() {
  static const Error* err = new Error("fenro: stream frame too large");
  return *err;
}

const Error& ErrStreamDuplicateConn() {
  static const Error* err = new Error("fenro: duplicate stream connection id");
  return *err;
}

}  // namespace fenro::application
