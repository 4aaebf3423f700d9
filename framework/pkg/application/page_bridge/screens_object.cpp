// The Screens object (7): the monitors as the application's screen manager lays them out.

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

namespace {

// A null screen is answered as a JSON null, not as an error; callers that want an error test the
// pointer first.
CallAnswer screenAnswer(const std::shared_ptr<Screen>& screen) {
  return CallAnswer(screen ? nlohmann::json(*screen) : nlohmann::json());
}

Result<CallAnswer> currentScreen(runtimeHost& host) {
  std::shared_ptr<Window> current = host.currentWindow();
  // None activated yet, or the current one closed.
  if (!current) return std::unexpected(errs::NewInvalidScreensCallErrorf("no current window"));
  // Can succeed and still hold no screen, in which case the page gets null.
  Result<std::shared_ptr<Screen>> screen = current->GetScreen();
  if (!screen) {
    return std::unexpected(
        *errs::WrapInvalidScreensCallErrorf(screen.error(), "Window.GetScreen failed"));
  }
  return screenAnswer(*screen);
}

}  // namespace

// The case labels are the method numbers requests carry, so renumbering one changes what a page's
// call does.
Result<CallAnswer> processScreensMethod(const runtimeCall& call) {
  runtimeHost& host = call.processor.host();
  const ScreenManager& screens = host.screens();
  switch (call.request.Method) {
    case 0: {
      // Made an array up front: a default JSON value is null, and with no screens the page would
      // get null instead of [].
      nlohmann::json all = nlohmann::json::array();
      for (const auto& screen : screens.GetAll()) all.push_back(*screen);
      return CallAnswer(std::move(all));
    }
    case 1:
      return screenAnswer(screens.GetPrimary());
    case 2:
      return currentScreen(host);
    case 3: {
      // String also accepts a number, so an id sent as 5 is looked up as "5".
      std::optional<std::string> id = call.request.Args.AsMap().String("id");
      if (!id)
        return std::unexpected(
            errs::NewInvalidScreensCallErrorf("missing or invalid argument 'id'"));
      std::shared_ptr<Screen> screen = screens.GetByID(*id);
      // Unlike the primary screen, a screen asked for by id and not found is an error.
      if (!screen)
        return std::unexpected(errs::NewInvalidScreensCallErrorf("screen not found: {}", *id));
      return screenAnswer(screen);
    }
    case 4: {
      // A fraction is cut off, so 1.9 asks for index 1. The range is not checked here; an index
      // without a screen shows as the null pointer below.
      std::optional<std::int64_t> index = call.request.Args.AsMap().Int("index");
      if (!index) {
        return std::unexpected(
            errs::NewInvalidScreensCallErrorf("missing or invalid argument 'index'"));
      }
      std::shared_ptr<Screen> screen = screens.GetByIndex(*index);
      if (!screen) {
        return std::unexpected(
            errs::NewInvalidScreensCallErrorf("screen not found at index: {}", *index));
      }
      return screenAnswer(screen);
    }
    default:
      return std::unexpected(
          errs::NewInvalidScreensCallErrorf("Unknown method: {}", call.request.Method));
  }
}

}  // namespace fenro::application
