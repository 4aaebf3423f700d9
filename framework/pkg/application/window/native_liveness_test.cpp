/*
 * Tests the two promises of end(): it waits for entries held by other threads, and it does not
 * wait for those of the calling thread. The first test uses two threads that signal each other
 * through cells, the second a single thread.
 */
#include "framework/pkg/application/window/native_liveness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::application {
namespace {

using internal::testsupport::eventually;

TEST(NativeLiveness, TheEndWaitsForAClosureInsideOnAnotherThread) {
  nativeLiveness liveness;
  conc::Cell<void> inside;
  conc::Cell<void> ending;
  std::atomic<bool> ended{false};
  std::atomic<bool> closedWhileInside{false};
  // Starts as true, so the check below fails unless the closure really stored what it saw.
  std::atomic<bool> endedWhileInside{true};
  std::thread closure([&] {
    const nativeLiveness::entry outer = liveness.enter();
    {
      // A procedure that sends its own window a message enters again.
      const nativeLiveness::entry nested = liveness.enter();
      EXPECT_TRUE(outer && nested);
    }
    inside.Set();
    ending.Wait();
    // Each successful try is a temporary entry that leaves at once, so polling does not add to the
    // count. The refusal shows that end() has closed the way in, while the outer entry still keeps
    // it waiting.
    closedWhileInside = eventually([&] { return !liveness.enter(); });
    endedWhileInside = ended.load();
  });
  inside.Wait();
  // Has to come before end(), which blocks until the closure has left; the closure in turn waits
  // for this signal.
  ending.Set();
  liveness.end();
  ended = true;
  closure.join();
  EXPECT_TRUE(closedWhileInside.load()) << "the end did not close the way in";
  EXPECT_FALSE(endedWhileInside.load()) << "the end returned while a closure was inside";
  EXPECT_FALSE(liveness.enter());
}

TEST(NativeLiveness, AThreadInsideMayEndTheRecordItself) {
  nativeLiveness liveness;
  {
    const nativeLiveness::entry inside = liveness.enter();
    ASSERT_TRUE(inside);
    // Returns at once because the only thread inside is the caller; an entry on another thread
    // would still hold it up.
    liveness.end();
    EXPECT_FALSE(liveness.enter());
  }
  EXPECT_FALSE(liveness.enter());
}

}  // namespace
}  // namespace fenro::application
