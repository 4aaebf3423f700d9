/*
 * Checks content types, range handling and dates through the public functions of the content
 * module. Tables of cases drive most tests, and each failure message carries the input that caused
 * it. The ServeContent tests hand a fresh ResponseRecorder to each call and then read the status,
 * the body and the headers as they stood when the status went out.
 */
#include "framework/internal/httpmodel/content.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace fenro::internal::httpmodel {
namespace {

// Covers upper case, a missing dot, an unknown extension and the two inputs without any letters,
// "" and ".", which must give the empty text.
TEST(TypeByExtension, Table) {
  struct Case {
    std::string_view ext, want;
  };
  for (auto [ext, want] : {
           Case{".html", "text/html; charset=utf-8"},
           Case{"HTM", "text/html; charset=utf-8"},
           Case{".CSS", "text/css; charset=utf-8"},
           Case{".js", "text/javascript; charset=utf-8"},
           Case{".json", "application/json"},
           Case{".png", "image/png"},
           Case{".JPG", "image/jpeg"},
           Case{".jpeg", "image/jpeg"},
           Case{".gif", "image/gif"},
           Case{".svg", "image/svg+xml"},
           Case{".webp", "image/webp"},
           Case{".woff2", "font/woff2"},
           Case{".wasm", "application/wasm"},
           Case{".txt", "text/plain; charset=utf-8"},
           Case{".exe", ""},
           Case{"", ""},
           Case{".", ""},
       }) {
    EXPECT_EQ(TypeByExtension(ext), want) << ext;
  }
}

// Pairs the leading bytes of each kind with the expected type, including near misses such as a
// RIFF container that holds WAVE instead of WEBP.
TEST(DetectContentType, Table) {
  using namespace std::string_literals;
  struct Case {
    std::string data;
    std::string_view want;
  };
  // Entries with zero bytes need the s suffix: it keeps the literal's full length, where a plain
  // literal would be cut at its first zero. "\0asm" would otherwise become empty and be taken for
  // text.
  const Case cases[] = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"GIF87a"s, "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "application/octet-stream"},
      {"wOF2\0\x01\0\0"s, "font/woff2"},
      {"\0asm\x01\0\0\0"s, "application/wasm"},
      {"  \n<!DOCTYPE HTML><p>x", "text/html; charset=utf-8"},
      {"<html>", "text/html; charset=utf-8"},
      {"<HEAD ", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      // A tag name that only begins like a known one is not HTML.
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"{\"a\": 1}", "text/plain; charset=utf-8"},
      {"plain words\r\n\ttabbed", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {"abc\x01"s, "application/octet-stream"},
      {"\0\0\0\0"s, "application/octet-stream"},
  };
  for (const auto& [data, want] : cases) {
    EXPECT_EQ(DetectContentType(data), want) << data;
  }
  // Only the head counts: a control byte far behind it does not make text binary.
  EXPECT_EQ(DetectContentType(std::string(600, 'a') + "\x01"), "text/plain; charset=utf-8");
}

// Ten digits serve as content, so each digit equals its own offset and the expected bodies can be
// read straight off the range: "bytes=2-4" gives "234".
TEST(ServeContent, Ranges) {
  const std::string content = "0123456789";
  struct Case {
    std::string_view range;
    int code;
    std::string_view contentRange, body;
  };
  for (auto [range, code, contentRange, body] : {
           Case{"", 200, "", "0123456789"},
           Case{"bytes=2-4", 206, "bytes 2-4/10", "234"},
           Case{"bytes=0-0", 206, "bytes 0-0/10", "0"},
           Case{"bytes=7-", 206, "bytes 7-9/10", "789"},
           Case{"bytes=8-100", 206, "bytes 8-9/10", "89"},
           Case{"bytes=-3", 206, "bytes 7-9/10", "789"},
           Case{"bytes=-30", 206, "bytes 0-9/10", "0123456789"},
           Case{"bytes=10-", 416, "bytes */10", "Requested Range Not Satisfiable\n"},
           Case{"bytes=12-14", 416, "bytes */10", "Requested Range Not Satisfiable\n"},
           Case{"bytes=-0", 416, "bytes */10", "Requested Range Not Satisfiable\n"},
           // Forms not served: the whole content.
           Case{"bytes=4-2", 200, "", "0123456789"},
           Case{"bytes=0-1,4-5", 200, "", "0123456789"},
           Case{"items=0-1", 200, "", "0123456789"},
           Case{"bytes=a-b", 200, "", "0123456789"},
           Case{"bytes=-", 200, "", "0123456789"},
       }) {
    // Request and recorder are new for each case, since a recorder keeps its first status and goes
    // on appending to its body.
    Request r;
    r.URL = "/digits.txt";
    // The case with an empty range leaves the header out altogether.
    if (!range.empty()) r.Headers.Set("Range", std::string(range));
    ResponseRecorder w;
    ServeContent(w, r, "digits.txt", content);
    EXPECT_EQ(w.Code(), code) << range;
    EXPECT_EQ(w.SentHeaders().Get("Content-Range"), contentRange) << range;
    EXPECT_EQ(w.Body(), body) << range;
    // A 416 reply goes through Error, which removes Content-Length, so there is no length to
    // compare.
    if (code != 416) {
      EXPECT_EQ(w.SentHeaders().Get("Content-Length"), std::to_string(body.size())) << range;
      EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/plain; charset=utf-8") << range;
    }
  }
}

// With size 0 even offset 0 lies at the end, so "bytes=0-" cannot be met and the answer names a
// total of 0.
TEST(ServeContent, EmptyContentHasNoSatisfiableRange) {
  Request r;
  r.Headers.Set("Range", "bytes=0-");
  ResponseRecorder w;
  ServeContent(w, r, "", "");
  EXPECT_EQ(w.Code(), 416);
  EXPECT_EQ(w.SentHeaders().Get("Content-Range"), "bytes */0");
}

// Walks down the three sources of a type: the writer's header beats the extension, and the
// extension beats the content. The method is HEAD, so the first block also checks that the length
// and status are sent without a body.
TEST(ServeContent, TypeChoiceAndHead) {
  Request r;
  r.Method = "HEAD";
  {
    ResponseRecorder w;
    w.Headers().Set("Content-Type", "application/x-set");
    ServeContent(w, r, "a.css", "body{}");
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "application/x-set");
    // "body{}" is six bytes long; the length is that of the content although no body follows.
    EXPECT_EQ(w.SentHeaders().Get("Content-Length"), "6");
    EXPECT_EQ(w.Code(), 200);
    EXPECT_EQ(w.Body(), "");
  }
  {
    ResponseRecorder w;
    ServeContent(w, r, "a.css", "body{}");
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/css; charset=utf-8");
  }
  {
    ResponseRecorder w;
    // A name without a dot has no extension to look up, so the markup decides.
    ServeContent(w, r, "noext", "<html><body></body></html>");
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/html; charset=utf-8");
  }
}

// Covers a leap day, a fraction of a second that must be dropped and not rounded up (59.999 s
// stays 59), and the two inputs that send no header: no time at all, and the clock's epoch itself.
TEST(ServeContent, AModificationTimeIsSentAsLastModified) {
  using namespace std::chrono;
  const struct {
    std::optional<system_clock::time_point> modified;
    const char* want;  // empty: no header
  } cases[] = {
      {sys_days{1994y / November / 6} + 8h + 49min + 37s, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms,
       "Thu, 29 Feb 2024 23:59:59 GMT"},
      {sys_days{2000y / January / 1}, "Sat, 01 Jan 2000 00:00:00 GMT"},
      {system_clock::time_point{}, ""},  // no time of its own
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ResponseRecorder w;
    ServeContent(w, Request{}, "a.txt", "text", c.modified);
    EXPECT_EQ(w.SentHeaders().Get("Last-Modified"), c.want);
    // Get gives the empty text for a missing header as well as for an empty one, so Has is checked
    // separately.
    EXPECT_EQ(w.SentHeaders().Has("Last-Modified"), *c.want != '\0') << c.want;
  }
}

}  // namespace
}  // namespace fenro::internal::httpmodel
