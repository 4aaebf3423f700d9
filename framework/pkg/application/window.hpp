#pragma once

// What the application object needs of a window. The webview window implements it; the
// application keeps windows only through this interface.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fenro::application {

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
};

}  // namespace fenro::application
