// A page's context menu as the runtime offers it to the program before showing it: the request's
// arguments, what lies under the pointer, the menu's items (the browser's own and those the
// program makes through the environment) and what happens to the item chosen.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

constexpr std::uint32_t commandKind = 0;
constexpr std::uint32_t separatorKind = 3;
// Also the highest kind newProgramMenuItem accepts, so a kind added above it needs that check
// changed.
constexpr std::uint32_t submenuKind = 4;
constexpr std::uint32_t imageTarget = 1;

// The program's own items take ids of their own, apart from the browser's.
std::atomic<std::int32_t> nextProgramCommand{50000};

struct menuCollectionObject;

// One menu item, the browser's or the program's own. The program may hold references to it beyond
// the life of the menu it was shown in, so it owns what it points to: its icon, its children and
// its handlers.
struct menuItemObject : onlyUnknown {
  const com::ICoreWebView2ContextMenuItemVtbl* vtbl = &table();
  counter count;
  // For a browser item a fixed key that also decides its command id; for a program's item the same
  // text as its label.
  std::wstring name;
  std::wstring label;
  std::int32_t commandId = 0;
  std::uint32_t kind = commandKind;
  bool enabled = true;
  bool checked = false;
  bool programs = false;                     // made by the program
  com::IStream* icon = nullptr;              // one reference
  menuCollectionObject* children = nullptr;  // a submenu's, one reference
  std::vector<registration> selected;        // CustomItemSelected
  // Tokens count up from 1 within this item and are not reused, so an old token cannot remove a
  // later handler.
  std::int64_t nextToken = 1;

  // Defined after menuCollectionObject, whose complete type it needs to release the children.
  ~menuItemObject();
  static const com::ICoreWebView2ContextMenuItemVtbl& table();
};

// Recognises the items made here by the address of their shared table. Any other implementation of
// the interface, or null, gives nullptr, because casting it to menuItemObject would read memory
// laid out differently.
menuItemObject* itemOf(com::ICoreWebView2ContextMenuItem* item) {
  if (item == nullptr || item->vtbl != &menuItemObject::table()) return nullptr;
  return &of<menuItemObject>(item);
}

// An ordered list of items, used both for a whole menu and for the children of a submenu. Programs
// edit it in place, and menuFlight::finish reads it only when the menu is due.
struct menuCollectionObject : onlyUnknown {
  const com::ICoreWebView2ContextMenuItemCollectionVtbl* vtbl = &table();
  counter count;
  std::vector<menuItemObject*> items;  // one reference each

  ~menuCollectionObject() {
    for (auto* item : items) releaseObject(item);
  }

