// The stand-in's context menus under Wine, against the run's headless browser: a right click in
// the view's window asks the program with what lies under the pointer, shows the menu as a popup
// of the view's window and carries out the item chosen.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/internal/webview2/pkg/edge/koravel_com.hpp"
#include "framework/pkg/application/testing/popup_windows_testing.hpp"
#include "harness/webview2/browser_pages_testing.hpp"
#include "harness/webview2/page_server.hpp"

namespace fenro::internal::webview2::edge {
namespace {

using fenro::application::testing::pressInPopup;
using fenro::application::testing::shownPopup;
using standin::pageServer;

// The three boxes are 40 pixels high and start at 10, 100 and 200, so at x 50 the tests hit the
// link with y 30, the plain text with y 120 and the box that cancels its menu with y 220.
constexpr char kMenuPage[] =
    "<body style='margin:0'>"
    "<a href='/next' style='position:absolute;left:10px;top:10px;width:200px;height:40px;"
    "display:block'>a link</a>"
    "<p style='position:absolute;left:10px;top:100px;margin:0;width:200px;height:40px'>text</p>"
    "<div style='position:absolute;left:10px;top:200px;width:200px;height:40px' "
    "oncontextmenu='event.preventDefault()'>a menu of the page's own</div>";

// The move comes first so that the pointer is already over the spot when the button goes down. The
// popup may open only after these calls return, which is why the tests pump messages afterwards.
void rightClick(HWND view, int x, int y) {
  SendMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  SendMessageW(view, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
  SendMessageW(view, WM_RBUTTONUP, 0, MAKELPARAM(x, y));
}

class BrowserMenus : public BrowserPages {
 protected:
  // Registers a handler for the webview's context menus; `seen` gets one line per request.
  void listen(koravelEventCallback::InvokeAction also = {}) {
    auto webview11 = koravelQuery(raw(), "{0be78e56-c193-4051-b943-23b460c08bdb}");
    ASSERT_TRUE(webview11) << webview11.error().Text();
    auto* handler = newKoravelEventCallback([this, also](void* sender, void* args) {
      void* target = nullptr;
      EXPECT_EQ(koravelCOM<4>(args, &target), S_OK);
      // A value no test expects, so a call that leaves it unset shows up as "kind 99" in `seen`
      // instead of passing for kind 0.
      std::uint32_t kind = 99;
      BOOL mainFrame = FALSE;
      BOOL hasLink = FALSE;
      koravelCOM<3>(target, &kind);
      koravelCOM<5>(target, &mainFrame);
      koravelCOM<8>(target, &hasLink);
      // One line reads "kind 0 main", two addresses, then the link's address or "-". The link is
      // asked for only when the target says it has one.
      seen.push_back("kind " + std::to_string(kind) + (mainFrame ? " main " : " frame ") +
                     koravelString<6>(target) + " " + koravelString<7>(target) + " " +
                     (hasLink ? koravelString<9>(target) : std::string("-")));
      koravelRelease(target);
      // The extra action runs after the line is recorded, and its result becomes the handler's
      // own.
      return also ? also(sender, args) : S_OK;
    });
    EventRegistrationToken token{};
    EXPECT_EQ(koravelCOM<100>(*webview11, handler, &token), S_OK);
    // Drops only this function's references. The handler is called later, while messages are
    // pumped, so the registration has to hold its own.
    koravelRelease(handler);
    koravelRelease(*webview11);
  }

  // The labels of the menus shown so far, and of the items chosen.
  std::vector<std::wstring> recorded(standin::callKind kind) const {
    // Goes through the control's call log in order, keeps the calls of the wanted kind and takes
    // the first text of each.
    std::vector<std::wstring> out;
    for (std::int32_t i = 0; i < control->callCount(); ++i) {
      if (control->callKindAt(i) != static_cast<std::int32_t>(kind)) continue;
      out.push_back(standin::readText([&](wchar_t* buffer, std::int32_t capacity) {
        return control->callText(i, 0, buffer, capacity);
      }));
    }
    return out;
  }

  // Filled by the handler through its captured `this`, so its lines appear only while a request is
  // being served.
  std::vector<std::string> seen;
};

TEST_F(BrowserMenus, AMenuTellsWhatLiesUnderThePointerAndShowsTheBrowsersItems) {
  pageServer server({{"/menu", kMenuPage}});
  showHost();
  ASSERT_TRUE(go(server.url("/menu")).success);
  listen();
  const HWND view = viewWindow();
  ASSERT_NE(view, nullptr);
  // An open popup holds the test's thread in its own message loop, so the keys have to come from a
  // second thread. It presses Escape twice, once for each menu expected.
  std::thread user([&] {
    pressInPopup(view, {VK_ESCAPE});
    pressInPopup(view, {VK_ESCAPE});
  });
  // The page's own menu comes first and asks nothing: the text's menu is the first request. One
  // menu at a time, as a user's clicks come: a popup cannot open inside another's loop.
  rightClick(view, 50, 220);
  rightClick(view, 50, 120);
  EXPECT_TRUE(pumpUntil([&] {
    return recorded(standin::callKind::contextMenuShown).size() == 1 && shownPopup() == nullptr;
  }));
  rightClick(view, 50, 30);
  EXPECT_TRUE(pumpUntil([&] { return recorded(standin::callKind::contextMenuShown).size() == 2; }));
  // Both Escapes are delivered once the thread has ended, so the checks below see the final log.
  user.join();
  const std::string page = server.url("/menu");
  ASSERT_EQ(seen.size(), 2u);
  // Both kinds are 0 because a link is neither media nor a selection; only the last field tells
  // the two targets apart.
  EXPECT_EQ(seen[0], "kind 0 main " + page + " " + page + " -");
  EXPECT_EQ(seen[1], "kind 0 main " + page + " " + page + " " + server.url("/next"));
  // Each menu is logged as one text, its labels separated by line breaks and a separator written
  // as "-".
  EXPECT_EQ(recorded(standin::callKind::contextMenuShown),
            (std::vector<std::wstring>{L"Back\nForward\nReload\n-\nSave as\nPrint\n-\nInspect",
                                       L"Open link in new window\nCopy link\n-\nInspect"}));
  EXPECT_TRUE(recorded(standin::callKind::contextMenuItemChosen).empty()) << "both dismissed";
}

TEST_F(BrowserMenus, TheProgramsOwnItemShowsWhereItPutItAndReportsItsChoice) {
  pageServer server({{"/menu", kMenuPage}});
  showHost();
  ASSERT_TRUE(go(server.url("/menu")).success);
  auto environment9 = koravelQuery(environment.get(), "{f06f41bf-4b5a-49d8-b9f6-fa16cd29f274}");
  ASSERT_TRUE(environment9) << environment9.error().Text();
  bool selected = false;
  bool released = false;
  // Captures the test's locals by reference, which holds because the handler runs during the
  // pumping below, before they go out of scope.
  listen([&](void*, void* args) {
    void* item = nullptr;
    EXPECT_EQ(koravelCOM<19>(*environment9, L"The program's", static_cast<com::IStream*>(nullptr),
                             std::uint32_t{0}, &item),
              S_OK);
    auto* chosen = newKoravelEventCallback(
        [&selected, item](void* sender, void*) {
          // `item` is captured by value, since the variable is gone by the time the choice is
          // made; the pointer is only compared, never called through.
          selected = sender == item;
          return S_OK;
        },
        [&] { released = true; });
    EventRegistrationToken token{};
    EXPECT_EQ(koravelCOM<14>(item, chosen, &token), S_OK);
    void* items = nullptr;
    EXPECT_EQ(koravelCOM<3>(args, &items), S_OK);
    // Index 0 puts the item ahead of the browser's own, which is why it leads the expected text
    // below.
    EXPECT_EQ(koravelCOM<6>(items, std::uint32_t{0}, item), S_OK);
    // These release the references this handler obtained. The item must stay alive in the menu's
    // collection until the choice is reported, and `released` turns true only when the last
    // reference to `chosen` is gone.
    koravelRelease(items);
    koravelRelease(chosen);
    koravelRelease(item);
    return S_OK;
  });
  const HWND view = viewWindow();
  // Down selects the first entry, the program's own, and Enter chooses it.
  std::thread user([&] { pressInPopup(view, {VK_DOWN, VK_RETURN}); });
  rightClick(view, 50, 30);
  // Waits for the flag and not for the popup to close, because the choice is reported through the
  // item's handler.
  EXPECT_TRUE(pumpUntil([&] { return selected; })) << "the item's handler never ran";
  user.join();
  EXPECT_EQ(
      recorded(standin::callKind::contextMenuShown),
      std::vector<std::wstring>{L"The program's\nOpen link in new window\nCopy link\n-\nInspect"});
  EXPECT_EQ(recorded(standin::callKind::contextMenuItemChosen),
            std::vector<std::wstring>{L"The program's"});
  EXPECT_TRUE(released) << "the menu's items go with the menu, and their handlers with them";
  koravelRelease(*environment9);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
