#pragma once

// The browser backend's profiles: one per user-data folder, as a runtime keeps one profile on disk
// per folder. The run's one browser has one profile of its own, so each folder's is a browser
// context of that browser, kept for the run. Like a browser that ends and starts again, a profile
// none of whose pages is open any more loses its session cookies when an environment of its folder
// is created again; persistent cookies and storage stay. The persistent cookies outlive the process
// too, as the runtime's profile on disk does: each change made through the cookie manager writes
// them to a file in the folder, and a profile made for the folder starts with them. Each profile's
// cookies are read and changed in the order asked: a listing sees every change asked before it.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/webview2/cdp_client.hpp"
#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

struct browserProfile {
  std::wstring folder;
  std::optional<std::string> context;          // once the browser made it ("" when it could not)
  bool restarting = false;                     // its session cookies are being dropped
  std::vector<std::function<void()>> waiting;  // until it is made and not restarting
};
using profilePtr = std::shared_ptr<browserProfile>;

class browserProfiles {
 public:
  explicit browserProfiles(cdpClient& client) : client_(client) {}
  browserProfiles(const browserProfiles&) = delete;
  browserProfiles& operator=(const browserProfiles&) = delete;

  // The profile an environment of `folder` uses, made on first use. `open` says whether a page of
  // the profile is open: without one its browser has ended, and its session cookies go.
  profilePtr forEnvironment(const std::wstring& folder,
                            const std::function<bool(const profilePtr&)>& open);
  // The folder's profile; the latest environment's when the folder has none.
  [[nodiscard]] profilePtr of(const std::wstring& folder) const;
  [[nodiscard]] const profilePtr& latest() const { return latest_; }

  // Runs `task` once the profile's context exists and no restart is under way (at once then).
  void whenMade(const profilePtr& profile, std::function<void()> task);
  // `params` with the profile's context named.
  [[nodiscard]] static json inContext(const browserProfile& profile, json params);

  // The profile's cookies that would be sent to `uri` (all for an empty one).
  void list(const profilePtr& profile, const std::wstring& uri,
            std::function<void(std::vector<cookieRecord>)> done);
  void set(const profilePtr& profile, const cookieRecord& cookie);
  // Those matching every non-empty part of the pattern and, for a non-empty `uri`, sent to it.
  void remove(const profilePtr& profile, const std::wstring& name, const std::wstring& domain,
              const std::wstring& path, const std::wstring& uri);
  void clear(const profilePtr& profile);

  // Every profile's context goes: the next environments start afresh.
  void reset();

 private:
  using cookieOp = std::function<void(std::function<void()> finished)>;
  void make(const profilePtr& profile);
  // The persistent cookies on disk: set in the profile's new context, and written after a change.
  void loadKept(const profilePtr& profile, std::function<void()> done);
  void saveKept(const profilePtr& profile, std::function<void()> finished);
  // Drops the session cookies, holding back what waits for the profile until then.
  void restart(const profilePtr& profile);
  static void release(browserProfile& profile);
  // Runs `op` once every operation queued before it has called its `finished`.
  void inOrder(cookieOp op);
  void nextCookieOp();
  void allCookies(const profilePtr& profile, std::function<void(std::vector<cookieRecord>)> done);
  // As the browser lists them.
  void allCookiesRaw(const profilePtr& profile, std::function<void(const json&)> done);
  void setCookies(const profilePtr& profile, json cookies, std::function<void()> finished);
  // Sets the matching cookies as expired long ago, which the browser drops.
  void expire(const profilePtr& profile, std::function<bool(const cookieRecord&)> matches,
              std::function<void()> finished);

  cdpClient& client_;
  std::map<std::wstring, profilePtr> profiles_;  // by folder, lower-case
  profilePtr latest_;
  std::uint64_t generation_ = 0;  // raised by reset: what was asked before it finds nothing
  std::deque<cookieOp> cookieOps_;
};

}  // namespace harness::webview2
