#pragma once

// HTTP header fields keyed case-insensitively: every key is kept in its canonical form
// ("content-type" and "CONTENT-TYPE" are both "Content-Type"), so lookups never depend on how a
// peer spelled a name.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fenro::internal::httpmodel {

// The canonical form of a header name: the first letter and every letter after a hyphen upper
// case, all others lower case. A name holding a character that is not allowed in a header name
// (a space, a colon, a non-ASCII byte ...) is returned unchanged.
[[nodiscard]] std::string CanonicalHeaderKey(std::string_view key);

class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  // Appends a value to those already held for the key.
  void Add(std::string_view key, std::string value);
  // Replaces every value of the key by this one.
  void Set(std::string_view key, std::string value);
  // The first value of the key, or the empty text.
  [[nodiscard]] std::string Get(std::string_view key) const;
  [[nodiscard]] std::vector<std::string> Values(std::string_view key) const;
  [[nodiscard]] bool Has(std::string_view key) const;
  void Del(std::string_view key);

  [[nodiscard]] const Map& All() const { return fields_; }
  [[nodiscard]] bool Empty() const { return fields_.empty(); }

  friend bool operator==(const Header&, const Header&) = default;

 private:
  Map fields_;
};

}  // namespace fenro::internal::httpmodel
