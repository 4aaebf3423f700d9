/*
 * Exercises the payload store directly and through its HTTP handler, with a recorder in place of a
 * connection. Byte and entry counts show whether each way out of the store keeps its accounting
 * right. Life times are tested twice: with a hand-set clock and direct reap calls, and with the
 * real reaper on short periods, where the test polls with a limit.
 */
#include "framework/pkg/application/events/payload_store.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
namespace httpmodel = internal::httpmodel;

// An empty windowHeader sends no header at all. The lower-case name relies on header lookup
// ignoring case, since the handler asks for "X-Fenro-Window-Id".
httpmodel::ResponseRecorder fetch(eventPayloadStore* store, std::string_view path,
                                  std::string_view method = "GET",
                                  std::string_view windowHeader = {}) {
  httpmodel::Request r;
  r.Method = method;
  r.URL = std::string("http://fenro.localhost") + std::string(path);
  if (!windowHeader.empty()) r.Headers.Set("x-fenro-window-id", std::string(windowHeader));
  httpmodel::ResponseRecorder w;
  serveEventPayload(store, w, r);
  return w;
}

std::string pathOf(const std::string& id) {
  return std::string(eventPayloadPathPrefix) + id;
}

void expectNotFound(const httpmodel::ResponseRecorder& w) {
  EXPECT_EQ(w.Code(), 404);
  EXPECT_EQ(w.Body(), "404 page not found\n");
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.SentHeaders().Get("X-Content-Type-Options"), "nosniff");
}

TEST(EventPayloadStore, ParkingThresholdIsAbove8192Bytes) {
  EXPECT_FALSE(shouldParkEventPayload(8191));
  EXPECT_FALSE(shouldParkEventPayload(8192));
  EXPECT_TRUE(shouldParkEventPayload(8193));
}

TEST(EventPayloadStore, IdsAreThirtyTwoLowerHexDigitsOfTheRandomBytes) {
  eventPayloadStore::Options options;
  options.random = [](std::array<std::uint8_t, 16>& b) {
    // Byte i is 0x0F + i * 0x11, so both hex digits vary: 0x0F, 0x20, 0x31 and so on. The last sum
    // is 0x10E, which the cast cuts to 0x0E, hence the closing "0e".
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x0F + i * 0x11);
    return true;
  };
  eventPayloadStore fixed(options);
  EXPECT_EQ(fixed.put(1, "{}"), "0f2031425364758697a8b9cadbecfd0e");

  eventPayloadStore store;
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = store.put(1, "{}");
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(EventPayloadStore, NoRandomBytesRefuses) {
  eventPayloadStore::Options options;
  options.random = [](std::array<std::uint8_t, 16>&) { return false; };
  eventPayloadStore store(options);
  EXPECT_FALSE(store.put(1, "{}"));
  EXPECT_EQ(store.parkedCount(), 0u);
}

TEST(EventPayloadStore, FetchedOnceWithNoStore) {
  eventPayloadStore store;
  const std::string json = "{\"name\":\"n\",\"data\":\"" + std::string(8200, 'x') + "\"}";
  auto id = store.put(8, json);
  ASSERT_TRUE(id);
  EXPECT_EQ(store.parkedBytes(), static_cast<std::int64_t>(json.size()));

  auto first = fetch(&store, pathOf(*id));
  EXPECT_EQ(first.Code(), 200);
  EXPECT_EQ(first.Body(), json);
  EXPECT_EQ(first.SentHeaders().Get("Content-Type"), "application/json");
  EXPECT_EQ(first.SentHeaders().Get("Cache-Control"), "no-store");
  EXPECT_EQ(first.SentHeaders().Get("Content-Length"), std::to_string(json.size()));
  EXPECT_EQ(store.parkedBytes(), 0);

  expectNotFound(fetch(&store, pathOf(*id)));
}

// HEAD goes through the same take as GET, so the later fetch finds nothing. The length 7 is that
// of the withheld body, {"a":1}.
TEST(EventPayloadStore, HeadConsumesWithoutBody) {
  eventPayloadStore store;
  auto id = store.put(3, "{\"a\":1}");
  ASSERT_TRUE(id);
  auto head = fetch(&store, pathOf(*id), "HEAD");
  EXPECT_EQ(head.Code(), 200);
  EXPECT_EQ(head.Body(), "");
  EXPECT_EQ(head.SentHeaders().Get("Content-Length"), "7");
  expectNotFound(fetch(&store, pathOf(*id)));
}

