/*
 * Drives custom events through a running application and checks what each side sees. Events
 * emitted through the event manager or the processor pass the hooks on the calling task, then fan
 * out to native listeners on their own tasks and to page receivers one at a time. Hook effects can
 * therefore be checked as soon as Emit returns, while listener and page effects need a wait, and a
 * short sleep where the point is that nothing more arrives. The last tests cover how an event's
 * JSON reaches a page: inside the script, or parked in the payload store and fetched.
 */
#include "framework/pkg/application/events/custom_event.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/pkg/application/events/event_processor.hpp"
#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::runningApp;
using json = nlohmann::json;
namespace httpmodel = internal::httpmodel;

// Only a failing test uses up this time, so it can be generous enough for a slow machine.
constexpr auto kWait = 20s;

// Polls until `pred` holds or the time is up.
using testing::seenList;

// A page-side receiver: records every event handed to it and notes overlapping deliveries.
class recordingReceiver final : public FenroEventListener {
 public:
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) override {
    // fetch_add returns the value from before the addition, so anything but zero means another
    // delivery is still inside this receiver.
    if (inFlight_.fetch_add(1) != 0) overlaps.fetch_add(1);
    // Runs ahead of the recording, so a `before` that panics keeps its event out of `seen`, and
    // whatever `before` noted is complete once the event shows up there.
    if (before) before(event);
    seen.add(event);
    inFlight_.fetch_sub(1);
  }
  // Read without a lock on the delivering task: set it before the first event is emitted.
  std::function<void(const std::shared_ptr<CustomEvent>&)> before;
  seenList<std::shared_ptr<CustomEvent>> seen;
  std::atomic<int> overlaps{0};

 private:
  std::atomic<int> inFlight_{0};
};

std::shared_ptr<recordingReceiver> addReceiver(App& app) {
  auto receiver = std::make_shared<recordingReceiver>();
  app.Event.addPageReceiver(receiver);
  return receiver;
}

// Keeps the order of the events, so one comparison checks both the values and their sequence.
std::vector<json> dataOf(const std::vector<std::shared_ptr<CustomEvent>>& events) {
  std::vector<json> out;
  for (const auto& e : events) out.push_back(e->Data);
  return out;
}

TEST(CustomEvent, ToJSONKeepsKeyOrderAndLeavesOutEmptySender) {
  struct Case {
    std::string name;
    json data;
    std::string sender;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"n", json{{"a", 1}}, "main", R"({"name":"n","data":{"a":1},"sender":"main"})"},
      {"n", nullptr, "", R"({"name":"n","data":null})"},
      {"say \"hi\"", json::array({1.5, "x", true}), "",
       R"({"name":"say \"hi\"","data":[1.5,"x",true]})"},
      // Text that is not UTF-8 cannot be written at all.
      {"n", std::string("\xff\xfe"), "main", ""},
      {std::string("\xc3"), nullptr, "", ""},
  };
  for (const auto& c : cases) {
    CustomEvent event(c.name, c.data, c.sender);
    // Cancelled in each case to show that the flag leaves no trace in the text.
    event.Cancel();
    EXPECT_EQ(event.ToJSON(), c.want) << c.name;
  }
}

