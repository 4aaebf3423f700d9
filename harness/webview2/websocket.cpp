// The WebSocket client: an HTTP upgrade through WinHTTP's own WebSocket calls (synchronous; the
// reading thread blocks in receive).

#include "harness/webview2/websocket.hpp"

#include <string>
#include <vector>

namespace harness::webview2 {
namespace {

// Opens a client WebSocket by sending an HTTP GET marked for upgrade, checking that the server
// agreed, and trading the request handle for a socket handle. connect fills the object one handle
// at a time and hands it out only once the upgrade is complete; on an early return the owning
// handles close whatever was already open. send and receive then share that one socket handle, and
// only send takes a lock. The helper here reads GetLastError, so it has to run straight after the
// call that failed, before anything else can change that value.
std::wstring failure(const wchar_t* step) {
  return std::wstring(step) + L" failed with system error " + std::to_wstring(GetLastError());
}

}  // namespace

std::expected<std::unique_ptr<webSocket>, std::wstring> webSocket::connect(
    const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 beside a null pointer asks for a pointer into the URL string instead of a copy,
  // so http must stay alive and unchanged while parts is used.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  // WinHTTP cracks http URLs only; a ws URL has the same shape.
  std::wstring http = url;
  if (http.starts_with(L"ws://")) {
    http.replace(0, 2, L"http");
  } else {
    return std::unexpected(L"not a ws:// URL: " + url);
  }
  if (!WinHttpCrackUrl(http.c_str(), 0, 0, &parts))
    return std::unexpected(failure(L"WinHttpCrackUrl"));
  // The pieces are not null-terminated where they end, so they are copied by length.
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query is cracked apart from the path and has to be rejoined: "/a" and "?b=1" give
  // "/a?b=1".
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  std::unique_ptr<webSocket> created(new webSocket);
  created->session_.reset(WinHttpOpen(L"StandIn", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!created->session_) return std::unexpected(failure(L"WinHttpOpen"));
  created->connection_.reset(WinHttpConnect(created->session_.get(), host.c_str(), parts.nPort, 0));
  if (!created->connection_) return std::unexpected(failure(L"WinHttpConnect"));
  internetHandle request(WinHttpOpenRequest(created->connection_.get(), L"GET", path.c_str(),
                                            nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) return std::unexpected(failure(L"WinHttpOpenRequest"));
  // The option must be set before sending, since it makes WinHTTP add the upgrade headers.
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
    return std::unexpected(failure(L"WinHttpSetOption(upgrade)"));
  }
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0)) {
    return std::unexpected(failure(L"WinHttpSendRequest"));
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::unexpected(failure(L"WinHttpReceiveResponse"));
  }
  // Stays 0 if the query fails, which the test for 101 then rejects as well.
  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 101) {
    return std::unexpected(L"the endpoint answered HTTP " + std::to_wstring(status) +
                           L" instead of switching to WebSocket");
  }
  created->socket_.reset(WinHttpWebSocketCompleteUpgrade(request.get(), 0));
  if (!created->socket_) return std::unexpected(failure(L"WinHttpWebSocketCompleteUpgrade"));
  return created;
}

bool webSocket::send(std::string_view text) {
  // WinHTTP allows one send at a time on a socket, so concurrent senders queue here.
  std::lock_guard guard(sendLock_);
  return WinHttpWebSocketSend(socket_.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                              const_cast<char*>(text.data()),
                              static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

std::optional<std::string> webSocket::receive() {
  std::string message;
  // This bounds one read, not the message: 100,000 bytes take at least two passes, joined in
  // message.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
    if (WinHttpWebSocketReceive(socket_.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                &read, &type) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) return std::nullopt;
    message.append(buffer.data(), read);
    // Fragment types fall through to another read; a message type marks the last piece.
    if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
        type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
      return message;
    }
  }
}

}  // namespace harness::webview2
