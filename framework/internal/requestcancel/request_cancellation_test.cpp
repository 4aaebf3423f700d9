/*
 * Drives the request cancellation without a browser. A recording takes the place of the DevTools
 * channel: it queues each command with its completion, which the test runs when and how it likes,
 * and events are fired by calling the stored handlers. The tracker is a real one, so the effect of
 * an event shows as a token that appears or goes. The set-up sends its commands one at a time, so
 * answers have to be given in the order the commands are issued.
 */
#include "framework/internal/requestcancel/request_cancellation.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/internal/assetserver/start_url.hpp"
#include "framework/internal/requestcancel/keepalive_fetch_script.hpp"
#include "framework/internal/requestcancel/worker_forwarder_script.hpp"

namespace fenro::internal::requestcancel {
namespace {

using json = nlohmann::json;
namespace edge = webview2::edge;

// The DevTools channel as a recording: every call is kept with its completion, answered by the
// test; subscriptions are kept by name.
class recordingDevTools final : public edge::requestCancellationDevTools {
 public:
  struct sent {
    std::string session;
    std::string method;
    json params;
    edge::DevToolsCompletion completion;
  };

  // Shares the queue with the session calls, under the empty session. The code under test uses
  // this form in close alone, so pageCalls lists just what a close sends, including a command that
  // is then refused.
  Result<> CallDevTools(std::string_view method, std::string_view params,
                        edge::DevToolsCompletion completion) override {
    pageCalls.push_back(std::string(method));
    return CallDevToolsForSession("", method, params, std::move(completion));
  }
  Result<> CallDevToolsForSession(std::string_view session, std::string_view method,
                                  std::string_view params,
                                  edge::DevToolsCompletion completion) override {
    // A refusal is the return value itself: the command is not queued and its completion never
    // runs.
    if (refuse == method) return std::unexpected(Error("refused"));
    // Parsing the parameters also checks them, since json::parse throws on text that is not valid
    // JSON.
    calls.push_back(
        {std::string(session), std::string(method), json::parse(params), std::move(completion)});
    return {};
  }
  Result<edge::DevToolsUnsubscribe> OnDevTools(std::string_view name,
                                               edge::DevToolsEventHandler handler) override {
    if (failSubscription == name) return std::unexpected(Error("no such event"));
    handlers[std::string(name)] = std::move(handler);
    subscribed.push_back(std::string(name));
    // Captures this, so the recording must outlive the subscriptions made on it.
    return edge::DevToolsUnsubscribe([this, name = std::string(name)]() -> Result<> {
      unsubscribed.push_back(name);
      handlers.erase(name);
      return {};
    });
  }

  // Answers the oldest open call, which must be `method`.
  void answer(std::string_view method, std::optional<Error> err = std::nullopt,
              std::string result = "{}") {
    ASSERT_FALSE(calls.empty()) << "no call open, wanted " << method;
    // Taken off the queue before its completion runs, because the completion may send the next
    // command and so append to the same queue.
    sent call = std::move(calls.front());
    calls.pop_front();
    ASSERT_EQ(call.method, method);
    answered.push_back(call.session + ":" + call.method);
    call.completion(err ? std::string() : std::move(result), std::move(err));
  }
  // Calls the handler directly with the parameters as text, so whatever the event causes has
  // happened when this returns.
  void fire(const std::string& name, const std::string& session, const json& params) {
    ASSERT_TRUE(handlers.contains(name)) << name;
    handlers[name](session, params.dump(), std::nullopt);
  }

  // Commands not yet answered, oldest first.
  std::deque<sent> calls;
  std::vector<std::string> answered;
  std::vector<std::string> pageCalls;
  std::map<std::string, edge::DevToolsEventHandler> handlers;
  std::vector<std::string> subscribed;
  std::vector<std::string> unsubscribed;
  // The event whose subscription fails; it has to be set before start.
  std::string failSubscription;
  // The method that cannot be sent, on the page or on a session, since page calls pass through the
  // session form.
  std::string refuse;
};

// Gives each test a fresh recording, tracker and record, collects the logged errors as text and
// counts how often the continuation ran.
class Cancellation : public ::testing::Test {
 protected:
  Cancellation() {
    // The record must be owned by a shared_ptr: its callbacks lock weak_from_this, and without an
    // owner they would find nothing and do nothing.
    rc_ = std::make_shared<windowsRequestCancellation>(
        devtools_, tracker_, [this](const Error& err) { logged_.push_back(err.Text()); });
  }

