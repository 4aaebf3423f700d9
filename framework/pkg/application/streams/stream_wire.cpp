/*
 * Answers a page's stream requests over HTTP: a GET poll fetches queued frames, and a POST sends
 * one frame, a batch of messages or one part of a larger message. serveStream picks by path, and
 * sessionFor finds or admits the session. A send has its headers checked before its session is
 * looked up and its data read; readStreamBody then yields a whole message or nothing yet, and
 * deliver hands it to the connection. Lack of room is answered 429, and a closed session or
 * unknown connection 410.
 */
#include "framework/pkg/application/streams/stream_wire.hpp"

#include <charconv>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/pkg/application/streams/stream_errors.hpp"
#include "framework/pkg/application/streams/stream_frames.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::application {

namespace httpmodel = internal::httpmodel;

namespace {

constexpr int statusForbidden = 403;
constexpr int statusConflict = 409;
constexpr int statusGone = 410;
constexpr int statusTooManyRequests = 429;
constexpr std::size_t maxSessionID = 64;
constexpr std::size_t maxStreamNameBytes = 256;
constexpr std::size_t maxChunkSetID = 64;
constexpr std::uint64_t maxChunkTotal = 4096;
constexpr std::size_t streamBodyLimit = 64u << 20;

// A decimal number without sign that fits `T`.
template <class T>
std::optional<T> decimal(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  // from_chars stops at the first character it cannot use, so the end is compared as well: "12a"
  // is refused, and so is "256" for an 8-bit number.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void refuse(httpmodel::ResponseWriter& w, std::string_view text, int status) {
  if (status == statusTooManyRequests) w.Headers().Set("Retry-After", "0");
  httpmodel::Error(w, text, status);
}

// Poll answers are built in buffers used again: a new one holds 64 KiB, and one grown past 1 MiB
// (for a single large frame) is let go rather than kept. A few are kept, for the polls that run
// at one time.
class replyBufferPool {
 public:
  std::string get() {
    {
      auto held = free_.Lock();
      if (!held->empty()) {
        std::string buffer = std::move(held->back());
        held->pop_back();
        return buffer;
      }
    }
    std::string fresh;
    fresh.reserve(64u << 10);
    return fresh;
  }
  // Sixteen kept buffers of at most 1 MiB each bound the pool's idle memory to about 16 MiB.
  void put(std::string buffer) {
    if (buffer.capacity() > (1u << 20)) return;
    auto held = free_.Lock();
    if (held->size() < kept) held->push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kept = 16;
  conc::Guarded<std::vector<std::string>, std::mutex> free_;
};

replyBufferPool& replyBuffers() {
  static replyBufferPool pool;
  return pool;
}

}  // namespace

std::unique_ptr<pageStreams> newPageStreams(std::shared_ptr<ServiceHost> host,
                                            streamLimits limits) {
  return std::make_unique<pageStreams>(streamManager::make(std::move(host), limits));
}

void pageStreams::handleStream(const std::string& name, StreamHandler handler) {
  manager_->HandleStream(name, std::move(handler));
}

void pageStreams::dropWindow(unsigned windowID) {
  manager_->dropWindow(windowID);
}

void pageStreams::close() {
  manager_->close();
}

void pageStreams::serveStream(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  const std::string path = r.Path();
  if (path == "/fenro/stream/poll") {
    serveStreamPoll(w, r);
  } else if (path == "/fenro/stream/send") {
    serveStreamSend(w, r);
  } else {
    httpmodel::Error(w, "404 page not found", httpmodel::StatusNotFound);
  }
}

// A null return has already written its refusal, so callers must return without answering again.
// Without create only an existing session is used; with it, mayReplace is passed on to the
// admission.
std::shared_ptr<streamSession> pageStreams::sessionFor(httpmodel::ResponseWriter& w,
                                                       const httpmodel::Request& r, bool create,
                                                       bool mayReplace) {
  const std::string id = r.Headers.Get("x-fenro-stream-session");
  if (id.empty() || id.size() > maxSessionID) {
    refuse(w, "missing session", httpmodel::StatusBadRequest);
    return nullptr;
  }
  // A missing or unreadable window id becomes 0 and then has to match the session's window like
  // any other.
  const std::uint64_t windowID =
      decimal<std::uint64_t>(r.Headers.Get("x-fenro-window-id")).value_or(0);
  // An absent generation is answered 410 and a malformed or zero one 400, which tells an outdated
  // runtime from a bad request.
  if (!r.Headers.Has("x-fenro-stream-generation")) {
    refuse(w, "stream runtime is out of date", statusGone);
    return nullptr;
  }
  const std::optional<std::uint64_t> generation =
      decimal<std::uint64_t>(r.Headers.Get("x-fenro-stream-generation"));
  if (!generation || *generation == 0) {
    refuse(w, "bad session generation", httpmodel::StatusBadRequest);
    return nullptr;
  }
  streamManager::admitted got;
  if (create) {
    got = manager_->sessionWithAdmission(id, windowID, *generation, mayReplace);
  } else {
    got.session = manager_->existingSession(id);
  }
  if (got.session) {
    // A session answers its own window only: a request without a window id is no exception.
    if (got.session->windowID() != windowID) {
      refuse(w, "session belongs to another window", statusForbidden);
      return nullptr;
    }
    if (got.session->generation() != *generation) {
      refuse(w, "session generation mismatch", statusForbidden);
      return nullptr;
    }
    return got.session;
  }
  if (got.forCapacity) {
    refuse(w, "stream session capacity reached", statusTooManyRequests);
  } else {
    refuse(w, "session closed", statusGone);
  }
  return nullptr;
}

void pageStreams::serveStreamPoll(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  if (r.Method != "GET") {
    w.Headers().Set("Allow", "GET");
    refuse(w, "method not allowed", httpmodel::StatusMethodNotAllowed);
    return;
  }
  // A poll asks for a session to be created or replaced; an open frame asks for creation without
  // replacement, and other frames need an existing session.
  std::shared_ptr<streamSession> session = sessionFor(w, r, true, true);
  if (!session) return;
  const streamLimits& limits = manager_->limits();
  streamSession::polled got = session->awaitFrames(r.Context, limits.pollWait, limits.pollBytes);
  if (!got.alive) {
    manager_->removeSession(session);
    refuse(w, "session closed", statusGone);
    return;
  }
  w.Headers().Set("Cache-Control", "no-store");
  // No frames means the wait ran out, the request ended or a newer poll took over; the session was
  // not found closed.
  if (got.frames.empty()) {
    w.WriteHeader(httpmodel::StatusNoContent);
    return;
  }
  std::string body = replyBuffers().get();
  encodeStreamFrames(body, got.frames, got.more);
  w.Headers().Set("Content-Type", "application/octet-stream");
  // The length is known only after encoding, and the buffer goes back to the pool only after Write
  // is done with it.
  w.Headers().Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(httpmodel::StatusOK);
  w.Write(body);
  replyBuffers().put(std::move(body));
}

void pageStreams::serveStreamSend(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  if (r.Method != "POST") {
    w.Headers().Set("Allow", "POST");
    refuse(w, "method not allowed", httpmodel::StatusMethodNotAllowed);
    return;
  }
  const std::optional<std::uint32_t> connID =
      decimal<std::uint32_t>(r.Headers.Get("x-fenro-stream-conn"));
  if (!connID) {
    refuse(w, "bad connection id", httpmodel::StatusBadRequest);
    return;
  }
  // Read as 8 bits: 300 fails here as a bad kind, while a number that fits but exceeds close is
  // refused as unknown. The range has to be settled before the cast to frameKind.
  const std::optional<std::uint8_t> kindNumber =
      decimal<std::uint8_t>(r.Headers.Get("x-fenro-stream-kind"));
  if (!kindNumber) {
    refuse(w, "bad frame kind", httpmodel::StatusBadRequest);
    return;
  }
  if (*kindNumber > static_cast<std::uint8_t>(frameKind::close)) {
    refuse(w, "unknown frame kind", httpmodel::StatusBadRequest);
    return;
  }
  const auto kind = static_cast<frameKind>(*kindNumber);
  // A non-empty value marks a batch, whereas the chunk header counts by presence, so an empty set
  // id is refused later rather than taken for a plain body.
  const bool batch = !r.Headers.Get("x-fenro-stream-batch").empty();
  const bool chunked = r.Headers.Has("x-fenro-stream-chunk");
  if (batch && (kind != frameKind::data || chunked)) {
    refuse(w, "invalid batched frame", httpmodel::StatusBadRequest);
    return;
  }
  const std::string name = r.Headers.Get("x-fenro-stream-name");
  if (kind == frameKind::open && (name.empty() || name.size() > maxStreamNameBytes)) {
    refuse(w, "invalid stream name", httpmodel::StatusBadRequest);
    return;
  }
  if (kind != frameKind::data) {
    const std::optional<std::int64_t> length =
        decimal<std::int64_t>(r.Headers.Get("Content-Length"));
    // A body that holds a single byte is one too many; nothing more of it is read.
    if (chunked || (length && *length != 0) || !r.Body.Read(0)) {
      refuse(w, "control frame must not carry a body", httpmodel::StatusBadRequest);
      return;
    }
  }
  std::shared_ptr<streamSession> session = sessionFor(w, r, kind == frameKind::open, false);
  if (!session) return;

  if (kind == frameKind::close) {
    // Closing a connection that is already gone also gets 204, so a repeated close is no error.
    if (std::shared_ptr<StreamConn> conn = session->conn(*connID)) conn->closedByPeer();
    w.WriteHeader(httpmodel::StatusNoContent);
    return;
  }
  if (kind == frameKind::open) {
    Result<> opened = session->open(*connID, name);
    if (!opened) {
      // The errors are told apart to give the page a status it can act on: 429 to try again, 410
      // for a closed session, 409 for an id in use.
      if (errs::Is(opened.error(), ErrStreamSendBufferFull())) {
        refuse(w, "stream session is at capacity", statusTooManyRequests);
      } else if (errs::Is(opened.error(), ErrStreamClosed())) {
        refuse(w, "session closed", statusGone);
      } else if (errs::Is(opened.error(), ErrStreamDuplicateConn())) {
        refuse(w, "duplicate connection id", statusConflict);
      } else {
        refuse(w, opened.error().Text(), httpmodel::StatusInternalServerError);
      }
      return;
    }
    w.WriteHeader(httpmodel::StatusNoContent);
    return;
  }

  // Looked up before the body is read, so data for an unknown connection is refused without taking
  // in up to 64 MiB.
  std::shared_ptr<StreamConn> conn = session->conn(*connID);
  if (!conn) {
    refuse(w, "unknown connection", statusGone);
    return;
  }
  Result<streamBody> body = readStreamBody(*session, r);
  if (!body) {
    if (errs::Is(body.error(), ErrStreamSendBufferFull())) {
      refuse(w, "chunk reassembly is at capacity", statusTooManyRequests);
    } else if (errs::Is(body.error(), ErrStreamClosed())) {
      refuse(w, "session closed", statusGone);
    } else {
      refuse(w, body.error().Text(), httpmodel::StatusBadRequest);
    }
    return;
  }
  if (!body->ready) {
    w.WriteHeader(httpmodel::StatusNoContent);
    return;
  }
  const bool delivered = deliver(w, *conn, std::move(body->message), batch);
  // A message that was behind stays assembled for the page's retry of its last part.
  if (!body->chunkSet.empty() && delivered) session->chunks().remove(body->chunkSet);
}

// Returns false only when the receiver is behind, which tells the caller to keep an assembled
// message. A closed connection or a malformed batch is refused but returns true, as the message is
// then finished with.
bool pageStreams::deliver(httpmodel::ResponseWriter& w, StreamConn& conn, std::string message,
                          bool batch) {
  auto behind = [&](std::optional<std::size_t> deliveredParts) {
    if (deliveredParts) w.Headers().Set("x-fenro-stream-batch", std::to_string(*deliveredParts));
    refuse(w, "receiver is behind", statusTooManyRequests);
    return false;
  };
  if (!batch) {
    Result<> taken = conn.deliverWithBackpressure(std::move(message), false);
    if (!taken) {
      if (errs::Is(taken.error(), ErrStreamSendBufferFull())) return behind(std::nullopt);
      refuse(w, "connection closed", statusGone);
      return true;
    }
    w.WriteHeader(httpmodel::StatusNoContent);
    return true;
  }
  // The whole batch is decoded before its first part is delivered, so a malformed one delivers
  // nothing. The parts are views, so message must stay unchanged until the loop ends.
  Result<std::vector<std::string_view>> parts = decodeStreamBatch(message);
  if (!parts) {
    refuse(w, parts.error().Text(), httpmodel::StatusBadRequest);
    return true;
  }
  for (std::size_t i = 0; i < parts->size(); ++i) {
    Result<> taken = conn.deliverWithBackpressure(std::string((*parts)[i]), false);
    if (!taken) {
      // Here i equals the number of parts already taken: if the third of five is refused, the
      // header says 2 and the page can resume from there without repeating any.
      if (errs::Is(taken.error(), ErrStreamSendBufferFull())) return behind(i);
      refuse(w, "connection closed", statusGone);
      return true;
    }
  }
  w.WriteHeader(httpmodel::StatusNoContent);
  return true;
}

// Holds a body to its declared length. With Content-Length 10, a body of 7 bytes is an error and
// one of 12 is cut to 10; without a length, or with 0, the body is returned as read.
Result<std::string> readStreamFrameBody(const httpmodel::Request& r) {
  const Error unreadable("unable to read frame body");
  const std::string lengthText = r.Headers.Get("Content-Length");
  std::int64_t length = -1;
  if (!lengthText.empty()) {
    std::optional<std::int64_t> parsed = decimal<std::int64_t>(lengthText);
    if (!parsed) return std::unexpected(unreadable);
    length = *parsed;
  }
  // Refused by the header alone, before the body is read; the limit given to Read covers a body
  // that declares no length.
  if (length > 0 && static_cast<std::uint64_t>(length) > streamBodyLimit) {
    return std::unexpected(unreadable);
  }
  Result<std::string> body = r.Body.Read(streamBodyLimit);
  if (!body) return std::unexpected(unreadable);
  if (length <= 0) return body;
  if (body->size() < static_cast<std::uint64_t>(length)) return std::unexpected(unreadable);
  body->resize(static_cast<std::size_t>(length));
  return body;
}

// A request without a chunk header carries the whole message. A part goes to the session's store,
// and the result is marked ready once add returns the assembled message; chunkSet then lets the
// caller remove the set after delivery.
Result<streamBody> readStreamBody(streamSession& session, const httpmodel::Request& r) {
  if (!r.Headers.Has("x-fenro-stream-chunk")) {
    Result<std::string> body = readStreamFrameBody(r);
    if (!body) return std::unexpected(body.error());
    return streamBody{.message = std::move(*body), .ready = true};
  }
  const std::string setID = r.Headers.Get("x-fenro-stream-chunk");
  const std::optional<std::uint64_t> total =
      decimal<std::uint64_t>(r.Headers.Get("x-fenro-stream-chunk-total"));
  const std::optional<std::uint64_t> index =
      decimal<std::uint64_t>(r.Headers.Get("x-fenro-stream-chunk-index"));
  // Indexes start at 0, so a total of 3 takes 0 to 2. The limit of 4096 also means that the casts
  // to 32 bits lose nothing.
  if (setID.empty() || setID.size() > maxChunkSetID || !total || *total < 1 ||
      *total > maxChunkTotal || !index || *index >= *total) {
    return std::unexpected(Error("invalid chunk headers"));
  }
  Result<std::string> part = readStreamFrameBody(r);
  if (!part) return std::unexpected(part.error());
  Result<std::optional<std::string>> added = session.chunks().add(
      setID, static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*total),
      std::move(*part), conc::Clock::now());
  if (!added) return std::unexpected(added.error());
  if (!*added) return streamBody{.chunkSet = setID};
  return streamBody{.message = std::move(**added), .ready = true, .chunkSet = setID};
}

}  // namespace fenro::application
