// The DevTools protocol client: ids, answers and events, read on a thread of its own.

#include "harness/webview2/cdp_client.hpp"

#include <utility>

namespace harness::webview2 {

// The first conversion only measures, the second fills a string of exactly that size. The length
// is passed explicitly, so no terminator is counted and embedded nulls survive. Empty text returns
// early because the Windows call treats a length of zero as an error.
std::string utf8Of(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring wideOf(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::expected<std::unique_ptr<cdpClient>, std::wstring> cdpClient::connect(
    const std::wstring& url, deliverer deliver, std::function<void()> ended) {
  auto socket = webSocket::connect(url);
  if (!socket) return std::unexpected(socket.error());
  return std::unique_ptr<cdpClient>(
      new cdpClient(std::move(*socket), std::move(deliver), std::move(ended)));
}

cdpClient::cdpClient(std::unique_ptr<webSocket> socket, deliverer deliver,
                     std::function<void()> ended)
    : socket_(std::move(socket)), deliver_(std::move(deliver)), whenEnded_(std::move(ended)) {
  // Started in the body, once the members are initialised, because read() uses the socket and the
  // callbacks at once.
  reader_ = std::thread([this] { read(); });
  reader_.detach();
}

bool cdpClient::call(const std::string& method, json params, const std::string& session,
                     answer done) {
  json message{{"method", method},
               {"params", params.is_null() ? json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::int64_t id = 0;
  {
    // The id and its waiting entry are made before sending, since the answer may reach the reader
    // before send returns. Testing ended_ under the lock read() sets it under means a command is
    // either refused here or registered in time to be failed with the others.
    std::lock_guard guard(lock_);
    if (ended_) return false;
    id = nextId_++;
    message["id"] = id;
    if (done) waiting_[id] = std::move(done);
  }
  if (socket_->send(message.dump())) return true;
  // Not sent: the caller learns it here, never again from the reader.
  std::lock_guard guard(lock_);
  waiting_.erase(id);
  return false;
}

void cdpClient::listen(const std::string& session, listener to) {
  std::lock_guard guard(lock_);
  // Shared so that read() can copy the pointer and let go of the lock: an event already handed to
  // deliver_ keeps its listener alive even if the session is forgotten or gets a new one
  // meanwhile.
  listeners_[session] = std::make_shared<listener>(std::move(to));
}

void cdpClient::forget(const std::string& session) {
  std::lock_guard guard(lock_);
  listeners_.erase(session);
}

void cdpClient::read() {
  while (auto text = socket_->receive()) {
    // Parsing without exceptions yields a discarded value for malformed text. That is no object,
    // so the message is skipped and reading goes on.
    json message = json::parse(*text, nullptr, false);
    if (!message.is_object()) continue;
    if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      answer done;
      {
        std::lock_guard guard(lock_);
        auto found = waiting_.find(id->get<std::int64_t>());
        // A command sent without a callback was never put in waiting_, so its answer is dropped
        // here.
        if (found == waiting_.end()) continue;
        done = std::move(found->second);
        waiting_.erase(found);
      }
      json result = message.value("result", json::object());
      json error = message.value("error", json());
      // Delivered with the lock released, so a callback may issue the next call() even if deliver_
      // runs it on the spot. On success error is null; on refusal result is an empty object.
      deliver_([done = std::move(done), result = std::move(result), error = std::move(error)] {
        done(result, error);
      });
      continue;
    }
    const std::string method = message.value("method", "");
    if (method.empty()) continue;
    std::shared_ptr<listener> to;
    {
      std::lock_guard guard(lock_);
      auto found = listeners_.find(message.value("sessionId", ""));
      if (found == listeners_.end()) continue;
      to = found->second;
    }
    json params = message.value("params", json::object());
    deliver_([to, method, params = std::move(params)] { (*to)(method, params); });
  }
  // Commands still waiting will not be answered: they learn it as an error.
  std::map<std::int64_t, answer> unanswered;
  {
    // Ending and emptying waiting_ are one step: once the lock is released, call() adds nothing
    // more that would be left without an answer.
    std::lock_guard guard(lock_);
    ended_ = true;
    unanswered.swap(waiting_);
  }
  for (auto& [id, done] : unanswered) {
    deliver_([done = std::move(done)] {
      done(json::object(), json{{"message", "the browser connection ended"}});
    });
  }
  if (whenEnded_) deliver_(whenEnded_);
}

}  // namespace harness::webview2
