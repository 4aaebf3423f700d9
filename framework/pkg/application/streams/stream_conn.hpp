#pragma once

// One stream connection as its handler sees it: messages from the page in order, messages to the
// page through the session's queue, and a context that ends when either side closes.
//
//   app->HandleStream("echo", [](const std::shared_ptr<StreamConn>& conn) {
//     while (Result<std::string> message = conn->Receive()) {
//       if (!conn->Send(std::move(*message))) return;
//     }
//   });  // the connection closes when the handler returns

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/pkg/application/page_bridge/stream_handler.hpp"
#include "framework/pkg/application/streams/stream_budgets.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class Window;
class streamManager;

// What a connection writes into: its session.
class streamSink {
 public:
  virtual ~streamSink() = default;
  // Queues a frame for the page; `conn` is absent for error frames, which belong to no
  // connection.
  virtual Result<> enqueue(const StreamConn* conn, std::uint32_t connID, frameKind kind,
                           std::string data, bool wait) = 0;
  // Forgets `conn` when it is the session's connection of that id.
  virtual void removeConn(std::uint32_t connID, const StreamConn* conn) = 0;
  // Wakes the waiting poll.
  virtual void wake() = 0;
  // Wakes the producers waiting for room in the queue.
  virtual void wakeProducers() = 0;
};

class StreamConn {
 public:
  // Made by the session's open, holding a live-connection slot of the manager.
  StreamConn(std::uint32_t id, std::string name, std::uint64_t windowID,
             std::shared_ptr<streamSink> sink, std::shared_ptr<streamManager> manager);
  StreamConn(const StreamConn&) = delete;
  StreamConn& operator=(const StreamConn&) = delete;
  ~StreamConn();

  [[nodiscard]] const std::string& Name() const { return name_; }
  // Ends when the connection closes.
  [[nodiscard]] const conc::Context& Context() const { return ctx_; }
  // The page's window, or null (none, or gone).
  [[nodiscard]] std::shared_ptr<application::Window> Window() const;

  // Queues a message for the page, waiting for room; ErrStreamFrameTooLarge over the message
  // limit, ErrStreamClosed once the connection has closed.
  Result<> Send(std::string message);
  // The same without waiting: ErrStreamSendBufferFull when there is no room.
  Result<> TrySend(std::string message);
  Result<> SendJSON(const nlohmann::json& value);
  // The next message from the page; ErrStreamClosed once the connection has closed and every
  // message that came before has been taken.
  Result<std::string> Receive();
  Result<nlohmann::json> ReceiveJSON();
  // Tells the page and ends the connection; only the first call acts.
  void Close();

  [[nodiscard]] std::uint32_t id() const { return id_; }
  // A message from the page. Without waiting, a full queue or budget is ErrStreamSendBufferFull.
  Result<> deliverWithBackpressure(std::string message, bool wait);
  // The page closed its side: the connection ends without a close frame for it.
  void closedByPeer();
  // Ends the connection without telling the page (its session is closing).
  void shutdown();

 private:
  // Whether one more message of `size` bytes fits the queue now.
  [[nodiscard]] bool roomLocked(std::size_t size) const;

  const std::uint32_t id_;
  const std::string name_;
  const std::uint64_t windowID_;
  const std::shared_ptr<streamSink> sink_;
  const std::shared_ptr<streamManager> manager_;
  conc::Context ctx_;
  conc::CancelFunc cancel_;

  std::mutex mu_;
  std::condition_variable inCond_;
  std::deque<std::string> in_;
  std::size_t inBytes_ = 0;

  std::atomic<bool> closing_{false};
  std::atomic<bool> shutDown_{false};
};

}  // namespace fenro::application
