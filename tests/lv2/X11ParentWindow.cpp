#include "X11ParentWindow.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
// A host's toolkit handles X errors rather than let Xlib end the process (on a display without a window
// manager some atoms a plug-in asks for do not exist).
int reportXError(Display*, XErrorEvent* error)
{
    std::fprintf(stderr, "X error %d (request %d) ignored\n", (int)error->error_code,
                 (int)error->request_code);
    return 0;
}
} // namespace

X11ParentWindow::X11ParentWindow()
{
    XSetErrorHandler(reportXError);
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return;
    display = connection;
    window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 640, 800, 0, 0, 0);
    XMapWindow(connection, window);
    XFlush(connection);
}

X11ParentWindow::~X11ParentWindow()
{
    if (display == nullptr)
        return;
    auto* connection = static_cast<Display*>(display);
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}