TEST(CustomEvent, DecodeEventDataGivesPlainValuesWithDoubles) {
  auto decoded = decodeEventData("n", R"({"a":1,"b":[2,"x",true,null],"c":-3})");
  ASSERT_TRUE(decoded) << decoded.error().Text();
  // The JSON library compares 1 and 1.0 as equal, so the whole-value comparison below would also
  // pass with integers. These checks pin the number type.
  EXPECT_TRUE((*decoded)["a"].is_number_float());
  EXPECT_TRUE((*decoded)["b"][0].is_number_float());
  EXPECT_TRUE((*decoded)["c"].is_number_float());
  EXPECT_EQ(*decoded, json::parse(R"({"a":1.0,"b":[2.0,"x",true,null],"c":-3.0})"));

  // Text of nothing but whitespace counts as no text, not as a parse error.
  for (std::string_view absent : {"null", "", "  \n"}) {
    auto v = decodeEventData("n", absent);
    ASSERT_TRUE(v) << absent;
    EXPECT_TRUE(v->is_null()) << absent;
  }
  // "1 2" starts with a valid value; it must still fail because of what follows that value.
  for (std::string_view bad : {"{bad", "[1,", "1 2"}) {
    auto v = decodeEventData("n", bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_NE(v.error().Text().find("parse error"), std::string::npos) << v.error().Text();
  }
}

TEST(CustomEvents, EmitShapesTheDataAndAbsentEventsDoNothing) {
  runningApp r({});
  App& app = *r.app;
  auto receiver = addReceiver(app);
  // Emit on the manager returns whether the event was cancelled, so false means that it went
  // through.
  EXPECT_FALSE(app.Event.Emit("n"));
  EXPECT_FALSE(app.Event.Emit("n", 5));
  EXPECT_FALSE(app.Event.Emit("n", 5, "a"));
  EXPECT_FALSE(app.Event.EmitEvent(nullptr));
  // The processor returns a Result instead, where true means success: a null event is accepted and
  // ignored.
  EXPECT_TRUE(app.customEventProcessor->Emit(nullptr));
  EXPECT_FALSE(app.Event.EmitEvent(std::make_shared<CustomEvent>("n", "from page", "main")));
  // Six calls, two of them with a null event, leave four deliveries. They arrive in order, so
  // finding "from page" fourth shows that the null events put nothing in front of it.
  ASSERT_TRUE(receiver->seen.waitSize(4));
  auto seen = receiver->seen.get();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(dataOf(seen), (std::vector<json>{nullptr, 5, json::array({5, "a"}), "from page"}));
  EXPECT_EQ(seen[0]->Sender, "");
  EXPECT_EQ(seen[3]->Sender, "main");
}

TEST(CustomEvents, HooksRunInOrderOnTheEmittingTaskAndMayCancel) {
  runningApp r({});
  App& app = *r.app;
  auto receiver = addReceiver(app);
  seenList<std::string> calls;
  seenList<json> listened;
  std::atomic<bool> offEmitter{false};
  // The test emits on its own thread, so hooks have to report this id.
  const auto emitter = std::this_thread::get_id();
  auto& processor = *app.customEventProcessor;
  auto hookCall = [&](const std::string& tag) {
    // `tag` is copied because the parameter is gone once hookCall returns; the other captures are
    // locals of the test and outlive the hooks' calls.
    return [&, tag](const std::shared_ptr<CustomEvent>& e) {
      if (std::this_thread::get_id() != emitter) offEmitter = true;
      calls.add(tag + ":" + e->Data.dump());
    };
  };
  processor.RegisterHook("n", hookCall("h1"));
  processor.RegisterHook("n", [&](const std::shared_ptr<CustomEvent>& e) {
    hookCall("h2")(e);
    // Cancels the first emission only, so h3 runs for the value 2 but not for 1.
    if (e->Data == 1) e->Cancel();
  });
  processor.RegisterHook("n", hookCall("h3"));
  Remover removed = processor.RegisterHook("n", hookCall("removed"));
  removed();
  removed();  // a second call is harmless
  processor.RegisterHook("other", hookCall("other"));
  app.Event.On("n", [&](const std::shared_ptr<CustomEvent>& e) { listened.add(e->Data); });

  EXPECT_TRUE(app.Event.Emit("n", 1));
  EXPECT_FALSE(app.Event.Emit("n", 2));
  // No wait is needed: hooks finish before Emit returns. The first emission stops after h2, the
  // second goes through h1, h2 and h3, and neither "removed" nor "other" appears.
  EXPECT_EQ(calls.get(), (std::vector<std::string>{"h1:1", "h2:1", "h1:2", "h2:2", "h3:2"}));
  EXPECT_FALSE(offEmitter.load());

  // Deliveries are ordered: had the cancelled event reached the pages it would come first.
  ASSERT_TRUE(receiver->seen.waitSize(1));
  EXPECT_EQ(dataOf(receiver->seen.get()), std::vector<json>{2});
  ASSERT_TRUE(listened.waitSize(1));
  // Room for the cancelled event, had it gone on, to reach the listener.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(listened.get(), std::vector<json>{2});
}

TEST(CustomEvents, ListenerCountsRemoversAndOff) {
  runningApp r({});
  App& app = *r.app;
  auto& processor = *app.customEventProcessor;
  std::atomic<int> unlimited{0}, once{0}, thrice{0}, zero{0}, twiceA{0}, twiceB{0};
  auto count = [](std::atomic<int>& c) {
    return [&c](const std::shared_ptr<CustomEvent>&) { ++c; };
  };
  app.Event.On("n", count(unlimited));
  processor.Once("n", count(once));
  app.Event.OnMultiple("n", count(thrice), 3);
  processor.OnMultiple("n", count(zero), 0);
  // One callback registered twice is two registrations; removing one leaves the other.
  auto both = count(twiceA);
  Remover first = app.Event.On("n", both);
  app.Event.On("n", both);
  Remover gone = app.Event.On("n", count(twiceB));
  first();
  gone();
  gone();
  // Seven registrations less the two removed ones. The second call of `gone` finds nothing left to
  // remove, so it does not lower the count further.
  EXPECT_EQ(processor.listenerCount("n"), 5u);

  // Four events outnumber each limit: the counts of 1, 3 and 0 end at 1, 3 and 1 calls, while the
  // unlimited listener and the remaining twiceA registration get four each.
  for (int i = 0; i < 4; ++i) app.Event.Emit("n", i);
  // Listeners run on tasks of their own, so their counters may lag behind Emit.
  ASSERT_TRUE(eventually([&] { return unlimited == 4 && twiceA == 4; }));
  ASSERT_TRUE(eventually([&] { return once == 1 && thrice == 3 && zero == 1; }));
  // Room for an exhausted or removed listener to run once too often.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(once.load(), 1);
  EXPECT_EQ(thrice.load(), 3);
  EXPECT_EQ(zero.load(), 1);
  EXPECT_EQ(twiceB.load(), 0);
  // The exhausted listeners have left the list.
  EXPECT_EQ(processor.listenerCount("n"), 2u);

  // Off drops every listener of the name, however registered; hooks and other names stay.
  std::atomic<int> hooked{0}, other{0};
  processor.RegisterHook("n", count(hooked));
  processor.Once("n", count(once));
  processor.OnMultiple("n", count(thrice), 5);
  app.Event.On("other", count(other));
  // The Once and OnMultiple listeners just added have not seen an event yet, so their counters
  // must stay at 1 and 3 from here on.
  app.Event.Off("n");
  EXPECT_EQ(processor.listenerCount("n"), 0u);
  app.Event.Emit("n");
  app.Event.Emit("other");
  ASSERT_TRUE(eventually([&] { return other == 1; }));
  // The hook ran inside Emit, so its count is settled without polling.
  EXPECT_EQ(hooked.load(), 1);
  // Room for a listener that Off dropped to run.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(unlimited.load(), 4);
  EXPECT_EQ(once.load(), 1);

  app.Event.Reset();
  EXPECT_EQ(processor.listenerCount("other"), 0u);
  app.Event.Emit("other");
  // Room for a listener that Reset dropped to run.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(other.load(), 1);
}

TEST(CustomEvents, EachListenerRunsOnItsOwnTaskSoASlowOneDelaysNoOther) {
  runningApp r({});
  App& app = *r.app;
  auto receiver = addReceiver(app);
  // Copies of a Cell refer to the same state, which lets the test open the gate that the
  // listener's copy waits on.
  conc::Cell<void> gate;
  conc::Cell<void> slowEntered;
  seenList<std::thread::id> fast;
  const auto emitter = std::this_thread::get_id();
  // The held listener keeps its own handles: it may still be leaving Wait when the test ends.
  app.Event.On("n", [gate, slowEntered](const std::shared_ptr<CustomEvent>&) {
    slowEntered.Set();
    gate.Wait();
  });
  for (int i = 0; i < 3; ++i) {
    app.Event.On(
        "n", [&](const std::shared_ptr<CustomEvent>&) { fast.add(std::this_thread::get_id()); });
  }
  app.Event.Emit("n");
  // Without this wait the checks below could pass before the slow listener had even started.
  ASSERT_TRUE(slowEntered.WaitFor(kWait));
  // While the first listener is held, the others and the pages still get the event.
  ASSERT_TRUE(fast.waitSize(3));
  ASSERT_TRUE(receiver->seen.waitSize(1));
  // The first call of the slow listener is still held here, so this also shows that a blocked
  // listener does not hold back the next event.
  app.Event.Emit("n");
  ASSERT_TRUE(receiver->seen.waitSize(2));
  gate.Set();
  // Three fast listeners and two events make six calls.
  ASSERT_TRUE(fast.waitSize(6));
  for (auto id : fast.get()) EXPECT_NE(id, emitter);
}

TEST(CustomEvents, PanicsInListenersHooksAndDeliveriesReachThePanicHandler) {
  // Declared ahead of the application, so it is still there for panics reported while the
  // application winds down.
  seenList<std::string> panics;
  Options options;
  options.PanicHandler = [&](const PanicDetails& d) { panics.add(d.Error.Text()); };
  runningApp r(options);
  App& app = *r.app;
  auto receiver = addReceiver(app);
  receiver->before = [](const std::shared_ptr<CustomEvent>& e) {
    if (e->Name == "page-boom") panics::Panic("page delivery failed");
  };
  std::atomic<int> sane{0};
  app.Event.On("listener-boom",
               [](const std::shared_ptr<CustomEvent>&) { panics::Panic("listener failed"); });
  app.Event.On("listener-boom", [&](const std::shared_ptr<CustomEvent>&) { ++sane; });
  app.customEventProcessor->RegisterHook(
      "hook-boom", [](const std::shared_ptr<CustomEvent>&) { panics::Panic("hook failed"); });
  // Would raise `sane` to 2 if the event got past the panicking hook.
  app.Event.On("hook-boom", [&](const std::shared_ptr<CustomEvent>&) { ++sane; });

  app.Event.Emit("listener-boom");
  ASSERT_TRUE(panics.waitSize(1));
  ASSERT_TRUE(eventually([&] { return sane == 1; }));

  // A hook runs on the emitting task: its panic ends that emission and reaches that task's
  // boundary; no listener and no page sees the event.
  conc::Spawn([&app] { app.Event.Emit("hook-boom"); });
  ASSERT_TRUE(panics.waitSize(2));

  app.Event.Emit("page-boom");
  app.Event.Emit("after");
  ASSERT_TRUE(panics.waitSize(3));
  // Deliveries are ordered, so "after" in last place means that "page-boom" has been dealt with
  // and that the page side went on after the panic.
  ASSERT_TRUE(eventually([&] {
    auto seen = receiver->seen.get();
    return !seen.empty() && seen.back()->Name == "after";
  }));
  std::vector<std::string> names;
  for (const auto& e : receiver->seen.get()) names.push_back(e->Name);
  // "hook-boom" was never sent to the pages, and "page-boom" panicked in `before`, ahead of the
  // recording.
  EXPECT_EQ(names, (std::vector<std::string>{"listener-boom", "after"}));
  EXPECT_EQ(sane.load(), 1);
  auto texts = panics.get();
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"hook failed", "listener failed", "page delivery failed"}));
}

