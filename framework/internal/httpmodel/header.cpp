/*
 * Stores header values in a map whose keys pass through CanonicalHeaderKey on every write and
 * lookup. That shared step is what makes spellings interchangeable, so any new method that touches
 * fields_ by name must take it too. Values of one key keep the order in which they were added.
 */
#include "framework/internal/httpmodel/header.hpp"

#include <utility>

namespace fenro::internal::httpmodel {
namespace {

// The token characters of a header name.
bool isTokenChar(char c) {
  // The ranges are spelled out for ASCII, so the result does not depend on the locale.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view key) {
  // All characters are checked before any is changed, so a name that is not a token comes back
  // whole, not half converted.
  for (char c : key) {
    if (!isTokenChar(c)) return std::string(key);
  }
  std::string out(key);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    // The next letter is raised after a hyphen only: "a--b" becomes "A--B".
    upper = c == '-';
  }
  return out;
}

void Header::Add(std::string_view key, std::string value) {
  fields_[CanonicalHeaderKey(key)].push_back(std::move(value));
}

void Header::Set(std::string_view key, std::string value) {
  auto& values = fields_[CanonicalHeaderKey(key)];
  values.clear();
  values.push_back(std::move(value));
}

std::string Header::Get(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  // The emptiness test guards front().
  if (it == fields_.end() || it->second.empty()) return {};
  return it->second.front();
}

std::vector<std::string> Header::Values(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  if (it == fields_.end()) return {};
  return it->second;
}

bool Header::Has(std::string_view key) const {
  // Tells a key held with an empty value from a missing one, which Get cannot.
  return fields_.contains(CanonicalHeaderKey(key));
}

void Header::Del(std::string_view key) {
  fields_.erase(CanonicalHeaderKey(key));
}

}  // namespace fenro::internal::httpmodel
