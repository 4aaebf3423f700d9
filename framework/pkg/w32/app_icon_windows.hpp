#pragma once

// The resource number of the executable's application icon group. The program's resource script
// (cmake/app.rc.in) puts the icon there, and the framework loads it from the executable for window
// and tray icons, message boxes, task dialogs and the About box. A macro, because the resource
// compiler reads the same header and understands nothing else.
#define FENRO_APP_ICON_RESOURCE 3
