#pragma once

// JSON read the way the runtime-call protocol reads records: keys match field names without regard
// to letter case (an exact match first), keys a record does not name are ignored, a null field is
// an absent one, and a field of the wrong type fails the record.
//
//   Result<recordFields> fields = recordFields::of(value, "ContextMenuData");
//   if (!fields) return std::unexpected(fields.error());
//   if (auto read = fields->field("id", data.Id); !read) return read;

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/pkg/application/bindings/argument_decoding.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// The most arrays and objects a runtime call's body may open at once: deeper texts are refused
// before they are read further.
inline constexpr std::size_t runtimeCallMaxDepth = 64;

// The key of `object` that stands for `key`: the exact key, else one equal to it without regard
// to ASCII letter case; null when there is none.
[[nodiscard]] const nlohmann::json* lenientFind(const nlohmann::json& object, std::string_view key);

class recordFields {
 public:
  // A record is read from an object; a null reads as an object without keys.
  [[nodiscard]] static Result<recordFields> of(const nlohmann::json& value,
                                               std::string_view record);

  // Present and not null.
  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;

  // Leaves `out` as it is when the field is absent or null.
  template <class T>
  [[nodiscard]] Result<> field(std::string_view key, T& out) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return {};
    Result<T> read = decodeArgument<T>(*value);
    if (!read) return std::unexpected(errs::Wrapf(read.error(), "field {}", errs::Quote(key)));
    out = std::move(*read);
    return {};
  }

 private:
  explicit recordFields(const nlohmann::json* object) : object_(object) {}
  const nlohmann::json* object_;
};

// The value with every number turned into a 64-bit floating-point number, as an untyped map holds
// the numbers it reads.
void numbersAsFloats(nlohmann::json& value);

}  // namespace fenro::application
