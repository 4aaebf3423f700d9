#pragma once

// A WebSocket client over WinHTTP, as much as the browser's DevTools endpoint on this machine
// needs: whole text messages, sent from any thread and received on one.

#include <windows.h>
#include <winhttp.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace harness::webview2 {

struct internetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using internetHandle = std::unique_ptr<void, internetCloser>;

class webSocket {
 public:
  // Connects to a ws:// URL; the error says which step failed and its system code.
  static std::expected<std::unique_ptr<webSocket>, std::wstring> connect(const std::wstring& url);

  // One whole text message; safe beside a receive on another thread.
  bool send(std::string_view text);
  // Waits for the next whole message; nothing once the connection has ended.
  std::optional<std::string> receive();

 private:
  webSocket() = default;

  internetHandle session_;
  internetHandle connection_;
  internetHandle socket_;
  std::mutex sendLock_;
};

}  // namespace harness::webview2
