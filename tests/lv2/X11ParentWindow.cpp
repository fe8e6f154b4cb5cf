/*
 * Opens an X display and a 640×800 top-level window whose id a plug-in can use as its parent, and
 * lets tests act as a user's mouse over it. If no display opens, display stays null and every
 * method does nothing or returns false. Mouse input works by walking down the window tree under a
 * point and sending synthetic button events to the deepest window found.
 */
#include "X11ParentWindow.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

namespace
{
// A host's toolkit handles X errors rather than let Xlib end the process (on a display without a window
// manager some atoms a plug-in asks for do not exist).
int reportXError(Display*, XErrorEvent* error)
{
    std::fprintf(stderr, "X error %d (request %d) ignored\n", (int)error->error_code,
                 (int)error->request_code);
    // Returning 0 lets the process carry on after the error instead of ending.
    return 0;
}
} // namespace

X11ParentWindow::X11ParentWindow()
{
    // Installed before the display opens so that even this connection's first requests cannot end
    // the process; Xlib's handler is process-wide.
    XSetErrorHandler(reportXError);
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return;
    display = connection;
    window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 640, 800, 0, 0, 0);
    XMapWindow(connection, window);
    // Flushes the map request now, so the window is shown before a plug-in is given its id.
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

namespace
{
// Sends button events to the deepest window under (x, y) of `window`.
void sendButton(Display* connection, Window window, int x, int y, unsigned int button,
                std::initializer_list<int> types)
{
    // The deepest window under the point, and the point in its coordinates.
    Window target = window, child = 0;
    int targetX = x, targetY = y;
    for (;;)
    {
        int childX = 0, childY = 0;
        // Each pass descends one level; child is 0 (None) once target has no child under the
        // point, which ends the walk at the deepest window.
        if (!XTranslateCoordinates(connection, window, target, x, y, &childX, &childY, &child) || child == 0)
            break;
        target = child;
        // Recomputes the point in the new target's coordinates, which the events carry.
        XTranslateCoordinates(connection, window, target, x, y, &targetX, &targetY, &child);
    }
    for (const int type : types)
    {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = connection;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow(connection);
        event.xbutton.x = targetX;
        event.xbutton.y = targetY;
        event.xbutton.same_screen = True;
        event.xbutton.button = button;
        XSendEvent(connection, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                   &event);
    }
    XFlush(connection);
}
} // namespace

void X11ParentWindow::turnWheel(int x, int y, bool up)
{
    if (display != nullptr)
        sendButton(static_cast<Display*>(display), window, x, y, up ? Button4 : Button5,
                   {ButtonPress, ButtonRelease});
}

void X11ParentWindow::pressButton(int x, int y)
{
    if (display != nullptr)
        sendButton(static_cast<Display*>(display), window, x, y, Button1, {ButtonPress});
}

bool X11ParentWindow::hasViewableChildAt(int x, int y)
{
    if (display == nullptr)
        return false;
    auto* connection = static_cast<Display*>(display);
    // Waits until the server has handled this connection's pending requests, so the query below
    // sees current state.
    XSync(connection, False);
    int childX = 0, childY = 0;
    Window child = 0;
    // Translating into the window itself yields only its direct child under the point, or 0 if
    // none.
    if (!XTranslateCoordinates(connection, window, window, x, y, &childX, &childY, &child) || child == 0)
        return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(connection, child, &attributes) != 0 && attributes.map_state == IsViewable;
}
