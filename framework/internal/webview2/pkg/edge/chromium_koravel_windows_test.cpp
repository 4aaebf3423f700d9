// The product's own operations of a Chromium against the stand-in runtime under Wine: the link
// entry of the page's context menu, the watcher of the server's responses and the walk that makes
// the session cookie persistent, fed by the stand-in's scripted events and cookie jar.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/chromium_runtime_testing_windows.hpp"
#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_cookies.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_origin.hpp"
#include "harness/webview2/testing.hpp"

// A namespace of its own: the unity batch shares one translation unit with the embedding tests.
namespace fenro::internal::webview2::edge::koravel_test {
namespace {

namespace standin = ::harness::webview2;
using installed::clientDllIn;
using installed::runtimeFolder;
using standin::callKind;
using standin::eventKind;
using standin::pumpUntil;

// An origin alone, without a path or trailing slash; the page and the link below lie under it, so
// a click with the default page and frame meets every condition of the entry.
constexpr char kServer[] = "https://koravel.example";
constexpr wchar_t kPage[] = L"https://koravel.example/acme/chat";
constexpr wchar_t kLink[] = L"https://koravel.example/acme/page";

class KoravelEmbedding : public ::testing::Test {
 protected:
  void SetUp() override { open(false); }

  // `old` selects the runtime folder, for the library under control and for the browser path
  // alike; both must name the same one, or the log read would not be that of the runtime in use.
  void open(bool old) {
    control = standin::controlOf(clientDllIn(runtimeFolder(old)));
    // Clears the log before embedding, so that later counts cover this record's calls alone.
    control->reset();
    window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    chromium = NewChromium();
    chromium->BrowserPath = standin::utf8Of(runtimeFolder(old));
    chromium->DataPath = standin::utf8Of(data.path());
    auto embedded = chromium->EmbedWithError(window);
    ASSERT_TRUE(embedded) << embedded.error().Text();
  }

  // The handler objects the program registered and the runtime's menus all go with the record.
  void TearDown() override {
    // The order matters: the record goes first, then messages are pumped until pending completions
    // have arrived, and only then are references counted. Counted earlier, objects still held by a
    // completion would look like leaks.
    chromium.reset();
    if (control != nullptr) {
      EXPECT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
      EXPECT_EQ(control->outstandingReferences(), 0);
      EXPECT_EQ(control->liveObjects(), 0);
      EXPECT_EQ(control->beyondVersionCalls(), 0);
      control->reset();
    }
    if (window != nullptr) DestroyWindow(window);
  }

  // Walks the log in call order and collects the first text of each call of the given kind. The
  // log grows over a whole test, so results include earlier actions.
  std::vector<std::wstring> texts(callKind kind) const {
    std::vector<std::wstring> out;
    for (std::int32_t i = 0; i < control->callCount(); ++i) {
      if (control->callKindAt(i) != static_cast<std::int32_t>(kind)) continue;
      out.push_back(standin::readText([&](wchar_t* buffer, std::int32_t capacity) {
        return control->callText(i, 0, buffer, capacity);
      }));
    }
    return out;
  }
  int handlersAdded(eventKind kind) const {
    int added = 0;
    for (std::int32_t i = 0; i < control->callCount(); ++i) {
      // For an added handler the log's first number is the event kind; numbers are compared as
      // doubles.
      if (control->callKindAt(i) == static_cast<std::int32_t>(callKind::handlerAdded) &&
          control->callNumber(i, 0) == static_cast<double>(kind)) {
        ++added;
      }
    }
    return added;
  }

