/*
 * Picks a content type for a file held in memory and writes the file out as a complete answer. The
 * name's extension is looked up in a fixed table first; only a name the table cannot settle
 * reaches the process-wide cache, which runs content detection on a miss. The cache keeps a
 * recency list and a map of iterators into it, both guarded by one mutex, and every change must
 * leave the two with the same entries. Serving sets the headers, then the status, then the bytes,
 * and reports a short write.
 */
#include "framework/internal/assetserver/serve_file.hpp"

#include <array>
#include <utility>

#include "framework/internal/httpmodel/content.hpp"

namespace fenro::internal::assetserver {
namespace {

constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view javascript = "text/javascript; charset=utf-8";

// Keys carry the leading dot and are compared byte for byte, in order. The stated size has to grow
// with the list: too small does not compile, too large leaves empty pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 51> mimeTypes{{
    {".htm", html},
    {".html", html},
    {".css", "text/css; charset=utf-8"},
    {".js", javascript},
    {".mjs", javascript},
    {".jsx", javascript},
    {".ts", "application/x-typescript; charset=utf-8"},
    {".tsx", "application/x-typescript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".xml", "text/xml; charset=utf-8"},
    {".yaml", "text/yaml; charset=utf-8"},
    {".yml", "text/yaml; charset=utf-8"},
    {".toml", "text/toml; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".bmp", "image/bmp"},
    {".tiff", "image/tiff"},
    {".tif", "image/tiff"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".flac", "audio/flac"},
    {".opus", "audio/opus"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".mkv", "video/x-matroska"},
    {".pdf", "application/pdf"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".tar", "application/x-tar"},
    {".wasm", "application/wasm"},
}};

// The part from the last dot on, unless a path separator follows that dot.
std::string_view extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // In "dir.old/file" the last dot belongs to the directory, so the name has no extension;
  // "a.tar.gz" gives ".gz".
  if (name.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return name.substr(dot);
}

// All that content detection reads.
constexpr std::size_t sniffLength = 512;
// Enough for every asset a page of the application sniffs, small enough to never matter.
constexpr std::size_t sniffCacheCapacity = 256;

sniffCache& detectedTypes() {
  // Built on the first call, which the language makes safe between threads, and then shared by
  // every caller of GetMimetype.
  static sniffCache cache(sniffCacheCapacity);
  return cache;
}

}  // namespace

sniffCache::sniffCache(std::size_t capacity) : sniffCache(capacity, httpmodel::DetectContentType) {}

sniffCache::sniffCache(std::size_t capacity, detector detect)
    : capacity_(capacity), detect_(std::move(detect)) {}

std::string sniffCache::typeOf(std::string_view name, std::string_view data) {
  // The key owns copies, since the caller's views need not outlive the call; data shorter than the
  // sniff length is taken whole.
  key wanted(std::string(name), std::string(data.substr(0, sniffLength)));
  {
    std::lock_guard guard(mu_);
    if (auto it = index_.find(wanted); it != index_.end()) {
      // Splicing relinks the node without moving it, so the iterator held in `index_` stays valid.
      entries_.splice(entries_.begin(), entries_, it->second);
      return it->second->second;
    }
  }
  // Detection runs without the lock; two callers with the same key detect the same type.
  std::string detected = detect_(wanted.second);
  if (detected.empty()) detected = "application/octet-stream";
  std::lock_guard guard(mu_);
  // The lock was released during detection, so another caller may have stored this key; a second
  // insert would leave a list entry the index does not point to. Capacity 0 must return here,
  // because the eviction below would otherwise take the back of an empty list.
  if (capacity_ == 0 || index_.contains(wanted)) return detected;
  if (entries_.size() == capacity_) {
    // The index goes first, as its key is read from the list entry that is about to be destroyed.
    index_.erase(entries_.back().first);
    entries_.pop_back();
  }
  // `wanted` is copied here and moved only on the next line, where the list's front is the entry
  // just added.
  entries_.emplace_front(wanted, detected);
  index_.emplace(std::move(wanted), entries_.begin());
  return detected;
}

std::size_t sniffCache::size() const {
  std::lock_guard guard(mu_);
  return entries_.size();
}

std::string GetMimetype(std::string_view name, std::string_view data) {
  std::string_view ext = extensionOf(name);
  if (!ext.empty()) {
    for (const auto& [known, type] : mimeTypes) {
      if (known == ext) return std::string(type);
    }
  }
  // Reached with no extension or an unlisted one, capitals included: "APP.JS" is typed by its
  // bytes.
  return detectedTypes().typeOf(name, data);
}

Result<> ServeFile(httpmodel::ResponseWriter& w, std::string_view name, std::string_view data) {
  w.Headers().Set("Content-Length", std::to_string(data.size()));
  if (w.Headers().Get("Content-Type").empty()) {
    w.Headers().Set("Content-Type", GetMimetype(name, data));
  }
  w.WriteHeader(httpmodel::StatusOK);
  std::size_t written = w.Write(data);
  // The status has already been written by now, so the error can only inform the caller, not
  // change the answer.
  if (written != data.size()) {
    return std::unexpected(
        errs::Errorf("short write: {} of {} bytes of {}", written, data.size(), name));
  }
  return {};
}

}  // namespace fenro::internal::assetserver
