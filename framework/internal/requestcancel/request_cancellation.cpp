/*
 * Ties the asset requests of a page and its attached targets to tracker entries, which are
 * cancelled when the browser reports the request over or its session gone. The set-up subscribes
 * to the events first and then sends its commands one at a time, each from the completion of the
 * one before. Events are decoded in one place and passed on by name. Two maps remember which
 * session owns a request or a keep-alive, so that the entries of a detached target can be found.
 * Callbacks hold the record weakly and do nothing for it once it is closed.
 */
#include "framework/internal/requestcancel/request_cancellation.hpp"

#include <algorithm>
#include <utility>

#include "framework/internal/assetserver/start_url.hpp"
#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/internal/requestcancel/keepalive_fetch_script.hpp"
#include "framework/internal/requestcancel/worker_forwarder_script.hpp"

namespace fenro::internal::requestcancel {

using json = nlohmann::json;

namespace {

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool equalFold(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Object names match fields without regard to case.
const json* field(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  // An exact key wins over one that differs only in case. The pointer returned points into
  // `object` and lives no longer than it does.
  if (auto exact = object.find(name); exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFold(it.key(), name)) return &*it;
  }
  return nullptr;
}

// A missing or null field reads as an empty string, so a caller that needs a value must test for
// empty itself. Only a value of another type is an error.
Result<std::string> text(const json& object, std::string_view name) {
  const json* value = field(object, name);
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) return std::unexpected(errs::Errorf("{}: not a string", name));
  return value->get<std::string>();
}

// Missing and null read as 0, which retireKeepalives takes to mean every context. A number stored
// as floating point is an error even when it is whole.
Result<std::int64_t> integer(const json& object, std::string_view name) {
  const json* value = field(object, name);
  if (value == nullptr || value->is_null()) return 0;
  if (!value->is_number_integer()) return std::unexpected(errs::Errorf("{}: not an integer", name));
  return value->get<std::int64_t>();
}

Result<json> decodeObject(std::string_view text) {
  Result<json> decoded = jsondecode::Decode(text);
  if (!decoded) return decoded;
  if (!decoded->is_object()) return std::unexpected(errs::Errorf("not a JSON object"));
  return decoded;
}

// The * stands for any run of characters. The first pattern wants a slash right after the host, so
// the second is needed for URLs that name a port.
json interceptionPatterns() {
  const std::string origin = fmt::format("http://{}", assetserver::AssetHost);
  return json::array({
      {{"urlPattern", origin + "/*"}, {"requestStage", "Request"}},
      {{"urlPattern", origin + ":*/*"}, {"requestStage", "Request"}},
  });
}

}  // namespace

windowsRequestCancellation::windowsRequestCancellation(
    webview2::edge::requestCancellationDevTools& chromium, std::shared_ptr<RequestTracker> tracker,
    std::function<void(const Error&)> logError)
    : chromium_(chromium), tracker_(std::move(tracker)), logError_(std::move(logError)) {}

// Subscribes before the first command is sent, so that events the commands give rise to already
// find their handler.
void windowsRequestCancellation::start(std::function<void()> continuation) {
  if (Result<> subscribed = subscribe(); !subscribed) {
    if (closed_) return;
    logError(errs::Wrapf(subscribed.error(), "Windows request cancellation unavailable"));
    close();
    continuation();
    return;
  }
  std::weak_ptr<windowsRequestCancellation> self = weak_from_this();
  enableSession({}, [self, continuation](std::optional<Error> err) {
    auto rc = self.lock();
    if (!rc || rc->closed_) return;
    if (err) {
      rc->logError(errs::Wrapf(*err, "Windows request cancellation unavailable"));
      // The record is closed before the continuation runs, so the continuation can tell from
      // closed() that there is no interception.
      rc->close();
    }
    continuation();
  });
}

