/*
 * Hands queued requests to worker tasks through one mutex-guarded state, which the pool and its
 * workers own jointly so that a worker can outlast the pool. submit adds under the lock and wakes
 * one worker; work takes the oldest request under the lock and serves it with the lock released.
 */
#include "framework/internal/assetserver/dispatch_pool.hpp"

#include <utility>

#include "framework/pkg/conc/task.hpp"

namespace fenro::internal::assetserver {

dispatchPool::dispatchPool(int workers, std::size_t minSize, serveFunc serve)
    : state_(std::make_shared<state>(minSize)) {
  auto shared = std::make_shared<const serveFunc>(std::move(serve));
  for (int i = 0; i < workers; ++i) {
    conc::Spawn([s = state_, shared] { work(s, *shared); });
  }
}

dispatchPool::~dispatchPool() {
  // Swapped with the ring under the lock but destroyed on return, so the dropped requests'
  // destructors run without holding mu.
  ringqueue<std::shared_ptr<Request>> dropped(0);
  {
    std::lock_guard guard(state_->mu);
    state_->closed = true;
    std::swap(dropped, state_->ring);
  }
  state_->ready.notify_all();
}

void dispatchPool::submit(std::shared_ptr<Request> request) {
  {
    std::lock_guard guard(state_->mu);
    state_->ring.Add(std::move(request));
  }
  state_->ready.notify_one();
}

std::size_t dispatchPool::waiting() const {
  std::lock_guard guard(state_->mu);
  return state_->ring.Len();
}

std::size_t dispatchPool::capacity() const {
  std::lock_guard guard(state_->mu);
  return state_->ring.Cap();
}

void dispatchPool::work(const std::shared_ptr<state>& s, const serveFunc& serve) {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::unique_lock lock(s->mu);
      s->ready.wait(lock, [&] { return s->closed || s->ring.Len() > 0; });
      // Checked before Remove: closing leaves the ring empty, and Remove would then give no value
      // to dereference.
      if (s->closed) return;
      request = *s->ring.Remove();
    }
    serve(request);
  }
}

}  // namespace fenro::internal::assetserver
