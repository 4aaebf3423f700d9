// The Window object (6): a page's queries and changes of the window the call targets, each a thin
// mapping onto one operation of the window, which does its native work on the main thread itself.

#include <utility>
#include <vector>

#include "framework/pkg/application/page_bridge/lenient_json.hpp"
#include "framework/pkg/application/page_bridge/runtime_objects.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

namespace {

// The element under a file drop, as the page describes it.
struct dropElementRecord {
  // The texts are moved out into the drop target once the report has been decoded and logged.
  std::string id;
  std::vector<std::string> classList;
  std::map<std::string, std::string> attributes;
};

// The page's report of files dropped onto one of its elements.
struct fileDropRecord {
  std::vector<std::string> filenames;
  // Wider than the values it receives: readRecord fills both coordinates from 32-bit integers.
  std::int64_t x = 0;
  std::int64_t y = 0;
  dropElementRecord elementDetails;
};

// Stops at the first field that fails and returns its error, so the record may be partly filled
// and is to be used only on success.
Result<> readRecord(const nlohmann::json& value, dropElementRecord& record) {
  Result<recordFields> fields = recordFields::of(value, "elementDetails");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("id", record.id); !r) return r;
  if (auto r = fields->field("classList", record.classList); !r) return r;
  return fields->field("attributes", record.attributes);
}

// Args::ToStruct finds this overload through the namespace of its record type, so the function has
// to stay in the same namespace as fileDropRecord.
Result<> readRecord(const nlohmann::json& value, fileDropRecord& record) {
  Result<recordFields> fields = recordFields::of(value, "file drop");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("filenames", record.filenames); !r) return r;
  // The point in the page's own pixels; one no window holds is no drop point.
  for (auto [key, out] : {std::pair{"x", &record.x}, std::pair{"y", &record.y}}) {
    // Read into 32 bits first, so the narrowing to int when the drop is queued loses nothing.
    std::int32_t coordinate = 0;
    if (auto r = fields->field(key, coordinate); !r) return r;
    *out = coordinate;
  }
  // A report without element details is accepted; the element then keeps its empty id, classes and
  // attributes.
  if (const nlohmann::json* element = fields->find("elementDetails")) {
    // Picks the overload for the element. Its error is wrapped with the field's name, so the
    // message tells where in the report the fault lies.
    if (auto r = readRecord(*element, record.elementDetails); !r) {
      return std::unexpected(errs::Wrapf(r.error(), "field \"elementDetails\""));
    }
  }
  return {};
}

// Absent and unusable arguments share this one error, since the accessors of MapArgs do not tell
// them apart.
Error missingWindowArgument(std::string_view key) {
  return errs::NewInvalidWindowCallErrorf("missing or invalid argument '{}'", key);
}

// An integer argument the window's operations take; one they cannot hold is invalid.
Result<int> intArgument(const MapArgs& args, std::string_view key) {
  std::optional<std::int64_t> value = args.Int(key);
  // Int has already cut off fractions, so 2.9 passes as 2. A value such as 3000000000 fits int64
  // but not a 32-bit int, and is refused here instead of wrapping in the cast.
  if (!value || !std::in_range<int>(*value)) return std::unexpected(missingWindowArgument(key));
  return static_cast<int>(*value);
}

// Reads both values before the caller touches the window, so a bad second one cannot leave a
// half-applied change. When both are bad, the error names the first.
Result<std::pair<int, int>> intPair(const MapArgs& args, std::string_view first,
                                    std::string_view second) {
  Result<int> a = intArgument(args, first);
  if (!a) return std::unexpected(a.error());
  Result<int> b = intArgument(args, second);
  if (!b) return std::unexpected(b.error());
  return std::pair(*a, *b);
}

Result<bool> boolArgument(const MapArgs& args, std::string_view key) {
  std::optional<bool> value = args.Bool(key);
  if (!value) return std::unexpected(missingWindowArgument(key));
  return *value;
}

