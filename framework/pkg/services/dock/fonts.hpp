#pragma once

// Finds font files by file name: in the font folders first, then through the system's font
// registry, whose values name the installed files. Found paths are cached by lower-cased name;
// failures are not, so a font installed later is found by the next lookup. Usable from any
// thread.

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::services::dock {

// The fonts key of the system registry, under one of its two roots.
class fontRegistry {
 public:
  enum class root { localMachine, currentUser };
  // The registry path of the fonts key.
  static constexpr const char* keyPath = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts)";

  virtual ~fontRegistry() = default;
  // The key's values whose data is text, as (name, data) in the registry's order; none when the
  // key cannot be opened.
  [[nodiscard]] virtual std::optional<std::vector<std::pair<std::string, std::string>>> textValues(
      root where) = 0;
};

class FontManager {
 public:
  // `fontDirs`: the system's font folder, then the user's; the first is searched with the
  // machine's registry key, the second with the user's. Without a registry only the folders are
  // searched.
  FontManager(std::vector<std::string> fontDirs, std::shared_ptr<fontRegistry> registry);

  // The file path of the font, or "font not found: <name>".
  [[nodiscard]] Result<std::string> FindFont(const std::string& name);
  // The named font, else "segoeuib.ttf", else "arialbd.ttf", else the empty text.
  [[nodiscard]] std::string FindFontOrDefault(const std::string& name);

 private:
  [[nodiscard]] std::optional<std::string> searchForFont(const std::string& name) const;
  [[nodiscard]] std::optional<std::string> findFontInRegistry(fontRegistry::root where,
                                                              const std::string& fontDir,
                                                              const std::string& name) const;

  std::vector<std::string> fontDirs_;
  std::shared_ptr<fontRegistry> registry_;
  std::shared_mutex mu_;
  std::map<std::string, std::string> fontCache_;
};

// The folders "Fonts" under %windir% and "Microsoft\Windows\Fonts" under %localappdata%, and the
// platform's font registry.
[[nodiscard]] FontManager NewFontManager();

}  // namespace fenro::services::dock
