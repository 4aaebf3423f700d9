#pragma once

// A fixed number of worker tasks that serve requests oldest first. Submitting never waits for
// them: while every worker is busy, requests collect in a ring that grows as needed and shrinks
// again as it empties (never below its minimum size).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/internal/assetserver/ring_queue.hpp"
#include "framework/internal/assetserver/webview_request.hpp"

namespace fenro::internal::assetserver {

class dispatchPool {
 public:
  using serveFunc = std::function<void(const std::shared_ptr<Request>&)>;

  dispatchPool(int workers, std::size_t minSize, serveFunc serve);
  dispatchPool(const dispatchPool&) = delete;
  dispatchPool& operator=(const dispatchPool&) = delete;
  // The workers end after the request each is serving; requests still waiting are dropped.
  ~dispatchPool();

  void submit(std::shared_ptr<Request> request);

  // The requests waiting for a worker, and the ring's size.
  [[nodiscard]] std::size_t waiting() const;
  [[nodiscard]] std::size_t capacity() const;

 private:
  struct state {
    explicit state(std::size_t minSize) : ring(minSize) {}
    mutable std::mutex mu;
    std::condition_variable ready;
    ringqueue<std::shared_ptr<Request>> ring;
    bool closed = false;
  };

  static void work(const std::shared_ptr<state>& s, const serveFunc& serve);

  std::shared_ptr<state> state_;
};

}  // namespace fenro::internal::assetserver
