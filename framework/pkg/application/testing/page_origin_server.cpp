// The application's asset server on a loopback port, for the browser test of where runtime calls
// and streams may come from (origin_test.mjs). Every request is handed over as the window's
// request bridge hands it: with the id and name of the one window, whatever the page sent under
// those names. The window's pages have a bound method that counts its calls and an echo stream.
//
// It prints one line of JSON: the port, and the window's document-created token script. A test
// asks "/test/counts" for how often the method ran and how many requests were refused. It ends
// when its standard input closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "framework/internal/assetserver/start_url.hpp"
#include "framework/pkg/application/bindings/method_list.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/asset_server.hpp"
#include "framework/pkg/application/page_bridge/page_origin_guard.hpp"
#include "framework/pkg/application/page_bridge/runtime/page_runtime.hpp"
#include "framework/pkg/application/streams/stream_testing.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/transport/http_transport.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application::origintest {

namespace httpmodel = internal::httpmodel;

class spy {
 public:
  int Touch() { return ++touched; }
  static void BoundMethods(BoundMethodList<spy>& methods) { methods.Method("Touch", &spy::Touch); }
  std::atomic<int> touched{0};
};

// The window's own page: it loads the runtime, as every page of the asset host does.
constexpr std::string_view ownPage = R"(<!doctype html><html><head><title>own</title></head><body>
<script type="module">import * as r from '/fenro/runtime.js'; window.runtimeModule = r;</script>
</body></html>)";

// One request read off a connection: the request line, the headers and a body of the length
// that Content-Length gives. False when the connection ended first.
bool readRequest(int fd, httpmodel::Request& r) {
  std::string data;
  char buffer[65536];
  std::size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream head(data.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  std::istringstream requestLine(line);
  requestLine >> r.Method >> r.URL;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    r.Headers.Add(line.substr(0, colon), value);
  }
  std::string body = data.substr(headEnd + 4);
  const std::size_t length = std::stoul("0" + r.Headers.Get("Content-Length"));
  while (body.size() < length) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  r.Body = std::move(body);
  return true;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer(int fd, const httpmodel::ResponseRecorder& w) {
  std::string out = "HTTP/1.1 " + std::to_string(w.Code() == 0 ? 200 : w.Code()) + " -\r\n";
  for (const auto& [name, values] : w.SentHeaders().All()) {
    if (name == "Content-Length") continue;
    for (const std::string& value : values) out += name + ": " + value + "\r\n";
  }
  out += "Content-Length: " + std::to_string(w.Body().size()) + "\r\nConnection: close\r\n\r\n";
  out += w.Body();
  writeAll(fd, out);
}

int run() {
  testing::savedFactories restore;
  testing::parts().newAssetServer = [](AssetServerOptions options) {
    return newApplicationAssetServer(std::move(options));
  };
  testing::parts().newStreamManager = [](App& app) -> std::unique_ptr<streamEndpoint> {
    return newPageStreams(app.Host(), streamtesting::quickPolls());
  };
  testing::parts().newHTTPTransport = [](const logging::Logger& logger) {
    return NewHTTPTransport({HTTPTransportWithLogger(logger)});
  };
  testing::parts().runtimeJS = [] { return std::string(PageRuntimeScript()); };
  auto counted = std::make_shared<spy>();
  auto refused = std::make_shared<std::atomic<int>>(0);
  Options options;
  options.Services = {Service::New(counted)};
  options.WarningHandler = [refused](const std::string&) { ++*refused; };
  options.Assets.Handler = [](httpmodel::ResponseWriter& w, const httpmodel::Request&) {
    w.Headers().Set("Content-Type", "text/html; charset=utf-8");
    w.Write(ownPage);
  };
  testing::runningApp running(options);
  running.start();
  App& app = *running.app;
  std::shared_ptr<WebviewWindow> window = app.Window.NewWithOptions(testing::named("assets"));
  app.HandleStream("echo", [](const std::shared_ptr<StreamConn>& conn) {
    while (Result<std::string> message = conn->Receive()) {
      if (!conn->Send(std::move(*message))) return;
    }
  });

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::cerr << "cannot listen on the loopback address\n";
    return 1;
  }
  const int port = ntohs(address.sin_port);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::cout << nlohmann::json{{"origin", origin},
                              {"tokenScript", pageTokenScript(origin, window->pageToken())}}
                   .dump()
            << std::endl;

  std::thread([&app, window, counted, refused, listener] {
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      std::thread([&app, window, counted, refused, fd] {
        httpmodel::Request r;
        if (readRequest(fd, r)) {
          httpmodel::ResponseRecorder w;
          if (r.URL == "/test/counts") {
            w.Headers().Set("Content-Type", "application/json");
            w.Write(
                nlohmann::json{{"touched", counted->touched.load()}, {"refused", refused->load()}}
                    .dump());
          } else {
            r.Headers.Set("x-fenro-window-id", std::to_string(window->ID()));
            r.Headers.Set("x-fenro-window-name", window->Name());
            app.assets->ServeHTTP(w, r);
          }
          answer(fd, w);
        }
        ::close(fd);
      }).detach();
    }
  }).detach();

  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  ::shutdown(listener, SHUT_RDWR);
  app.Quit();
  (void)running.wait();
  return 0;
}

}  // namespace fenro::application::origintest

int main() {
  return fenro::application::origintest::run();
}
