#pragma once

// What the application object needs of a window and of a tray. The webview window and the system
// tray implement these; the application keeps them only through these interfaces.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fenro::application {

class CustomEvent;

// Where a page message came from.
struct OriginInfo {
  std::string Origin;     // the document that posted the message
  std::string TopOrigin;  // the window's top-level document at that moment
  bool IsMainFrame = false;
};

// The page element under a file drop.
struct DropTargetDetails {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::string ElementID;
  std::vector<std::string> ClassList;
  std::map<std::string, std::string> Attributes;
};

// Something started once the application runs (windows and trays).
class runnable {
 public:
  virtual ~runnable() = default;
  virtual void Run() = 0;
};

class Window : public runnable {
 public:
  [[nodiscard]] virtual unsigned ID() const = 0;
  [[nodiscard]] virtual std::string Name() const = 0;
  // Only queues the window's closing event.
  virtual void Close() = 0;
  virtual void HandleWindowEvent(unsigned eventID) = 0;
  virtual void HandleMessage(const std::string& message) = 0;
  virtual void HandleKeyEvent(const std::string& acceleratorString) = 0;
  virtual void handleDragAndDropMessage(const std::vector<std::string>& filenames,
                                        const DropTargetDetails& target) = 0;
  // Queues the custom event to the window's page.
  virtual void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) = 0;
};

// A tray as the application sees it: started with the application, and its platform part
// destroyed at clean-up on the main thread.
class systemTrayRunnable : public runnable {
 public:
  // Destroys the platform part, when there is one, without touching the application's registry.
  virtual void destroy() = 0;
};

}  // namespace fenro::application