// Channels outside 0 to 255 wrap instead of failing: 256 gives 0 and -1 gives 255. What is refused
// is a value that is no number, or one beyond 64 bits such as 1e20.
Result<std::uint8_t> colourArgument(const MapArgs& args, std::string_view key) {
  std::optional<std::uint8_t> value = args.UInt8(key);
  if (!value) return std::unexpected(missingWindowArgument(key));
  return *value;
}

CallAnswer pointAnswer(std::pair<int, int> p) {
  return CallAnswer(nlohmann::json{{"x", p.first}, {"y", p.second}});
}

Result<CallAnswer> setBackgroundColour(Window& window, const MapArgs& args) {
  RGBA colour;
  // The two arrays run in parallel: the key at an index fills the channel at the same index, so
  // they must keep the same order.
  std::uint8_t* channels[] = {&colour.Red, &colour.Green, &colour.Blue, &colour.Alpha};
  const char* keys[] = {"r", "g", "b", "a"};
  for (std::size_t i = 0; i < 4; ++i) {
    Result<std::uint8_t> channel = colourArgument(args, keys[i]);
    if (!channel) return std::unexpected(channel.error());
    *channels[i] = *channel;
  }
  // Reached once all four channels are read; a missing one, alpha included, leaves the window's
  // colour as it was.
  window.SetBackgroundColour(colour);
  return actedAnswer();
}

