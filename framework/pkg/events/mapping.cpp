/*
 * Two constant lookup tables translate platform event types into the common ones: one for windows,
 * grouped by platform name, and one for the application, keyed by event type alone. Each table is
 * a function-local static, so it is built on the first call, once even if threads race, and later
 * calls return a reference to the same map. Several platform events may lead to one common event,
 * so the translation cannot be run backwards.
 */
#include "framework/pkg/events/events.hpp"

namespace fenro::events {

// Holds the rows of all three platforms, whichever one is running, so the caller has to pick the
// inner map by name: "windows", "darwin" or "linux". std::less<> lets find take a string_view or a
// literal without building a std::string.
const std::map<std::string, WindowEventMapping, std::less<>>& DefaultWindowEventMapping() {
  // The platforms do not cover the same common events: the zoom rows exist under "darwin" alone,
  // and "linux" has none for minimise, maximise or fullscreen. On "windows", WindowActive,
  // WindowClickActive and WindowSetFocus all become WindowFocus.
  static const std::map<std::string, WindowEventMapping, std::less<>> mapping = {
      {"windows",
       {
           {Windows::WindowActive, Common::WindowFocus},
           {Windows::WindowClickActive, Common::WindowFocus},
           {Windows::WindowClosing, Common::WindowClosing},
           {Windows::WindowDidMove, Common::WindowDidMove},
           {Windows::WindowDidResize, Common::WindowDidResize},
           {Windows::WindowDPIChanged, Common::WindowDPIChanged},
           {Windows::WindowFullscreen, Common::WindowFullscreen},
           {Windows::WindowHide, Common::WindowHide},
           {Windows::WindowInactive, Common::WindowLostFocus},
           {Windows::WindowKillFocus, Common::WindowLostFocus},
           {Windows::WindowRestore, Common::WindowRestore},
           {Windows::WindowSetFocus, Common::WindowFocus},
           {Windows::WindowShow, Common::WindowShow},
           {Windows::WindowUnFullscreen, Common::WindowUnFullscreen},
           {Windows::WindowMinimise, Common::WindowMinimise},
           {Windows::WindowUnMinimise, Common::WindowUnMinimise},
           {Windows::WindowMaximise, Common::WindowMaximise},
           {Windows::WindowUnMaximise, Common::WindowUnMaximise},
       }},
      {"darwin",
       {
           {Mac::WindowDidBecomeKey, Common::WindowFocus},
           {Mac::WindowDidDeminiaturize, Common::WindowUnMinimise},
           {Mac::WindowDidEnterFullScreen, Common::WindowFullscreen},
           {Mac::WindowDidExitFullScreen, Common::WindowUnFullscreen},
           {Mac::WindowDidMiniaturize, Common::WindowMinimise},
           {Mac::WindowDidMove, Common::WindowDidMove},
           {Mac::WindowDidResignKey, Common::WindowLostFocus},
           {Mac::WindowDidResize, Common::WindowDidResize},
           {Mac::WindowDidZoom, Common::WindowMaximise},
           {Mac::WindowHide, Common::WindowHide},
           {Mac::WindowMaximise, Common::WindowMaximise},
           {Mac::WindowUnMaximise, Common::WindowUnMaximise},
           {Mac::WindowShouldClose, Common::WindowClosing},
           {Mac::WindowShow, Common::WindowShow},
           {Mac::WindowZoomIn, Common::WindowZoomIn},
           {Mac::WindowZoomOut, Common::WindowZoomOut},
           {Mac::WindowZoomReset, Common::WindowZoomReset},
       }},
      {"linux",
       {
           {Linux::WindowDeleteEvent, Common::WindowClosing},
           {Linux::WindowDidMove, Common::WindowDidMove},
           {Linux::WindowDidResize, Common::WindowDidResize},
           {Linux::WindowFocusIn, Common::WindowFocus},
           {Linux::WindowFocusOut, Common::WindowLostFocus},
           {Linux::WindowLoadFinished, Common::WindowShow},
       }},
  };
  return mapping;
}

// 1201, 1202 and 1204 have no common twin: only 1203 means the system woke.
const std::map<ApplicationEventType, ApplicationEventType>& applicationEventMapping() {
  // The keys are all Windows events, with no platform level above them. Rows for another platform
  // could share this map only if their event values differ from these.
  static const std::map<ApplicationEventType, ApplicationEventType> mapping = {
      {Windows::APMResumeAutomatic, Common::SystemDidWake},
      {Windows::APMSuspend, Common::SystemWillSleep},
      {Windows::ApplicationStarted, Common::ApplicationStarted},
      {Windows::SystemThemeChanged, Common::ThemeChanged},
  };
  return mapping;
}

}  // namespace fenro::events
