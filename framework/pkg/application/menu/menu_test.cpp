/*
 * Checks the menu model from creation to destruction: item state, the registry from IDs to items,
 * native builds, clicks, radio groups, cloning and the application menu. The fixture does not
 * start the application, because much of the behaviour differs before and after the start: until
 * then Update succeeds without building anything. Once a menu is built, setters pass their change
 * on to a native counterpart, and the recorder writes it down as "#<id> <call>". Tests therefore
 * usually start, build, clear the recorder and then look at one change. The last test covers the
 * change listeners and needs no application.
 */
#include "framework/pkg/application/menu/menu.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/menu/menu_manager.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/menu_testing.hpp"

namespace fenro::application {
namespace {

using testing::errorLog;
using testing::reportingTo;
using testing::seenList;

// A running application whose menus build into recording counterparts.
class MenuModel : public ::testing::Test {
 protected:
  // Leaves the application unstarted; tests that need native builds call start() themselves.
  MenuModel() : app_(options()) {}

  // Called while app_ is being initialized, so the three logs it hands to the handlers must be
  // declared before app_. The handlers hold their own shared pointers to the logs. The icon's
  // three bytes show up as the 3 at the end of the about text.
  Options options() {
    Options o = reportingTo(errors_);
    o.WarningHandler = [w = warnings_](const std::string& text) { w->add(text); };
    o.PanicHandler = [p = panics_](const PanicDetails& d) { p->add(d.Error.Text()); };
    o.Name = "Ledger";
    o.Description = "Books in order";
    o.Icon = {1, 2, 3};
    return o;
  }

  // "#<id> <call>" texts of the native calls that reached `item`.
  std::vector<std::string> callsOf(const MenuItem& item) const {
    std::vector<std::string> found;
    // The trailing space ends the number, so that item 1 does not also collect the calls of item
    // 12. Menu calls such as "update Tray" have no "#" and drop out.
    std::string prefix = "#" + std::to_string(item.ID()) + " ";
    for (const auto& call : natives_.calls()) {
      if (call.starts_with(prefix)) found.push_back(call.substr(prefix.size()));
    }
    return found;
  }

