/*
 * Turns HTTP requests for the runtime path into calls on the message processor and writes back
 * what it answers. A request goes straight to runCall or, when it carries a chunk id, through
 * serveChunk, which keeps parts in the chunk store until the set is complete and then runs the
 * joined body the same way. A step that fails writes its own reply and ends the request there.
 * Requests share the atomic processor pointer and the chunk store, which the task that Start
 * spawns and Stop ends also sweeps.
 */
#include "framework/pkg/application/transport/http_transport.hpp"

#include <utility>

#include "framework/pkg/application/bindings/call_error.hpp"
#include "framework/pkg/application/transport/call_record.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/logging/plain_log.hpp"

namespace fenro::application {

namespace httpmodel = internal::httpmodel;

namespace {

constexpr int statusUnprocessableEntity = 422;
constexpr int statusRequestEntityTooLarge = 413;

// The kind puts "Invalid runtime call: " before the message and the cause follows it, as in
// "Invalid runtime call: error decoding windowId value: parse "-1": invalid syntax".
Error invalidCall(std::string message, std::optional<Error> cause = std::nullopt) {
  return errs::NewKind(errs::InvalidRuntimeCall, std::move(message), std::move(cause));
}

// A header's value as a part count or index: a decimal integer that an int holds.
std::optional<int> chunkNumber(const std::string& text) {
  std::optional<std::int64_t> n = parseDecimal(text);
  if (!n || !std::in_range<int>(*n)) return std::nullopt;
  return static_cast<int>(*n);
}

// The calling window's id: decimal, at most 32 bits; absent or empty is none.
Result<std::uint32_t> windowID(const std::string& text) {
  if (text.empty()) return 0u;
  std::optional<std::int64_t> n = parseDecimal(text);
  // Signs are refused as syntax before the range is looked at, so "-1" reads as invalid syntax
  // while 4294967296, one above the largest 32-bit id, is out of range.
  if (text.front() == '+' || text.front() == '-' || !n) {
    return std::unexpected(errs::Errorf("parse {}: invalid syntax", errs::Quote(text)));
  }
  if (!std::in_range<std::uint32_t>(*n)) {
    return std::unexpected(errs::Errorf("parse {}: value out of range", errs::Quote(text)));
  }
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

// The clean-up task uses this object's chunk store, so it has to end before the members are
// destroyed.
HTTPTransport::~HTTPTransport() {
  (void)Stop();
}

std::shared_ptr<HTTPTransport> NewHTTPTransport(
    std::initializer_list<HTTPTransportOption> options) {
  // Handler takes a weak pointer to the transport, which works only when a shared_ptr owns it.
  auto transport = std::make_shared<HTTPTransport>(logging::Default());
  for (const HTTPTransportOption& option : options) {
    // Calling an empty std::function throws, so an empty option is skipped.
    if (option) option(*transport);
  }
  return transport;
}

HTTPTransportOption HTTPTransportWithLogger(logging::Logger logger) {
  return [logger = std::move(logger)](HTTPTransport& t) { t.logger_ = logger; };
}

HTTPTransportOption httpTransportWithChunkCleanup(chunkCleanup timing) {
  return [timing](HTTPTransport& t) { t.cleanupTiming_ = timing; };
}

Result<> HTTPTransport::Start(const conc::Context& /*ctx*/, MessageProcessor& processor) {
  // Stored before the early return below, so a second Start still replaces the processor. Only the
  // pointer is kept: the processor has to outlive the requests served here, and Stop does not
  // clear it.
  messageProcessor_.store(&processor, std::memory_order_release);
  std::lock_guard guard(cleanupMu_);
  if (stopCleanup_) return {};
  conc::Queue<conc::Unit> stop(0);
  conc::Cell<void> done;
  stopCleanup_ = stop;
  cleanupDone_ = done;
  // The task gets its own handles to the signals and a copy of the timing, so it never reads the
  // members that cleanupMu_ guards.
  conc::Spawn([this, stop, done, timing = cleanupTiming_] { cleanupLoop(stop, done, timing); });
  return {};
}

Result<> HTTPTransport::Stop() {
  std::optional<conc::Cell<void>> done;
  {
    std::lock_guard guard(cleanupMu_);
    if (!stopCleanup_) return {};
    // Nothing is ever sent on this queue; closing it is the whole signal. Both members are emptied
    // under the lock, so a later Start makes a fresh pair.
    stopCleanup_->Close();
    stopCleanup_.reset();
    done = std::move(cleanupDone_);
    cleanupDone_.reset();
  }
  // Waits without the lock, through the handle moved out above, so other callers of Start and Stop
  // are not held up by a sweep in progress.
  done->Wait();
  return {};
}

void HTTPTransport::cleanupLoop(conc::Queue<conc::Unit> stop, conc::Cell<void> done,
                                chunkCleanup timing) {
  {
    conc::Ticker ticker(timing.tick);
    bool stopped = false;
    while (!stopped) {
      // Sleeps until the queue is closed or a tick comes. A closed queue delivers no value, which
      // is why the first callback ignores its argument.
      conc::Select(conc::OnReceive(stop, [&](std::optional<conc::Unit>) { stopped = true; }),
                   conc::OnReceive(ticker.Ticks(), [&](std::optional<conc::TimePoint>) {
                     chunks_.expire(conc::Clock::now(), timing.maxAge);
                   }));
    }
  }
  // The last step, after the ticker is gone: once this is set, Stop returns and the transport may
  // be destroyed.
  done.Set();
}

internal::assetserver::Middleware HTTPTransport::Handler() {
  // A weak pointer lets the handler outlive the transport without keeping it alive. The lock below
  // holds the transport for the length of one request; once it is gone, the runtime path falls
  // through to the next handler.
  std::weak_ptr<HTTPTransport> self = weak_from_this();
  return [self](httpmodel::Handler next) -> httpmodel::Handler {
    return
        [self, next = std::move(next)](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
          if (r.Path() == runtimeCallPath) {
            if (std::shared_ptr<HTTPTransport> transport = self.lock()) {
              transport->serveRuntimeRequest(w, r);
              return;
            }
          }
          if (next) {
            next(w, r);
          } else {
            httpmodel::Error(w, "404 page not found", httpmodel::StatusNotFound);
          }
        };
  };
}

void HTTPTransport::serveRuntimeRequest(httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
  if (std::string chunkID = r.Headers.Get("x-fenro-chunk-id"); !chunkID.empty()) {
    serveChunk(w, r, chunkID);
    return;
  }
  std::optional<std::string> body =
      readBody(w, r, runtimeBodyLimit, "body", "Unable to read request body");
  if (body) runCall(w, r, *body);
}

std::optional<std::string> HTTPTransport::readBody(httpmodel::ResponseWriter& w,
                                                   const httpmodel::Request& r, std::size_t limit,
                                                   std::string_view what,
                                                   std::string_view failure) {
  Result<std::string> body = r.Body.Read(limit);
  if (body) return std::move(*body);
  if (errs::Is(body.error(), httpmodel::ErrBodyTooLarge())) {
    // The shift turns bytes into MiB: 67108864 >> 20 is 64. This reply bypasses writeError, so it
    // is not logged here.
    httpmodel::Error(w, fmt::format("runtime request {} exceeds {} MiB", what, limit >> 20),
                     statusRequestEntityTooLarge);
  } else {
    writeError(w, invalidCall(std::string(failure), body.error()));
  }
  return std::nullopt;
}

void HTTPTransport::serveChunk(httpmodel::ResponseWriter& w, const httpmodel::Request& r,
                               const std::string& chunkID) {
  if (chunkID.size() > runtimeChunkIDLimit) {
    writeError(w, invalidCall("invalid chunk id"));
    return;
  }
  const std::string totalText = r.Headers.Get("x-fenro-chunk-total");
  std::optional<int> total = chunkNumber(totalText);
  if (!total || *total < 1 || *total > 1024) {
    writeError(w, invalidCall("invalid chunk total: " + totalText));
    return;
  }
  const std::string indexText = r.Headers.Get("x-fenro-chunk-index");
  std::optional<int> index = chunkNumber(indexText);
  // Indexes count from zero: a total of 3 takes 0 to 2. The total has to be checked first, since
  // it is the bound here.
  if (!index || *index < 0 || *index >= *total) {
    writeError(w, invalidCall("invalid chunk index: " + indexText));
    return;
  }
  // Read only once the headers hold.
  std::optional<std::string> body =
      readBody(w, r, runtimeChunkLimit, "chunk", "unable to read chunk body");
  if (!body) return;
  // The result has two layers: an error refuses the part, an empty optional means parts are still
  // awaited, and a string is the joined body. The time comes from the clock that cleanupLoop uses
  // for expiry.
  Result<std::optional<std::string>> stored =
      chunks_.add(chunkID, *index, *total, std::move(*body), conc::Clock::now());
  if (!stored) {
    writeError(w, stored.error());
    return;
  }
  if (!*stored) {
    w.WriteHeader(httpmodel::StatusOK);
    return;
  }
  // The window and client headers come from the request that completed the set; those of the
  // earlier parts are not used.
  runCall(w, r, **stored);
}

void HTTPTransport::runCall(httpmodel::ResponseWriter& w, const httpmodel::Request& r,
                            std::string_view body) {
  callRecord record;
  if (!body.empty()) {
    Result<callRecord> decoded = decodeCallBody(body);
    if (!decoded) {
      writeError(w, invalidCall("Unable to parse request body as JSON", decoded.error()));
      return;
    }
    record = std::move(*decoded);
  } else {
    record = decodeCallQuery(r.RawQuery());
  }
  // Tests for presence, not for zero: object 0 with method 0 is a valid call.
  if (!record.object) {
    writeError(w, invalidCall("missing object value"));
    return;
  }
  if (!record.method) {
    writeError(w, invalidCall("missing method value"));
    return;
  }
  Result<std::uint32_t> window = windowID(r.Headers.Get("x-fenro-window-id"));
  if (!window) {
    writeError(w, invalidCall("error decoding windowId value", window.error()));
    return;
  }
  // Pairs with the release store in Start. The pointer is null until Start has run, so an earlier
  // call is refused.
  MessageProcessor* processor = messageProcessor_.load(std::memory_order_acquire);
  if (processor == nullptr) {
    writeError(w, invalidCall("the runtime-call transport has not been started"));
    return;
  }
  const RuntimeRequest request{
      .Object = *record.object,
      .Method = *record.method,
      .Args = Args(std::move(record.args)),
      .WebviewWindowName = r.Headers.Get("x-fenro-window-name"),
      .WebviewWindowID = *window,
      .ClientID = r.Headers.Get("x-fenro-client-id"),
  };
  // The request's own context, which ends when the page gives the request up or its window goes.
  // A bound method's call keeps running past the first (the page cancels it by its id) and ends
  // with the second through the message processor.
  Result<CallAnswer> answer = processor->HandleRuntimeCallWithIDs(r.Context, request);
  if (!answer) {
    writeError(w, answer.error());
    return;
  }
  writeAnswer(w, *answer);
}

void HTTPTransport::writeAnswer(httpmodel::ResponseWriter& w, const CallAnswer& answer) {
  std::string body;
  // A string goes out as it is, without JSON quotes; a JSON false goes out as "false", and an
  // answer holding neither as "{}".
  if (const auto* text = std::get_if<std::string>(&answer)) {
    w.Headers().Set("Content-Type", "text/plain");
    w.WriteHeader(httpmodel::StatusOK);
    body = *text;
  } else {
    w.Headers().Set("Content-Type", "application/json");
    w.WriteHeader(httpmodel::StatusOK);
    if (const auto* json = std::get_if<nlohmann::json>(&answer)) {
      // dump throws on a string that is not valid UTF-8, and the exception must not leave the
      // handler.
      try {
        body = json->dump();
      } catch (const nlohmann::json::exception& e) {
        logger_.Error("Unable to convert data to JSON. Please report this to the Fenro team!",
                      {{"error", e.what()}});
        return;
      }
    } else {
      body = "{}";
    }
  }
  // The status is already sent by now, so a short write can only be logged.
  if (const std::size_t written = w.Write(body); written < body.size()) {
    logger_.Error("Unable to write json payload. Please report this to the Fenro team!",
                  {{"error", fmt::format("wrote {} of {} bytes", written, body.size())}});
  }
}

void HTTPTransport::writeError(httpmodel::ResponseWriter& w, const Error& err) {
  const std::string text = err.Text();
  logger_.Error(text);
  std::string body = text;
  std::string type = "text/plain";
  // A bound method's call error reaches the page as the error of its kind.
  if (const auto* call = errs::As<CallError>(err)) {
    // The JSON form replaces the text only when the error can produce one. The log line above gets
    // the plain text either way, and the status stays 422.
    if (std::optional<std::string> json = call->JSON()) {
      body = std::move(*json);
      type = "application/json";
    }
  }
  w.Headers().Set("Content-Type", type);
  w.WriteHeader(statusUnprocessableEntity);
  if (const std::size_t written = w.Write(body); written < body.size()) {
    logger_.Error("Unable to write error response:",
                  {{"error", fmt::format("wrote {} of {} bytes", written, body.size())}});
  }
}

}  // namespace fenro::application
