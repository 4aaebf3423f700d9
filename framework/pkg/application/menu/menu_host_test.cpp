// The menus built without the application object: the host is a recording double, so the test
// sees what a menu asks of the application (its native half, the roles' about box and quit, the
// registries it joins, its reports), which a running application answers out of sight.

#include "framework/pkg/application/host/menu_host.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/keys/key_binding.hpp"
#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/menu/menu_manager.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"
#include "framework/pkg/application/window/window.hpp"
#if defined(_WIN32)
#include "framework/pkg/application/menu/menu_windows.hpp"
#endif

namespace fenro::application {
namespace {

using internal::testsupport::eventually;

// Runs every dispatch at once, as the main thread runs its own. Each call a menu makes of it is
// noted as one line. Off Windows a menu's native half only notes its builds; on Windows it is the
// real one.
class recordingMenuHost final : public menuHost, public mainThreadDispatcher {
 public:
  bool dispatchOnMainThread(std::function<void()> fn, std::function<void()>) override {
    note("main thread");
    fn();
    return true;
  }
  mainThreadDispatcher& mainThread() override { return *this; }
  bool platformRunning() override { return running; }
  bool applicationRunning() override { return running; }
  Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) override {
    note("native " + menu.Label());
#if defined(_WIN32)
    return std::make_unique<windowsMenu>(menu);
#else
    return std::make_unique<notedMenu>(*this, menu);
#endif
  }

  std::string applicationName() override {
    return "Ledger";
  }
  void showAbout() override {
    note("about");
  }
  void quit() override {
    note("quit");
  }
  std::shared_ptr<Window> currentWindow() override {
    return nullptr;
  }

  ContextMenuManager& contextMenus() override {
    return contextMenus_;
  }
  KeyBindingManager& keyBindings() override {
    return keyBindings_;
  }

  void reportError(const Error& err) override {
    note("error " + err.Text());
  }
  void warning(const std::string& text) override {
    note("warning " + text);
  }
  void debug(std::string_view message, std::initializer_list<logging::Attr>) override {
    note("debug " + std::string(message));
  }

  // Takes the lines noted so far.
  std::vector<std::string> take() {
    std::lock_guard guard(mu_);
    return std::exchange(lines_, {});
  }
  // Whether the line has been noted, without taking any.
  bool noted(const std::string& line) {
    std::lock_guard guard(mu_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

  bool running = false;

 private:
  class notedMenu final : public menuImpl {
   public:
    notedMenu(recordingMenuHost& host, Menu& menu) : host_(host), menu_(menu) {}
    void update() override { host_.note("update " + menu_.Label()); }

   private:
    recordingMenuHost& host_;
    Menu& menu_;
  };

  void note(std::string line) {
    std::lock_guard guard(mu_);
    lines_.push_back(std::move(line));
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
  ContextMenuManager contextMenus_;
  KeyBindingManager keyBindings_;
};

// The host in the process-wide slot, as the application puts its own there when it is made.
class MenuHost : public ::testing::Test {
 protected:
  MenuHost() { setProcessHost<menuHost>(&host_); }
  ~MenuHost() override { setProcessHost<menuHost>(nullptr); }

  recordingMenuHost host_;
};

// A menu asks the host for its native half at its first Update while the application runs, and
// keeps it; before that an Update makes nothing.
TEST_F(MenuHost, AMenuGetsItsNativeHalfOnceTheApplicationRuns) {
  auto menu = std::make_shared<Menu>("File");
  menu->Add("Open");
  EXPECT_TRUE(menu->Update().has_value());
  EXPECT_EQ(menu->impl(), nullptr);
  EXPECT_TRUE(host_.take().empty());

  host_.running = true;
  EXPECT_TRUE(menu->Update().has_value());
  EXPECT_TRUE(menu->Update().has_value());
  ASSERT_NE(menu->impl(), nullptr);
  std::vector<std::string> lines = host_.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "native File");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "native File"), 1);
#if !defined(_WIN32)
  EXPECT_EQ(lines, (std::vector<std::string>{"native File", "update File", "update File"}));
#endif
}

// The roles that act on the application reach the host when clicked, on the click's task: the
// about box (its label names the application) and quit. A role past the known ones is an error.
TEST_F(MenuHost, TheApplicationsRolesReachTheHost) {
  auto menu = NewMenu();
  menu->AddRole(Role::About).AddRole(Role::Quit).AddRole(static_cast<Role>(50));
  ASSERT_EQ(menu->Items().size(), 2U);
  EXPECT_EQ(menu->Items()[0]->Label(), "About Ledger");
  EXPECT_EQ(host_.take(), std::vector<std::string>{"error no support for role: 50"});

  struct click {
    Role role;
    std::string heard;
  };
  for (const click& c : {click{Role::About, "about"}, click{Role::Quit, "quit"}}) {
    menu->FindByRole(c.role)->handleClick();
    EXPECT_TRUE(eventually([&] { return host_.noted(c.heard); })) << c.heard;
    EXPECT_EQ(host_.take(), std::vector<std::string>{c.heard});
  }
}

// A context menu registers on the host's registry under its name at each Update (before the
// application runs too) and leaves it when destroyed.
TEST_F(MenuHost, ContextMenusJoinTheHostsRegistryAndLeaveIt) {
  auto menu = std::make_shared<ContextMenu>("files");
  menu->Add("Rename");
  EXPECT_FALSE(host_.contextMenus().Get("files").second);
  ASSERT_TRUE(menu->Update().has_value());
  EXPECT_EQ(host_.contextMenus().Get("files").first, menu);

  menu->Destroy();
  EXPECT_FALSE(host_.contextMenus().Get("files").second);
}

// The manager builds the application menu on the host's main thread only once the platform runs
// (the default menu for none); its click road and about box go to the host.
TEST_F(MenuHost, TheManagerBuildsTheApplicationMenuThroughTheHost) {
  MenuManager manager(host_);
  auto early = NewMenu();
  manager.Set(early);
  EXPECT_EQ(manager.GetApplicationMenu(), early);
  EXPECT_TRUE(host_.take().empty());

  host_.running = true;
  manager.Set(nullptr);
  std::shared_ptr<Menu> built = manager.GetApplicationMenu();
  ASSERT_NE(built, nullptr);
  EXPECT_NE(built->FindByRole(Role::EditMenu), nullptr);
  std::vector<std::string> lines = host_.take();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0], "main thread");
  EXPECT_EQ(lines[1], "native ");

  manager.ShowAbout();
  manager.handleMenuItemClicked(0);
  EXPECT_EQ(host_.take(), (std::vector<std::string>{"about", "warning MenuItem #0 not found"}));
}