  void start() {
    rc_->start([this] { ++navigations_; });
  }
  // Answers the page's set-up in full.
  void setUpPage() {
    start();
    for (const char* method :
         {"Network.enable", "Runtime.enable", "Runtime.addBinding", "Page.enable"}) {
      devtools_.answer(method);
    }
    devtools_.answer("Page.addScriptToEvaluateOnNewDocument", std::nullopt,
                     R"({"Identifier":"script-1"})");
    devtools_.answer("Fetch.enable");
    devtools_.answer("Target.setAutoAttach");
    // The continuation must have run exactly once, after the last answer. A failed ASSERT leaves
    // this helper only, not the test that called it.
    ASSERT_EQ(navigations_, 1);
  }
  // Removes the oldest command and hands it over unanswered, so that a test can look at its
  // parameters and complete it later or not at all. It uses EXPECT because ASSERT works only in
  // functions that return void.
  recordingDevTools::sent takeCall(std::string_view method) {
    EXPECT_FALSE(devtools_.calls.empty());
    recordingDevTools::sent call = std::move(devtools_.calls.front());
    devtools_.calls.pop_front();
    EXPECT_EQ(call.method, method);
    return call;
  }

  // Declared before rc_, which keeps a reference to it, and so destroyed after it.
  recordingDevTools devtools_;
  std::shared_ptr<RequestTracker> tracker_ = NewRequestTracker(conc::Background());
  std::shared_ptr<windowsRequestCancellation> rc_;
  std::vector<std::string> logged_;
  int navigations_ = 0;
};

TEST_F(Cancellation, ThePageIsConfiguredBeforeTheWindowNavigates) {
  start();
  EXPECT_EQ(devtools_.subscribed, std::vector<std::string>(std::begin(kCancellationEvents),
                                                           std::end(kCancellationEvents)));
  const std::vector<std::string> order = {"Network.enable",
                                          "Runtime.enable",
                                          "Runtime.addBinding",
                                          "Page.enable",
                                          "Page.addScriptToEvaluateOnNewDocument",
                                          "Fetch.enable",
                                          "Target.setAutoAttach"};
  // Each pass finds exactly one open command, and answering it brings the next. The count of
  // navigations must stay 0 until the seventh answer.
  for (const std::string& method : order) {
    EXPECT_EQ(navigations_, 0) << "navigated before " << method;
    ASSERT_EQ(devtools_.calls.size(), 1u) << "commands go one at a time";
    const recordingDevTools::sent& call = devtools_.calls.front();
    EXPECT_EQ(call.session, "");
    if (method == "Runtime.addBinding") {
      EXPECT_EQ(call.params, json({{"name", kKeepaliveBinding}}));
    }
    if (method == "Page.addScriptToEvaluateOnNewDocument") {
      EXPECT_EQ(call.params["source"], std::string(keepaliveFetchSource));
    }
    if (method == "Fetch.enable") {
      EXPECT_EQ(call.params["patterns"],
                json::parse(R"([{"urlPattern":"http://fenro.localhost/*","requestStage":"Request"},
                                {"urlPattern":"http://fenro.localhost:*/*","requestStage":"Request"}])"));
    }
    if (method == "Target.setAutoAttach") {
      EXPECT_EQ(call.params,
                json({{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}));
    }
    // order[4] is the script registration, the one command whose answer is read.
    devtools_.answer(method, std::nullopt,
                     method == order[4] ? R"({"identifier":"script-1"})" : "{}");
  }
  EXPECT_EQ(navigations_, 1);
  EXPECT_TRUE(logged_.empty());
  EXPECT_FALSE(rc_->closed());
}

TEST_F(Cancellation, AFailedSubscriptionClosesAndStillNavigates) {
  // This event is the fifth in kCancellationEvents, so four subscriptions exist when it fails and
  // have to be ended.
  devtools_.failSubscription = "Fetch.requestPaused";
  start();
  EXPECT_EQ(logged_,
            std::vector<std::string>{"Windows request cancellation unavailable: no such event"});
  EXPECT_TRUE(rc_->closed());
  EXPECT_EQ(navigations_, 1);
  EXPECT_EQ(devtools_.unsubscribed.size(), 4u) << "the subscriptions already made are ended";
  // An empty token is how a closed tracker turns down a new request.
  EXPECT_EQ(tracker_->Start("net-1"), "") << "the tracker is closed";
}

TEST_F(Cancellation, AFailingFetchEnableEndsTheSetUpAndTakesTheScriptBack) {
  start();
  for (const char* method :
       {"Network.enable", "Runtime.enable", "Runtime.addBinding", "Page.enable"}) {
    devtools_.answer(method);
  }
  devtools_.answer("Page.addScriptToEvaluateOnNewDocument", std::nullopt,
                   R"({"identifier":"script-1"})");
  // By now the script is registered and its identifier known, so taking the set-up back has to
  // include the script.
  devtools_.answer("Fetch.enable", Error("interception refused"));
  EXPECT_EQ(logged_, std::vector<std::string>{
                         "Windows request cancellation unavailable: interception refused"});
  EXPECT_TRUE(rc_->closed());
  EXPECT_EQ(navigations_, 1);
  // Target.setAutoAttach was never reached in this set-up, yet it is switched off all the same:
  // apart from the script, close does not look at how far the set-up came.
  EXPECT_EQ(
      devtools_.pageCalls,
      (std::vector<std::string>{"Page.removeScriptToEvaluateOnNewDocument", "Runtime.removeBinding",
                                "Target.setAutoAttach", "Fetch.disable"}));
  EXPECT_EQ(takeCall("Page.removeScriptToEvaluateOnNewDocument").params,
            json({{"identifier", "script-1"}}));
}

TEST_F(Cancellation, ClosedDuringTheSetUpTheWindowIsNotNavigatedByIt) {
  start();
  devtools_.answer("Network.enable");
  // The script has not been registered yet, so close knows no identifier and leaves its removal
  // out.
  rc_->close();
  // This command was sent when Network.enable was answered, so it is still at the head of the
  // queue. Its answer arrives after the close and must neither send the next command nor run the
  // continuation.
  devtools_.answer("Runtime.enable");
  EXPECT_EQ(navigations_, 0);
  // Only the close's own commands follow.
  EXPECT_EQ(
      devtools_.pageCalls,
      (std::vector<std::string>{"Runtime.removeBinding", "Target.setAutoAttach", "Fetch.disable"}));
}

TEST_F(Cancellation, APausedRequestContinuesWithItsTokenAndTheBrowserEndsIt) {
  setUpPage();
  // The forged header differs from the tracking header only in case. It must be dropped, so that
  // the handler sees the tracker's token alone.
  devtools_.fire("Fetch.requestPaused", "",
                 {{"requestId", "fetch-1"},
                  {"networkId", "net-1"},
                  {"request",
                   {{"url", "http://fenro.localhost/data"},
                    {"headers", {{"Accept", "*/*"}, {"x-FENRO-request-id", "forged"}}}}}});
  recordingDevTools::sent resumed = takeCall("Fetch.continueRequest");
  const std::string token = tracker_->Token("net-1");
  ASSERT_EQ(token.size(), 26u);
  EXPECT_EQ(resumed.params, json({{"requestId", "fetch-1"},
                                  {"headers",
                                   {{{"name", "Accept"}, {"value", "*/*"}},
                                    {{"name", "X-Fenro-Request-Id"}, {"value", token}}}}}));
  // The Network event names the request by its network id, not by the Fetch id used to continue
  // it.
  devtools_.fire("Network.loadingFinished", "", {{"requestId", "net-1"}});
  EXPECT_EQ(tracker_->Token("net-1"), "");

  // A resume that fails drops the entry.
  devtools_.fire("Fetch.requestPaused", "", {{"requestId", "fetch-2"}, {"networkId", "net-2"}});
  // This event has no request object at all: it reads as one with no fragment and no headers, and
  // the request is tracked as usual.
  ASSERT_NE(tracker_->Token("net-2"), "");
  takeCall("Fetch.continueRequest").completion("", Error("target closed"));
  EXPECT_EQ(tracker_->Token("net-2"), "");
  EXPECT_EQ(logged_, std::vector<std::string>{"Resuming Windows asset request: target closed"});
}

// Follows keep-alive entries through their reports, the paused requests that carry them, the end
// of their context and malformed input.
TEST_F(Cancellation, KeepaliveReportsDriveTheirEntries) {
  setUpPage();
  const std::string id = "123e4567-e89b-12d3-a456-426614174000";
  // Sends a report as the page script would, as JSON text inside the binding's payload. The
  // context defaults to 7, which the events further down refer to.
  auto report = [&](std::string_view state, std::string_view reportID, std::int64_t context = 7) {
    devtools_.fire("Runtime.bindingCalled", "",
                   {{"name", kKeepaliveBinding},
                    {"payload", json({{"ID", reportID}, {"State", state}}).dump()},
                    {"executionContextId", context}});
  };
  report("start", id);
  const std::string token = tracker_->Token("keepalive:" + id);
  ASSERT_NE(token, "");

  // The paused keep-alive request carries the entry's token; one that is over gets the stand-in.
  devtools_.fire("Fetch.requestPaused", "",
                 {{"requestId", "f1"},
                  {"networkId", "n1"},
                  {"request", {{"urlFragment", "#x&__fenro_keepalive=" + id}}}});
  // The tracking header is appended after the copied ones, hence back().
  EXPECT_EQ(takeCall("Fetch.continueRequest").params["headers"].back()["value"], token);
  devtools_.fire("Fetch.requestPaused", "",
                 {{"requestId", "f2"},
                  {"networkId", "n2"},
                  {"request", {{"urlFragment", "#&__fenro_keepalive=gone"}}}});
  EXPECT_EQ(takeCall("Fetch.continueRequest").params["headers"].back()["value"],
            "cancelled-keepalive");
  EXPECT_EQ(tracker_->Token("n1"), "") << "a keep-alive request is not tracked by network id";

  // The page's document goes: the keep-alive is marked failed and, with no handler, removed.
  devtools_.fire("Runtime.executionContextDestroyed", "", {{"executionContextId", 8}});
  EXPECT_EQ(tracker_->Token("keepalive:" + id), token) << "another context's end";
  devtools_.fire("Runtime.executionContextDestroyed", "", {{"executionContextId", 7}});
  EXPECT_EQ(tracker_->Token("keepalive:" + id), "");

  // The same id can be started anew once its earlier entry is gone.
  report("start", id);
  report("end", id);
  EXPECT_EQ(tracker_->Token("keepalive:" + id), "");

  // Two bad reports, an unknown state and an id of 35 characters, give one message each. The call
  // of another binding adds none, although its payload is not JSON, because it is passed over
  // before parsing.
  report("pause", id);
  report("start", id.substr(1));
  devtools_.fire("Runtime.bindingCalled", "", {{"name", "other"}, {"payload", "not json"}});
  EXPECT_EQ(
      logged_,
      (std::vector<std::string>{
          "Windows request cancellation (Runtime.bindingCalled): invalid keepalive request state",
          "Windows request cancellation (Runtime.bindingCalled): invalid keepalive request "
          "identity"}));
}

TEST_F(Cancellation, AnAttachedWorkerIsConfiguredResumedAndCleanedUpWhenItDetaches) {
  setUpPage();
  // The event arrives on the page's session and carries the new session's id in its parameters.
  // The commands that follow must go to that session.
  devtools_.fire("Target.attachedToTarget", "", {{"sessionId", "worker-1"}});
  for (const char* method : {"Network.enable", "Runtime.enable", "Runtime.addBinding"}) {
    EXPECT_EQ(devtools_.calls.front().session, "worker-1");
    devtools_.answer(method);
  }
  EXPECT_EQ(devtools_.calls.front().params["expression"], std::string(keepaliveFetchSource));
  devtools_.answer("Runtime.evaluate");
  EXPECT_EQ(devtools_.calls.front().params["expression"], std::string(workerForwarderSource));
  devtools_.answer("Runtime.evaluate", Error("no Worker here"));  // optional: goes on
  // No Fetch.enable comes before this, as it did for the page: an attached target's list does not
  // contain it.
  devtools_.answer("Target.setAutoAttach");
  recordingDevTools::sent run = takeCall("Runtime.runIfWaitingForDebugger");
  EXPECT_EQ(run.session, "worker-1");
  // A resume that succeeds ends the matter: no detach command is sent and nothing is logged.
  run.completion("{}", std::nullopt);
  EXPECT_EQ(logged_, std::vector<std::string>{
                         "Windows request cancellation (Runtime.evaluate): no Worker here"});

  // The worker's request and keep-alive.
  devtools_.fire("Network.requestWillBeSent", "worker-1", {{"requestId", "w-net"}});
  ASSERT_NE(tracker_->Start("w-net"), "");
  ASSERT_NE(tracker_->Start("page-net"), "");
  // Only the length of the id is checked, so 36 equal characters will do.
  const std::string id(36, 'k');
  devtools_.fire("Runtime.bindingCalled", "worker-1",
                 {{"name", kKeepaliveBinding},
                  {"payload", json({{"ID", id}, {"State", "start"}}).dump()},
                  {"executionContextId", 1}});
  ASSERT_NE(tracker_->Token("keepalive:" + id), "");

  // The detach must end both the request and the keep-alive of worker-1. The page's request has no
  // recorded owner and is left alone.
  devtools_.fire("Target.detachedFromTarget", "", {{"sessionId", "worker-1"}});
  EXPECT_EQ(tracker_->Token("w-net"), "");
  EXPECT_EQ(tracker_->Token("keepalive:" + id), "");
  EXPECT_NE(tracker_->Token("page-net"), "") << "the page's own request stays";

  // The empty id is the page's own session, so the event is refused and logged, and no set-up
  // starts.
  devtools_.fire("Target.attachedToTarget", "", {{"sessionId", ""}});
  EXPECT_EQ(logged_.back(),
            "Windows request cancellation (Target.attachedToTarget): missing target session ID");
}

TEST_F(Cancellation, AWorkerThatCannotResumeIsDetached) {
  setUpPage();
  devtools_.fire("Target.attachedToTarget", "", {{"sessionId", "worker-1"}});
  // Network.enable is not optional, so its error ends the set-up after one command. The next
  // command in the queue is already the one that lets the target run.
  devtools_.answer("Network.enable", Error("gone"));
  EXPECT_EQ(logged_, std::vector<std::string>{"Worker request cancellation setup: gone"});
  takeCall("Runtime.runIfWaitingForDebugger").completion("", Error("still gone"));
  EXPECT_EQ(logged_.back(), "Resuming attached WebView target: still gone");
  // Detaching is asked of the page's session, since the target's own has just failed to answer.
  recordingDevTools::sent detach = takeCall("Target.detachFromTarget");
  EXPECT_EQ(detach.session, "");
  EXPECT_EQ(detach.params, json({{"sessionId", "worker-1"}}));
}

TEST_F(Cancellation, CloseUnsubscribesTakesTheSetUpBackAndIgnoresWhatFollows) {
  setUpPage();
  ASSERT_NE(tracker_->Start("net-1"), "");
  rc_->close();
  // Subscriptions are ended in the order they were made, so the list equals the one subscribed to.
  EXPECT_EQ(devtools_.unsubscribed, std::vector<std::string>(std::begin(kCancellationEvents),
                                                             std::end(kCancellationEvents)));
  // From here each takeCall also checks the order in which close sends its commands.
  EXPECT_EQ(takeCall("Page.removeScriptToEvaluateOnNewDocument").params,
            json({{"identifier", "script-1"}}));
  EXPECT_EQ(takeCall("Runtime.removeBinding").params, json({{"name", kKeepaliveBinding}}));
  EXPECT_EQ(takeCall("Target.setAutoAttach").params,
            json({{"autoAttach", false}, {"waitForDebuggerOnStart", false}, {"flatten", true}}));
  recordingDevTools::sent disable = takeCall("Fetch.disable");
  EXPECT_EQ(disable.params, json::object());
  // The answer comes after the close and is logged all the same, because the completion holds its
  // own copy of the logger.
  disable.completion("", Error("browser gone"));
  EXPECT_EQ(logged_,
            std::vector<std::string>{"Disabling Windows request interception: browser gone"});
  EXPECT_EQ(tracker_->Token("net-1"), "") << "the tracker is closed";

  rc_->close();
  EXPECT_TRUE(devtools_.calls.empty()) << "a second close does nothing";
  EXPECT_EQ(devtools_.unsubscribed.size(), std::size(kCancellationEvents));
}

TEST_F(Cancellation, AFetchDisableThatCannotBeSentIsLogged) {
  setUpPage();
  // Refusing the send makes the error come back as a return value and not through the completion,
  // as in the test before. Both ways must end in a log entry with the same prefix.
  devtools_.refuse = "Fetch.disable";
  rc_->close();
  EXPECT_EQ(logged_, std::vector<std::string>{"Disabling Windows request interception: refused"});
}

// To the C++ side the scripts are plain text, so nothing but this test notices when a name in them
// no longer agrees with the constant it repeats.
TEST(CancellationScripts, NameTheAssetHostAndTheBinding) {
  for (std::string_view script : {keepaliveFetchSource, workerForwarderSource}) {
    // The quotes make sure the host stands as a whole string literal and not as part of a longer
    // name.
    EXPECT_NE(script.find(std::string("'") + std::string(assetserver::AssetHost) + "'"),
              std::string_view::npos);
  }
  // The binding and the marker are looked for in the keep-alive script only; the forwarder is held
  // to the host name alone.
  EXPECT_NE(keepaliveFetchSource.find(kKeepaliveBinding), std::string_view::npos);
  EXPECT_NE(keepaliveFetchSource.find(kKeepaliveMarker), std::string_view::npos);
}

}  // namespace
}  // namespace fenro::internal::requestcancel
