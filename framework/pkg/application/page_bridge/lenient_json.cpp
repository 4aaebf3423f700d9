/*
 * Looks up record fields in parsed JSON with a forgiving match on key case. recordFields::find
 * goes through lenientFind and treats a null value as missing, which is what lets the typed reads
 * skip it.
 */
#include "framework/pkg/application/page_bridge/lenient_json.hpp"

#include "framework/internal/text/text.hpp"

namespace fenro::application {

namespace {

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (internal::text::asciiLower(a[i]) != internal::text::asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

const nlohmann::json* lenientFind(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto exact = object.find(key); exact != object.end()) return &*exact;
  // Objects iterate in key order, so for "id" an object holding both "Id" and "ID" yields "ID", as
  // 'D' sorts before 'd'.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFolded(it.key(), key)) return &it.value();
  }
  return nullptr;
}

Result<recordFields> recordFields::of(const nlohmann::json& value, std::string_view record) {
  if (!value.is_object() && !value.is_null()) {
    return std::unexpected(
        errs::Errorf("cannot read a JSON {} as the record {}", value.type_name(), record));
  }
  // Only the pointer is kept, so `value` must outlive the returned record.
  return recordFields(&value);
}

const nlohmann::json* recordFields::find(std::string_view key) const {
  const nlohmann::json* value = lenientFind(*object_, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

void numbersAsFloats(nlohmann::json& value) {
  if (value.is_number_integer()) {
    value = value.get<double>();
  } else if (value.is_structured()) {
    for (auto& item : value) numbersAsFloats(item);
  }
}

}  // namespace fenro::application
