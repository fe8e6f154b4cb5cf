// The window at rest: while it is minimised or hidden, the editor paints nothing, its timer looks at most
// four times a second whether it is shown again, and the window's vertical-blank callbacks (which drive
// JUCE's repaints at the display's rate) stop. Counted over two seconds on a real X display with a window
// manager that minimises it, as a desktop does; CTest runs this on a virtual display with twm
// (`window_at_rest`). Elsewhere it is skipped.
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
constexpr int countedMs = 2000;
constexpr int mostLooksPerSecond = 4;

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

struct WindowAtRest : ::testing::Test
{
    MorvaneAudioProcessor processor;
    std::unique_ptr<CountingEditor> editor;
    int blanks = 0;
    std::unique_ptr<juce::VBlankAttachment> blankCounter;

    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "no display (CTest runs this on a virtual one with a window manager)";

        editor = std::make_unique<CountingEditor>(processor);
        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar |
                             juce::ComponentPeer::windowHasMinimiseButton);
        editor->setVisible(true);
        blankCounter = std::make_unique<juce::VBlankAttachment>(editor.get(), [this] { ++blanks; });
        ASSERT_TRUE(runUntil([this] { return editor->isShowing() && editor->paints > 0; }, 10000))
            << "the window was never painted";
    }

    void TearDown() override
    {
        blankCounter.reset();
        editor.reset();
    }

    Counts countFor(int ms)
    {
        const Counts before{editor->paints, editor->ticks, blanks};
        juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
        const Counts counts{editor->paints - before.paints, editor->ticks - before.ticks,
                            blanks - before.blanks};
        std::printf("in %d ms: %d frames painted, %d timer ticks, %d vertical blanks\n", ms, counts.paints,
                    counts.ticks, counts.blanks);
        return counts;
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
        EXPECT_GT(counts.paints, countedMs / 1000 * 10) << "the window stopped animating";
        EXPECT_GT(counts.blanks, countedMs / 1000 * 10);
    }
};

TEST_F(WindowAtRest, AMinimisedWindowPaintsNothingAndItsTimersRest)
{
    expectAnimating(countFor(countedMs));

    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    peer->setMinimised(true);
    if (!runUntil([peer] { return peer->isMinimised(); }, 5000))
    {
        if (std::getenv("SKELLAND_EXPECT_WINDOW_MANAGER") != nullptr)
            FAIL() << "the window manager did not minimise the window";
        GTEST_SKIP() << "no window manager minimised the window";
    }
    ASSERT_FALSE(editor->isShowing());
    countFor(300); // what was in flight as it went
    expectAtRest(countFor(countedMs));

    peer->setMinimised(false);
    ASSERT_TRUE(runUntil([peer] { return !peer->isMinimised(); }, 5000));
    expectAnimating(countFor(countedMs));
}

TEST_F(WindowAtRest, AHiddenWindowPaintsNothingAndItsTimersRest)
{
    editor->setVisible(false);
    countFor(300);
    expectAtRest(countFor(countedMs));

    editor->setVisible(true);
    expectAnimating(countFor(countedMs));
}
} // namespace
