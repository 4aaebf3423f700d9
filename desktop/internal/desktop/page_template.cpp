#include "desktop/internal/desktop/page_template.hpp"

#include <algorithm>
#include <vector>

namespace koravel::desktop {

std::string fillPlaceholders(std::string_view page, std::initializer_list<placeholder> values) {
  struct found {
    std::size_t at;
    const placeholder* which;
  };
  // Every position is taken from the page as built, before anything is put in.
  std::vector<found> places;
  for (const placeholder& p : values) {
    if (p.first.empty()) continue;
    if (const std::size_t at = page.find(p.first); at != std::string_view::npos) {
      places.push_back({at, &p});
    }
  }
  std::ranges::sort(places, {}, &found::at);
  std::string out;
  std::size_t from = 0;
  for (const found& f : places) {
    // A name that begins inside one already replaced is not a placeholder of the page.
    if (f.at < from) continue;
    out.append(page.substr(from, f.at - from));
    out.append(f.which->second);
    from = f.at + f.which->first.size();
  }
  out.append(page.substr(from));
  return out;
}

}  // namespace koravel::desktop