TEST(CustomEvents, PageReceiversGetEveryEventInEmissionOrderFromManyThreads) {
  runningApp r({});
  App& app = *r.app;
  auto first = addReceiver(app);
  auto second = addReceiver(app);
  // The order of receivers for each event, across both.
  seenList<std::string> visits;
  first->before = [&](const std::shared_ptr<CustomEvent>& e) {
    visits.add("1:" + e->Data.dump());
    // The cancellation comes from a receiver, after the hooks: the first receiver still records
    // the event, the second must not get it.
    if (e->Name == "stop-here") e->Cancel();
  };
  second->before = [&](const std::shared_ptr<CustomEvent>& e) {
    visits.add("2:" + e->Data.dump());
  };
  // Native listeners run in any order and must not disturb the page order.
  app.Event.On("seq", [](const std::shared_ptr<CustomEvent>& e) {
    int t = e->Data[0];
    int i = e->Data[1];
    // Uneven delays shuffle the listeners' finishing order.
    std::this_thread::sleep_for(std::chrono::microseconds((t * 37 + i * 11) % 200));
  });

  constexpr int kThreads = 8;
  constexpr int kEvents = 150;
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([&app, t] {
      for (int i = 0; i < kEvents; ++i) app.Event.Emit("seq", t, i);
    });
  }
  // All emitters must be done before the two closing events are sent, as the checks below expect
  // those at the very end.
  for (auto& e : emitters) e.join();
  app.Event.Emit("stop-here", -1, -1);
  app.Event.Emit("seq", -2, -2);
  // 8 * 150 events and the closing "seq" make 1201. Waiting for the second receiver is enough: the
  // first one handles each event before it, so it has its 1202 by then.
  ASSERT_TRUE(second->seen.waitSize(kThreads * kEvents + 1));

  auto got = first->seen.get();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEvents + 2));
  // next[t] is the index expected from thread t. Events of different threads may interleave
  // freely, but those of one thread must arrive as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  for (std::size_t k = 0; k < kThreads * kEvents; ++k) {
    int t = got[k]->Data[0];
    int i = got[k]->Data[1];
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
  EXPECT_EQ(got[kThreads * kEvents]->Name, "stop-here");
  EXPECT_EQ(got.back()->Data, json::array({-2, -2}));
  // The second receiver got the same events, less the one the first cancelled.
  auto secondGot = second->seen.get();
  ASSERT_EQ(secondGot.size(), got.size() - 1);
  // Compares the pointers: both receivers are handed the same event object, not equal copies.
  for (std::size_t k = 0; k < kThreads * kEvents; ++k) ASSERT_EQ(secondGot[k], got[k]);
  EXPECT_EQ(secondGot.back(), got.back());
  // One event at a time: each goes through both receivers before the next one starts.
  auto v = visits.get();
  std::size_t k = 0;
  // An event that reaches both receivers leaves two neighbouring entries, such as "1:[3,5]" and
  // "2:[3,5]"; the cancelled one leaves a single entry. An interleaved delivery would break this
  // pairing.
  while (k < v.size()) {
    ASSERT_EQ(v[k].substr(0, 2), "1:") << k;
    // The cancelled event never reached the second receiver.
    if (v[k] == "1:[-1,-1]") {
      k += 1;
      continue;
    }
    ASSERT_LT(k + 1, v.size());
    ASSERT_EQ(v[k + 1], "2:" + v[k].substr(2)) << k;
    k += 2;
  }
  EXPECT_EQ(first->overlaps.load(), 0);
  EXPECT_EQ(second->overlaps.load(), 0);
}

