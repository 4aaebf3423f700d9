#pragma once

// Roles: standard items and submenus (Edit, View, Quit and the like) with their labels,
// accelerators and actions on the application's current window or on the application itself.

#include <memory>

#include "framework/pkg/application/menu/menu.hpp"

namespace fenro::application {

// 0 is no role; 1 and 27 make no item on this platform; 50 and above are not supported.
enum class Role : unsigned {
  NoRole = 0,
  EditMenu = 2,
  ViewMenu = 3,
  WindowMenu = 4,
  ServicesMenu = 5,
  HelpMenu = 6,
  Hide = 7,
  HideOthers = 8,
  ShowAll = 9,
  BringAllToFront = 10,
  UnHide = 11,
  About = 12,
  Undo = 13,
  Redo = 14,
  Cut = 15,
  Copy = 16,
  Paste = 17,
  PasteAndMatchStyle = 18,
  SelectAll = 19,
  Delete = 20,
  SpeechMenu = 21,
  Quit = 22,
  FileMenu = 23,
  Close = 24,
  Reload = 25,
  ForceReload = 26,
  ResetZoom = 28,
  ZoomIn = 29,
  ZoomOut = 30,
  ToggleFullscreen = 31,
  Minimise = 32,
  Zoom = 33,
  FullScreen = 34,
  NewFile = 35,
  Open = 36,
  Save = 37,
  SaveAs = 38,
  StartSpeaking = 39,
  StopSpeaking = 40,
  Revert = 41,
  Print = 42,
  PageLayout = 43,
  Find = 44,
  FindAndReplace = 45,
  FindNext = 46,
  FindPrevious = 47,
  Front = 48,
  Help = 49,
};

// The role's item (for a standard submenu, the submenu item, whose entries carry their roles
// too), or none: silently for 0, 1 and 27; for 50 and above after reporting
// "no support for role: <number>" to the application's error handling.
[[nodiscard]] std::shared_ptr<MenuItem> NewRole(Role role);

// File, Edit, View, Window and Help, in this order: the application menu when none is set.
[[nodiscard]] std::shared_ptr<Menu> DefaultApplicationMenu();

// One constructor per role.
[[nodiscard]] std::shared_ptr<MenuItem> NewEditMenu();
[[nodiscard]] std::shared_ptr<MenuItem> NewViewMenu();
[[nodiscard]] std::shared_ptr<MenuItem> NewWindowMenu();
[[nodiscard]] std::shared_ptr<MenuItem> NewHelpMenu();
[[nodiscard]] std::shared_ptr<MenuItem> NewHideMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewHideOthersMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewShowAllMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewBringAllToFrontMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewUnhideMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewAboutMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewUndoMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewRedoMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewCutMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewCopyMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewPasteMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewPasteAndMatchStyleMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewSelectAllMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewDeleteMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewSpeechMenu();
[[nodiscard]] std::shared_ptr<MenuItem> NewQuitMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFileMenu();
[[nodiscard]] std::shared_ptr<MenuItem> NewCloseMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewReloadMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewForceReloadMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewZoomResetMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewZoomInMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewZoomOutMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewToggleFullscreenMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewMinimiseMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewZoomMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFullScreenMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewNewFileMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewOpenMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewSaveMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewSaveAsMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewStartSpeakingMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewStopSpeakingMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewRevertMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewPrintMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewPageLayoutMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFindMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFindAndReplaceMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFindNextMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFindPreviousMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewFrontMenuItem();
[[nodiscard]] std::shared_ptr<MenuItem> NewHelpMenuItem();

// Where "Learn More" of the Help menu takes the current window.
inline constexpr const char* kFrameworkSite = "https://fenro.dev";

}  // namespace fenro::application
