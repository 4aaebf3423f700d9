/*
 * Builds the loading page by filling the product's picture and the target address, as a JSON
 * literal, into a markup template, and hands out the same picture for other pages.
 */
#include "desktop/internal/desktop/loading_page.hpp"

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/koravel_mark_markup.hpp"
#include "desktop/internal/desktop/loading_page_markup.hpp"
#include "desktop/internal/desktop/page_template.hpp"

namespace koravel::desktop {

std::string loadingPage(std::string_view target) {
  const std::string literal = jsonLiteral(target);
  return fillPlaceholders(kLoadingPage,
                          {{"__KORAVEL_MARK__", kProductMark}, {"__TARGET__", literal}});
}

std::string_view productMark() {
  return kProductMark;
}

}  // namespace koravel::desktop
