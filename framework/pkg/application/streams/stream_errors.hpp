#pragma once

// The errors of streams that callers tell apart (matched by identity with errs::Is): handlers
// see them from Send and Receive, and the wire maps each to its HTTP answer.

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// "fenro: stream connection closed": the connection, its session or the manager has ended.
[[nodiscard]] const Error& ErrStreamClosed();
// "fenro: stream send buffer full": no room in a queue or a budget, and the caller does not wait.
[[nodiscard]] const Error& ErrStreamSendBufferFull();
// "fenro: stream frame too large": a message over the one-message limit.
[[nodiscard]] const Error& ErrStreamFrameTooLarge();
// "fenro: duplicate stream connection id": an open for a connection id the session has.
[[nodiscard]] const Error& ErrStreamDuplicateConn();

}  // namespace fenro::application
