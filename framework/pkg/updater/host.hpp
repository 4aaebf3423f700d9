#pragma once

// What the updater needs of the application it updates, and of the window it shows. The
// application implements both; the updater knows nothing else of it.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fenro::updater {

// The updater's own window: its size, decoration and first page.
struct WindowOptions {
  std::string Title;
  int Width = 0;
  int Height = 0;
  bool Frameless = false;
  bool AlwaysOnTop = false;
  bool DisableResize = false;
  std::string InitialHTML;
};

// An open updater window.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual void Close() = 0;
  // No value gives no data, one value is the data, several make a list. True when cancelled.
  virtual bool EmitEvent(const std::string& name, std::vector<nlohmann::json> values) = 0;
  virtual void Show() = 0;
  // The name the events its page sends carry as their sender.
  [[nodiscard]] virtual std::string Name() const = 0;
};

// Offered by a handle whose window the updater may resize.
class WindowSizer {
 public:
  virtual ~WindowSizer() = default;
  virtual void SetSize(int width, int height) = 0;
};

using EventCallback = std::function<void(const nlohmann::json& data, const std::string& sender)>;

class Host {
 public:
  virtual ~Host() = default;
  // Emits an application-wide event; true when a hook cancelled it.
  virtual bool Emit(const std::string& name, std::vector<nlohmann::json> values) = 0;
  // Calls `callback` with the data of every event of the name (null for an event without data)
  // and the name of the window whose page sent it (empty for a native event), until the returned
  // function is called.
  virtual std::function<void()> OnEvent(const std::string& name, EventCallback callback) = 0;
  virtual std::shared_ptr<WindowHandle> OpenWindow(const WindowOptions& options) = 0;
  virtual void Quit() = 0;
  // A line of the application's log at debug level.
  virtual void Debug(const std::string& message) = 0;
};

}  // namespace fenro::updater