// --- large payloads

httpmodel::ResponseRecorder fetch(App& app, const std::string& id, std::string_view window) {
  httpmodel::Request request;
  request.URL = "http://fenro.localhost" + std::string(eventPayloadPathPrefix) + id;
  // With an empty window name the request carries no window header at all.
  if (!window.empty()) request.Headers.Set("x-fenro-window-id", std::string(window));
  httpmodel::ResponseRecorder w;
  // Calls the handler directly, so no page or network is involved.
  app.serveEventPayload(w, request);
  return w;
}

// An event whose JSON text has exactly `size` bytes.
std::shared_ptr<CustomEvent> eventOfSize(std::size_t size) {
  // The text around an empty string, {"name":"n","data":""}, takes 22 bytes, so a size of 8192
  // needs 8170 letters. Each x is one byte and needs no escaping. `size` must not be below the
  // frame, or the unsigned subtraction wraps around.
  const std::size_t frame = CustomEvent("n", "").ToJSON().size();
  auto event = std::make_shared<CustomEvent>("n", std::string(size - frame, 'x'));
  EXPECT_EQ(event->ToJSON().size(), size);
  return event;
}

TEST(CustomEventPayloads, Exactly8192BytesTravelInline8193AreParkedAndFetchedOnce) {
  runningApp r({});
  App& app = *r.app;

  auto inlineEvent = eventOfSize(8192);
  auto sent = makePageEventScript(app.eventPayloads.get(), 7, *inlineEvent);
  EXPECT_FALSE(sent.parkedID);
  EXPECT_EQ(app.eventPayloads->parkedCount(), 0u);
  const std::string json = inlineEvent->ToJSON();
  // The JSON appears twice, once for each branch. If the page already has a chain of pending
  // events in `__eq`, this one joins its end and cannot overtake a parked event that is still
  // being fetched; otherwise it is dispatched at once.
  EXPECT_EQ(sent.script,
            "if(window._fenro&&window._fenro.dispatchFenroEvent){var w=window._fenro;"
            "if(w.__eq){w.__eq=w.__eq.then(function(){w.dispatchFenroEvent(" +
                json + ");}).catch(function(){});}else{w.dispatchFenroEvent(" + json + ");}}");

  auto bigEvent = eventOfSize(8193);
  auto parked = makePageEventScript(app.eventPayloads.get(), 7, *bigEvent);
  ASSERT_TRUE(parked.parkedID);
  EXPECT_EQ(parked.script.find(bigEvent->Data.get<std::string>()), std::string::npos);
  // A parked event starts the chain when there is none, so that later events queue behind its
  // fetch. The closing catch keeps a failed fetch from blocking the events after it.
  EXPECT_EQ(
      parked.script,
      "if(window._fenro&&window._fenro.dispatchFenroEvent){var w=window._fenro;"
      "w.__eq=(w.__eq||Promise.resolve()).then(function(){return fetch(\"/fenro/eventpayload/" +
          *parked.parkedID +
          "\",{cache:'no-store'}).then(function(r){return r.json();})"
          ".then(function(e){w.dispatchFenroEvent(e);});}).catch(function(){});}");

  // Another window cannot take it; its own window can, once.
  EXPECT_EQ(fetch(app, *parked.parkedID, "8").Code(), 404);
  auto got = fetch(app, *parked.parkedID, "7");
  EXPECT_EQ(got.Code(), 200);
  EXPECT_EQ(got.Body(), bigEvent->ToJSON());
  EXPECT_EQ(got.SentHeaders().Get("Content-Type"), "application/json");
  EXPECT_EQ(got.SentHeaders().Get("Cache-Control"), "no-store");
  EXPECT_EQ(got.SentHeaders().Get("Content-Length"), "8193");
  auto again = fetch(app, *parked.parkedID, "7");
  EXPECT_EQ(again.Code(), 404);
  EXPECT_EQ(again.Body(), "404 page not found\n");

  // Without a store, or with one that refuses, the event goes inline.
  auto noStore = makePageEventScript(nullptr, 7, *bigEvent);
  EXPECT_FALSE(noStore.parkedID);
  EXPECT_NE(noStore.script.find(bigEvent->ToJSON()), std::string::npos);
}

