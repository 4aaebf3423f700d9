/*
 * Hands out random tokens for request ids and later matches an arriving request to its entry by
 * that token, so that cancelling the entry cancels the context the request runs under. An entry
 * sits in two maps, by id and by token, and remove takes it out of both. Wrap returns a
 * contextRequest whose close leads back into released, which drops the entry or lowers its count
 * of running requests. One mutex guards the maps, the counters and the entry flags.
 */
#include "framework/internal/requestcancel/request_tracker.hpp"

#include <array>
#include <cstdint>

#include "framework/internal/random/random.hpp"

namespace fenro::internal::requestcancel {

namespace {

constexpr std::string_view kTokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// 26 characters of 5 random bits each.
std::string newToken() {
  std::array<std::uint8_t, 26> bytes{};
  random::Fill(bytes);
  std::string token;
  token.reserve(bytes.size());
  // The mask keeps the index within 0 to 31, so it cannot run past the 32-character alphabet: byte
  // 0x25 is 37, masked to 5, which gives 'F'. As 32 divides 256, each character stands for eight
  // byte values.
  for (std::uint8_t b : bytes) token.push_back(kTokenAlphabet[b & 0x1F]);
  return token;
}

// A request served under `ctx`; `release` runs once, when it is closed.
class contextRequest final : public assetserver::Request {
 public:
  contextRequest(std::shared_ptr<assetserver::Request> wrapped, conc::Context ctx,
                 std::function<void()> release)
      : wrapped_(std::move(wrapped)), ctx_(std::move(ctx)), release_(std::move(release)) {}

  Result<httpmodel::Body> Body() override { return wrapped_->Body(); }
  Result<> Close() override {
    std::call_once(once_, [this] {
      // The release goes first, so work under the context is told to stop before the native
      // request closes.
      release_();
      err_ = wrapped_->Close();
    });
    return err_;
  }
  Result<httpmodel::Header*> Header() override { return wrapped_->Header(); }
  Result<std::string> Method() override { return wrapped_->Method(); }
  assetserver::ResponseWriter& Response() override { return wrapped_->Response(); }
  Result<std::string> URL() override { return wrapped_->URL(); }
  [[nodiscard]] std::optional<conc::Context> Context() const override { return ctx_; }

 private:
  std::shared_ptr<assetserver::Request> wrapped_;
  conc::Context ctx_;
  std::function<void()> release_;
  std::once_flag once_;
  Result<> err_;
};

}  // namespace

RequestTracker::RequestTracker(const conc::Context& parent) {
  std::tie(ctx_, cancel_) = conc::WithCancel(parent);
}

std::shared_ptr<RequestTracker> NewRequestTracker(const conc::Context& parent) {
  return std::make_shared<RequestTracker>(parent);
}

std::string RequestTracker::Start(const std::string& id) {
  return start(id, false);
}

std::string RequestTracker::StartKeepalive(const std::string& id) {
  return start(id, true);
}

std::string RequestTracker::start(const std::string& id, bool persistent) {
  std::lock_guard lock(mu_);
  if (id.empty() || ctx_.Err()) return {};
  // Removing the old entry before the limit check gives back its slot: with 1024 held, replacing a
  // keep-alive drops the count to 1023 and the new one fits.
  if (auto found = byID_.find(id); found != byID_.end()) remove(found->second);
  if (persistent) {
    if (keepalives_ >= kMaxKeepalives) return {};
    ++keepalives_;
  }
  auto e = std::make_shared<trackedRequest>();
  e->id = id;
  e->token = newToken();
  std::tie(e->ctx, e->cancel) = conc::WithCancel(ctx_);
  e->persistent = persistent;
  byID_[id] = e;
  byToken_[e->token] = e;
  return e->token;
}

void RequestTracker::remove(entry e) {
  if (!e) return;
  e->cancel();
  byToken_.erase(e->token);
  // The id may by now belong to a newer entry, so only the same object is erased. Tying the count
  // to that erase also stops a second removal, or one after Close, from lowering it again.
  if (auto found = byID_.find(e->id); found != byID_.end() && found->second == e) {
    byID_.erase(found);
    if (e->persistent) --keepalives_;
  }
}

void RequestTracker::Cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  if (auto found = byID_.find(id); found != byID_.end()) remove(found->second);
}

void RequestTracker::FailKeepalive(const std::string& id) {
  std::lock_guard lock(mu_);
  auto found = byID_.find(id);
  if (found == byID_.end()) return;
  found->second->failed = true;
  if (found->second->active == 0) remove(found->second);
}

std::string RequestTracker::Token(const std::string& id) {
  std::lock_guard lock(mu_);
  auto found = byID_.find(id);
  return found == byID_.end() ? std::string() : found->second->token;
}

void RequestTracker::Close() {
  std::lock_guard lock(mu_);
  cancel_();
  byID_.clear();
  byToken_.clear();
  keepalives_ = 0;
}

void RequestTracker::released(const entry& e, bool keepalive) {
  std::lock_guard lock(mu_);
  if (!keepalive) {
    remove(e);
    return;
  }
  --e->active;
  if (e->failed && e->active == 0) remove(e);
}

std::shared_ptr<assetserver::Request> RequestTracker::Wrap(
    std::shared_ptr<assetserver::Request> request) {
  std::string value;
  if (Result<httpmodel::Header*> header = request->Header(); header && *header != nullptr) {
    value = (*header)->Get(kRequestIDHeader);
    (*header)->Del(kRequestIDHeader);
  }

  std::weak_ptr<RequestTracker> self = weak_from_this();
  // Held from lookup to claim, so two requests with one token cannot both find it unclaimed.
  std::lock_guard lock(mu_);
  entry e;
  if (auto found = byToken_.find(value); !value.empty() && found != byToken_.end()) {
    e = found->second;
  }
  auto [fresh, cancelFresh] = conc::WithCancel(ctx_);

  if (e && e->persistent) {
    cancelFresh();
    ++e->active;
    // A child context per request, so that closing one leaves the others running while cancelling
    // the entry reaches them all.
    auto [ctx, cancel] = conc::WithCancel(e->ctx);
    return std::make_shared<contextRequest>(std::move(request), ctx, [self, e, cancel] {
      cancel();
      if (auto tracker = self.lock()) tracker->released(e, true);
    });
  }
  if (e && !e->claimed) {
    e->claimed = true;
    cancelFresh();
    return std::make_shared<contextRequest>(std::move(request), e->ctx, [self, e] {
      if (auto tracker = self.lock()) tracker->released(e, false);
    });
  }
  // An unknown token, or one already claimed: that request must not run under a live context.
  if (!value.empty()) cancelFresh();
  return std::make_shared<contextRequest>(std::move(request), fresh, cancelFresh);
}

}  // namespace fenro::internal::requestcancel
