/*
 * Chooses and assembles the HTML for the updater window. The template and its script are merged
 * once into a shared string, and composeHTML works on a copy, so one window's CSS never shows up
 * in another's page.
 */
#include "framework/pkg/updater/builtin_page.hpp"

#include <string_view>

#include "framework/pkg/updater/page/builtin_page_controller.hpp"
#include "framework/pkg/updater/page/builtin_page_template.hpp"

namespace fenro::updater {
namespace {

constexpr std::string_view controllerMarker = "<!--fenro:updater:controller-->";

// The template with its controller script in place of the marker, made once.
const std::string& builtinPage() {
  static const std::string page = [] {
    std::string html(builtinPageTemplate);
    std::string script = "<script>\n" + std::string(builtinPageController) + "\n</script>";
    // The template must hold the marker: otherwise find gives npos and replace throws
    // std::out_of_range.
    html.replace(html.find(controllerMarker), controllerMarker.size(), script);
    return html;
  }();
  return page;
}

}  // namespace

std::string composeHTML(const BuiltinWindow* window) {
  // A window's own HTML wins before the built-in page is even made.
  if (window != nullptr && !window->HTML.empty()) return window->HTML;
  std::string html = builtinPage();
  if (window == nullptr || window->CSS.empty()) return html;
  constexpr std::string_view headEnd = "</head>";
  std::size_t at = html.find(headEnd);
  html.replace(at, headEnd.size(), "<style>" + window->CSS + "</style>\n</head>");
  return html;
}

}  // namespace fenro::updater
