/*
 * Serves HTTP over a loopback socket with plain threads. The constructor binds a port and starts
 * the accepting thread, which gives each accepted client a thread of its own; that one reads up to
 * the blank line, parses the head, asks the handler and writes one response before closing. Both
 * loops wait in 50 ms slices so that they notice the flag the destructor sets. The handler runs on
 * the connection threads, possibly several at once, so state it shares needs its own locking.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>

#include "harness/webview2/page_server.hpp"

namespace harness::webview2 {

namespace {

// Binds a listening socket to a free port of 127.0.0.1.
SOCKET loopbackListener(int& port) {
  // Winsock counts startups, so whoever takes this listener owes one WSACleanup after closing it.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, which makes bind pick a free one; getsockname then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, 16);
  int size = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return listener;
}

// The request line and headers of `head` (the text up to the blank line).
pageRequest parsedRequest(const std::string& head) {
  pageRequest request;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  // In "GET /plain HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from 4.
  // Without two spaces the request stays empty, yet still goes to the handler.
  const std::size_t start = line.find(' ');
  const std::size_t end = line.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return request;
  request.method = line.substr(0, start);
  request.path = line.substr(start + 1, end - start - 1);
  std::size_t at = lineEnd;
  // `at` stands on the CR LF before a field. The last field has none after it: `next` is then
  // npos, substr clips the length to what is left, and the loop ends.
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string field = head.substr(at + 2, next - at - 2);
    if (const std::size_t colon = field.find(':'); colon != std::string::npos) {
      std::string name = field.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t value = field.find_first_not_of(' ', colon + 1);
      // A repeated header keeps its last value.
      request.headers[name] = value == std::string::npos ? "" : field.substr(value);
    }
    at = next;
  }
  return request;
}

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

pageServer::pageServer(std::initializer_list<std::pair<const std::string, std::string>> pages)
    : pageServer([pages = std::map<std::string, std::string>(pages)](const pageRequest& r) {
        // The path includes the query, so "/plain?x=1" does not find the page "/plain".
        const auto page = pages.find(r.path);
        if (page == pages.end()) return pageResponse{.status = 404, .body = "not here"};
        return pageResponse{.body = page->second};
      }) {}

pageServer::pageServer(handler answer)
    : answer_(std::move(answer)), listener_(loopbackListener(port_)) {
  // Started in the body, when all members the thread uses are constructed.
  accepter_ = std::thread([this] { accept(); });
}

pageServer::~pageServer() {
  stopping_ = true;
  // The accepting thread must end first: until then it may still add to connections_, which the
  // loop below walks without a lock.
  accepter_.join();
  closesocket(static_cast<SOCKET>(listener_));
  for (auto& t : connections_) t.join();
  WSACleanup();
}

std::string pageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void pageServer::accept() {
  const auto listener = static_cast<SOCKET>(listener_);
  while (!stopping_) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval wait{0, 50000};
    if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
    const SOCKET client = ::accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void pageServer::serve(std::uintptr_t handle) {
  const auto client = static_cast<SOCKET>(handle);
  // The browser opens spare connections that may never ask for anything: those wait only until
  // the server ends.
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    // select overwrites the set, so it is filled anew for each wait.
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(client, &ready);
    timeval wait{0, 50000};
    if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
    const int got = recv(client, buffer, sizeof(buffer), 0);
    // A client that closes or fails before the blank line gets no response.
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  if (const std::size_t blank = head.find("\r\n\r\n"); blank != std::string::npos) {
    const pageResponse answer = answer_(parsedRequest(head.substr(0, blank)));
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                           reasonOf(answer.status) + "\r\nContent-Type: " + answer.contentType +
                           "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.headers) response += name + ": " + value + "\r\n";
    response += "Connection: close\r\n\r\n" + answer.body;
    send(client, response.data(), static_cast<int>(response.size()), 0);
  }
  // Ends the sending side after the queued bytes, so the browser sees the response end.
  shutdown(client, SD_SEND);
  closesocket(client);
}

int closedPort() {
  int port = 0;
  const SOCKET s = loopbackListener(port);
  closesocket(s);
  WSACleanup();
  return port;
}

}  // namespace harness::webview2
