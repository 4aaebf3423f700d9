#pragma once

// The end of the Windows session. Windows asks every program whether the session may end
// (WM_QUERYENDSESSION) and, once all agreed, tells each that it ends (WM_ENDSESSION with TRUE); a
// program has a few seconds to answer and may be ended as soon as it has returned. The client
// agrees at once and starts saving the window sizes and the login cookie on the loop; when the end
// comes it waits for that save, still serving the main thread's work, which the save itself
// needs, and only then lets the framework's quit run. An end called off (WM_ENDSESSION with FALSE,
// another program refused) leaves the program as it was: the next question saves afresh.
//
//   options.Windows.WndProcInterceptor = sessionEndInterceptor(app);

#include <memory>

#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/core/options.hpp"

namespace koravel::desktop {

using procedureInterceptor = decltype(fenro::application::WindowsOptions::WndProcInterceptor);

// The hook that sees the main thread's window messages first; none off Windows, where the end of
// a session comes as a signal, which the framework turns into its quit.
[[nodiscard]] procedureInterceptor sessionEndInterceptor(const std::shared_ptr<desktopApp>& app);

}  // namespace koravel::desktop
