#pragma once

// Whether a window's native half still lives, for the closures that outlive its calls: the
// window procedure, the webview's callbacks, posted and timed work. Such a closure reaches the
// record only through enter(), and the record's destructor calls end() first: end() waits for
// every closure inside on another thread, and no closure enters afterwards. A thread inside may
// enter again (a procedure sending its own window a message) and may end the record itself.
//
//   auto liveness = std::make_shared<nativeLiveness>();
//   post([this, liveness] {
//     if (auto inside = liveness->enter()) use(*this);
//   });
//   // ~record:
//   liveness->end();

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace fenro::application {

class nativeLiveness {
 public:
  // Holds the record alive for as long as it exists; false once the record has ended.
  class entry {
   public:
    entry() = default;
    entry(const entry&) = delete;
    entry& operator=(const entry&) = delete;
    entry(entry&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    entry& operator=(entry&&) = delete;
    ~entry();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class nativeLiveness;
    explicit entry(nativeLiveness* owner) : owner_(owner) {}
    nativeLiveness* owner_ = nullptr;
  };

  [[nodiscard]] entry enter();
  // Closes the way in and waits until no other thread is inside.
  void end();

 private:
  void leave();

  std::mutex mu_;
  std::condition_variable left_;
  bool alive_ = true;
  std::map<std::thread::id, int> inside_;  // entries per thread, only threads with some
};

}  // namespace fenro::application
