// The Events object (3): a page emits a custom event, which runs the native hooks and listeners
// and reaches the pages of every window.

#include "framework/pkg/application/page_bridge/lenient_json.hpp"
#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

namespace {

struct emittedEventRecord {
  std::optional<std::string> name;
  // The data as JSON text; none when the page sent none.
  std::optional<std::string> data;
};

Result<> readRecord(const nlohmann::json& value, emittedEventRecord& record) {
  Result<recordFields> fields = recordFields::of(value, "event");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("name", record.name); !r) return r;
  if (const nlohmann::json* data = fields->find("data")) {
    try {
      record.data = data->dump();
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(Error(e.what()));
    }
  }
  return {};
}

}  // namespace

Result<CallAnswer> processEventsMethod(const runtimeCall& call) {
  if (call.request.Method != 0) {
    return std::unexpected(
        errs::NewInvalidEventsCallErrorf("unknown method: {}", call.request.Method));
  }
  emittedEventRecord record;
  if (Result<> read = call.request.Args.ToStruct(record); !read) {
    return std::unexpected(*errs::WrapInvalidEventsCallErrorf(read.error(), "error parsing event"));
  }
  if (!record.name) return std::unexpected(errs::NewInvalidEventsCallErrorf("missing event name"));
  Result<nlohmann::json> data = decodeEventData(*record.name, record.data.value_or(""));
  if (!data) {
    return std::unexpected(
        *errs::WrapInvalidEventsCallErrorf(data.error(), "error parsing event data"));
  }
  auto event = std::make_shared<CustomEvent>(*record.name, std::move(*data),
                                             call.window ? call.window->Name() : std::string());
  return CallAnswer(nlohmann::json(call.processor.host().emitEvent(event)));
}

}  // namespace fenro::application
