#include "framework/internal/webview2/pkg/edge/stdlog.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace fenro::internal::webview2::edge {

void stdLog(std::string_view line) {
  static std::mutex mu;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  const std::string text = fmt::format("{} {}\n", stamp, line);
  std::lock_guard lock(mu);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace fenro::internal::webview2::edge
