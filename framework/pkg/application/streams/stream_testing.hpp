#pragma once

// The page's side of the streams' wire for tests: requests as a page sends them, poll answers read
// back into frames, batches built, and a manager with the budgets a test chooses.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/streams/stream_frames.hpp"
#include "framework/pkg/application/streams/stream_wire.hpp"

namespace fenro::application {

// How GoogleTest shows a frame.
inline void PrintTo(const outFrame& frame, std::ostream* out) {
  *out << "{conn " << frame.connID << ", kind " << static_cast<int>(frame.kind) << ", "
       << frame.data.size() << " bytes \"" << frame.data.substr(0, 40) << "\"}";
}

}  // namespace fenro::application

namespace fenro::application::streamtesting {

namespace httpmodel = internal::httpmodel;
using internal::testsupport::eventually;

// The message, or "error <text>".
inline std::string shown(const Result<std::string>& message) {
  return message ? *message : "error " + message.error().Text();
}

inline std::string bigEndian(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

inline std::string batchOf(const std::vector<std::string>& parts) {
  std::string body = bigEndian(static_cast<std::uint32_t>(parts.size()));
  for (const std::string& part : parts)
    body += bigEndian(static_cast<std::uint32_t>(part.size())) + part;
  return body;
}

struct pollAnswer {
  bool more = false;
  std::vector<outFrame> frames;
};

// Reads a poll answer as the page does: anything but a well-formed body is none.
inline std::optional<pollAnswer> readFrames(std::string_view body) {
  auto number = [](std::string_view at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(at[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(at[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(at[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(at[3]));
  };
  if (body.size() < 9 || body.substr(0, 4) != streamMagic) return std::nullopt;
  if ((static_cast<unsigned char>(body[4]) & ~1u) != 0) return std::nullopt;
  pollAnswer answer{.more = (body[4] & 1) != 0};
  const std::uint32_t count = number(body.substr(5));
  body.remove_prefix(9);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (body.size() < 9) return std::nullopt;
    const auto kind = static_cast<unsigned char>(body[4]);
    const std::uint32_t length = number(body.substr(5));
    if (kind > 3 || body.size() - 9 < length) return std::nullopt;
    answer.frames.push_back(
        {number(body), static_cast<frameKind>(kind), std::string(body.substr(9, length))});
    body.remove_prefix(9 + length);
  }
  if (!body.empty()) return std::nullopt;
  return answer;
}

// One page load: its session, generation and window, and the requests it sends.
struct page {
  std::string session = "s1";
  std::uint64_t generation = 1;
  std::uint64_t window = 1;
  // The window's page token; none for the stream wire alone, which does not check it.
  std::string pageToken;

  [[nodiscard]] httpmodel::Request request(std::string method, std::string path) const {
    httpmodel::Request r;
    r.Method = std::move(method);
    r.URL = "http://fenro.localhost" + path;
    r.Headers.Set("x-fenro-stream-session", session);
    r.Headers.Set("x-fenro-stream-generation", std::to_string(generation));
    r.Headers.Set("x-fenro-window-id", std::to_string(window));
    if (!pageToken.empty()) r.Headers.Set("x-fenro-page-token", pageToken);
    return r;
  }
  [[nodiscard]] httpmodel::Request poll() const { return request("GET", "/fenro/stream/poll"); }
  [[nodiscard]] httpmodel::Request send(std::uint32_t conn, frameKind kind,
                                        std::string body = {}) const {
    httpmodel::Request r = request("POST", "/fenro/stream/send");
    r.Headers.Set("x-fenro-stream-conn", std::to_string(conn));
    r.Headers.Set("x-fenro-stream-kind", std::to_string(static_cast<int>(kind)));
    r.Body = std::move(body);
    return r;
  }
  [[nodiscard]] httpmodel::Request open(std::uint32_t conn, std::string name) const {
    httpmodel::Request r = send(conn, frameKind::open);
    r.Headers.Set("x-fenro-stream-name", std::move(name));
    return r;
  }
  [[nodiscard]] httpmodel::Request part(std::uint32_t conn, const std::string& set,
                                        std::uint32_t index, std::uint32_t total,
                                        std::string body) const {
    httpmodel::Request r = send(conn, frameKind::data, std::move(body));
    r.Headers.Set("x-fenro-stream-chunk", set);
    r.Headers.Set("x-fenro-stream-chunk-index", std::to_string(index));
    r.Headers.Set("x-fenro-stream-chunk-total", std::to_string(total));
    return r;
  }
};

struct answer {
  int status = 0;
  std::string body;
  httpmodel::Header headers;
};

inline answer serve(pageStreams& streams, const httpmodel::Request& r) {
  httpmodel::ResponseRecorder w;
  streams.serveStream(w, r);
  return {w.Code(), w.Body(), w.SentHeaders()};
}

// The frames of one poll; none when the poll did not answer 200 with a readable body.
inline std::optional<pollAnswer> pollFrames(pageStreams& streams, const page& p) {
  answer got = serve(streams, p.poll());
  if (got.status != 200) return std::nullopt;
  return readFrames(got.body);
}

// Limits for tests: polls that give up quickly, so an empty poll costs little.
inline streamLimits quickPolls(streamLimits limits = {}) {
  limits.pollWait = std::chrono::milliseconds(30);
  return limits;
}

}  // namespace fenro::application::streamtesting
