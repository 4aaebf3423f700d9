#pragma once

// A small HTTP server on 127.0.0.1 for tests whose pages a real browser loads: one thread per
// connection, one request per connection. Either fixed pages by path (anything else is 404), or a
// handler that answers every request itself (status, headers such as Set-Cookie, body).
//
//   pageServer server({{"/plain", "<title>Plain</title>"}});
//   navigate(server.url("/plain"));
//
//   pageServer login([](const pageRequest& r) {
//     return pageResponse{.headers = {{"Set-Cookie", "session=1; Path=/"}}, .body = r.path};
//   });

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace harness::webview2 {

struct pageRequest {
  std::string method;
  std::string path;                            // with its query, as the request line gives it
  std::map<std::string, std::string> headers;  // names in lower case
};

struct pageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent after Content-Length
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
};

class pageServer {
 public:
  using handler = std::function<pageResponse(const pageRequest&)>;

  // Path and HTML of each page.
  pageServer(std::initializer_list<std::pair<const std::string, std::string>> pages);
  explicit pageServer(handler answer);
  pageServer(const pageServer&) = delete;
  pageServer& operator=(const pageServer&) = delete;
  ~pageServer();

  [[nodiscard]] std::string url(const std::string& path) const;
  [[nodiscard]] int port() const { return port_; }

 private:
  void accept();
  void serve(std::uintptr_t client);

  handler answer_;
  int port_ = 0;  // before the listener, which sets it
  std::uintptr_t listener_;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  std::vector<std::thread> connections_;  // the accepting thread's until it has ended
};

// A port on 127.0.0.1 that nothing listens on.
[[nodiscard]] int closedPort();

}  // namespace harness::webview2
