#pragma once

// The client's preferences in "settings.json" of the profile directory: read once at start over
// the defaults, written whole and atomically by the command loop, and the three address rules
// that keep the client on its configured server.
//
//   auto [cfg, err] = config::Load(profile / "settings.json");
//   if (err) return fatal("Read settings: {}", err->Text());
//   cfg.CloseToTray = false;
//   if (auto saved = config::Save(profile / "settings.json", cfg); !saved) ...

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace koravel::config {

// The saved placement of one window role.
struct WindowGeometry {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Screen;       // id of the monitor the window was on; left out of the file when empty
  bool Positioned = false;  // X and Y hold a real position
  bool Maximized = false;
  bool Minimized = false;  // left out of the file when false

  bool operator==(const WindowGeometry&) const = default;
};

// The fields in the order they are written; the initialisers are the defaults.
struct Config {
  std::string Server;  // normalised; empty when none is configured
  bool Notifications = false;
  bool NotificationChoiceMade = false;
  bool ShowUnreadBadge = true;
  bool CloseToTray = true;
  bool ChatInWindow = false;
  bool AlwaysShowScrollbars = false;
  bool StartWithWindows = false;
  std::string StartupMode = "tray";  // "tray" or "taskbar"
  std::int64_t MainWidth = 1280;
  std::int64_t MainHeight = 850;
  std::int64_t ChatWidth = 980;
  std::int64_t ChatHeight = 720;
  WindowGeometry MainWindow;
  WindowGeometry ChatWindow;
  WindowGeometry SettingsWindow;

  bool operator==(const Config&) const = default;
};

// A settings file larger than this is refused unread: the client writes about a kilobyte.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The settings of the file at `path` over the defaults; a missing file gives the defaults and no
// error. With an error the settings are the defaults, except for a stored server address that
// fails normalisation: then they are the file's with `Server` empty.
[[nodiscard]] std::pair<Config, std::optional<fenro::Error>> Load(
    const std::filesystem::path& path);

// Replaces the file at `path` with `cfg` in one step: a reader finds the old settings or the new
// ones, never a part. On an error the old file is as it was, except for an error that matches
// ErrNotFlushed. A temporary file that an interrupted save left in the folder is removed.
[[nodiscard]] fenro::Result<> Save(const std::filesystem::path& path, const Config& cfg);

// What a Save error matches (errs::Is) when the new file did replace the old one and only flushing
// the folder failed: the new settings are in place and Load reads them, though a system crash
// before the folder reaches the disk may still bring the old ones back.
[[nodiscard]] const fenro::Error& ErrNotFlushed();

// The address as a browser reports a page origin: lower-case scheme, "://", lower-case host and
// port, nothing else. Only HTTPS, or HTTP to a loopback host; no path, user, query or fragment.
[[nodiscard]] fenro::Result<std::string> NormalizeServer(std::string_view address);

// Whether `address` lies on the server's origin: same scheme, same host and port ignoring case,
// and no user name or password.
[[nodiscard]] bool SameOrigin(std::string_view server, std::string_view address);

// SameOrigin against one server, whose address is read once; for checks on every page message.
class OriginMatcher {
 public:
  OriginMatcher() = default;
  explicit OriginMatcher(std::string_view server);

  [[nodiscard]] const std::string& server() const { return server_; }
  [[nodiscard]] bool matches(std::string_view address) const;

 private:
  std::string server_;
  // Empty when the server is not an absolute address with a host: nothing matches then.
  std::string scheme_;
  std::string host_;
  std::string port_;
};

// `reference` (an absolute or relative address) resolved against the server, and whether the
// result stays on the server. Callers use the address only when the flag is true.
[[nodiscard]] std::pair<std::string, bool> ResolveInternal(std::string_view server,
                                                           std::string_view reference);

// The two messages of NormalizeServer, shown to the user as they are.
inline constexpr std::string_view kAddressMessage =
    "enter the Koravel server address, without a page path, password, or query";
inline constexpr std::string_view kHTTPSMessage =
    "use HTTPS (HTTP is allowed only for localhost development)";

}  // namespace koravel::config
