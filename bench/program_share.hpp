#pragma once

// The time a program holds a page's requests, by phase of a benchmark: the framework's own share of
// a round trip that otherwise goes through the browser and the road between them. The page names
// each phase by a request to "/bench/phase?NAME" before it begins; requests before the first name
// count for none. A phase's share is the length of the union of its requests' times in the
// program, from the entry of the outermost asset middleware to the end of the reply.
//
//   programShare share("/fenro/stream/poll");
//   options.Assets.Middleware = share.middleware();
//   ... the page runs its phases ...
//   const double ms = share.heldMs("socket");
//
// A request to the waiting path (a long poll) waits for the page's next request, over the road:
// it counts only from the arrival of the last other request before it ended, or its own arrival
// when that was later.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/assetserver/middleware.hpp"
#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace timedpage {

class programShare {
 public:
  using clock = std::chrono::steady_clock;

  explicit programShare(std::string waitingPath = {}) : waitingPath_(std::move(waitingPath)) {}
  programShare(const programShare&) = delete;
  programShare& operator=(const programShare&) = delete;

  // Lives no longer than this.
  [[nodiscard]] fenro::internal::assetserver::Middleware middleware() {
    namespace httpmodel = fenro::internal::httpmodel;
    return [this](httpmodel::Handler next) -> httpmodel::Handler {
      return [this, next = std::move(next)](httpmodel::ResponseWriter& w,
                                            const httpmodel::Request& r) {
        const clock::time_point arrived = clock::now();
        const std::string path = r.Path();
        if (path == "/bench/phase") {
          log_.Lock()->phases.push_back({arrived, r.RawQuery()});
          w.WriteHeader(httpmodel::StatusNoContent);
          return;
        }
        next(w, r);
        log_.Lock()->held.push_back({arrived, clock::now(), path == waitingPath_});
      };
    };
  }

  // Milliseconds the program held requests of `phase`.
  [[nodiscard]] double heldMs(const std::string& phase) const {
    auto log = log_.RLock();
    std::vector<std::pair<clock::time_point, clock::time_point>> spans;
    for (const request& r : log->held) {
      clock::time_point from = r.arrived;
      if (r.waits) {
        for (const request& other : log->held) {
          if (!other.waits && other.arrived <= r.ended) from = std::max(from, other.arrived);
        }
      }
      if (phaseAt(*log, from) == phase) spans.emplace_back(from, r.ended);
    }
    std::sort(spans.begin(), spans.end());
    clock::duration total{};
    clock::time_point reached{};
    for (const auto& [from, to] : spans) {
      const clock::time_point start = std::max(from, reached);
      if (to > start) total += to - start;
      reached = std::max(reached, to);
    }
    return std::chrono::duration<double, std::milli>(total).count();
  }

 private:
  struct request {
    clock::time_point arrived, ended;
    bool waits;
  };
  struct phaseStart {
    clock::time_point at;
    std::string name;
  };
  struct record {
    std::vector<phaseStart> phases;  // in the order they began
    std::vector<request> held;
  };

  static std::string phaseAt(const record& log, clock::time_point t) {
    std::string name;
    for (const phaseStart& p : log.phases) {
      if (p.at <= t) name = p.name;
    }
    return name;
  }

  const std::string waitingPath_;
  fenro::conc::Guarded<record> log_;
};

}  // namespace timedpage
