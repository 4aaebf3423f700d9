#pragma once

// Content types and ranged replies for content held in memory.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"

namespace fenro::internal::httpmodel {

// The content type of a file extension (".css", with or without the dot, any case), or the empty
// text for an extension not known here. Text types carry "; charset=utf-8".
[[nodiscard]] std::string TypeByExtension(std::string_view ext);

// The content type that the first bytes of `data` show: a known binary signature or HTML, else
// "text/plain; charset=utf-8" for text without control bytes and "application/octet-stream" for
// anything else. At most the first 512 bytes are looked at.
[[nodiscard]] std::string DetectContentType(std::string_view data);

// Answers `r` with `content`. "Content-Type" is taken from the writer's headers when set there,
// else from the extension of `name`, else from the content itself. A single byte range
// ("bytes=a-b", "bytes=a-", "bytes=-n") is answered 206 with "Content-Range"; a range that starts
// beyond the end (or an empty suffix) is answered 416; any other Range header is ignored and the
// whole content sent. A "HEAD" request gets the headers only. A modification time (one after
// the start of 1970) is sent as "Last-Modified".
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::string_view content,
                  std::optional<std::chrono::system_clock::time_point> modified = std::nullopt);

// A time as HTTP dates are written: "Sun, 06 Nov 1994 08:49:37 GMT".
[[nodiscard]] std::string HTTPDate(std::chrono::system_clock::time_point t);

}  // namespace fenro::internal::httpmodel