TEST(EventPayloadStore, WindowHeaderMustMatchWhenGiven) {
  eventPayloadStore store;
  auto id = store.put(8, "{}");
  ASSERT_TRUE(id);
  // Window 7 asks for window 8's entry: the mismatch leaves it in place, so the fetch without a
  // header still gets it.
  expectNotFound(fetch(&store, pathOf(*id), "GET", "7"));
  EXPECT_EQ(store.parkedCount(), 1u);
  EXPECT_EQ(fetch(&store, pathOf(*id)).Code(), 200);

  // Unreadable values count as no window.
  for (std::string_view header : {"x", "-1", "8x", "99999999999999999999999"}) {
    // Each round parks a new text, since a successful fetch uses the last one up. The values fail
    // in turn for having no digits, a minus sign, trailing text, and more than 64 bits can hold.
    auto again = store.put(8, "{}");
    ASSERT_TRUE(again);
    EXPECT_EQ(fetch(&store, pathOf(*again), "GET", header).Code(), 200) << header;
  }
  auto own = store.put(8, "{}");
  ASSERT_TRUE(own);
  EXPECT_EQ(fetch(&store, pathOf(*own), "GET", "8").Code(), 200);

  EXPECT_FALSE(store.take("unknown", 0));
  auto taken = store.put(9, "{\"b\":2}");
  ASSERT_TRUE(taken);
  EXPECT_FALSE(store.take(*taken, 8));
  EXPECT_EQ(store.take(*taken, 9), "{\"b\":2}");
}

TEST(EventPayloadStore, RouteRefusesMalformedPathsAndMethods) {
  eventPayloadStore store;
  auto id = store.put(1, "{}");
  ASSERT_TRUE(id);
  std::string upper = *id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Make sure the upper-case form differs even for an id of digits only.
  upper[0] = 'A';
  // Each path breaks one rule: letter case, a digit short, a digit over, a trailing slash, no id,
  // a non-hex letter, another prefix. None may use up the parked entry.
  for (const std::string& path : {
           pathOf(upper),
           pathOf(id->substr(0, 31)),
           pathOf(*id + "0"),
           pathOf(*id + "/"),
           pathOf(""),
           pathOf(id->substr(0, 31) + "g"),
           "/fenro/other/" + *id,
       }) {
    expectNotFound(fetch(&store, path));
  }
  EXPECT_EQ(store.parkedCount(), 1u);

  // Methods are compared case-sensitively, so "get" is refused like POST, and the refusal comes
  // before take, so the entry survives.
  for (std::string_view method : {"POST", "PUT", "DELETE", "get"}) {
    auto w = fetch(&store, pathOf(*id), method);
    EXPECT_EQ(w.Code(), 405) << method;
    EXPECT_EQ(w.Body(), "method not allowed\n");
    EXPECT_EQ(w.SentHeaders().Get("Allow"), "GET, HEAD");
  }
  EXPECT_EQ(store.parkedCount(), 1u);

  expectNotFound(fetch(nullptr, pathOf(*id)));
  EXPECT_EQ(fetch(&store, pathOf(*id)).Code(), 200);
}

TEST(EventPayloadStore, ByteCapAcceptsExactlyTheLimit) {
  eventPayloadStore store;
  const std::string half(eventPayloadMaxBytes / 2, 'a');
  auto a = store.put(1, half);
  // 33,554,432 and 33,554,431 bytes leave room for one more, so "xx" is refused and "x" fills the
  // store to exactly 67,108,864.
  auto b = store.put(2, std::string(eventPayloadMaxBytes / 2 - 1, 'b'));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_FALSE(store.put(3, "xx"));
  auto c = store.put(3, "x");
  ASSERT_TRUE(c);
  EXPECT_EQ(store.parkedBytes(), eventPayloadMaxBytes);
  EXPECT_FALSE(store.put(3, "y"));
  // Empty texts cost nothing and still fit.
  EXPECT_TRUE(store.put(3, ""));

  // Each way of freeing room lets a refused put through again.
  ASSERT_TRUE(store.take(*c, 0));
  EXPECT_TRUE(store.put(4, "y"));
  EXPECT_FALSE(store.put(4, "z"));
  // Frees the 33,554,431 bytes of window 2. What remains is the first half plus "y" and, after the
  // next put, "z".
  store.dropWindow(2);
  EXPECT_TRUE(store.put(4, "z"));
  EXPECT_EQ(store.parkedBytes(), eventPayloadMaxBytes / 2 + 2);
}

