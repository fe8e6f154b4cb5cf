#pragma once

#include <cstdint>

// A top-level X window of the host's, for a plug-in's window to live in (LV2's ui:parent); none where
// there is no display. Kept apart from the host test: Xlib's macros clash with other headers.
class X11ParentWindow
{
public:
    X11ParentWindow();
    ~X11ParentWindow();
    X11ParentWindow(const X11ParentWindow&) = delete;
    X11ParentWindow& operator=(const X11ParentWindow&) = delete;

    bool exists() const noexcept { return display != nullptr; }
    std::uintptr_t id() const noexcept { return window; }

    // Turns the mouse wheel one notch (up or down) over the point (x, y) of the window, as a user's
    // wheel does: the press and release of button 4 or 5 go to the deepest window there (the plug-in's).
    void turnWheel(int x, int y, bool up);
    // Presses the left button over (x, y) and keeps it down, as a user starting a drag does.
    void pressButton(int x, int y);
    // Whether a window of the plug-in's is mapped under (x, y): events sent there reach it.
    bool hasViewableChildAt(int x, int y);

private:
    void* display = nullptr;
    std::uintptr_t window = 0;
};