// Decodes the report, logs it at debug level, checks the target's type and then queues the drop.
// The order matters: logging needs the fields before they are moved into the queued item.
Result<CallAnswer> filesDropped(const runtimeCall& call) {
  fileDropRecord drop;
  // Reads the raw arguments again instead of using the map, because a report that does not decode
  // has to be answered with its cause and AsMap would hide it.
  if (Result<> read = call.request.Args.ToStruct(drop); !read) {
    return std::unexpected(
        *errs::WrapInvalidWindowCallErrorf(read.error(), "error decoding file drop payload"));
  }
  // The payload copies every file name and attribute, so it is built only when the log will take
  // it.
  if (call.processor.logger().Enabled(logging::Level::Debug)) {
    nlohmann::json payload{{"filenames", drop.filenames},
                           {"x", drop.x},
                           {"y", drop.y},
                           {"elementDetails",
                            {{"id", drop.elementDetails.id},
                             {"classList", drop.elementDetails.classList},
                             {"attributes", drop.elementDetails.attributes}}}};
    // Invalid UTF-8, which a file name may hold, is replaced in the log; with the default handler
    // dump would throw and the call would fail because of a log line.
    call.processor.Debug(
        "[DragDropDebug] processWindowMethod: Decoded payload from 'args'",
        {{"payload", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
  }
  // The cast serves as a type test and its result is not kept; a window of another kind is refused
  // before anything is queued.
  if (dynamic_cast<WebviewWindow*>(call.window.get()) == nullptr) {
    return std::unexpected(
        errs::NewInvalidWindowCallErrorf("target window is not a WebviewWindow"));
  }
  // Takes the element's texts out of drop, so drop.elementDetails must not be read after this.
  DropTargetDetails target{
      .X = drop.x,
      .Y = drop.y,
      .ElementID = std::move(drop.elementDetails.id),
      .ClassList = std::move(drop.elementDetails.classList),
      .Attributes = std::move(drop.elementDetails.attributes),
  };
  // The point goes along twice, in the item itself and in its DropTarget. The window is passed by
  // id, not by pointer.
  const bool queued = call.processor.host().queueDragAndDrop({
      .windowId = call.window->ID(),
      .filenames = std::move(drop.filenames),
      .X = static_cast<int>(drop.x),
      .Y = static_cast<int>(drop.y),
      .DropTarget = std::move(target),
  });
  // A drop that was not queued is reported to the page. Success in turn means only that the drop
  // was queued, not that it has been handled.
  if (!queued) {
    return std::unexpected(
        errs::NewInvalidWindowCallErrorf("file drop not taken: the drop queue is full or closed"));
  }
  return actedAnswer();
}

// Looks the screen up before touching the window, so an unknown id changes nothing. A numeric id
// is accepted in its text form, as String gives it.
Result<CallAnswer> setScreen(const runtimeCall& call, const MapArgs& args) {
  std::optional<std::string> id = args.String("screenID");
  if (!id) return std::unexpected(missingWindowArgument("screenID"));
  std::shared_ptr<Screen> screen = call.processor.host().screens().GetByID(*id);
  if (!screen)
    return std::unexpected(errs::NewInvalidWindowCallErrorf("screen not found: {}", *id));
  call.window->SetScreen(screen);
  return actedAnswer();
}

}  // namespace

// Carries out one numbered method on the call's window, which must not be null as it is
// dereferenced at once. Queries answer with a value, changes with actedAnswer, and arguments are
// checked before the window is touched. The numbers are what requests carry, so a new method needs
// a number of its own.
Result<CallAnswer> processWindowMethod(const runtimeCall& call) {
  Window& w = *call.window;
  // Decoded once for all cases. Arguments that do not decode give an empty map, so methods without
  // arguments still run and the others report a missing argument.
  const MapArgs args = call.request.Args.AsMap();
  switch (call.request.Method) {
    case 0:
      return pointAnswer(w.Position());
    case 1:
      w.Center();
      return actedAnswer();
    case 2:
      w.Close();
      return actedAnswer();
    case 3:
      w.DisableSizeConstraints();
      return actedAnswer();
    case 4:
      w.EnableSizeConstraints();
      return actedAnswer();
    case 5:
      w.Focus();
      return actedAnswer();
    case 6:
      w.ForceReload();
      return actedAnswer();
    case 7:
      w.Fullscreen();
      return actedAnswer();
    case 8: {
      Result<std::shared_ptr<Screen>> screen = w.GetScreen();
      if (!screen) return std::unexpected(errs::Wrapf(screen.error(), "Window.GetScreen failed"));
      // A window that is on no screen answers null; only a failed query is an error.
      if (!*screen) return CallAnswer(nlohmann::json());
      return CallAnswer(nlohmann::json(**screen));
    }
    case 9:
      return CallAnswer(nlohmann::json(w.GetZoom()));
    case 10:
      return CallAnswer(nlohmann::json(w.Height()));
    case 11:
      w.Hide();
      return actedAnswer();
    case 12:
      return CallAnswer(nlohmann::json(w.IsFocused()));
    case 13:
      return CallAnswer(nlohmann::json(w.IsFullscreen()));
    case 14:
      return CallAnswer(nlohmann::json(w.IsMaximised()));
    case 15:
      return CallAnswer(nlohmann::json(w.IsMinimised()));
    case 16:
      w.Maximise();
      return actedAnswer();
    case 17:
      w.Minimise();
      return actedAnswer();
    case 18:
      return CallAnswer(w.Name());
    case 19:
      w.OpenDevTools();
      return actedAnswer();
    case 20:
      return pointAnswer(w.RelativePosition());
    case 21:
      w.Reload();
      return actedAnswer();
    case 22:
      return CallAnswer(nlohmann::json(w.Resizable()));
    case 23:
      w.Restore();
      return actedAnswer();
    case 24: {
      // Negative coordinates pass, as intArgument checks the range of int and nothing more.
      Result<std::pair<int, int>> p = intPair(args, "x", "y");
      if (!p) return std::unexpected(p.error());
      w.SetPosition(p->first, p->second);
      return actedAnswer();
    }
    case 25: {
      Result<bool> onTop = boolArgument(args, "alwaysOnTop");
      if (!onTop) return std::unexpected(onTop.error());
      w.SetAlwaysOnTop(*onTop);
      return actedAnswer();
    }
    case 26:
      return setBackgroundColour(w, args);
    case 27: {
      Result<bool> frameless = boolArgument(args, "frameless");
      if (!frameless) return std::unexpected(frameless.error());
      w.SetFrameless(*frameless);
      return actedAnswer();
    }
    case 28: {
      Result<bool> enabled = boolArgument(args, "enabled");
      if (!enabled) return std::unexpected(enabled.error());
      // The page sends a boolean, so of the button states only these two can be set from here.
      w.SetFullscreenButtonState(*enabled ? ButtonEnabled : ButtonDisabled);
      return actedAnswer();
    }
    case 29: {
      // Sizes are handed on as they come; zero and negative values are not filtered at this level.
      Result<std::pair<int, int>> size = intPair(args, "width", "height");
      if (!size) return std::unexpected(size.error());
      w.SetMaxSize(size->first, size->second);
      return actedAnswer();
    }
    case 30: {
      Result<std::pair<int, int>> size = intPair(args, "width", "height");
      if (!size) return std::unexpected(size.error());
      w.SetMinSize(size->first, size->second);
      return actedAnswer();
    }
    case 31: {
      Result<std::pair<int, int>> p = intPair(args, "x", "y");
      if (!p) return std::unexpected(p.error());
      w.SetRelativePosition(p->first, p->second);
      return actedAnswer();
    }
    case 32: {
      Result<bool> resizable = boolArgument(args, "resizable");
      if (!resizable) return std::unexpected(resizable.error());
      w.SetResizable(*resizable);
      return actedAnswer();
    }
    case 33: {
      Result<std::pair<int, int>> size = intPair(args, "width", "height");
      if (!size) return std::unexpected(size.error());
      w.SetSize(size->first, size->second);
      return actedAnswer();
    }
    case 34: {
      // Any value but null serves as a title: an empty text is accepted, true becomes "true", and
      // the number 1000000 becomes "1e+06".
      std::optional<std::string> title = args.String("title");
      if (!title) return std::unexpected(missingWindowArgument("title"));
      w.SetTitle(*title);
      return actedAnswer();
    }
    case 35: {
      // Has to be a number, as the text "1.5" counts as missing. No range is applied before the
      // window gets it.
      std::optional<double> zoom = args.Float64("zoom");
      if (!zoom) return std::unexpected(missingWindowArgument("zoom"));
      w.SetZoom(*zoom);
      return actedAnswer();
    }
    case 36:
      w.Show();
      return actedAnswer();
    case 37: {
      // Both values come from one call, so the pair belongs together, which separate width and
      // height queries would not ensure.
      auto [width, height] = w.Size();
      return CallAnswer(nlohmann::json{{"width", width}, {"height", height}});
    }
    case 38:
      w.ToggleFullscreen();
      return actedAnswer();
    case 39:
      w.ToggleMaximise();
      return actedAnswer();
    case 40:
      w.ToggleFrameless();
      return actedAnswer();
    case 41:
      w.UnFullscreen();
      return actedAnswer();
    case 42:
      w.UnMaximise();
      return actedAnswer();
    case 43:
      w.UnMinimise();
      return actedAnswer();
    case 44:
      return CallAnswer(nlohmann::json(w.Width()));
    case 45:
      w.Zoom();
      return actedAnswer();
    case 46:
      w.ZoomIn();
      return actedAnswer();
    case 47:
      w.ZoomOut();
      return actedAnswer();
    case 48:
      w.ZoomReset();
      return actedAnswer();
    case 49:
      w.SnapAssist();
      return actedAnswer();
    case 50:
      // Gets the whole call instead of args, since it needs the raw arguments, the logger and the
      // host's queue.
      return filesDropped(call);
    case 51:
      // Print returns a result, unlike the other actions in this switch, so its failure is passed
      // on to the page.
      if (Result<> printed = w.Print(); !printed) {
        return std::unexpected(errs::Wrapf(printed.error(), "Window.Print failed"));
      }
      return actedAnswer();
    case 52:
      return setScreen(call, args);
    default:
      return std::unexpected(
          errs::NewInvalidWindowCallErrorf("Unknown method {}", call.request.Method));
  }
}

}  // namespace fenro::application
