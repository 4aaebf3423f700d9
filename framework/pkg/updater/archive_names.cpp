#include "framework/pkg/updater/archive_names.hpp"

#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {

std::string foldedName(std::string_view cleaned) {
  std::string folded(cleaned);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

Result<void> entryNames::take(std::string_view name, bool folder) {
  const std::string cleaned = cleanArchiveName(name);
  // The unpacking folder itself: no entry of its own.
  if (cleaned == ".") return {};
  const std::string place = foldedName(cleaned);
  for (std::size_t slash = place.find('/'); slash != std::string::npos;
       slash = place.find('/', slash + 1)) {
    if (auto taken = takePlace(place.substr(0, slash), name, true); !taken) return taken;
  }
  return takePlace(place, name, folder);
}

Result<void> entryNames::takePlace(const std::string& place, std::string_view name, bool folder) {
  auto [found, fresh] = taken_.try_emplace(place, taker{std::string(name), folder});
  if (fresh || (folder && found->second.folder)) return {};
  return std::unexpected(errs::Errorf("updater: archive entries {} and {} name the same file",
                                      found->second.name, name));
}

}  // namespace fenro::updater