  // Separate logs let a test tell a reported error from a warning or from an exception thrown in a
  // callback.
  std::shared_ptr<errorLog> errors_ = std::make_shared<errorLog>();
  std::shared_ptr<errorLog> warnings_ = std::make_shared<errorLog>();
  std::shared_ptr<errorLog> panics_ = std::make_shared<errorLog>();
  testing::savedFactories saved_;
  testing::recordingMenus natives_;
  testing::runningApp app_;
};

TEST_F(MenuModel, EveryKindOfItemStartsWithItsStateAndRegistration) {
  struct kindCase {
    const char* name;
    std::function<std::shared_ptr<MenuItem>(Menu&)> add;
    menuItemType kind;
    std::string label;
    bool checked;
    bool registered;
  };
  // The last two flags of a row are the checked state and whether the ID can be looked up. Only
  // the separator is unregistered.
  const std::vector<kindCase> cases = {
      {"text", [](Menu& m) { return m.Add("Open"); }, menuItemType::text, "Open", false, true},
      {"checkbox on", [](Menu& m) { return m.AddCheckbox("Wrap", true); }, menuItemType::checkbox,
       "Wrap", true, true},
      {"checkbox off", [](Menu& m) { return m.AddCheckbox("Wrap", false); }, menuItemType::checkbox,
       "Wrap", false, true},
      {"radio", [](Menu& m) { return m.AddRadio("Large", true); }, menuItemType::radio, "Large",
       true, true},
      {"separator",
       [](Menu& m) {
         // AddSeparator does not hand back the new item, so it is taken from the end of the list.
         m.AddSeparator();
         return m.Items().back();
       },
       menuItemType::separator, "", false, false},
      {"submenu",
       [](Menu& m) {
         // AddSubmenu returns the inner menu; the item that holds it is the last entry of the
         // outer one.
         m.AddSubmenu("Recent");
         return m.Items().back();
       },
       menuItemType::submenu, "Recent", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh menu per row, so that the size check of 1 and Items().back() refer to the row's own
    // item.
    Menu menu;
    auto item = c.add(menu);
    ASSERT_TRUE(item);
    EXPECT_EQ(menu.Items().size(), 1u);
    EXPECT_EQ(item->Kind(), c.kind);
    EXPECT_EQ(item->IsSeparator(), c.kind == menuItemType::separator);
    EXPECT_EQ(item->IsCheckbox(), c.kind == menuItemType::checkbox);
    EXPECT_EQ(item->IsRadio(), c.kind == menuItemType::radio);
    EXPECT_EQ(item->IsSubmenu(), c.kind == menuItemType::submenu);
    EXPECT_EQ(item->Label(), c.label);
    EXPECT_EQ(item->Checked(), c.checked);
    EXPECT_TRUE(item->Enabled());
    EXPECT_FALSE(item->Hidden());
    EXPECT_EQ(item->GetAccelerator(), "");
    EXPECT_EQ(item->GetRole(), Role::NoRole);
    // Compared as a truth value, because the separator's lookup must yield something other than
    // the item.
    EXPECT_EQ(getMenuItemByID(item->ID()) == item, c.registered);
    if (c.kind == menuItemType::submenu) {
      ASSERT_TRUE(item->GetSubmenu());
      EXPECT_EQ(item->GetSubmenu()->Label(), "Recent");
    } else {
      EXPECT_FALSE(item->GetSubmenu());
    }
  }
}

TEST_F(MenuModel, SeparatorsUseUpAnIdButAreNotRegistered) {
  Menu menu;
  auto first = menu.Add("One");
  menu.AddSeparator();
  auto third = menu.Add("Two");
  auto separator = menu.ItemAt(1);
  // IDs are handed out in order of creation: if "One" has n, the separator takes n + 1 and "Two"
  // gets n + 2.
  EXPECT_EQ(separator->ID(), first->ID() + 1);
  EXPECT_EQ(third->ID(), first->ID() + 2);
  EXPECT_EQ(getMenuItemByID(first->ID()), first);
  EXPECT_EQ(getMenuItemByID(separator->ID()), nullptr);
  EXPECT_EQ(getMenuItemByID(third->ID()), third);
}

TEST_F(MenuModel, SettersStoreBeforeAnyNativeBuildAndChain) {
  Menu menu;
  auto item = menu.Add("Draft");
  // The text item accepts a checked state as well; the setters store what they are given whatever
  // the kind. The accelerator is stored parsed and read back in canonical form,
  // "CmdOrCtrl+Shift+s" becoming "Ctrl+Shift+S".
  item->SetLabel("Final")
      .SetTooltip("The last one")
      .SetEnabled(false)
      .SetChecked(true)
      .SetHidden(true)
      .SetBitmap({9, 9})
      .SetAccelerator("CmdOrCtrl+Shift+s")
      .SetRole(Role::Save);
  EXPECT_EQ(item->Label(), "Final");
  EXPECT_EQ(item->Tooltip(), "The last one");
  EXPECT_FALSE(item->Enabled());
  EXPECT_TRUE(item->Checked());
  EXPECT_TRUE(item->Hidden());
  EXPECT_EQ(item->Bitmap(), (std::vector<std::uint8_t>{9, 9}));
  EXPECT_EQ(item->GetAccelerator(), "Ctrl+Shift+S");
  EXPECT_EQ(item->GetRole(), Role::Save);
  EXPECT_TRUE(natives_.calls().empty());
  item->RemoveAccelerator();
  EXPECT_EQ(item->GetAccelerator(), "");
}

TEST_F(MenuModel, UpdateBeforeRunBuildsNothing) {
  auto menu = NewMenu();
  menu->Add("Early");
  // Not running is no error: Update reports success, yet neither the menu nor its item has a
  // counterpart afterwards.
  ASSERT_TRUE(menu->Update());
  EXPECT_EQ(menu->impl(), nullptr);
  EXPECT_EQ(menu->ItemAt(0)->impl(), nullptr);
  EXPECT_TRUE(natives_.calls().empty());
}

TEST_F(MenuModel, ChangesAfterABuildReachTheNativeItemAtOnce) {
  app_.start();
  auto menu = NewMenu();
  menu->SetLabel("Tray");
  auto item = menu->Add("Status");
  // AddSubmenu gives the inner menu, so this is an item one level down; the single Update of the
  // outer menu must build it too.
  auto nested = menu->AddSubmenu("More")->Add("Deep");
  ASSERT_TRUE(menu->Update());
  ASSERT_NE(menu->impl(), nullptr);
  // Built on the calling thread, which here is not the main thread.
  EXPECT_EQ(natives_.calls(), std::vector<std::string>{"update Tray off-main"});
  natives_.clear();

  struct setterCase {
    const char* name;
    std::function<void(MenuItem&)> change;
    std::vector<std::string> calls;
  };
  // The rows run in order on the same two items, and a value set by one is still there for the
  // next. Note the inversion: SetEnabled(false) reaches the native side as "setDisabled true". For
  // an image the recorder notes the number of bytes, here 4.
  const std::vector<setterCase> cases = {
      {"label", [](MenuItem& i) { i.SetLabel("3 unread"); }, {"setLabel 3 unread"}},
      {"tooltip", [](MenuItem& i) { i.SetTooltip("tip"); }, {"setTooltip tip"}},
      {"disabled", [](MenuItem& i) { i.SetEnabled(false); }, {"setDisabled true"}},
      {"enabled", [](MenuItem& i) { i.SetEnabled(true); }, {"setDisabled false"}},
      {"checked", [](MenuItem& i) { i.SetChecked(true); }, {"setChecked true"}},
      {"hidden", [](MenuItem& i) { i.SetHidden(true); }, {"setHidden true"}},
      {"shown", [](MenuItem& i) { i.SetHidden(false); }, {"setHidden false"}},
      {"image",
       [](MenuItem& i) {
         i.SetBitmap({1, 2, 3, 4});
       },
       {"setBitmap 4"}},
      {"accelerator",
       [](MenuItem& i) { i.SetAccelerator("cmdorctrl+plus"); },
       {"setAccelerator Ctrl++"}},
      // Model-only changes.
      {"accelerator removed", [](MenuItem& i) { i.RemoveAccelerator(); }, {}},
      {"role", [](MenuItem& i) { i.SetRole(Role::Copy); }, {}},
      {"callback", [](MenuItem& i) { i.OnClick([](const Context&) {}); }, {}},
      {"bad accelerator", [](MenuItem& i) { i.SetAccelerator("Ctrl+Nope+x"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs each change on the top-level item and on the nested one, to show that depth makes no
    // difference.
    for (const auto& target : {item, nested}) {
      natives_.clear();
      c.change(*target);
      EXPECT_EQ(callsOf(*target), c.calls);
    }
  }
}

TEST_F(MenuModel, TheLastBuildOwnsTheCounterpart) {
  app_.start();
  auto menu = NewMenu();
  auto item = menu->Add("Status");
  ASSERT_TRUE(menu->Update());
  auto first = item->impl();
  ASSERT_TRUE(menu->Update());
  // A second Update replaces the counterpart instead of reusing it.
  EXPECT_NE(item->impl(), first);
  natives_.clear();
  item->SetLabel("Again");
  // Exactly one call is expected; a change that also went to the first counterpart would show up
  // twice under this ID.
  EXPECT_EQ(callsOf(*item), std::vector<std::string>{"setLabel Again"});
}

TEST_F(MenuModel, AnInvalidAcceleratorIsReportedAndLeavesTheOldOne) {
  Menu menu;
  auto item = menu.Add("Save");
  item->SetAccelerator("CmdOrCtrl+s");
  // Nothing follows the last plus, so the key is empty and is reported as ''. The next one fails
  // on its modifier. Neither touches the Ctrl+S set before.
  item->SetAccelerator("CmdOrCtrl+");
  item->SetAccelerator("Hyper+s");
  EXPECT_EQ(item->GetAccelerator(), "Ctrl+S");
  EXPECT_EQ(errors_->get(),
            (std::vector<std::string>{"invalid accelerator: '' is not a valid key",
                                      "invalid accelerator: 'Hyper' is not a valid modifier"}));
}

TEST_F(MenuModel, UpdateWithoutNativeMenusSaysSo) {
  // Takes away the factory for native menus, so that a running application has nothing to build
  // with. Unlike an Update before the start, this one has to fail, with an error that matches
  // ErrNotSupported.
  testing::parts().newMenuImpl = nullptr;
  app_.start();
  auto menu = NewMenu();
  menu->Add("Nothing");
  Result<> updated = menu->Update();
  ASSERT_FALSE(updated);
  EXPECT_TRUE(errs::Is(updated.error(), ErrNotSupported()));
  EXPECT_EQ(menu->impl(), nullptr);
}

TEST_F(MenuModel, RadioRunsBetweenOtherItemsFormTheGroups) {
  app_.start();
  auto menu = NewMenu();
  // Radio items form a group as long as they stand next to each other. The separator ends A, B, C;
  // the submenu ends D, E and leaves F alone; S1 and S2 are a group inside their own menu.
  auto a = menu->AddRadio("A", true);
  auto b = menu->AddRadio("B", false);
  auto c = menu->AddRadio("C", false);
  menu->AddSeparator();
  auto d = menu->AddRadio("D", true);
  auto e = menu->AddRadio("E", false);
  auto sub = menu->AddSubmenu("Sizes");
  auto s1 = sub->AddRadio("S1", true);
  auto s2 = sub->AddRadio("S2", false);
  auto f = menu->AddRadio("F", true);
  ASSERT_TRUE(menu->Update());

  using group = std::vector<std::shared_ptr<MenuItem>>;
  // Read after Update; any member returns the whole group, itself included, in menu order.
  EXPECT_EQ(a->radioGroupMembers(), (group{a, b, c}));
  EXPECT_EQ(c->radioGroupMembers(), (group{a, b, c}));
  EXPECT_EQ(d->radioGroupMembers(), (group{d, e}));
  EXPECT_EQ(s2->radioGroupMembers(), (group{s1, s2}));
  EXPECT_EQ(f->radioGroupMembers(), (group{f}));

  natives_.clear();
  // Only the group of the clicked item may change, so A, S1 and F, each checked in its own group,
  // stay as they are.
  e->handleClick();
  EXPECT_FALSE(d->Checked());
  EXPECT_TRUE(e->Checked());
  EXPECT_TRUE(a->Checked());
  EXPECT_TRUE(s1->Checked());
  EXPECT_TRUE(f->Checked());
  // Every member is cleared (natively too) before the clicked one is set.
  std::vector<std::string> want = {"#" + std::to_string(d->ID()) + " setChecked false",
                                   "#" + std::to_string(e->ID()) + " setChecked false",
                                   "#" + std::to_string(e->ID()) + " setChecked true"};
  EXPECT_EQ(natives_.calls(), want);

  // The selected item stays selected.
  e->handleClick();
  EXPECT_TRUE(e->Checked());
  EXPECT_FALSE(d->Checked());
}

TEST_F(MenuModel, ACallbackRunsOnATaskOfItsOwnAfterTheStateIsSettled) {
  app_.start();
  // What the callback saw, copied on its own thread so that the test thread can examine it later.
  struct seen {
    std::thread::id thread;
    bool onMain;
    std::shared_ptr<MenuItem> clicked;
    bool isChecked;
    bool modelChecked;
    std::string data;
  };
  auto log = std::make_shared<seenList<seen>>();
  Menu menu;
  auto box = menu.AddCheckbox("Wrap", false);
  // Captures the log and the platform by value, because the callback runs on another thread.
  box->OnClick([log, platform = app_.platform](const Context& ctx) {
    // The item's own state is read here, inside the callback, to prove that the flip came first.
    // Reading it afterwards on the test thread would not show the order.
    log->add({std::this_thread::get_id(), platform->isOnMainThread(), ctx.ClickedMenuItem(),
              ctx.IsChecked(), ctx.ClickedMenuItem()->Checked(), ctx.ContextMenuData()});
  });
  box->handleClick();
  ASSERT_TRUE(log->waitSize(1));
  // From unchecked, one click gives true both in the context and in the model. No context data was
  // set, so that text is empty.
  seen got = log->get()[0];
  EXPECT_NE(got.thread, std::this_thread::get_id());
  EXPECT_FALSE(got.onMain);
  EXPECT_EQ(got.clicked, box);
  EXPECT_TRUE(got.isChecked);
  EXPECT_TRUE(got.modelChecked);
  EXPECT_EQ(got.data, "");

  // A text item's context says nothing of a checked state.
  auto plain = menu.Add("Plain");
  plain->OnClick([log](const Context& ctx) {
    log->add({std::this_thread::get_id(), false, ctx.ClickedMenuItem(), ctx.IsChecked(), false,
              ctx.ContextMenuData()});
  });
  plain->handleClick();
  ASSERT_TRUE(log->waitSize(2));
  EXPECT_EQ(log->get()[1].clicked, plain);
  EXPECT_FALSE(log->get()[1].isChecked);
}

TEST_F(MenuModel, ACheckboxWithoutCallbackStillFlips) {
  Menu menu;
  auto box = menu.AddCheckbox("Wrap", true);
  // The state is read straight after the call without waiting: the flip is done by handleClick
  // itself and only callbacks go to another task. The application need not be running.
  box->handleClick();
  EXPECT_FALSE(box->Checked());
  box->handleClick();
  EXPECT_TRUE(box->Checked());
}

TEST_F(MenuModel, APanicInACallbackGoesToThePanicHandler) {
  Menu menu;
  auto item = menu.Add("Boom");
  item->OnClick([](const Context&) { throw std::runtime_error("menu callback failed"); });
  item->handleClick();
  ASSERT_TRUE(panics_->waitSize(1));
  // Searches for the message within the reported text, leaving room for anything the error adds
  // around it.
  EXPECT_NE(panics_->get()[0].find("menu callback failed"), std::string::npos);
}

TEST_F(MenuModel, ClicksByIdComeThroughTheApplicationsQueue) {
  app_.start();
  auto clicked = std::make_shared<seenList<std::uint64_t>>();
  Menu menu;
  auto item = menu.Add("Open");
  item->OnClick([clicked](const Context& ctx) { clicked->add(ctx.ClickedMenuItem()->ID()); });
  // Sends just the ID, so the item must be found again through the registry before its callback
  // can run.
  ASSERT_TRUE(app_.app->queues().menuItemClickQueue.Send(item->ID()));
  ASSERT_TRUE(clicked->waitSize(1));
  EXPECT_EQ(clicked->get()[0], item->ID());

  menu.AddSeparator();
  // A separator's ID serves as the unknown one: it has been handed out, so no other item has it,
  // but it is never registered.
  std::uint64_t unknown = menu.Items().back()->ID();
  // Called directly and not through the queue, so the warning can be read without waiting.
  app_.app->Menu.handleMenuItemClicked(unknown);
  EXPECT_EQ(warnings_->get(),
            std::vector<std::string>{"MenuItem #" + std::to_string(unknown) + " not found"});
}

TEST_F(MenuModel, ClearKeepsTheIdsOfANativelyBuiltMenuUntilTheNextClear) {
  Menu plain;
  auto early = plain.Add("Early");
  // This menu was never built, so its item's ID is dropped at once.
  plain.Clear();
  EXPECT_TRUE(plain.Items().empty());
  EXPECT_EQ(getMenuItemByID(early->ID()), nullptr);

  app_.start();
  auto built = NewMenu();
  auto a = built->Add("A");
  ASSERT_TRUE(built->Update());
  // The menu has a native counterpart, so Clear empties the list but leaves A registered. A click
  // that still arrives with A's ID can be resolved.
  built->Clear();
  EXPECT_TRUE(built->Items().empty());
  EXPECT_EQ(getMenuItemByID(a->ID()), a);
  auto b = built->Add("B");
  // The second Clear lets go of A and holds on to B in its place. B was never built natively, so
  // it is the menu having been built that counts, not the item.
  built->Clear();
  EXPECT_EQ(getMenuItemByID(a->ID()), nullptr);
  EXPECT_EQ(getMenuItemByID(b->ID()), b);
  // Clear neither destroys the items nor detaches them.
  EXPECT_NE(a->impl(), nullptr);
  EXPECT_EQ(callsOf(*a), std::vector<std::string>{});
}

TEST_F(MenuModel, DestroyUnregistersRemovesNativelyAndGoesDown) {
  app_.start();
  auto menu = NewMenu();
  auto top = menu->Add("Top");
  top->SetAccelerator("F5").OnClick([](const Context&) {});
  auto sub = menu->AddSubmenu("Sub");
  // Taken before Destroy, which empties the list and would leave no way to reach the submenu's
  // item.
  auto subItem = menu->ItemAt(1);
  auto deep = sub->Add("Deep");
  ASSERT_TRUE(menu->Update());
  natives_.clear();
  // One call on the outer menu has to reach the submenu and its entries as well.
  menu->Destroy();
  EXPECT_TRUE(menu->Items().empty());
  for (const auto& item : {top, subItem, deep}) {
    SCOPED_TRACE(item->Label());
    EXPECT_EQ(getMenuItemByID(item->ID()), nullptr);
    // Exactly one native "destroy" per item, with no other call such as a label or accelerator
    // change beside it.
    EXPECT_EQ(callsOf(*item), std::vector<std::string>{"destroy"});
  }
  // The pointers held by the test keep the items alive, which shows that they have given up their
  // submenu, accelerator and callback.
  EXPECT_EQ(subItem->GetSubmenu(), nullptr);
  EXPECT_EQ(top->GetAccelerator(), "");
  EXPECT_FALSE(top->HasCallback());
}

TEST_F(MenuModel, LookupsWalkDepthFirstAndStopAtTheEnds) {
  Menu menu;
  auto file = menu.AddSubmenu("File");
  auto innerQuit = file->Add("Quit");
  innerQuit->SetRole(Role::Quit);
  auto outerQuit = menu.Add("Quit");
  outerQuit->SetRole(Role::Quit);
  // File comes before the outer Quit and is searched right away, so its inner Quit wins. Label and
  // role lookups follow the same order, and labels are compared with regard to case.
  EXPECT_EQ(menu.FindByLabel("Quit"), innerQuit);
  EXPECT_EQ(menu.FindByRole(Role::Quit), innerQuit);
  EXPECT_EQ(menu.FindByLabel("quit"), nullptr);
  EXPECT_EQ(menu.FindByRole(Role::Copy), nullptr);
  EXPECT_EQ(menu.FindByLabel("File"), menu.ItemAt(0));
  // The menu has two entries, so -1 and 2 lie just outside the range; both give null.
  EXPECT_EQ(menu.ItemAt(-1), nullptr);
  EXPECT_EQ(menu.ItemAt(2), nullptr);
  EXPECT_EQ(menu.ItemAt(1), outerQuit);
}

TEST_F(MenuModel, RemoveMenuItemStopsWhereItMeetsTheItem) {
  // One item in three places: a submenu before it, the list itself and a submenu after it.
  Menu menu;
  auto early = menu.AddSubmenu("Early");
  auto shared = early->Add("Shared");
  // Appending shares the items and does not copy them, so the same object now sits in Early and
  // here. With Late the top level is Early, Shared, Late.
  menu.Append(early);
  auto late = menu.AddSubmenu("Late");
  late->Append(early);
  ASSERT_EQ(menu.Items().size(), 3u);

  // The walk first removes the item from Early, then meets it in the list itself, removes it and
  // stops. Late lies behind that point and keeps its entry.
  menu.RemoveMenuItem(shared);
  EXPECT_TRUE(early->Items().empty());
  ASSERT_EQ(menu.Items().size(), 2u);
  EXPECT_TRUE(menu.ItemAt(1)->IsSubmenu());
  EXPECT_EQ(late->Items(), std::vector<std::shared_ptr<MenuItem>>{shared});

  // Not at the top: every submenu is searched.
  menu.RemoveMenuItem(shared);
  EXPECT_TRUE(late->Items().empty());
  EXPECT_EQ(menu.Items().size(), 2u);
}

TEST_F(MenuModel, AppendAndPrependTakeTheOtherMenusItemsInOrder) {
  Menu menu;
  auto mid = menu.Add("Mid");
  auto before = std::make_shared<Menu>();
  auto b1 = before->Add("B1");
  auto b2 = before->Add("B2");
  auto after = std::make_shared<Menu>();
  auto a1 = after->Add("A1");
  // Prepending keeps the other menu's order, B1 before B2, and does not reverse it. A null menu is
  // ignored and the chain goes on.
  menu.Prepend(before).Append(after).Append(nullptr).Prepend(nullptr);
  using items = std::vector<std::shared_ptr<MenuItem>>;
  EXPECT_EQ(menu.Items(), (items{b1, b2, mid, a1}));
  // The source menus keep their entries; the items are now shared by both menus.
  EXPECT_EQ(before->Items(), (items{b1, b2}));
  EXPECT_EQ(after->Items(), (items{a1}));
}

TEST_F(MenuModel, AcloneCopiesDeeplyKeepsTheIdsAndIsNotNative) {
  app_.start();
  auto menu = NewMenu();
  menu->SetLabel("Main");
  auto item = menu->AddCheckbox("Wrap", true);
  item->SetAccelerator("Ctrl+w").SetTooltip("t").SetBitmap({7}).SetRole(Role::Close);
  item->setContextData({"ctx", 1, 2, "payload"});
  auto sub = menu->AddSubmenu("Sub");
  auto deep = sub->Add("Deep");
  // Built first, so that the missing counterpart in the clone is a result of cloning and not of
  // the menu never having been built.
  ASSERT_TRUE(menu->Update());

  auto copy = menu->Clone();
  EXPECT_EQ(copy->Label(), "Main");
  ASSERT_EQ(copy->Items().size(), 2u);
  auto copied = copy->ItemAt(0);
  EXPECT_NE(copied, item);
  EXPECT_EQ(copied->ID(), item->ID());
  // Two items now have the same ID, but the registry still leads to the original, and a click by
  // ID goes there.
  EXPECT_EQ(getMenuItemByID(item->ID()), item);
  EXPECT_EQ(copied->Label(), "Wrap");
  EXPECT_TRUE(copied->Checked());
  EXPECT_TRUE(copied->IsCheckbox());
  EXPECT_EQ(copied->GetAccelerator(), "Ctrl+W");
  EXPECT_EQ(copied->Tooltip(), "t");
  EXPECT_EQ(copied->Bitmap(), std::vector<std::uint8_t>{7});
  EXPECT_EQ(copied->GetRole(), Role::Close);
  ASSERT_TRUE(copied->contextMenuData());
  EXPECT_EQ(copied->contextMenuData()->Data, "payload");
  EXPECT_EQ(copied->impl(), nullptr);
  auto copiedSub = copy->ItemAt(1)->GetSubmenu();
  ASSERT_TRUE(copiedSub);
  // The submenu is a copy of its own, entries included, while their IDs stay the same.
  EXPECT_NE(copiedSub, sub);
  EXPECT_EQ(copiedSub->ItemAt(0)->ID(), deep->ID());
  EXPECT_NE(copiedSub->ItemAt(0), deep);

  // Changing the clone leaves the original alone.
  copied->SetLabel("Copy");
  EXPECT_EQ(item->Label(), "Wrap");
}

TEST_F(MenuModel, ContextDataReachesEveryItemOfEverySubmenu) {
  Menu menu;
  auto top = menu.Add("Top");
  // Two submenus deep, to show that the data is passed all the way down.
  auto deep = menu.AddSubmenu("A")->AddSubmenu("B")->Add("Deep");
  menu.setContextData({"tabs", 5, 6, "first"});
  // The second call replaces the data on items that already have some.
  menu.setContextData({"tabs", 7, 8, "second"});
  for (const auto& item : {top, deep}) {
    ASSERT_TRUE(item->contextMenuData());
    EXPECT_EQ(*item->contextMenuData(), (ContextMenuData{"tabs", 7, 8, "second"}));
  }
}

TEST_F(MenuModel, TheApplicationMenuIsStoredAndBuiltOnTheMainThreadOnceRunning) {
  auto early = NewMenu();
  early->SetLabel("Early");
  // Before the start the menu is only remembered; no native call is made.
  app_.app->Menu.Set(early);
  EXPECT_EQ(app_.app->Menu.GetApplicationMenu(), early);
  EXPECT_TRUE(natives_.calls().empty());

  app_.start();
  auto menu = app_.app->NewMenu();
  menu->SetLabel("Later");
  app_.app->Menu.SetApplicationMenu(menu);
  EXPECT_EQ(app_.app->Menu.GetApplicationMenu(), menu);
  // The test thread made the request, but the build ran on the main thread and was over when the
  // call returned. Update called directly builds on the caller's thread instead.
  EXPECT_EQ(natives_.calls(), std::vector<std::string>{"update Later main"});

  natives_.clear();
  // Setting null does not leave the application without a menu: the default one with its five
  // submenus takes over and is built.
  app_.app->Menu.Set(nullptr);
  auto fallback = app_.app->Menu.GetApplicationMenu();
  ASSERT_TRUE(fallback);
  ASSERT_EQ(fallback->Items().size(), 5u);
  EXPECT_EQ(fallback->ItemAt(0)->Label(), "File");
  // The default menu has no label, hence the two spaces between "update" and "main".
  EXPECT_EQ(natives_.calls().front(), "update  main");
  EXPECT_TRUE(errors_->get().empty());
}

TEST_F(MenuModel, ShowAboutUsesTheApplicationsFactsOnceRunning) {
  // Called before the start, this shows nothing; the list below holds just the box of the second
  // call.
  app_.app->Menu.ShowAbout();
  app_.start();
  app_.app->Menu.ShowAbout();
  EXPECT_EQ(app_.platform->aboutBoxes(), std::vector<std::string>{"Ledger|Books in order|3"});
}

// A listener may stop listening from inside its own call (a tray destroyed while its popup is
// rebuilt); a removed listener hears nothing more, and the others hear every change in order.
TEST(MenuChanged, ListenersHearEachChangeUntilTheyStop) {
  std::shared_ptr<Menu> first = NewMenu();
  std::shared_ptr<Menu> second = NewMenu();
  std::vector<const Menu*> heard;
  std::vector<const Menu*> heardOnce;
  // Must exist before the listener is registered, because the listener calls it by reference and
  // it is assigned only when onMenuChanged returns.
  std::function<void()> stopOnce;
  std::function<void()> stop = onMenuChanged([&](const Menu& menu) { heard.push_back(&menu); });
  stopOnce = onMenuChanged([&](const Menu& menu) {
    heardOnce.push_back(&menu);
    stopOnce();
  });

  // The first change reaches both listeners, and the second one stops itself during that call. The
  // next change is heard by the first listener alone, and after stop() the third by neither.
  menuChanged(*first);
  menuChanged(*second);
  stop();
  menuChanged(*first);

  EXPECT_EQ(heard, (std::vector<const Menu*>{first.get(), second.get()}));
  EXPECT_EQ(heardOnce, std::vector<const Menu*>{first.get()});
}

}  // namespace
}  // namespace fenro::application
