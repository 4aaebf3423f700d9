#pragma once

// Answering with a file held in memory, and the content type of a file.

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

// Status 200 with the bytes, "Content-Length" set, and "Content-Type" from the name and the bytes
// unless the writer already has one. Fails when the writer took fewer bytes than given.
[[nodiscard]] Result<> ServeFile(httpmodel::ResponseWriter& w, std::string_view name,
                                 std::string_view data);

// The type of the name's extension (exact case) from the table; otherwise the type detected from
// `data`, remembered in a process-wide sniffCache.
[[nodiscard]] std::string GetMimetype(std::string_view name, std::string_view data);

// Content types detected from content, remembered by name and sniff input (the first 512 bytes,
// all that detection reads), so new content under a known name is detected afresh. It holds at
// most `capacity` entries, dropping the one used longest ago; safe to use from any thread.
class sniffCache {
 public:
  // Detection gives the type of a sniff input, empty when it cannot tell.
  using detector = std::function<std::string(std::string_view)>;

  explicit sniffCache(std::size_t capacity);
  sniffCache(std::size_t capacity, detector detect);

  // The detected type, "application/octet-stream" when detection cannot tell.
  [[nodiscard]] std::string typeOf(std::string_view name, std::string_view data);
  [[nodiscard]] std::size_t size() const;

 private:
  using key = std::pair<std::string, std::string>;
  using entry = std::pair<key, std::string>;

  const std::size_t capacity_;
  const detector detect_;
  mutable std::mutex mu_;
  // Most recently used first; `index_` points into it.
  std::list<entry> entries_;
  std::map<key, std::list<entry>::iterator> index_;
};

}  // namespace fenro::internal::assetserver