  // A right click where the page has `link` (none: plain text); the labels of the menu shown.
  std::wstring rightClick(const wchar_t* link, const wchar_t* page = kPage, bool mainFrame = true,
                          const wchar_t* frame = kPage, std::int32_t choose = -1) {
    const standin::contextMenuRequest request{.kind = 0,
                                              .isEditable = 0,
                                              .isRequestedForMainFrame = mainFrame ? 1 : 0,
                                              .pageUri = page,
                                              .frameUri = frame,
                                              .linkUri = link,
                                              .linkText = link != nullptr ? L"a link" : nullptr,
                                              .sourceUri = nullptr,
                                              .selectionText = nullptr,
                                              .x = 10,
                                              .y = 20};
    // With the default of -1 the menu is shown but no item is chosen; 0 or more chooses the item
    // at that index.
    EXPECT_GE(control->fireContextMenuRequested(0, &request, choose), 0);
    const auto shown = texts(callKind::contextMenuShown);
    // The last menu logged is the one for this click, since earlier clicks of the same test are
    // still in the log.
    return shown.empty() ? L"" : shown.back();
  }

  std::int32_t respond(const wchar_t* uri) {
    const standin::receivedResponse response{.method = L"GET",
                                             .uri = uri,
                                             .requestHeaders = L"",
                                             .statusCode = 200,
                                             .reasonPhrase = L"OK",
                                             .responseHeaders = L""};
    return control->fireWebResourceResponseReceived(0, &response);
  }

  // Members are destroyed in reverse order, so the record, declared last, goes before the folder
  // that holds its data.
  standin::scratchFolder data;
  const standin::standInControl* control = nullptr;
  HWND window = nullptr;
  std::unique_ptr<Chromium> chromium;
};

TEST_F(KoravelEmbedding, TheLinkEntryComesFirstOnlyForTheServersLinksInItsPages) {
  ASSERT_TRUE(chromium->KoravelLinkTabs(kServer));
  // The menu's labels are logged as lines, and the newline makes the prefix match the whole label,
  // not merely its beginning.
  const std::wstring entry = L"Open in new tab\n";
  // The first two rows meet every condition; each later row breaks at least one: the link's
  // origin, the absence of credentials, the presence of a link, the frame's origin or the page's.
  const struct {
    const char* what;
    const wchar_t* link;
    const wchar_t* page;
    bool mainFrame;
    const wchar_t* frame;
    bool offered;
  } cases[] = {
      {"a server link", kLink, kPage, true, kPage, true},
      {"a server link in a frame of the server", kLink, kPage, false, L"https://koravel.example/f",
       true},
      {"a link to another host", L"https://elsewhere.example/x", kPage, true, kPage, false},
      {"a link with credentials", L"https://user@koravel.example/x", kPage, true, kPage, false},
      {"plain text", nullptr, kPage, true, kPage, false},
      {"a server link in a frame of another origin", kLink, kPage, false,
       L"https://elsewhere.example/frame", false},
      {"a server link in a page of another origin", kLink, L"https://elsewhere.example/", true,
       L"https://elsewhere.example/", false},
  };
  // All rows go through the single handler registered above, so an entry added for one menu must
  // not show up in the next.
  for (const auto& c : cases) {
    const std::wstring shown = rightClick(c.link, c.page, c.mainFrame, c.frame);
    EXPECT_EQ(shown.starts_with(entry), c.offered) << c.what;
    // The browser's own items stay, after the entry or alone.
    EXPECT_NE(shown.find(L"Inspect"), std::wstring::npos) << c.what;
  }
  // Showing the entry must not run anything; no row chose an item.
  EXPECT_TRUE(texts(callKind::contextMenuItemChosen).empty());
  EXPECT_TRUE(texts(callKind::scriptExecuted).empty());
}

TEST_F(KoravelEmbedding, ChoosingTheEntryAsksThePageForATabOfTheLink) {
  ASSERT_TRUE(chromium->KoravelLinkTabs(kServer));
  (void)rightClick(kLink, kPage, true, kPage, 0);
  // Index 0 reaches the program's entry because it was inserted at the top, which moved the
  // browser's first item to index 1, chosen further down.
  EXPECT_EQ(texts(callKind::contextMenuItemChosen), std::vector<std::wstring>{L"Open in new tab"});
  const auto scripts = texts(callKind::scriptExecuted);
  ASSERT_EQ(scripts.size(), 1u);
  // The expected text comes from the same function the handler uses, so this checks that the link
  // and origin arrive intact and are executed, not what the script says.
  EXPECT_EQ(standin::utf8Of(scripts[0]), koravelOpenTabScript(kServer, standin::utf8Of(kLink)));
  // Choosing a browser item runs nothing of the program's.
  (void)rightClick(kLink, kPage, true, kPage, 1);
  // Still one: the log keeps the script of the first choice, and the second choice added none.
  EXPECT_EQ(texts(callKind::scriptExecuted).size(), 1u);
}

// The handler was registered before the shut-down and still hears the menu event, so it has to
// decline by itself. Index 0 then falls on an item of the browser, and a new registration is
// refused as well.
TEST_F(KoravelEmbedding, AMenuAfterTheWebviewShutDownIsTheBrowsersAlone) {
  ASSERT_TRUE(chromium->KoravelLinkTabs(kServer));
  chromium->ShuttingDown();
  EXPECT_FALSE(rightClick(kLink, kPage, true, kPage, 0).starts_with(L"Open in new tab"));
  EXPECT_TRUE(texts(callKind::scriptExecuted).empty());
  EXPECT_EQ(chromium->KoravelLinkTabs(kServer).error().Text(), "webview unavailable");
}

TEST_F(KoravelEmbedding, ARuntimeWithoutTheMenuInterfacesRefusesTheEntryAndChangesNothing) {
  // SetUp has already embedded on the newer runtime, so that record and its window are taken down
  // by hand, record first. Setting the handle to null keeps TearDown from destroying the same
  // window twice if open fails early.
  chromium.reset();
  DestroyWindow(std::exchange(window, nullptr));
  open(true);
  // A failed ASSERT inside open returns from open only; without this check the test would go on
  // with a half-built fixture.
  ASSERT_FALSE(HasFatalFailure());
  const auto enabled = chromium->KoravelLinkTabs(kServer);
  ASSERT_FALSE(enabled);
  EXPECT_FALSE(enabled.error().Text().empty());
  // The interfaces are queried before the handler is created, so a refusal leaves no registration
  // behind.
  EXPECT_EQ(handlersAdded(eventKind::contextMenuRequested), 0);
}

TEST_F(KoravelEmbedding, TheWatcherHearsOnlyTheServersResponsesAndIsInstalledOnce) {
  int changes = 0;
  ASSERT_TRUE(chromium->KoravelWatchSession(kServer, [&] { ++changes; }));
  // The second callback adds 100 so that it would stand out: had it been installed as well, the
  // first response would bring the total to 101 instead of 1.
  ASSERT_TRUE(chromium->KoravelWatchSession(kServer, [&] { changes += 100; }));
  EXPECT_EQ(handlersAdded(eventKind::webResourceResponseReceived), 1);
  const auto other = chromium->KoravelWatchSession("https://elsewhere.example", [] {});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "session watcher origin changed");

