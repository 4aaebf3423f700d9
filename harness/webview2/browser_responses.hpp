#pragma once

// The responses a page receives, out of the browser's network events: each with the request it
// answers, redirects included, its headers as they went over the wire when the browser tells them
// (its extra-info events, which carry Set-Cookie and Cookie), else as the response gives them.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/webview2/cdp_client.hpp"
#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

class responseTracker {
 public:
  // Takes one network event of the page; answers the responses it completes.
  [[nodiscard]] std::vector<responseRecord> event(const std::string& method, const json& params);

 private:
  // One response of a request: a redirect's or the last, waiting for its wire headers when the
  // browser promised them.
  struct hop {
    std::size_t number = 0;  // of the request's hops, from 0
    std::wstring method;
    std::wstring uri;
    std::wstring requestHeaders;
    json response;
    bool waitsForWire = false;
  };
  // One request of the page, from its sending to its last response. The browser tells the wire's
  // headers in events of their own, in the order of the hops but in no order with the rest.
  struct flight {
    std::size_t hops = 0;
    std::wstring method;
    std::wstring uri;
    std::wstring requestHeaders;
    std::deque<hop> answered;
    std::deque<json> wireResponseHeaders;
    std::vector<std::wstring> wireRequestHeaders;  // by hop
  };
  void answer(flight& f, json response, bool waitsForWire);
  // Moves the responses whose wire headers are in (or not awaited, or no longer when `all`).
  static void drain(flight& f, bool all, std::vector<responseRecord>& done);
  [[nodiscard]] static responseRecord recordOf(const flight& f, const hop& h,
                                               const std::optional<json>& wireHeaders);

  std::map<std::string, flight> flights_;  // by request id
};

}  // namespace harness::webview2