// Stops at the first subscription that fails. Those already made stay in unsubscribe_, and close,
// which start calls on failure, ends them.
Result<> windowsRequestCancellation::subscribe() {
  std::weak_ptr<windowsRequestCancellation> self = weak_from_this();
  for (std::string_view name : kCancellationEvents) {
    // The handler may keep `name` as a view because it refers to a string literal in
    // kCancellationEvents.
    Result<webview2::edge::DevToolsUnsubscribe> made = chromium_.OnDevTools(
        name, [self, name](std::string session, std::string params, std::optional<Error> err) {
          auto rc = self.lock();
          if (!rc || rc->closed_) return;
          // An event delivered with an error is treated like a failed handler: it is logged and
          // the subscription stays.
          Result<> handled =
              err ? Result<>(std::unexpected(*err)) : rc->handleEvent(name, session, params);
          if (!handled) {
            rc->logError(errs::Wrapf(handled.error(), "Windows request cancellation ({})", name));
          }
        });
    if (!made) return std::unexpected(made.error());
    unsubscribe_.push_back(std::move(*made));
  }
  return {};
}

// Builds the command list of one session, where the empty id means the page itself. The page's
// script is registered for documents yet to load, while an attached target gets its scripts
// evaluated in the context it already has. Fetch.enable goes to the page's session alone.
void windowsRequestCancellation::enableSession(const std::string& session, done onDone) {
  // Shared, because the completions that walk the list run after this method has returned.
  auto commands = std::make_shared<std::vector<cancellationCommand>>();
  commands->push_back({"Network.enable", json::object()});
  commands->push_back({"Runtime.enable", json::object()});
  commands->push_back({"Runtime.addBinding", {{"name", kKeepaliveBinding}}});
  if (session.empty()) {
    commands->push_back({"Page.enable", json::object()});
    commands->push_back(
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", keepaliveFetchSource}}});
    commands->push_back({"Fetch.enable", {{"patterns", interceptionPatterns()}}});
  } else {
    commands->push_back({"Runtime.evaluate", {{"expression", keepaliveFetchSource}}});
    // The trailing true marks the command as optional: its failure is logged and the set-up goes
    // on.
    commands->push_back({"Runtime.evaluate", {{"expression", workerForwarderSource}}, true});
  }
  // Sent for each session, so targets started by a worker are attached in their turn. A new target
  // waits at its start, which leaves time to set it up before its own code runs.
  commands->push_back(
      {"Target.setAutoAttach",
       {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}});
  configure(session, std::move(commands), 0, std::move(onDone));
}

// Sends command `next` and calls itself with next + 1 from the completion, so no command goes out
// before the previous one is answered. The page's list has seven commands: `next` runs from 0 to
// 6, and 7 ends the set-up with no error. An error in a command that is not optional goes to
// onDone and the rest are not sent. If the record is closed on the way, the chain just stops and
// onDone is not called.
void windowsRequestCancellation::configure(
    std::string session, std::shared_ptr<std::vector<cancellationCommand>> commands,
    std::size_t next, done onDone) {
  if (next == commands->size()) {
    onDone(std::nullopt);
    return;
  }
  const cancellationCommand& command = (*commands)[next];
  std::weak_ptr<windowsRequestCancellation> self = weak_from_this();
  call(session, command.method, command.params,
       [self, session, commands, next, onDone](std::optional<Error> err) {
         auto rc = self.lock();
         if (!rc) return;
         const cancellationCommand& sent = (*commands)[next];
         if (err) {
           if (!sent.optional) {
             onDone(std::move(err));
             return;
           }
           rc->logError(errs::Wrapf(*err, "Windows request cancellation ({})", sent.method));
         }
         rc->configure(session, commands, next + 1, onDone);
       });
}

// Sends one command and hands its outcome to `completion`. Once the record is closed the
// completion is dropped, for a new call and for a late answer alike, so nothing may depend on it
// running. A command that cannot be encoded or sent completes before this method returns.
void windowsRequestCancellation::call(const std::string& session, const std::string& method,
                                      const json& params, done completion) {
  if (closed_) return;
  std::string encoded;
  // dump throws on a string that is not valid UTF-8; that becomes an error of this command.
  try {
    encoded = params.dump();
  } catch (const json::exception& e) {
    completion(Error(e.what()));
    return;
  }
  std::weak_ptr<windowsRequestCancellation> self = weak_from_this();
  Result<> issued = chromium_.CallDevToolsForSession(
      session, method, encoded,
      [self, method, completion](std::string result, std::optional<Error> err) {
        auto rc = self.lock();
        if (!rc) return;
        // close needs the identifier to remove the script again. An answer that is no object, or
        // whose identifier is not a string, fails the command; a missing identifier leaves
        // scriptID_ empty and close skips the removal.
        if (!err && method == "Page.addScriptToEvaluateOnNewDocument") {
          Result<json> decoded = decodeObject(result);
          Result<std::string> id = decoded ? text(*decoded, "identifier")
                                           : Result<std::string>(std::unexpected(decoded.error()));
          if (id) {
            rc->scriptID_ = *id;
          } else {
            err = id.error();
          }
        }
        if (rc->closed_) return;
        completion(std::move(err));
      });
  if (!issued) completion(issued.error());
}

Result<> windowsRequestCancellation::handleEvent(std::string_view name, const std::string& session,
                                                 const std::string& text_) {
  Result<json> params = decodeObject(text_);
  if (!params) return std::unexpected(params.error());
  if (name == "Fetch.requestPaused") return resumeRequest(session, *params);
  if (name == "Runtime.bindingCalled") return keepaliveEvent(session, *params);
  if (name == "Target.attachedToTarget" || name == "Target.detachedFromTarget") {
    return targetEvent(name, *params);
  }
  if (name == "Runtime.executionContextsCleared") {
    // Context 0 matches every context of the session.
    retireKeepalives(session, 0);
    return {};
  }
  if (name == "Runtime.executionContextDestroyed") {
    Result<std::int64_t> context = integer(*params, "executionContextId");
    if (!context) return std::unexpected(context.error());
    retireKeepalives(session, *context);
    return {};
  }
  // The events left are the Network ones, which all name their request in requestId.
  Result<std::string> requestID = text(*params, "requestId");
  if (!requestID) return std::unexpected(requestID.error());
  if (name == "Network.requestWillBeSent") {
    // Requests of the page itself have no session and are not recorded; the map serves to cancel
    // what a detached target leaves behind.
    if (!session.empty()) owners_[*requestID] = session;
    return {};
  }
  // Network.loadingFailed, Network.loadingFinished: the handler of an abandoned request stops.
  tracker_->Cancel(*requestID);
  owners_.erase(*requestID);
  return {};
}

Result<> windowsRequestCancellation::resumeRequest(const std::string& session, const json& params) {
  Result<std::string> requestID = text(params, "requestId");
  if (!requestID) return std::unexpected(requestID.error());
  if (requestID->empty()) return std::unexpected(Error("missing Fetch request ID"));
  // Two ids are in play: requestId names this pause and is what Fetch.continueRequest wants, while
  // networkId is the id the Network events use and therefore the tracker's key.
  Result<std::string> networkID = text(params, "networkId");
  if (!networkID) return std::unexpected(networkID.error());
  const json empty = json::object();
  const json* request = field(params, "request");
  if (request == nullptr) request = &empty;
  Result<std::string> fragment = text(*request, "urlFragment");
  if (!fragment) return std::unexpected(fragment.error());
  const json* headers = field(*request, "headers");
  if (headers != nullptr && !headers->is_null() && !headers->is_object()) {
    return std::unexpected(Error("headers: not an object"));
  }

  std::string token;
  // The marker sits in the URL fragment, and the id is what follows its last occurrence, in case
  // the page's own fragment contains it too. From "#x&__fenro_keepalive=abc" comes
  // "keepalive:abc", the form of key keepaliveEvent uses.
  if (const std::size_t at = fragment->rfind(kKeepaliveMarker); at != std::string::npos) {
    const std::string id =
        std::string(kKeepalivePrefix) + fragment->substr(at + kKeepaliveMarker.size());
    token = tracker_->Token(id);
    // With no entry under that id, a fixed token goes out, and no entry is made under the network
    // id in its place.
    if (token.empty()) token = kCancelledKeepalive;
  } else {
    token = tracker_->Start(*networkID);
  }

  // The list replaces the request's headers as a whole, so the existing ones are copied over. One
  // that already has the tracking name, in any case, is left out, so a value set by the page is
  // not taken for a token.
  json list = json::array();
  if (headers != nullptr && headers->is_object()) {
    for (auto it = headers->begin(); it != headers->end(); ++it) {
      if (equalFold(it.key(), kRequestIDHeader)) continue;
      if (!it->is_string())
        return std::unexpected(errs::Errorf("header {}: not a string", it.key()));
      list.push_back({{"name", it.key()}, {"value", *it}});
    }
  }
  if (!token.empty()) list.push_back({{"name", kRequestIDHeader}, {"value", token}});

  std::weak_ptr<windowsRequestCancellation> self = weak_from_this();
  call(session, "Fetch.continueRequest", {{"requestId", *requestID}, {"headers", list}},
       [self, networkID = *networkID](std::optional<Error> err) {
         auto rc = self.lock();
         if (!rc || !err) return;
         // The request did not go on, so its entry is ended here instead of waiting for a Network
         // event.
         rc->tracker_->Cancel(networkID);
         rc->logError(errs::Wrapf(*err, "Resuming Windows asset request"));
       });
  return {};
}

// Marks as failed, and forgets, the keep-alives a session started in one context. The session must
// match as well, because the same context number can occur in two sessions.
void windowsRequestCancellation::retireKeepalives(const std::string& session,
                                                  std::int64_t context) {
  for (auto it = keepaliveOwners_.begin(); it != keepaliveOwners_.end();) {
    if (it->second.session == session && (context == 0 || it->second.context == context)) {
      tracker_->FailKeepalive(it->first);
      it = keepaliveOwners_.erase(it);
    } else {
      ++it;
    }
  }
}

Result<> windowsRequestCancellation::keepaliveEvent(const std::string& session,
                                                    const json& params) {
  Result<std::string> name = text(params, "name");
  if (!name) return std::unexpected(name.error());
  Result<std::string> payload = text(params, "payload");
  if (!payload) return std::unexpected(payload.error());
  Result<std::int64_t> context = integer(params, "executionContextId");
  if (!context) return std::unexpected(context.error());
  // Another binding's call is passed over before its payload is parsed, since that need not be
  // JSON.
  if (*name != kKeepaliveBinding) return {};

  Result<json> report = decodeObject(*payload);
  if (!report) return std::unexpected(report.error());
  Result<std::string> reportID = text(*report, "ID");
  if (!reportID) return std::unexpected(reportID.error());
  Result<std::string> state = text(*report, "State");
  if (!state) return std::unexpected(state.error());
  // Only the length is checked, not the characters.
  if (reportID->size() != 36) return std::unexpected(Error("invalid keepalive request identity"));
  const std::string id = std::string(kKeepalivePrefix) + *reportID;

  if (*state == "start") {
    // An owner is recorded only when the tracker gave out a token, so retireKeepalives later finds
    // entries that were really started.
    if (!tracker_->StartKeepalive(id).empty()) keepaliveOwners_[id] = {session, *context};
  } else if (*state == "end" || *state == "abort") {
    tracker_->Cancel(id);
    keepaliveOwners_.erase(id);
  } else if (*state == "failed") {
    tracker_->FailKeepalive(id);
    keepaliveOwners_.erase(id);
  } else {
    return std::unexpected(Error("invalid keepalive request state"));
  }
  return {};
}

// The session concerned is the one named in the parameters, not the one the event arrived on.
Result<> windowsRequestCancellation::targetEvent(std::string_view name, const json& params) {
  Result<std::string> target = text(params, "sessionId");
  if (!target) return std::unexpected(target.error());
  // An empty id would address the page itself, and the set-up would run on it a second time.
  if (target->empty()) return std::unexpected(Error("missing target session ID"));
  const std::string session = *target;

  if (name == "Target.detachedFromTarget") {
    retireKeepalives(session, 0);
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->second == session) {
        // No more Network events come from a detached session, so its open requests are ended
        // here.
        tracker_->Cancel(it->first);
        it = owners_.erase(it);
      } else {
        ++it;
      }
    }
    return {};
  }

  // Auto-attach holds the target at its start until it is told to run.
  std::weak_ptr<windowsRequestCancellation> self = weak_from_this();
  enableSession(session, [self, session](std::optional<Error> err) {
    auto rc = self.lock();
    if (!rc) return;
    // A failed set-up is only logged: the target must be told to run all the same, or it would
    // stay paused.
    if (err) rc->logError(errs::Wrapf(*err, "Worker request cancellation setup"));
    rc->call(session, "Runtime.runIfWaitingForDebugger", json::object(),
             [self, session](std::optional<Error> resumeErr) {
               auto rc = self.lock();
               if (!rc || !resumeErr) return;
               rc->logError(errs::Wrapf(*resumeErr, "Resuming attached WebView target"));
               // Sent on the page's session, with the target's session id as a parameter. Its
               // outcome is ignored, as nothing further is tried.
               rc->call({}, "Target.detachFromTarget", {{"sessionId", session}},
                        [](std::optional<Error>) {});
             });
  });
  return {};
}

