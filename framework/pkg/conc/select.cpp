/*
 * Carries out a Select by polling first and sleeping only if it must. Receive cases are polled in
 * shuffled order, then a default case or a passed deadline is taken. Failing that, one shared
 * Waiter is listed with the queues, and whoever claims it first decides the winning case. The
 * winner's callback runs last, with no queue locked.
 */
#include "framework/pkg/conc/select.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc::detail {
namespace {

constexpr int kInlineCases = 16;

// A cheap per-thread generator; only the fairness of Select depends on it.
std::uint64_t nextRandom() {
  thread_local std::uint64_t state = [] {
    std::uint64_t seed = std::hash<std::thread::id>{}(std::this_thread::get_id());
    seed ^=
        static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15u;
    // Zero is a fixed point of the shifts and xors below, so a zero seed would yield zero for
    // ever.
    return seed == 0 ? 0x2545F4914F6CDD1Du : seed;
  }();
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace

int select(CaseBase* const* cases, int count) {
  int inlineOrder[kInlineCases];
  std::unique_ptr<int[]> heapOrder;
  int* order = inlineOrder;
  if (count > kInlineCases) {
    heapOrder = std::make_unique<int[]>(static_cast<std::size_t>(count));
    order = heapOrder.get();
  }

  int receives = 0;
  int defaultIndex = -1;
  int deadlineIndex = -1;
  TimePoint deadline{};
  for (int i = 0; i < count; ++i) {
    switch (cases[i]->kind()) {
      case CaseBase::Kind::Receive:
        order[receives++] = i;
        break;
      case CaseBase::Kind::Default:
        if (defaultIndex >= 0) panics::Panic("Select: more than one default case");
        defaultIndex = i;
        break;
      case CaseBase::Kind::Deadline:
        // Only the earliest deadline can win; on a tie the case given first stays.
        if (deadlineIndex < 0 || cases[i]->deadline() < deadline) {
          deadlineIndex = i;
          deadline = cases[i]->deadline();
        }
        break;
    }
  }
  for (int i = receives - 1; i > 0; --i) {
    auto j = static_cast<int>(nextRandom() % static_cast<std::uint64_t>(i + 1));
    std::swap(order[i], order[j]);
  }

  for (int k = 0; k < receives; ++k) {
    if (cases[order[k]]->tryNow()) {
      cases[order[k]]->run();
      return order[k];
    }
  }
  if (defaultIndex >= 0) {
    cases[defaultIndex]->run();
    return defaultIndex;
  }
  if (deadlineIndex >= 0 && deadline <= Clock::now()) {
    cases[deadlineIndex]->run();
    return deadlineIndex;
  }

  // Listed with every queue before sleeping, and each listing re-checks under that queue's lock,
  // so an item or a close that arrives at any point wakes this wait.
  auto waiter = std::make_shared<Waiter>();
  int listed = 0;
  int winner = -1;
  for (; listed < receives; ++listed) {
    auto outcome = cases[order[listed]]->enqueue(waiter, order[listed]);
    if (outcome == CaseBase::Enqueued::Claimed) {
      winner = order[listed];
      // The winner already took its item and was not listed, so `listed` leaves it out of the
      // dequeue loop.
      break;
    }
    if (outcome == CaseBase::Enqueued::Lost) break;
  }
  if (winner < 0) {
    // A timeout wins only by claiming the waiter. If a sender or closer claimed it first, Wait
    // blocks until the slot has been filled.
    if (deadlineIndex >= 0 && !waiter->WaitUntil(deadline) && waiter->TryClaim(deadlineIndex)) {
      winner = deadlineIndex;
    } else {
      waiter->Wait();
      winner = waiter->Claimed();
    }
  }
  // Queues that did not win may still list the waiter with pointers into these cases, which die
  // with the Select call.
  for (int k = 0; k < listed; ++k) cases[order[k]]->dequeue(waiter.get());
  cases[winner]->run();
  return winner;
}

}  // namespace fenro::conc::detail