  static const com::ICoreWebView2ContextMenuItemCollectionVtbl& table() {
    using Raw = com::ICoreWebView2ContextMenuItemCollection;
    static const auto t = [] {
      com::ICoreWebView2ContextMenuItemCollectionVtbl t{};
      unknownSlots<menuCollectionObject, Raw>(t);
      t.GetCount = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(static_cast<std::uint32_t>(of<menuCollectionObject>(p).items.size()), out);
      };
      t.GetValueAtIndex = [](Raw* p, std::uint32_t index,
                             com::ICoreWebView2ContextMenuItem** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto& self = of<menuCollectionObject>(p);
        if (index >= self.items.size()) return E_INVALIDARG;
        // The caller gets a reference of its own, so the item outlives its removal from the
        // collection.
        self.items[index]->count.addRef();
        *out = reinterpret_cast<com::ICoreWebView2ContextMenuItem*>(self.items[index]);
        return S_OK;
      };
      t.RemoveValueAtIndex = [](Raw* p, std::uint32_t index) -> HRESULT {
        auto& self = of<menuCollectionObject>(p);
        if (index >= self.items.size()) return E_INVALIDARG;
        menuItemObject* removed = self.items[index];
        // Taken out before it is released: the release may destroy the item and with it call into
        // the program's handlers, which must not find a dangling entry here.
        self.items.erase(self.items.begin() + index);
        releaseObject(removed);
        return S_OK;
      };
      t.InsertValueAtIndex = [](Raw* p, std::uint32_t index,
                                com::ICoreWebView2ContextMenuItem* item) -> HRESULT {
        auto& self = of<menuCollectionObject>(p);
        menuItemObject* ours = itemOf(item);
        // An index equal to the size appends. With three items, 3 puts the new one last and 4 is
        // refused, whereas reading or removing already refuses 3.
        if (ours == nullptr || index > self.items.size()) return E_INVALIDARG;
        // The collection's own reference; the caller keeps the one it came with.
        ours->count.addRef();
        self.items.insert(self.items.begin() + index, ours);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

menuItemObject::~menuItemObject() {
  releaseCom(icon);
  // Only submenus the program made have children, so for other items there is nothing to release.
  if (children != nullptr) releaseObject(children);
  for (auto& r : selected) r.handler->vtbl->Release(r.handler);
}

const com::ICoreWebView2ContextMenuItemVtbl& menuItemObject::table() {
  using Raw = com::ICoreWebView2ContextMenuItem;
  // Built once and shared by all items; itemOf relies on there being a single address.
  static const auto t = [] {
    com::ICoreWebView2ContextMenuItemVtbl t{};
    unknownSlots<menuItemObject, Raw>(t);
    t.GetName = &getter<&menuItemObject::name>::slot;
    t.GetLabel = &getter<&menuItemObject::label>::slot;
    t.GetCommandId = &getter<&menuItemObject::commandId>::slot;
    // No item carries a shortcut, so the text is empty rather than an error.
    t.GetShortcutKeyDescription = [](Raw*, LPWSTR* out) -> HRESULT { return outText(L"", out); };
    t.GetIcon = &getter<&menuItemObject::icon>::slot;
    t.GetKind = &getter<&menuItemObject::kind>::slot;
    t.PutIsEnabled = [](Raw* p, BOOL value) -> HRESULT {
      of<menuItemObject>(p).enabled = value != 0;
      return S_OK;
    };
    t.GetIsEnabled = &getter<&menuItemObject::enabled>::slot;
    t.PutIsChecked = [](Raw* p, BOOL value) -> HRESULT {
      of<menuItemObject>(p).checked = value != 0;
      return S_OK;
    };
    t.GetIsChecked = &getter<&menuItemObject::checked>::slot;
    // An item without a submenu answers S_OK with a null collection, so callers have to test the
    // pointer and not just the result.
    t.GetChildren = [](Raw* p, com::ICoreWebView2ContextMenuItemCollection** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      auto* children = of<menuItemObject>(p).children;
      if (children != nullptr) children->count.addRef();
      *out = reinterpret_cast<com::ICoreWebView2ContextMenuItemCollection*>(children);
      return S_OK;
    };
    // Only the program's own items report their selection.
    t.AddCustomItemSelected = [](Raw* p, com::IUnknown* handler,
                                 EventRegistrationToken* token) -> HRESULT {
      if (handler == nullptr || token == nullptr) return E_POINTER;
      auto& self = of<menuItemObject>(p);
      if (!self.programs) return E_INVALIDARG;
      // Held until RemoveCustomItemSelected or the item's destructor releases it.
      handler->vtbl->AddRef(handler);
      token->value = self.nextToken++;
      self.selected.push_back({token->value, handler});
      return S_OK;
    };
    t.RemoveCustomItemSelected = [](Raw* p, EventRegistrationToken token) -> HRESULT {
      auto& list = of<menuItemObject>(p).selected;
      auto found = std::find_if(list.begin(), list.end(),
                                [&](const registration& r) { return r.token == token.value; });
      // An unknown or already removed token counts as success and changes nothing.
      if (found == list.end()) return S_OK;
      // Copied first because erasing invalidates the iterator. The release comes last, when the
      // list is consistent again, as it may run the program's code.
      com::IUnknown* handler = found->handler;
      list.erase(found);
      handler->vtbl->Release(handler);
      return S_OK;
    };
    return t;
  }();
  return t;
}

// What lay under the pointer, as a copy of its own: the program can keep reading it after the
// request is over.
struct menuTargetObject : onlyUnknown {
  const com::ICoreWebView2ContextMenuTargetVtbl* vtbl = &table();
  counter count;
  contextMenuTarget target;

  // Tells a missing text from an empty one. The matching text slot answers an empty string for
  // both, so only this slot shows whether, say, a link was there at all.
  template <auto Field>
  static HRESULT STDMETHODCALLTYPE has(com::ICoreWebView2ContextMenuTarget* p, BOOL* out) {
    return outBool((of<menuTargetObject>(p).target.*Field).has_value(), out);
  }
  template <auto Field>
  static HRESULT STDMETHODCALLTYPE text(com::ICoreWebView2ContextMenuTarget* p, LPWSTR* out) {
    return outText((of<menuTargetObject>(p).target.*Field).value_or(L""), out);
  }

  static const com::ICoreWebView2ContextMenuTargetVtbl& table() {
    using Raw = com::ICoreWebView2ContextMenuTarget;
    static const auto t = [] {
      com::ICoreWebView2ContextMenuTargetVtbl t{};
      unknownSlots<menuTargetObject, Raw>(t);
      t.GetKind = &getter<&menuTargetObject::target, &contextMenuTarget::kind>::slot;
      t.GetIsEditable = &getter<&menuTargetObject::target, &contextMenuTarget::editable>::slot;
      t.GetIsRequestedForMainFrame =
          &getter<&menuTargetObject::target, &contextMenuTarget::mainFrame>::slot;
      t.GetPageUri = &getter<&menuTargetObject::target, &contextMenuTarget::pageUri>::slot;
      t.GetFrameUri = &getter<&menuTargetObject::target, &contextMenuTarget::frameUri>::slot;
      t.GetHasLinkUri = &has<&contextMenuTarget::linkUri>;
      t.GetLinkUri = &text<&contextMenuTarget::linkUri>;
      t.GetHasLinkText = &has<&contextMenuTarget::linkText>;
      t.GetLinkText = &text<&contextMenuTarget::linkText>;
      t.GetHasSourceUri = &has<&contextMenuTarget::sourceUri>;
      t.GetSourceUri = &text<&contextMenuTarget::sourceUri>;
      t.GetHasSelection = &has<&contextMenuTarget::selection>;
      t.GetSelectionText = &text<&contextMenuTarget::selection>;
      return t;
    }();
    return t;
  }
};

// Makes one item of the browser's menu and hands its single reference to the caller; browserItems
// passes it on to the collection.
menuItemObject* browserItem(const std::wstring& name, const std::wstring& label,
                            std::uint32_t kind = commandKind) {
  // The browser's commands keep one id each, whatever menu they are in.
  static constexpr const wchar_t* known[] = {L"back",
                                             L"forward",
                                             L"reload",
                                             L"saveAs",
                                             L"print",
                                             L"openLinkInNewWindow",
                                             L"copyLinkLocation",
                                             L"saveImageAs",
                                             L"copyImage",
                                             L"copyImageLocation",
                                             L"saveMediaAs",
                                             L"cut",
                                             L"copy",
                                             L"paste",
                                             L"inspectElement",
                                             L"separator"};
  auto* item = new menuItemObject;
  item->name = name;
  item->label = label;
  item->kind = kind;
  // The id is the place in the list plus one: back is 1, copy is 13 and every separator is 16.
  // Reordering or inserting names would change the ids programs see, so new ones belong at the
  // end. A name not listed keeps 0.
  for (std::size_t i = 0; i < std::size(known); ++i) {
    if (name == known[i]) item->commandId = static_cast<std::int32_t>(i + 1);
  }
  return item;
}

// The browser's own items for what was clicked, in groups.
std::vector<menuItemObject*> browserItems(const contextMenuTarget& target, bool devTools) {
  std::vector<std::vector<std::pair<const wchar_t*, const wchar_t*>>> groups;
  if (target.linkUri) {
    groups.push_back({{L"openLinkInNewWindow", L"Open link in new window"},
                      {L"copyLinkLocation", L"Copy link"}});
  }
  if (target.sourceUri) {
    if (target.kind == imageTarget) {
      groups.push_back({{L"saveImageAs", L"Save image as"},
                        {L"copyImage", L"Copy image"},
                        {L"copyImageLocation", L"Copy image link"}});
    } else {
      groups.push_back({{L"saveMediaAs", L"Save media as"}});
    }
  }
  // An editable field takes precedence over a selection, so Copy appears once and is offered there
  // even with nothing selected.
  if (target.editable) {
    groups.push_back({{L"cut", L"Cut"}, {L"copy", L"Copy"}, {L"paste", L"Paste"}});
  } else if (target.selection) {
    groups.push_back({{L"copy", L"Copy"}});
  }
  // The page's own commands appear only when nothing more specific was clicked. Inspect is added
  // after this test, so it does not suppress them.
  if (groups.empty()) {
    groups.push_back({{L"back", L"Back"}, {L"forward", L"Forward"}, {L"reload", L"Reload"}});
    groups.push_back({{L"saveAs", L"Save as"}, {L"print", L"Print"}});
  }
  if (devTools) groups.push_back({{L"inspectElement", L"Inspect"}});
  std::vector<menuItemObject*> items;
  for (const auto& group : groups) {
    // Placed before each group but the first, so a menu neither starts nor ends with a separator.
    if (!items.empty()) items.push_back(browserItem(L"separator", L"", separatorKind));
    for (const auto& [name, label] : group) items.push_back(browserItem(name, label));
  }
  return items;
}

// Copies the menu, submenus included, into plain values, so whoever shows it needs no references
// to the item objects. Changes made to the items afterwards do not reach the copy.
std::vector<shownMenuItem> shownItems(const menuCollectionObject& collection) {
  std::vector<shownMenuItem> out;
  for (const auto* item : collection.items) {
    shownMenuItem shown{item->label, item->kind, item->enabled, item->checked, item->commandId, {}};
    if (item->children != nullptr) shown.children = shownItems(*item->children);
    out.push_back(std::move(shown));
  }
  return out;
}

// One line per item of the top level, with a dash for a separator: Copy, a separator and Inspect
// become "Copy\n-\nInspect". Children of submenus are left out.
std::wstring labelsOf(const std::vector<shownMenuItem>& items) {
  std::wstring out;
  for (const auto& item : items) {
    if (!out.empty()) out += L'\n';
    out += item.kind == separatorKind ? L"-" : item.label;
  }
  return out;
}

// Searches depth first and returns the first match, an item before its children. The result is
// borrowed: it lives only as long as something keeps a reference to it.
menuItemObject* itemWithCommand(const menuCollectionObject& collection, std::int32_t id) {
  for (auto* item : collection.items) {
    if (item->commandId == id) return item;
    if (item->children != nullptr) {
      if (auto* inner = itemWithCommand(*item->children, id)) return inner;
    }
  }
  return nullptr;
}

// One menu from the request to the item carried out.
struct menuFlight {
  // The view is kept by index and looked up again when needed, as it may close while the program
  // holds a deferral.
  std::int32_t view = -1;
  menuCollectionObject* items = nullptr;  // one reference
  POINT at{};
  // Negative means the program selected nothing.
  std::int32_t selectedCommand = -1;
  bool handled = false;
  bool deferred = false;
  bool finished = false;
  // Shows the menu and answers the chosen command id, or nothing if it was dismissed. Not called
  // when the program handles the request itself.
  menuShow show;

  menuFlight() = default;
  menuFlight(const menuFlight&) = delete;
  menuFlight& operator=(const menuFlight&) = delete;
  ~menuFlight() {
    if (items != nullptr) releaseObject(items);
  }

  // Settles the menu: finds the chosen command, from the program if it handled the request and
  // otherwise by showing the menu, then records the item and tells its handlers.
  void finish() {
    // Each deferral can lead here, so only the first call acts. The flag is set before anything
    // else, which also stops a call made while the menu is showing.
    if (std::exchange(finished, true)) return;
    auto state = openView(view);
    if (!state) return;
    std::optional<std::int32_t> chosen;
    if (handled) {
      // The program showed a menu of its own and names the result. Handled with 13 selected
      // carries out Copy, if the menu still has it; handled with no selection ends without a
      // choice.
      if (selectedCommand >= 0) chosen = selectedCommand;
    } else {
      // Read only now, so items added, removed or disabled by the handlers or during a deferral
      // show up as the program left them.
      const std::vector<shownMenuItem> shown = shownItems(*items);
      state->record(callKind::contextMenuShown, labelsOf(shown), at.x, {}, {}, at.y);
      chosen = show(shown);
    }
    // A webview that closed under its menu takes nothing from it.
    state = openView(view);
    if (!chosen || !state) return;
    // Looked up in the live collection, not in the copy that was shown, as items may have changed
    // while the menu was up. An id that is no longer there is ignored.
    menuItemObject* item = itemWithCommand(*items, *chosen);
    // Applies to both paths: a program can select any id, and a shown menu can answer with a
    // separator's or a submenu's.
    if (item == nullptr || !item->enabled || item->kind == separatorKind ||
        item->kind == submenuKind) {
      return;
    }
    state->record(callKind::contextMenuItemChosen, item->label, item->commandId, item->name, {},
                  item->programs ? 1 : 0);
    // For the browser's own items the record is the whole effect; only the program's have handlers
    // to call.
    if (!item->programs) return;
    // A handler may remove this item from its menu and drop the last other reference, while
    // invokeAll is still using the item and its handler list.
    item->count.addRef();
    state->invokeAll(item->selected, reinterpret_cast<com::ICoreWebView2ContextMenuItem*>(item),
                     static_cast<com::IUnknown*>(nullptr));
    releaseObject(item);
  }
};

// The event's arguments. What handlers set goes straight into the shared flight, where finish()
// reads it, so an answer given under a deferral counts as much as one given during the event.
struct menuArgsObject : onlyUnknown {
  const com::ICoreWebView2ContextMenuRequestedEventArgsVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<menuFlight> flight;
  menuTargetObject* target = nullptr;  // one reference

  ~menuArgsObject() { releaseObject(target); }

  static const com::ICoreWebView2ContextMenuRequestedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2ContextMenuRequestedEventArgs;
    static const auto t = [] {
      com::ICoreWebView2ContextMenuRequestedEventArgsVtbl t{};
      unknownSlots<menuArgsObject, Raw>(t);
      t.GetMenuItems = [](Raw* p, com::ICoreWebView2ContextMenuItemCollection** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto* items = of<menuArgsObject>(p).flight->items;
        items->count.addRef();
        *out = reinterpret_cast<com::ICoreWebView2ContextMenuItemCollection*>(items);
        return S_OK;
      };
      t.GetContextMenuTarget = [](Raw* p, com::ICoreWebView2ContextMenuTarget** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto* target = of<menuArgsObject>(p).target;
        target->count.addRef();
        *out = reinterpret_cast<com::ICoreWebView2ContextMenuTarget*>(target);
        return S_OK;
      };
      t.GetLocation = [](Raw* p, com::POINT* out) -> HRESULT {
        const POINT at = of<menuArgsObject>(p).flight->at;
        return outValue(com::POINT{at.x, at.y}, out);
      };
      t.PutSelectedCommandId = [](Raw* p, std::int32_t id) -> HRESULT {
        of<menuArgsObject>(p).flight->selectedCommand = id;
        return S_OK;
      };
      t.GetSelectedCommandId = &getter<&menuArgsObject::flight, &menuFlight::selectedCommand>::slot;
      t.PutHandled = [](Raw* p, BOOL handled) -> HRESULT {
        of<menuArgsObject>(p).flight->handled = handled != 0;
        return S_OK;
      };
      t.GetHandled = &getter<&menuArgsObject::flight, &menuFlight::handled>::slot;
      // Moves the end of the request from requestContextMenu to the deferral's completion. The
      // callback shares the flight, so the menu and its items survive the release of the
      // arguments.
      t.GetDeferral = [](Raw* p, com::ICoreWebView2Deferral** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto flight = of<menuArgsObject>(p).flight;
        flight->deferred = true;
        *out = newDeferral([flight] { flight->finish(); });
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

}  // namespace

// Raises the event for a view and settles the menu, at once or when a deferral completes. Returns
// -1 if the view is not open, 0 if its default menus are off, and otherwise what invokeAll
// returns.
std::int32_t requestContextMenu(std::int32_t index, const contextMenuTarget& target, POINT at,
                                menuShow show) {
  auto view = openView(index);
  if (!view) return -1;
  // Without the browser's menus the runtime asks nothing and shows nothing.
  const auto on = [&](setting which) {
    return view->settings[static_cast<std::size_t>(which)] != 0;
  };
  if (!on(setting::areDefaultContextMenusEnabled)) return 0;
  auto flight = std::make_shared<menuFlight>();
  flight->view = index;
  flight->at = at;
  flight->show = std::move(show);
  flight->items = new menuCollectionObject;
  // The collection takes over the one reference each new item comes with, so none is added here.
  flight->items->items = browserItems(target, on(setting::areDevToolsEnabled));
  auto* args = new menuArgsObject;
  args->flight = flight;
  args->target = new menuTargetObject;
  args->target->target = target;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::contextMenuRequested), sender(*view),
                      reinterpret_cast<com::ICoreWebView2ContextMenuRequestedEventArgs*>(args));
  // Without a deferral the menu is settled before this returns, even if no handler was registered.
  // If a deferral was already completed inside a handler, finish() has run by now and the flag
  // still keeps it from being called here.
  if (!flight->deferred) flight->finish();
  // Gives up the reference made here; a handler that kept the arguments still has its own.
  releaseObject(args);
  return invoked;
}

// Makes an item for the program, which receives the only reference. It belongs to no menu until
// inserted into a collection, which then adds a reference of its own.
HRESULT newProgramMenuItem(LPCWSTR label, com::IStream* icon, std::uint32_t kind,
                           com::ICoreWebView2ContextMenuItem** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A label is required for every kind, separators included. Kinds 0 to 4 pass and 5 is refused.
  if (label == nullptr || kind > submenuKind) return E_INVALIDARG;
  auto* item = new menuItemObject;
  item->name = label;
  item->label = label;
  item->kind = kind;
  item->programs = true;
  // The first item gets 50000, the next 50001. The counter is atomic, so items made on different
  // threads still get distinct ids.
  item->commandId = nextProgramCommand++;
  item->icon = icon;
  addRefCom(icon);
  // Created empty for the program to fill through GetChildren; without it the submenu would answer
  // a null collection.
  if (kind == submenuKind) item->children = new menuCollectionObject;
  *out = reinterpret_cast<com::ICoreWebView2ContextMenuItem*>(item);
  return S_OK;
}

// Plays a page's request with a choice fixed in advance. The choice is a position in the top level
// of the menu as finally shown, not a command id: on a plain page 0 picks Back, whose id is 1.
std::int32_t fireContextMenuRequested(std::int32_t view, const contextMenuRequest* request,
                                      std::int32_t choose) {
  if (request == nullptr) return -1;
  // A null pointer stays absent, while an empty string counts as present, which the target's has
  // slots then report.
  const auto optionalText = [](const wchar_t* text) {
    return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
  };
  contextMenuTarget target;
  target.kind = request->kind;
  target.editable = request->isEditable != 0;
  target.mainFrame = request->isRequestedForMainFrame != 0;
  target.pageUri = in(request->pageUri);
  target.frameUri = in(request->frameUri);
  target.linkUri = optionalText(request->linkUri);
  target.linkText = optionalText(request->linkText);
  target.sourceUri = optionalText(request->sourceUri);
  target.selection = optionalText(request->selectionText);
  return requestContextMenu(
      view, target, POINT{request->x, request->y},
      [choose](const std::vector<shownMenuItem>& items) -> std::optional<std::int32_t> {
        // A negative or too large position dismisses the menu. Separators count as positions: for
        // a linked image 2 is the one after the link items, which finish() then declines to carry
        // out.
        if (choose < 0 || static_cast<std::size_t>(choose) >= items.size()) return std::nullopt;
        return items[static_cast<std::size_t>(choose)].commandId;
      });
}

}  // namespace harness::webview2
