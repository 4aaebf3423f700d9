/*
 * Turns a font's file name into a path. FindFont asks the cache, then searchForFont tries each
 * folder and after that the registry's two roots, and a hit is stored under the lower-cased name.
 * The mutex guards the cache alone; the folders and the registry pointer are set once by the
 * constructor.
 */
#include "framework/pkg/services/dock/fonts.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fenro::services::dock {

namespace {

std::string lowered(std::string text) {
  // The unsigned char matters: std::tolower is undefined for negative values, which a plain char
  // may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string joined(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

bool isFile(const std::string& path) {
  // With an error_code a failed query does not throw; the path just counts as no file.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

FontManager::FontManager(std::vector<std::string> fontDirs, std::shared_ptr<fontRegistry> registry)
    : fontDirs_(std::move(fontDirs)), registry_(std::move(registry)) {}

Result<std::string> FontManager::FindFont(const std::string& name) {
  const std::string key = lowered(name);
  {
    std::shared_lock guard(mu_);
    if (auto it = fontCache_.find(key); it != fontCache_.end()) return it->second;
  }
  // Searched without the lock, so slow disk and registry reads do not hold up other lookups. Two
  // threads may search for the same name at once; the later one overwrites the entry.
  std::optional<std::string> found = searchForFont(name);
  if (!found) return std::unexpected(Error("font not found: " + name));
  std::unique_lock guard(mu_);
  fontCache_[key] = *found;
  return *found;
}

std::string FontManager::FindFontOrDefault(const std::string& name) {
  for (const std::string& candidate :
       {name, std::string("segoeuib.ttf"), std::string("arialbd.ttf")}) {
    if (Result<std::string> path = FindFont(candidate)) return *path;
  }
  return {};
}

std::optional<std::string> FontManager::searchForFont(const std::string& name) const {
  for (const std::string& dir : fontDirs_) {
    if (std::string path = joined(dir, name); isFile(path)) return path;
  }
  if (!registry_) return std::nullopt;
  const fontRegistry::root roots[] = {fontRegistry::root::localMachine,
                                      fontRegistry::root::currentUser};
  for (std::size_t i = 0; i < 2; ++i) {
    // Pairs root i with folder i; with fewer folders the directory is empty and bare names stay
    // relative.
    const std::string dir = i < fontDirs_.size() ? fontDirs_[i] : std::string();
    if (auto path = findFontInRegistry(roots[i], dir, name)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> FontManager::findFontInRegistry(fontRegistry::root where,
                                                           const std::string& fontDir,
                                                           const std::string& name) const {
  auto values = registry_->textValues(where);
  if (!values) return std::nullopt;
  const std::string wanted = lowered(name);
  for (const auto& [value, data] : *values) {
    // A match on the ending covers full paths as well as bare names, but also longer names:
    // "Font.ttf" accepts "UserFont.ttf". A match whose file is missing does not end the search.
    if (!lowered(data).ends_with(wanted)) continue;
    const std::string candidate =
        data.find('\\') != std::string::npos ? data : joined(fontDir, data);
    if (isFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace fenro::services::dock
