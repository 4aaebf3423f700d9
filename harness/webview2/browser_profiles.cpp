/*
 * Keeps one browser context per user-data folder and does cookie work in it through asynchronous
 * protocol calls. forEnvironment makes or restarts a profile, and whenMade holds tasks back until
 * release runs them. list, set, remove and clear pass through one queue shared by the profiles, so
 * an operation must call its finished callback or those behind it never start. Operations that
 * change cookies end by rewriting the folder's cookie file, which make reads back into a new
 * context. reset raises generation_, by which late callbacks know that the state they were started
 * for is gone.
 */
#include "harness/webview2/browser_profiles.hpp"

#include <ctime>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "harness/webview2/browser_mapping.hpp"

namespace harness::webview2 {

namespace {

// Folders name one profile however their letters' case or separators are written.
std::wstring folderKey(std::wstring folder) {
  // "C:/Data/" and "c:\data" both become "c:\data". The trimming stops at one character, so a lone
  // "\" stays a key of its own.
  for (wchar_t& c : folder) {
    c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  }
  while (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// Where a folder's persistent cookies are kept between processes.
std::filesystem::path keptCookiesFile(const browserProfile& profile) {
  return std::filesystem::path(profile.folder) / L"standin-cookies.json";
}

}  // namespace

profilePtr browserProfiles::forEnvironment(const std::wstring& folder,
                                           const std::function<bool(const profilePtr&)>& open) {
  // operator[] inserts an empty pointer for an unseen folder, and the reference lets the
  // assignment below fill that slot. A profile whose context is still being made is neither made
  // again nor restarted.
  profilePtr& known = profiles_[folderKey(folder)];
  if (!known) {
    known = std::make_shared<browserProfile>();
    known->folder = folder;
    make(known);
  } else if (known->context && !open(known)) {
    // The browser of the folder has ended since: what it kept for the session alone is gone.
    restart(known);
  }
  latest_ = known;
  return known;
}

// Null when the folder is unknown and no environment has been asked for since the start or the
// last reset.
profilePtr browserProfiles::of(const std::wstring& folder) const {
  auto found = profiles_.find(folderKey(folder));
  return found != profiles_.end() ? found->second : latest_;
}

void browserProfiles::make(const profilePtr& profile) {
  client_.call(
      "Target.createBrowserContext", {{"disposeOnDetach", true}}, {},
      [this, profile, generation = generation_](const json& result, const json&) {
        const std::string id = result.value("browserContextId", "");
        if (generation != generation_) {
          // A reset came while it was being made.
          if (!id.empty()) {
            // reset could not dispose of this context, as its id was not known then, so it is done
            // here.
            client_.call("Target.disposeBrowserContext", {{"browserContextId", id}}, {}, {});
          }
          return;
        }
        // A failed creation stores "" rather than nothing, so that release still runs the waiting
        // tasks instead of holding them for good.
        profile->context = id;
        if (id.empty()) {
          release(*profile);
          return;
        }
        loadKept(profile, [this, profile, generation] {
          if (generation == generation_) release(*profile);
        });
      });
}

// Calls done on each path, also when there is nothing to restore, because make releases the
// waiting tasks from it.
void browserProfiles::loadKept(const profilePtr& profile, std::function<void()> done) {
  std::ifstream in(keptCookiesFile(*profile), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, a missing, empty or malformed file gives a discarded value, which is not
  // an array and so counts as no cookies.
  const json kept = json::parse(text.str(), nullptr, false);
  json cookies = json::array();
  const double now = static_cast<double>(std::time(nullptr));
  if (kept.is_array()) {
    for (const json& cookie : kept) {
      // Both sides are seconds since 1970. A cookie without "expires" reads as 0 and is dropped,
      // like one that ran out while no process was running.
      if (cookie.is_object() && cookie.value("expires", 0.0) > now) cookies.push_back(cookie);
    }
  }
  if (cookies.empty()) {
    done();
    return;
  }
  client_.call("Storage.setCookies", inContext(*profile, {{"cookies", cookies}}), {},
               [done = std::move(done)](const json&, const json&) { done(); });
}

// Works from the browser's raw list, which carries the session flag and the expiry in the
// protocol's own seconds, and replaces the whole file with the persistent cookies found.
void browserProfiles::saveKept(const profilePtr& profile, std::function<void()> finished) {
  allCookiesRaw(profile, [profile, finished = std::move(finished)](const json& all) {
    json kept = json::array();
    for (const json& c : all) {
      if (!c.value("session", false))
        kept.push_back(protocolCookieParam(protocolCookieRecord(c), c.value("expires", -1.0)));
    }
    // Written whole under another name first: a process starting meanwhile reads the old file.
    const std::filesystem::path file = keptCookiesFile(*profile);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const std::filesystem::path partial = file.wstring() + L".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << kept.dump();
    }
    // The inner block has closed the stream by now, so the text is flushed before the rename. File
    // errors are ignored and finished still runs, which keeps the queue moving.
    std::filesystem::rename(partial, file, ignored);
    finished();
  });
}

void browserProfiles::restart(const profilePtr& profile) {
  // Set before the first call, so that tasks arriving meanwhile are queued by whenMade. The calls
  // below go straight to the client, since through whenMade they would wait for the very flag they
  // are to clear.
  profile->restarting = true;
  client_.call("Storage.getCookies", inContext(*profile, json::object()), {},
               [this, profile, generation = generation_](const json& result, const json&) {
                 auto restarted = [this, profile, generation] {
                   if (generation != generation_) return;
                   profile->restarting = false;
                   release(*profile);
                 };
                 json expired = json::array();
                 for (const auto& c : result.value("cookies", json::array())) {
                   // An expiry of 1 is one second into 1970, so setting the cookie again with it
                   // makes the browser delete it.
                   if (c.value("session", false))
                     expired.push_back(protocolCookieParam(protocolCookieRecord(c), 1));
                 }
                 if (expired.empty()) {
                   restarted();
                   return;
                 }
                 client_.call("Storage.setCookies", inContext(*profile, {{"cookies", expired}}), {},
                              [restarted](const json&, const json&) { restarted(); });
               });
}

void browserProfiles::release(browserProfile& profile) {
  if (!profile.context || profile.restarting) return;
  // The list is moved out first, so a task that touches waiting cannot disturb the loop.
  for (auto& task : std::exchange(profile.waiting, {})) task();
}

void browserProfiles::whenMade(const profilePtr& profile, std::function<void()> task) {
  if (profile->context && !profile->restarting) {
    task();
  } else {
    profile->waiting.push_back(std::move(task));
  }
}

json browserProfiles::inContext(const browserProfile& profile, json params) {
  // For a profile whose context could not be made, the id is left out.
  if (profile.context && !profile.context->empty()) params["browserContextId"] = *profile.context;
  return params;
}

void browserProfiles::list(const profilePtr& profile, const std::wstring& uri,
                           std::function<void(std::vector<cookieRecord>)> done) {
  inOrder([this, profile, uri, done = std::move(done)](std::function<void()> finished) {
    allCookies(profile, [uri, done, finished](std::vector<cookieRecord> all) {
      if (!uri.empty()) {
        std::erase_if(all, [&](const cookieRecord& c) { return !cookieSentTo(c, uri); });
      }
      // done runs before finished, so a cookie operation asked for inside done queues behind this
      // one.
      done(std::move(all));
      finished();
    });
  });
}

void browserProfiles::set(const profilePtr& profile, const cookieRecord& cookie) {
  inOrder([this, profile, cookie](std::function<void()> finished) {
    // finished is handed on to saveKept, so the next operation starts only after the file has been
    // dealt with.
    setCookies(profile, {protocolCookieParam(cookie, cookie.expires)},
               [this, profile, finished] { saveKept(profile, finished); });
  });
}

void browserProfiles::remove(const profilePtr& profile, const std::wstring& name,
                             const std::wstring& domain, const std::wstring& path,
                             const std::wstring& uri) {
  // Captures copies, as the operation may run long after the caller's strings are gone.
  inOrder([=, this](std::function<void()> finished) {
    expire(
        profile,
        [=](const cookieRecord& c) {
          // An empty part matches anything: name "a" with the rest empty takes the cookies named
          // "a" of every domain and path, and four empty parts take all cookies.
          return (name.empty() || c.name == name) && (domain.empty() || c.domain == domain) &&
                 (path.empty() || c.path == path) && (uri.empty() || cookieSentTo(c, uri));
        },
        [this, profile, finished] { saveKept(profile, finished); });
  });
}

void browserProfiles::clear(const profilePtr& profile) {
  inOrder([this, profile](std::function<void()> finished) {
    whenMade(profile, [this, profile, finished] {
      client_.call(
          "Storage.clearCookies", inContext(*profile, json::object()), {},
          [this, profile, finished](const json&, const json&) { saveKept(profile, finished); });
    });
  });
}

void browserProfiles::reset() {
  for (const auto& [folder, profile] : profiles_) {
    if (profile->context && !profile->context->empty()) {
      client_.call("Target.disposeBrowserContext", {{"browserContextId", *profile->context}}, {},
                   {});
    }
  }
  profiles_.clear();
  latest_.reset();
  cookieOps_.clear();
  // From here on, callbacks holding the old number no longer pop the queue, which may already hold
  // newer operations.
  ++generation_;
}

void browserProfiles::inOrder(cookieOp op) {
  cookieOps_.push_back(std::move(op));
  // The running operation stays at the front until it finishes, so a size of 1 means that nothing
  // was under way.
  if (cookieOps_.size() == 1) nextCookieOp();
}

void browserProfiles::nextCookieOp() {
  if (cookieOps_.empty()) return;
  // A copy, because finished may be called before op returns, and pop_front would then destroy the
  // function while it runs.
  auto op = cookieOps_.front();
  op([this, generation = generation_] {
    if (generation != generation_) return;  // a reset dropped the queue meanwhile
    cookieOps_.pop_front();
    nextCookieOp();
  });
}

void browserProfiles::allCookies(const profilePtr& profile,
                                 std::function<void(std::vector<cookieRecord>)> done) {
  allCookiesRaw(profile, [done = std::move(done)](const json& all) {
    std::vector<cookieRecord> out;
    for (const auto& c : all) out.push_back(protocolCookieRecord(c));
    done(std::move(out));
  });
}

void browserProfiles::allCookiesRaw(const profilePtr& profile,
                                    std::function<void(const json&)> done) {
  whenMade(profile, [this, profile, done = std::move(done)] {
    client_.call(
        "Storage.getCookies", inContext(*profile, json::object()), {},
        [done](const json& result, const json&) { done(result.value("cookies", json::array())); });
  });
}

void browserProfiles::setCookies(const profilePtr& profile, json cookies,
                                 std::function<void()> finished) {
  // Without cookies there is no call to wait for, yet finished must still run.
  if (cookies.empty()) {
    finished();
    return;
  }
  whenMade(profile, [this, profile, cookies = std::move(cookies), finished = std::move(finished)] {
    client_.call("Storage.setCookies", inContext(*profile, {{"cookies", cookies}}), {},
                 [finished](const json&, const json&) { finished(); });
  });
}

void browserProfiles::expire(const profilePtr& profile,
                             std::function<bool(const cookieRecord&)> matches,
                             std::function<void()> finished) {
  allCookies(profile, [this, profile, matches = std::move(matches),
                       finished = std::move(finished)](std::vector<cookieRecord> all) {
    json expired = json::array();
    for (const auto& c : all) {
      if (matches(c)) expired.push_back(protocolCookieParam(c, 1));
    }
    setCookies(profile, std::move(expired), finished);
  });
}

}  // namespace harness::webview2
