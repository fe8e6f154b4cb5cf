// The window at rest: while it is minimised or hidden, the editor paints nothing, its timer looks at most
// four times a second whether it is shown again, and the window's vertical-blank callbacks (which drive
// JUCE's repaints at the display's rate) stop. Counted over two seconds on a real X display with a window
// manager that minimises it, as a desktop does; CTest runs this on a virtual display with twm
// (`window_at_rest`). Elsewhere it is skipped.
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
constexpr int countedMs = 2000;
constexpr int mostLooksPerSecond = 4;
// A window on screen animates at 30 frames a second, the sanitized build's at about 10: a few a second
// show that it runs and that the counts count.
constexpr int fewestFramesWhileShown = countedMs / 1000 * 3;

class CountingEditor : public MorvaneAudioProcessorEditor
{
public:
    using MorvaneAudioProcessorEditor::MorvaneAudioProcessorEditor;

    void paint(juce::Graphics& g) override
    {
        ++paints;
        MorvaneAudioProcessorEditor::paint(g);
    }
    void timerCallback() override
    {
        ++ticks;
        MorvaneAudioProcessorEditor::timerCallback();
    }

    int paints = 0, ticks = 0;
};

struct Counts
{
    int paints = 0, ticks = 0, blanks = 0;
};

// Runs the message loop until `done` holds, for at most `timeoutMs`; true when it held.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

// Whether a window manager has taken the window over: reparented it into a frame of its own. Until then
// (a busy machine can take seconds to start one), asking it to minimise the window does nothing.
bool isManaged(juce::ComponentPeer& peer)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool queried =
        XQueryTree(display, (::Window)peer.getNativeHandle(), &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return queried && parent != root;
}

// Whether the window manager has the window iconic, as read through `display` (WM_STATE).
bool isIconic(Display* display, ::Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &items, &remaining,
                           &data) == Success &&
        data != nullptr && format == 32 && items >= 1)
        iconic = reinterpret_cast<const long*>(data)[0] == IconicState;
    if (data != nullptr)
        XFree(data);
    return iconic;
}

struct WindowAtRest : ::testing::Test
{
    MorvaneAudioProcessor processor;
    std::unique_ptr<CountingEditor> editor;
    Display* userDisplay = nullptr; // the user's side (a taskbar): another connection

    void SetUp() override
    {
        // It opens, minimises and hides windows on whatever display there is: only on the virtual one
        // that tests/WithWindowManager.sh runs it on.
        if (std::getenv("SKELLAND_EXPECT_WINDOW_MANAGER") == nullptr)
            GTEST_SKIP() << "runs on a virtual display with a window manager: ctest -R window_at_rest";
        ASSERT_FALSE(juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no display";
        editor = std::make_unique<CountingEditor>(processor);
    }

    void TearDown() override
    {
        editor.reset();
        if (userDisplay != nullptr)
            XCloseDisplay(userDisplay);
    }

    // The window on the desktop, as the Standalone app's is, once its window manager has taken it over.
    void openOwnWindow()
    {
        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar |
                             juce::ComponentPeer::windowHasMinimiseButton);
        editor->setVisible(true);
        ASSERT_TRUE(runUntil([this] { return editor->isShowing() && editor->paints > 0; }, 10000))
            << "the window was never painted";
        ASSERT_TRUE(runUntil([this] { return isManaged(*editor->getPeer()); }, 20000))
            << "no window manager took the window over";
    }

    // Counts over `ms`, the window's vertical blanks by a listener attached for the count.
    Counts countFor(int ms)
    {
        int blanks = 0;
        juce::VBlankAttachment blankCounter(editor.get(), [&blanks] { ++blanks; });
        const Counts before{editor->paints, editor->ticks, 0};
        juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
        const Counts counts{editor->paints - before.paints, editor->ticks - before.ticks, blanks};
        std::printf("in %d ms: %d frames painted, %d timer ticks, %d vertical blanks\n", ms, counts.paints,
                    counts.ticks, counts.blanks);
        return counts;
    }

    // The window manager unmaps a window it minimises, or maps one shown again, when it gets to it: on a
    // busy machine that can take seconds. Waits, for at most `timeoutMs`, until a stretch passes in which
    // the window shows as asked (not shown: no blank and no frame; shown: frames).
    bool settle(bool shown, int timeoutMs = 10000)
    {
        constexpr int stretchMs = 300;
        for (int waited = 0; waited < timeoutMs; waited += stretchMs)
        {
            const auto counts = countFor(stretchMs);
            if (shown ? counts.paints > 0 : counts.paints == 0 && counts.blanks == 0)
                return true;
        }
        return false;
    }