void windowsRequestCancellation::close() {
  if (closed_) return;
  // Set before anything else, so that a callback arriving during the steps below finds the record
  // closed. From here on call() sends nothing, which is why the commands go straight to chromium_.
  closed_ = true;
  tracker_->Close();

  auto ignore = [](std::string, std::optional<Error>) {};
  if (!scriptID_.empty()) {
    (void)chromium_.CallDevTools("Page.removeScriptToEvaluateOnNewDocument",
                                 json{{"identifier", scriptID_}}.dump(), ignore);
  }
  (void)chromium_.CallDevTools("Runtime.removeBinding", json{{"name", kKeepaliveBinding}}.dump(),
                               ignore);
  (void)chromium_.CallDevTools(
      "Target.setAutoAttach",
      json{{"autoAttach", false}, {"waitForDebuggerOnStart", false}, {"flatten", true}}.dump(),
      ignore);
  // Holds a copy of the logger and not the record, so a late answer is logged even when the record
  // is gone.
  auto logDisable = [log = logError_](const Error& err) {
    log(errs::Wrapf(err, "Disabling Windows request interception"));
  };
  // The one command here whose failure is reported: with interception still on, requests would go
  // on being paused with no handler left to continue them.
  if (Result<> sent = chromium_.CallDevTools("Fetch.disable", "{}",
                                             [logDisable](std::string, std::optional<Error> err) {
                                               if (err) logDisable(*err);
                                             });
      !sent) {
    logDisable(sent.error());
  }

  // A subscription that cannot be ended is logged and the others are still tried.
  for (webview2::edge::DevToolsUnsubscribe& unsubscribe : unsubscribe_) {
    if (Result<> done = unsubscribe(); !done) {
      logError(errs::Wrapf(done.error(), "Removing Windows request cancellation callback"));
    }
  }
  unsubscribe_.clear();
  owners_.clear();
  keepaliveOwners_.clear();
}

}  // namespace fenro::internal::requestcancel
