#pragma once

// One client of the browser's DevTools protocol: commands get ids, each answer finds the command it
// belongs to, and events go to the listener of their session. A thread of its own reads the
// socket; answers and events reach their callbacks through `deliver`, which carries them to the
// thread the program expects them on.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "harness/webview2/websocket.hpp"

namespace harness::webview2 {

// Ordered: a value keeps its members in the order the page gave them.
using json = nlohmann::ordered_json;

// UTF-16 of the program's side and UTF-8 of the protocol's.
std::string utf8Of(const std::wstring& text);
std::wstring wideOf(const std::string& text);

class cdpClient {
 public:
  // A command's result, or its error object when the browser refused it (result then empty).
  using answer = std::function<void(const json& result, const json& error)>;
  using listener = std::function<void(const std::string& method, const json& params)>;
  using deliverer = std::function<void(std::function<void()>)>;

  // Connects to the browser's endpoint (ws://127.0.0.1:port/devtools/browser/...); `ended` is
  // delivered once the connection has ended, after the failures of the commands left unanswered.
  static std::expected<std::unique_ptr<cdpClient>, std::wstring> connect(
      const std::wstring& url, deliverer deliver, std::function<void()> ended);
  cdpClient(const cdpClient&) = delete;
  cdpClient& operator=(const cdpClient&) = delete;

  // Sends `method` to the browser (empty session) or to an attached target's session; `done` may
  // be empty. False when the connection has ended.
  bool call(const std::string& method, json params, const std::string& session, answer done);
  // Events of a session (empty: the browser's own) go to `to`, until forgotten.
  void listen(const std::string& session, listener to);
  void forget(const std::string& session);
  [[nodiscard]] bool connected() const { return !ended_; }

 private:
  cdpClient(std::unique_ptr<webSocket> socket, deliverer deliver, std::function<void()> ended);
  void read();

  std::unique_ptr<webSocket> socket_;
  deliverer deliver_;
  std::function<void()> whenEnded_;
  std::mutex lock_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, answer> waiting_;
  std::map<std::string, std::shared_ptr<listener>> listeners_;
  std::atomic<bool> ended_{false};
  // Reads for the process's lifetime: the client is never destroyed while the DLL is loaded.
  std::thread reader_;
};

}  // namespace harness::webview2
