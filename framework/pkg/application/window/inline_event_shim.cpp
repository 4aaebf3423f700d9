/*
 * Puts a small page script into inline HTML so that a page without the runtime can still exchange
 * events. The script is wrapped in a marked element and placed after the first complete doctype,
 * or in front of everything when there is none. The marker doubles as the check that keeps a
 * second pass from adding it again.
 */
#include "framework/pkg/application/window/inline_event_shim.hpp"

#include <algorithm>
#include <cstddef>

#include "framework/internal/text/text.hpp"
#include "framework/pkg/application/window/inline_event_shim_script.hpp"

namespace fenro::application {
namespace {

// ASCII-only folding keeps every byte where it was, so a position found here is a position in the
// original text even when it holds other UTF-8 characters.
std::size_t findIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
  auto it = std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                        [](char a, char b) { return internal::text::asciiLower(a) == b; });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

std::string_view inlineEventShimScript() {
  return inlineEventShimSource;
}

std::string maybeInjectInlineEventShim(std::string_view html, bool allowSimpleEventEmit) {
  if (!allowSimpleEventEmit || html.empty() || html.find(inlineEventShimMarker) != html.npos) {
    return std::string(html);
  }
  std::string block;
  // The wrapper around the script takes 49 characters, so 64 spare ones avoid a second allocation.
  block.reserve(inlineEventShimSource.size() + 64);
  block.append("<script ").append(inlineEventShimMarker).append(">\n");
  block.append(inlineEventShimSource).append("\n</script>\n");

  constexpr std::string_view doctype = "<!doctype";
  std::size_t at = findIgnoringCase(html, doctype);
  // The search for > starts behind the word itself, so an earlier one does not count: in
  // "<p>x</p><!DOCTYPE html" the doctype is at 8, the search starts at 17 and finds nothing, and
  // the block goes in front.
  std::size_t close = at == html.npos ? html.npos : html.find('>', at + doctype.size());
  if (close == html.npos) {
    block.append(html);
    return block;
  }

  std::string out;
  out.reserve(html.size() + block.size() + 1);
  out.append(html.substr(0, close + 1)).append("\n").append(block).append(html.substr(close + 1));
  return out;
}

}  // namespace fenro::application
