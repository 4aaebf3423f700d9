#pragma once

// Every COM interface record of the browser runtime and its partners, for the code that reaches
// across families (the bindings, the handler objects, the stand-in runtime). Each family lives in a
// header of its own; com_types.hpp holds what they share.

#include "framework/internal/webview2/pkg/edge/com_composition.hpp"
#include "framework/internal/webview2/pkg/edge/com_context_menus.hpp"
#include "framework/internal/webview2/pkg/edge/com_controller.hpp"
#include "framework/internal/webview2/pkg/edge/com_cookies.hpp"
#include "framework/internal/webview2/pkg/edge/com_environment.hpp"
#include "framework/internal/webview2/pkg/edge/com_event_args.hpp"
#include "framework/internal/webview2/pkg/edge/com_handlers.hpp"
#include "framework/internal/webview2/pkg/edge/com_requests.hpp"
#include "framework/internal/webview2/pkg/edge/com_responses_received.hpp"
#include "framework/internal/webview2/pkg/edge/com_settings.hpp"
#include "framework/internal/webview2/pkg/edge/com_types.hpp"
#include "framework/internal/webview2/pkg/edge/com_webview.hpp"