    void expectAtRest(const Counts& counts)
    {
        EXPECT_EQ(counts.paints, 0) << "frames painted while not shown";
        // One look may already be due when the window goes.
        EXPECT_LE(counts.ticks, mostLooksPerSecond * countedMs / 1000 + 1) << "the editor's timer ran";
        EXPECT_EQ(counts.blanks, 0) << "the window's vertical-blank callbacks ran";
    }

    void expectAnimating(const Counts& counts)
    {
        EXPECT_GE(counts.paints, fewestFramesWhileShown) << "the window stopped animating";
        EXPECT_GE(counts.blanks, fewestFramesWhileShown);
    }
};

TEST_F(WindowAtRest, AMinimisedWindowPaintsNothingAndItsTimersRest)
{
    ASSERT_NO_FATAL_FAILURE(openOwnWindow());
    expectAnimating(countFor(countedMs));

    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    peer->setMinimised(true);
    ASSERT_TRUE(runUntil([peer] { return peer->isMinimised(); }, 10000))
        << "the window manager did not minimise the window";
    ASSERT_FALSE(editor->isShowing());
    EXPECT_TRUE(settle(false)) << "the window never came to rest";
    expectAtRest(countFor(countedMs));

    peer->setMinimised(false);
    ASSERT_TRUE(runUntil([peer] { return !peer->isMinimised(); }, 5000));
    ASSERT_TRUE(settle(true)) << "the window was never painted again";
    expectAnimating(countFor(countedMs));
}

TEST_F(WindowAtRest, AHiddenWindowPaintsNothingAndItsTimersRest)
{
    ASSERT_NO_FATAL_FAILURE(openOwnWindow());
    expectAnimating(countFor(countedMs));

    editor->setVisible(false);
    EXPECT_TRUE(settle(false)) << "the window never came to rest";
    expectAtRest(countFor(countedMs));

    editor->setVisible(true);
    ASSERT_TRUE(settle(true)) << "the window was never painted again";
    expectAnimating(countFor(countedMs));
}
// Minimised and restored by the window manager at the user's word (its own button, a taskbar), while
// nothing in the window asks the window system anything (a component with no timer): the window's own
// events must stop the blanks and start them again.
TEST_F(WindowAtRest, TheWindowManagersWordAloneStopsAndStartsTheBlanks)
{
    struct Plain : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            ++paints;
            g.fillAll(juce::Colours::black);
        }
        int paints = 0;
    } plain;
    plain.setBounds(60, 60, 200, 200);
    plain.setOpaque(true);
    plain.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    plain.setVisible(true);
    ASSERT_TRUE(runUntil([&plain] { return plain.paints > 0; }, 10000)) << "the window was never painted";
    ASSERT_TRUE(runUntil([&plain] { return isManaged(*plain.getPeer()); }, 20000))
        << "no window manager took the window over";
    const auto window = (::Window)plain.getPeer()->getNativeHandle();
    userDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(userDisplay, nullptr);

    const auto blanksIn = [&plain](int ms)
    {
        int blanks = 0;
        juce::VBlankAttachment counter(&plain, [&blanks] { ++blanks; });
        juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
        std::printf("in %d ms: %d vertical blanks\n", ms, blanks);
        return blanks;
    };
    EXPECT_GE(blanksIn(countedMs), fewestFramesWhileShown);

    XIconifyWindow(userDisplay, window, DefaultScreen(userDisplay));
    XSync(userDisplay, False);
    ASSERT_TRUE(runUntil([this, window] { return isIconic(userDisplay, window); }, 10000))
        << "the window manager did not minimise the window";
    EXPECT_TRUE(runUntil([&blanksIn] { return blanksIn(300) == 0; }, 10000)) << "the blanks never stopped";
    EXPECT_EQ(blanksIn(countedMs), 0);

    XMapWindow(userDisplay, window); // restored, as a taskbar does
    XSync(userDisplay, False);
    ASSERT_TRUE(runUntil([this, window] { return !isIconic(userDisplay, window); }, 10000));
    EXPECT_TRUE(runUntil([&blanksIn] { return blanksIn(300) > 0; }, 10000))
        << "the blanks never started again";
    EXPECT_GE(blanksIn(countedMs), fewestFramesWhileShown);
}
} // namespace
