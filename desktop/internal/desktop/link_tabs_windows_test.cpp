// The native link menu end to end under Wine: in the client's main window, served by the run's
// headless browser, the runtime's menu for a link of the server shows "Open in new tab" first, and
// choosing it calls the page's tab bar with the run's nonce, which here answers with the tab
// command of the loop. The menus are raised through the stand-in's control (what lies under a
// real right click is the stand-in's own business, tested with it).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/internal/desktop/client_browser_windows_testing.hpp"

namespace koravel::desktop {
namespace {

namespace standin = ::harness::webview2;
using fenro::application::testing::standInControl;
using testing::eventually;

// The addresses here are ASCII.
std::wstring ascii(const std::string& text) {
  return {text.begin(), text.end()};
}

class LinkTabs : public testing::clientInBrowser {
 protected:
  LinkTabs() {
    answer = [this](const standin::pageRequest& r) {
      if (r.path != "/") return standin::pageResponse{.status = 404, .body = "none"};
      // The page's tab bar, as far as the entry needs it: it answers with the loop's command.
      return standin::pageResponse{
          .body = "<script>window.__koravelConfig={nonce:'" + client.nonce +
                  "'};window.__koravelOpenTab=(nonce,path,duplicate)=>chrome.webview.postMessage("
                  "JSON.stringify({version:1,nonce,type:'open-tab',path,duplicate}));"
                  "fetch('/loaded')</script><a href='/acme/page'>ours</a>"};
    };
  }

  std::vector<std::wstring> menusShown() const {
    std::vector<std::wstring> out;
    const auto& control = standInControl();
    for (std::int32_t i = 0; i < control.callCount(); ++i) {
      if (control.callKindAt(i) != static_cast<std::int32_t>(standin::callKind::contextMenuShown)) {
        continue;
      }
      out.push_back(standin::readText([&](wchar_t* buffer, std::int32_t capacity) {
        return control.callText(i, 0, buffer, capacity);
      }));
    }
    return out;
  }
  // The runtime's request for a menu over `link` (none: plain text) of the main window's page, and
  // the item at `choose` of what shows chosen (-1: dismissed).
  void rightClick(const std::optional<std::string>& link, std::int32_t choose) {
    const std::wstring page = ascii(server.url("/"));
    const std::wstring address = link ? ascii(*link) : std::wstring();
    const standin::contextMenuRequest request{.kind = 0,
                                              .isEditable = 0,
                                              .isRequestedForMainFrame = 1,
                                              .pageUri = page.c_str(),
                                              .frameUri = page.c_str(),
                                              .linkUri = link ? address.c_str() : nullptr,
                                              .linkText = link ? L"a link" : nullptr,
                                              .sourceUri = nullptr,
                                              .selectionText = nullptr,
                                              .x = 20,
                                              .y = 20};
    EXPECT_EQ(
        onMain([&] { return standInControl().fireContextMenuRequested(0, &request, choose); }), 1);
  }
};

TEST_F(LinkTabs, TheEntryComesFirstForAServerLinkAndChoosingItOpensTheLinkAsATab) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  // The window shows on its first navigation, which may be the blank one before the service's.
  ASSERT_TRUE(eventually([&] {
    const auto paths = requested.get();
    return std::ranges::find(paths, "/loaded") != paths.end();
  })) << "the service's page never ran";
  ASSERT_TRUE(mainWindow()->EnableKoravelLinkTabs(client.cfg.Server));

  const std::string link = server.url("/acme/page");
  rightClick("http://elsewhere.invalid/x", -1);
  rightClick(std::nullopt, -1);
  rightClick(link, 0);
  const auto shown = menusShown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].find(L"Open in new tab"), std::wstring::npos) << "a foreign link";
  EXPECT_EQ(shown[1].find(L"Open in new tab"), std::wstring::npos) << "plain text";
  EXPECT_TRUE(shown[2].starts_with(L"Open in new tab\n")) << standin::utf8Of(shown[2]);

  const std::string command = "openPageTab " + link + " duplicate";
  ASSERT_TRUE(eventually([&] {
    const auto calls = rooms.calls();
    return std::ranges::find(calls, command) != calls.end();
  })) << "the loop never got the tab command";
  const auto calls = rooms.calls();
  EXPECT_EQ(std::ranges::count(calls, command), 1);
}

}  // namespace
}  // namespace koravel::desktop
