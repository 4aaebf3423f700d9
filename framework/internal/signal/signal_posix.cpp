#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "framework/internal/signal/watch.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::signal {
namespace {

// The self-pipe: the handler only writes the signal number into it, which is safe in a signal
// handler on any thread; a thread of its own reads it and does the rest.
struct SignalPipe {
  SignalPipe() {
    int fds[2];
    if (::pipe(fds) != 0) panics::Fatal("cannot create the signal pipe: {}", std::strerror(errno));
    readEnd = fds[0];
    writeEnd = fds[1];
    ::fcntl(readEnd, F_SETFD, FD_CLOEXEC);
    ::fcntl(writeEnd, F_SETFD, FD_CLOEXEC);
    // A burst of signals that fills the pipe loses signals, never blocks the handler.
    ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
  }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe() {
    ::close(readEnd);
    ::close(writeEnd);
  }
  int readEnd = -1;
  int writeEnd = -1;
};

// The pipe's write end for the handler: a lock-free atomic is safe to read there.
std::atomic<int> handlerWriteEnd{-1};

extern "C" void onSignal(int number) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t written = ::write(handlerWriteEnd.load(), &byte, 1);
  errno = saved;
}

void readSignals(int readEnd) {
  unsigned char buffer[16];
  for (;;) {
    ssize_t count = ::read(readEnd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      deliver(buffer[i] == SIGINT ? Signal::Interrupt : Signal::Terminate);
    }
  }
}

}  // namespace

void installPlatformWatch() {
  static_assert(std::atomic<int>::is_always_lock_free);
  // Never destroyed: a signal may arrive while the process exits.
  static SignalPipe* pipe = new SignalPipe();
  handlerWriteEnd = pipe->writeEnd;
  std::thread(readSignals, pipe->readEnd).detach();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM}) {
    if (::sigaction(number, &action, nullptr) != 0) {
      panics::Fatal("cannot watch signal {}: {}", number, std::strerror(errno));
    }
  }
}

}  // namespace fenro::internal::signal
