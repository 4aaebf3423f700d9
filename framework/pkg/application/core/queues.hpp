#pragma once

// The framework's process-wide queues between the platform code and the dispatcher tasks of Run.
// Producers wait while a queue is full.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/page_bridge/file_drop.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/application/window/window_traffic.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace fenro::application {

struct windowKeyEvent {
  unsigned windowId = 0;
  std::string acceleratorString;
};

// A request of a page to the asset host (webview_asset_request.hpp); the asset server answers it.
class webViewAssetRequest;

struct frameworkQueues {
  conc::Queue<std::shared_ptr<ApplicationEvent>> applicationEventQueue{5};
  conc::Queue<windowEvent> windowEventQueue{5};
  conc::Queue<std::shared_ptr<webViewAssetRequest>> webviewRequestQueue{256};
  conc::Queue<windowMessage> windowMessageQueue{64};
  conc::Queue<windowKeyEvent> windowKeyEventQueue{5};
  conc::Queue<dragAndDropMessage> dragAndDropQueue{5};
  conc::Queue<std::uint64_t> menuItemClickQueue{5};

  // Ends the dispatcher tasks that read these queues.
  void closeAll() const;
};

// The queues of the process, made on first use.
[[nodiscard]] const frameworkQueues& processQueues();

}  // namespace fenro::application
