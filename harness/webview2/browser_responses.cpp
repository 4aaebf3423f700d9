/*
 * Network events of one request are gathered in its flight and turned into finished records as
 * soon as their headers are settled. The event method looks the flight up by request id, answer()
 * queues a hop on it, and drain() takes hops from the front and has recordOf() build them. Waiting
 * hops and wire headers are both queues taken from the front, so the oldest wire headers go to the
 * oldest hop that awaits some.
 */
#include "harness/webview2/browser_responses.hpp"

#include <utility>

namespace harness::webview2 {

namespace {

// Header fields as "Name: value" lines; a value of several lines (the wire's repeated headers,
// Set-Cookie among them) is one line each.
std::wstring headerLines(const json& fields) {
  std::wstring out;
  if (!fields.is_object()) return out;
  for (const auto& [name, value] : fields.items()) {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    std::size_t start = 0;
    // A value "a\nb" under X gives "X: a\r\nX: b\r\n". An empty value still gives one line, with
    // nothing after the colon and space.
    for (;;) {
      const std::size_t end = text.find('\n', start);
      out += wideOf(name) + L": " + wideOf(text.substr(start, end - start)) + L"\r\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return out;
}

}  // namespace

responseRecord responseTracker::recordOf(const flight& f, const hop& h,
                                         const std::optional<json>& wireHeaders) {
  responseRecord record;
  record.method = h.method;
  record.uri = h.uri;
  // Wire request headers are looked up by hop number and stay in the vector; a hop without an
  // entry falls back on those of its announced request.
  record.requestHeaders =
      h.number < f.wireRequestHeaders.size() ? f.wireRequestHeaders[h.number] : h.requestHeaders;
  record.status = h.response.value("status", 0);
  record.reason = wideOf(h.response.value("statusText", ""));
  record.responseHeaders =
      headerLines(wireHeaders.value_or(h.response.value("headers", json::object())));
  return record;
}

void responseTracker::answer(flight& f, json response, bool waitsForWire) {
  // The hop copies the request's fields, because after a redirect the flight's own are overwritten
  // with the next request's.
  f.answered.push_back({.number = f.hops++,
                        .method = f.method,
                        .uri = f.uri,
                        .requestHeaders = f.requestHeaders,
                        .response = std::move(response),
                        .waitsForWire = waitsForWire});
}

void responseTracker::drain(flight& f, bool all, std::vector<responseRecord>& done) {
  while (!f.answered.empty()) {
    const hop& h = f.answered.front();
    std::optional<json> wire;
    if (h.waitsForWire) {
      if (!f.wireResponseHeaders.empty()) {
        wire = std::move(f.wireResponseHeaders.front());
        f.wireResponseHeaders.pop_front();
      } else if (!all) {
        // Stopping at the first hop still waiting keeps the responses in order, even when a later
        // one is ready.
        return;
      }
    }
    done.push_back(recordOf(f, h, wire));
    f.answered.pop_front();
  }
}

std::vector<responseRecord> responseTracker::event(const std::string& method, const json& params) {
  std::vector<responseRecord> done;
  const std::string id = params.value("requestId", "");
  if (id.empty()) return done;
  if (method == "Network.requestWillBeSent") {
    flight& f = flights_[id];
    // A redirect ends the hop before it with its own response.
    if (params.contains("redirectResponse")) {
      answer(f, params["redirectResponse"], params.value("redirectHasExtraInfo", false));
      drain(f, false, done);
    }
    const json request = params.value("request", json::object());
    f.method = wideOf(request.value("method", "GET"));
    f.uri = wideOf(request.value("url", "") + request.value("urlFragment", ""));
    f.requestHeaders = headerLines(request.value("headers", json::object()));
  } else if (method == "Network.requestWillBeSentExtraInfo") {
    flights_[id].wireRequestHeaders.push_back(headerLines(params.value("headers", json::object())));
  } else if (method == "Network.responseReceivedExtraInfo") {
    flight& f = flights_[id];
    // These may come before their response; they then stay queued until answer() adds the hop.
    f.wireResponseHeaders.push_back(params.value("headers", json::object()));
    drain(f, false, done);
  } else if (method == "Network.responseReceived") {
    auto found = flights_.find(id);
    if (found == flights_.end()) return done;
    answer(found->second, params.value("response", json::object()),
           params.value("hasExtraInfo", false));
    drain(found->second, false, done);
  } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    auto found = flights_.find(id);
    if (found == flights_.end()) return done;
    // Wire headers promised and never given: the responses go with what they have.
    drain(found->second, true, done);
    flights_.erase(found);
  }
  return done;
}

}  // namespace harness::webview2