// What the host hears when a menu's text is wrong, and that nothing needs a host: without one, a
// menu updates to nothing, whether or not an application would run.
TEST_F(MenuHost, FailuresGoToTheHostAndNoHostMeansNoApplication) {
  auto item = NewMenuItem("Print");
  item->SetAccelerator("Ctrl+Nosuchkey");
  std::vector<std::string> lines = host_.take();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("error invalid accelerator: ")) << lines[0];
  EXPECT_FALSE(item->Accelerator().has_value());

  setProcessHost<menuHost>(nullptr);
  host_.running = true;
  auto menu = NewMenu();
  menu->AddRole(Role::Quit);
  EXPECT_TRUE(menu->Update().has_value());
  EXPECT_EQ(menu->impl(), nullptr);
  EXPECT_TRUE(host_.take().empty());
}

#if defined(_WIN32)
// The real native half: each rebuild says "this menu changed" once, which a tray's popup follows;
// and a menu that no window shows binds its items' accelerators on the host's key bindings, where
// the keys click the item.
TEST_F(MenuHost, ANativeRebuildIsSaidOnceAndBindsItsKeysOnTheHost) {
  host_.running = true;
  auto menu = NewMenu();
  std::atomic<int> clicks{0};
  auto print = menu->Add("Print");
  print->SetAccelerator("CmdOrCtrl+p").OnClick([&](const Context&) { ++clicks; });
  std::vector<const Menu*> changed;
  std::function<void()> stop = onMenuChanged([&](const Menu& m) { changed.push_back(&m); });

  ASSERT_TRUE(menu->Update().has_value());
  EXPECT_EQ(changed, std::vector<const Menu*>{menu.get()});
  print->SetLabel("Print...");
  EXPECT_EQ(changed.size(), 1U) << "a label reaches the native item without a rebuild";
  ASSERT_TRUE(menu->Update().has_value());
  EXPECT_EQ(changed.size(), 2U);
  stop();

  EXPECT_TRUE(host_.keyBindings().Process(print->GetAccelerator(), nullptr));
  EXPECT_TRUE(eventually([&] { return clicks.load() == 1; }));
}
#endif

}  // namespace
}  // namespace fenro::application