  // `changes` is the running total after the row, not the row's own share, so the order of rows
  // counts. The first two raise it to 2, the second showing that the host's case is ignored; the
  // others differ in scheme, port, credentials or host, or are no address, and leave it at 2.
  const struct {
    const wchar_t* uri;
    int changes;
  } cases[] = {
      {L"https://koravel.example/api/session", 1},
      {L"https://KORAVEL.example/script.js", 2},
      {L"https://elsewhere.example/api", 2},
      {L"http://koravel.example/", 2},
      {L"https://koravel.example:8443/", 2},
      {L"https://user@koravel.example/", 2},
      {L"https://koravel.example.elsewhere.example/", 2},
      {L"not an address", 2},
  };
  for (const auto& c : cases) {
    // The event is delivered for foreign addresses too, because the filtering happens inside the
    // handler and not at registration.
    EXPECT_EQ(respond(c.uri), 1) << standin::utf8Of(c.uri);
    EXPECT_EQ(changes, c.changes) << standin::utf8Of(c.uri);
  }
  // The handler remains registered, and the total must stay at 2 although the address is the
  // server's.
  chromium->ShuttingDown();
  (void)respond(L"https://koravel.example/late");
  EXPECT_EQ(changes, 2) << "a response after the shut-down reaches nobody";
}

TEST_F(KoravelEmbedding, KeepingMakesOnlyTheServersHttpOnlySessionCookiePersistent) {
  // Seconds since the Unix epoch, the unit of cookie expiry here; -1 in the rows below marks a
  // session cookie.
  const double persistent = 1.9e9;
  // Only the first row meets every condition. The others each miss one: the second is not
  // HttpOnly, the third and fourth already have an expiry, and the fifth has another name. The
  // paths of the cookies that share a name differ, because a jar tells cookies apart by name,
  // domain and path, and equal ones would replace each other.
  const struct {
    const wchar_t* name;
    const wchar_t* domain;
    const wchar_t* path;
    double expires;
    bool httpOnly;
    bool kept;
  } cookies[] = {
      {L"Neos_Flow_Session", L".koravel.example", L"/", -1, true, true},
      {L"Neos_Flow_Session", L"koravel.example", L"/a", -1, false, false},
      {L"Neos_Flow_Session", L"koravel.example", L"/a/b", persistent, true, false},
      {L"Neos_Flow_Session", L"koravel.example", L"/a/b/c", 1e300, true, false},
      {L"Other", L"koravel.example", L"/", -1, true, false},
  };
  for (const auto& c : cookies) {
    control->addCookie(c.name, L"v", c.domain, c.path, c.expires, c.httpOnly ? 1 : 0, 1, 1);
  }
  auto manager = chromium->GetCookieManager();
  ASSERT_TRUE(manager) << manager.error().Text();
  // The outer optional tells whether the callback has run, the inner one whether it brought an
  // error; a single level could not tell waiting from success.
  std::optional<std::optional<Error>> outcome;
  // Taken before the call, so that it is a lower bound for whatever clock reading the expiry is
  // based on.
  const auto before = std::chrono::system_clock::now();
  // An address every one of them is sent to: the rule, not the listing, picks the one kept.
  keepKoravelSessionCookie(std::move(*manager), "https://koravel.example/a/b/c/", "koravel.example",
                           [&](std::optional<Error> err) { outcome = std::move(err); });
  // The outcome arrives through the message loop, so the test pumps messages; `outcome` is
  // captured by reference and has to outlive the callback.
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_FALSE(*outcome) << (*outcome)->Text();

  const double month = std::chrono::duration<double>(std::chrono::days(30)).count();
  // Rounded down because an expiry computed from whole seconds may fall just below a fractional
  // start: from 1000.7 the bound is 1000 + 2592000 = 2593000.
  const double soonest =
      std::floor(std::chrono::duration<double>(before.time_since_epoch()).count()) + month;
  ASSERT_EQ(control->cookieCount(), static_cast<std::int32_t>(std::size(cookies)));
  // Cookies are matched to the rows by index, which relies on the jar listing them in the order
  // they were added and on the count checked above.
  for (std::int32_t i = 0; i < control->cookieCount(); ++i) {
    const auto& c = cookies[i];
    const double expires = control->cookieValue(i, standin::cookieNumber::expires);
    if (c.kept) {
      EXPECT_GE(expires, soonest) << standin::utf8Of(c.path);
      // The minute of slack covers the time between the first clock reading and the write.
      EXPECT_LE(expires, soonest + 60) << standin::utf8Of(c.path);
    } else {
      // Exact equality is right for doubles here: an untouched expiry comes back unchanged, even
      // one as large as 1e300.
      EXPECT_EQ(expires, c.expires) << standin::utf8Of(c.name) << " " << standin::utf8Of(c.path);
    }
  }
  // Catches a rewrite of another cookie with its old expiry, which the comparison of values would
  // miss.
  EXPECT_EQ(texts(callKind::cookieAddedOrUpdated).size(), 1u) << "one write, for the one kept";
}

}  // namespace
}  // namespace fenro::internal::webview2::edge::koravel_test
