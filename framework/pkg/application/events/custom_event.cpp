/*
 * Converts custom events to and from the JSON that pages use, and forwards the event manager's
 * custom-event calls to the host's processor. On the way out, an event becomes JSON and then a
 * script that either contains it or fetches it from the payload store. On the way in, page text is
 * decoded and its integers become doubles. Page receivers are kept in the manager itself and
 * served by dispatch.
 */
#include "framework/pkg/application/events/custom_event.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/pkg/application/events/event_processor.hpp"
#include "framework/pkg/application/events/payload_store.hpp"

namespace fenro::application {

namespace {

// Pages know numbers only as doubles; data read from them is handed on the same way.
void numbersToDoubles(nlohmann::json& value) {
  // True for unsigned values too, so the two kinds are told apart inside; reading a large unsigned
  // value as signed would turn it negative. Beyond 2^53 precision is lost: 9007199254740993
  // becomes 9007199254740992.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      value = static_cast<double>(value.get<std::uint64_t>());
    } else {
      value = static_cast<double>(value.get<std::int64_t>());
    }
    return;
  }
  if (value.is_structured()) {
    for (auto& item : value) numbersToDoubles(item);
  }
}

}  // namespace

std::string CustomEvent::ToJSON() const {
  try {
    std::string out = "{\"name\":" + nlohmann::json(Name).dump() + ",\"data\":" + Data.dump();
    // The sender key is left out when empty, so an event "a" with data 5 gives
    // {"name":"a","data":5}.
    if (!Sender.empty()) out += ",\"sender\":" + nlohmann::json(Sender).dump();
    out += '}';
    return out;
  } catch (const nlohmann::json::exception&) {
    // Only text that is not UTF-8 cannot be written.
    return {};
  }
}

nlohmann::json eventDataOf(std::vector<nlohmann::json> values) {
  if (values.empty()) return nullptr;
  // A lone value is not wrapped, so one list [1,2] and the two values 1 and 2 give the same data.
  if (values.size() == 1) return std::move(values.front());
  return nlohmann::json(std::move(values));
}

Result<nlohmann::json> decodeEventData(std::string_view /*name*/, std::string_view json) {
  // Blank text counts as null data rather than a decoding error.
  if (json.find_first_not_of(" \t\r\n") == std::string_view::npos) return nlohmann::json();
  Result<nlohmann::json> value = internal::jsondecode::Decode(json);
  if (!value) return std::unexpected(value.error());
  numbersToDoubles(*value);
  return value;
}

pageEventScript makePageEventScript(eventPayloadStore* store, std::uint64_t windowID,
                                    const CustomEvent& event) {
  std::string json = event.ToJSON();
  if (store != nullptr && shouldParkEventPayload(json.size())) {
    // When the store gives no id, control falls through and the payload is written into the script
    // after all.
    if (auto id = store->put(windowID, json)) {
      // The path holds only the prefix and hexadecimal digits: nothing in it needs escaping.
      std::string path = "\"" + std::string(eventPayloadPathPrefix) + *id + "\"";
      // Fetching takes time, so each fetch is chained on the page's __eq promise to keep events in
      // order. The trailing catch lets later events through after a failed one. The id is returned
      // along with the script.
      return {
          "if(window._fenro&&window._fenro.dispatchFenroEvent){var w=window._fenro;"
          "w.__eq=(w.__eq||Promise.resolve()).then(function(){return fetch(" +
              path +
              ",{cache:'no-store'}).then(function(r){return r.json();})"
              ".then(function(e){w.dispatchFenroEvent(e);});}).catch(function(){});}",
          std::move(*id)};
    }
  }
  // Once a page has a chain, even small events must join it, or they would overtake a payload
  // still being fetched. Without one the event is dispatched at once.
  return {
      "if(window._fenro&&window._fenro.dispatchFenroEvent){var w=window._fenro;"
      "if(w.__eq){w.__eq=w.__eq.then(function(){w.dispatchFenroEvent(" +
          json + ");}).catch(function(){});}else{w.dispatchFenroEvent(" + json + ");}}",
      std::nullopt};
}

// --- the custom-event side of the event facade

bool EventManager::EmitEvent(const std::shared_ptr<CustomEvent>& event) {
  if (auto emitted = host_.customEvents().Emit(event); !emitted) {
    host_.reportError(emitted.error());
  }
  // A failed emission is reported to the host and does not by itself make the result true.
  return event && event->IsCancelled();
}

Remover EventManager::On(const std::string& name, CustomEventCallback callback) {
  return host_.customEvents().On(name, std::move(callback));
}

void EventManager::OnMultiple(const std::string& name, CustomEventCallback callback,
                              std::int64_t count) {
  host_.customEvents().OnMultiple(name, std::move(callback), count);
}

void EventManager::Off(const std::string& name) {
  host_.customEvents().Off(name);
}

void EventManager::Reset() {
  host_.customEvents().OffAll();
}

void EventManager::dispatch(const std::shared_ptr<CustomEvent>& event) {
  // Iterates over a copy, so a receiver may add another without deadlock; the new one is served
  // from the next event.
  for (const auto& receiver : pageReceivers()) {
    if (event->IsCancelled()) return;
    receiver->DispatchFenroEvent(event);
  }
}

void EventManager::addPageReceiver(std::shared_ptr<FenroEventListener> receiver) {
  pageReceivers_.Lock()->push_back(std::move(receiver));
}

std::vector<std::shared_ptr<FenroEventListener>> EventManager::pageReceivers() const {
  return *pageReceivers_.RLock();
}

}  // namespace fenro::application