TEST(EventPayloadStore, DropWindowDropsOnlyItsOwn) {
  eventPayloadStore store;
  auto a1 = store.put(1, "aa");
  auto a2 = store.put(1, "aaa");
  auto b = store.put(2, "b");
  ASSERT_TRUE(a1 && a2 && b);
  store.dropWindow(1);
  EXPECT_EQ(store.parkedCount(), 1u);
  EXPECT_EQ(store.parkedBytes(), 1);
  EXPECT_FALSE(store.take(*a1, 0));
  EXPECT_FALSE(store.take(*a2, 0));
  EXPECT_EQ(store.take(*b, 0), "b");
}

TEST(EventPayloadStore, ReapRemovesEntriesAtTheirLifeTime) {
  conc::TimePoint now{};
  eventPayloadStore::Options options;
  // The clock reads a local by reference, so the test moves time by assigning now, which is
  // declared before the store and so outlives it.
  options.now = [&now] { return now; };
  eventPayloadStore store(options);
  const conc::TimePoint tick = conc::TimePoint{} + 100s;

  // With the default 30 s life time, the entry parked at 70 s ends exactly at the 100 s tick,
  // while the one from 71 s ends at 101 s and goes in the 107.5 s pass.
  now = tick - 30s;
  auto old = store.put(1, "old");
  now = tick - 29s;
  auto young = store.put(1, "young");
  ASSERT_TRUE(old && young);

  store.reap(tick);
  EXPECT_FALSE(store.take(*old, 0));
  EXPECT_EQ(store.parkedBytes(), 5);
  store.reap(tick + 7500ms);
  EXPECT_EQ(store.parkedCount(), 0u);
  EXPECT_EQ(store.parkedBytes(), 0);
  store.close();
}

TEST(EventPayloadStore, ReaperExpiresAndEndsOnClose) {
  eventPayloadStore::Options options;
  options.lifetime = 30ms;
  options.reapPeriod = 10ms;
  eventPayloadStore store(options);
  auto id = store.put(1, "{}");
  ASSERT_TRUE(id);
  // Polls because the reaper runs on its own task; an entry can outlast its 30 ms until the next
  // 10 ms tick.
  EXPECT_TRUE(internal::testsupport::eventually([&] { return store.parkedCount() == 0; }));
  EXPECT_EQ(store.parkedCount(), 0u);
  expectNotFound(fetch(&store, pathOf(*id)));

  auto ended = store.reaperEnded();
  // Running out of entries does not end the reaper, so the cell stays unset until close.
  EXPECT_FALSE(ended.IsSet());
  store.close();
  EXPECT_TRUE(ended.WaitFor(5s));
}

TEST(EventPayloadStore, CloseRefusesAndForgets) {
  auto store = std::make_unique<eventPayloadStore>();
  auto id = store->put(1, "{}");
  ASSERT_TRUE(id);
  auto ended = store->reaperEnded();
  store->close();
  store->close();
  EXPECT_FALSE(store->put(1, "{}"));
  EXPECT_EQ(store->parkedBytes(), 0);
  expectNotFound(fetch(store.get(), pathOf(*id)));
  EXPECT_TRUE(ended.WaitFor(5s));
  store.reset();

  // A store closed before any put never starts a reaper.
  eventPayloadStore unused;
  unused.close();
  EXPECT_FALSE(unused.put(1, "{}"));
  EXPECT_FALSE(unused.reaperEnded().WaitFor(50ms));
}

TEST(EventPayloadStore, ConcurrentUseKeepsTheTotal) {
  eventPayloadStore store;
  conc::WaitGroup wg;
  for (int t = 0; t < 4; ++t) {
    wg.Add(1);
    // The copies of wg share one count. The store is captured by reference, which holds because
    // Wait keeps the test here until each task is done.
    conc::Spawn([&store, wg, t] {
      for (int i = 0; i < 200; ++i) {
        auto id = store.put(static_cast<std::uint64_t>(t + 1), std::string(10, 'x'));
        if (id && i % 2 == 0) (void)store.take(*id, 0);
        if (i % 50 == 0) store.dropWindow(static_cast<std::uint64_t>(t + 1));
      }
      wg.Done();
    });
  }
  wg.Wait();
  // Every text is 10 bytes, so the total must be ten times the count however the tasks interleave;
  // a put or removal that missed its accounting would show here.
  EXPECT_EQ(store.parkedBytes(), static_cast<std::int64_t>(store.parkedCount() * 10));
  store.close();
}

}  // namespace
}  // namespace fenro::application
