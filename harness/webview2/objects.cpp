// The state the stand-in's objects share: the reference counters, the control table's settings
// and the later interfaces the stand-in's version brings.

#include "harness/webview2/objects.hpp"

#include <array>
#include <cstring>
#include <sstream>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

std::atomic<std::int64_t> outstanding{0};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> addRefs{0};
std::atomic<std::int64_t> releases{0};
std::atomic<std::int32_t> pending{0};
std::atomic<std::int64_t> beyondVersion{0};
std::mutex controlLock;
controlState controls;

namespace {

// Missing parts stay 0, so 100.0 reads as 100, 0, 0, 0.
std::array<int, 4> parseVersion(const char* text) {
  std::array<int, 4> parts{};
  std::istringstream stream(text);
  for (int& part : parts) {
    stream >> part;
    stream.ignore(1);
  }
  return parts;
}

// Compares part by part as numbers, so 100 ranks above 89, which a text comparison would get
// wrong.
bool atLeast(const char* version) {
  return parseVersion(standinVersion()) >= parseVersion(version);
}

}  // namespace

bool offers(std::uint32_t bit) {
  std::lock_guard guard(controlLock);
  return (controls.offered & bit) != 0;
}

// The size includes the terminator. Returns null if the allocation fails.
wchar_t* coTaskCopy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

std::uint32_t defaultOffered() {
  // Roughly where the runtime brought each version; the gates the program checks are exact.
  const std::pair<const char*, std::uint32_t> since[] = {
      {"86.0.616.0", offersSettings2},
      {"87.0.664.8", offersController2},
      {"87.0.664.8", offersSettings3},
      {"89.0.721.0", offersWebView2_2},
      {"89.0.774.44", offersWebView2_3},
      {"89.0.774.44", offersController3},
      {"89.0.774.44", offersEnvironment3},
      {"92.0.902.49", offersSettings4},
      {"92.0.902.49", offersSettings5},
      {"94.0.992.31", offersSettings6},
      {"100.0.1185.39", offersController4},
      {"101.0.1210.39", offersWebView2_11},
      {"101.0.1210.39", offersDevToolsEventArgs2},
      {"101.0.1210.39", offersEnvironment9},
      {"113.0.1774.30", offersWebMessageArgs2},
      {"131.0.2903.40", offersSettings9},
  };
  std::uint32_t mask = 0;
  for (const auto& [version, bit] : since) {
    if (atLeast(version)) mask |= bit;
  }
  return mask;
}

// Drops views, requests and permission records; the counters and controls keep their values here.
void resetObjects() {
  forgetViews();
  forgetRequests();
  forgetPermissions();
}

}  // namespace harness::webview2