TEST(CustomEventPayloads, ExpiredAndShutDownPayloadsAreGone) {
  // The shutdown callback is set up before the application exists, so it finds the application
  // through this pointer, which is filled in once the application has been built.
  std::atomic<App*> self{nullptr};
  std::atomic<bool> closedBeforeUserTask{false};
  Options options;
  options.OnShutdown = [&] {
    // The store is closed by the first shutdown task, before the application's own.
    App* app = self.load();
    // A refused put is the sign that the store is closed.
    closedBeforeUserTask = app != nullptr && !app->eventPayloads->put(1, "{}");
  };
  runningApp r(options);
  self = r.app;
  App& app = *r.app;
  r.start();

  // Above the inline limit, so the store is used whenever it accepts the text.
  auto big = eventOfSize(9000);
  auto expiring = makePageEventScript(app.eventPayloads.get(), 3, *big);
  ASSERT_TRUE(expiring.parkedID);
  auto second = makePageEventScript(app.eventPayloads.get(), 3, *big);
  ASSERT_TRUE(second.parkedID);
  // A reaper pass 30 s on drops what was parked by then; a pass 29 s on would not.
  app.eventPayloads->reap(conc::Clock::now() + 29s);
  EXPECT_EQ(app.eventPayloads->parkedCount(), 2u);
  app.eventPayloads->reap(conc::Clock::now() + 30s);
  EXPECT_EQ(fetch(app, *expiring.parkedID, "").Code(), 404);
  EXPECT_EQ(fetch(app, *second.parkedID, "").Code(), 404);

  // Leaves one payload parked, so that shutdown has something to drop.
  auto pending = makePageEventScript(app.eventPayloads.get(), 3, *big);
  ASSERT_TRUE(pending.parkedID);
  app.Quit();
  ASSERT_TRUE(r.wait());
  EXPECT_TRUE(closedBeforeUserTask.load());
  // Asks as the payload's own window, so a wrong window cannot be the reason for the 404.
  EXPECT_EQ(fetch(app, *pending.parkedID, "3").Code(), 404);
  // A closed store refuses the text, and the event falls back to travelling inside the script.
  auto after = makePageEventScript(app.eventPayloads.get(), 3, *big);
  EXPECT_FALSE(after.parkedID);
  EXPECT_NE(after.script.find(big->ToJSON()), std::string::npos);
}

}  // namespace
}  // namespace fenro::application
