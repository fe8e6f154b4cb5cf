// The controls' drawing: the menu entries, the combo box's tint, the toggle's body and the slider,
// each painted into a small image.
#include "ColourTestHelpers.h"
#include "editor/EditorPalette.h"
#include "editor/MorvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace
{
namespace palette = skelland::editor::palette;
using skelland::editor::withAlphaByte;
using skelland::testing::over;

// The accent's red is 0xff and its green 0x70, so a pixel near it has red above twice its green
// (255 > 224). The ticked chevron check and the red counts for the chevron and slider track rely
// on that.
const juce::Colour accent(0xffff7044);
// Opaque black: paint fills every image with it first, so isUntouched and the pixelIs(…,
// background) checks can compare pixels for exact equality.
const juce::Colour background(0xff000000);

// Compares only red, green and blue; alpha is ignored. Blending rounds, so the checks allow a
// difference of 1: (10, 20, 30) against (11, 20, 28) gives 2 and would fail.
int largestChannelDifference(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

// The image is cleared on creation and then filled with the background before draw runs. Any pixel
// that draw leaves alone therefore equals background exactly.
juce::Image paint(int width, int height, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);
    draw(g);
    return image;
}

// Returns false at the first pixel that differs from the background. An image with no pixels
// counts as untouched.
bool isUntouched(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) != background)
                return false;
    return true;
}

// A desktop window without a display: the peer a component needs to be showing and to take the
// keyboard focus. It reports itself focused, as the active window on a screen would.
//
// Newer JUCE versions add the pure virtual isShowing() to the peer; the detection below keeps this
// valid on either side of that change.
template <typename Peer, typename = void> struct PeerWithShowing : Peer
{
    using Peer::Peer;
};

// std::void_t makes this specialisation viable only when &Peer::isShowing names a member.
// Otherwise the primary template is used and nothing extra is overridden.
template <typename Peer> struct PeerWithShowing<Peer, std::void_t<decltype(&Peer::isShowing)>> : Peer
{
    using Peer::Peer;
    bool isShowing() const override { return true; }
};

// Keeps nothing but its bounds; every other call is a no-op or a fixed answer. Positions are
// mapped by the bounds' origin: with bounds at (50, 20), localToGlobal turns (3, 4) into (53, 24),
// and globalToLocal turns it back.
class HeadlessPeer : public PeerWithShowing<juce::ComponentPeer>
{
public:
    HeadlessPeer(juce::Component& owner, int flags) : PeerWithShowing(owner, flags) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override
    {
        return p + bounds.getPosition().toFloat();
    }
    juce::Point<float> globalToLocal(juce::Point<float> p) override
    {
        return p - bounds.getPosition().toFloat();
    }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    // The test uses local coordinates, so the bounds are moved to the origin first. With bounds
    // (50, 20, 300, 100), the point (10, 10) lies inside.
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};

struct HeadlessWindow : juce::Component
{
    HeadlessWindow()
    {
        // The size leaves room for the combo box (x 0 to 200) and the other button (x 210 to 250)
        // side by side.
        setSize(300, 100);
        setVisible(true);
        // addToDesktop asks createNewPeer for the peer, so the window is showing and can hold
        // focus without a display.
        addToDesktop(0);
    }
    ~HeadlessWindow() override { removeFromDesktop(); }

protected:
    // The returned peer belongs to the component, which deletes it in removeFromDesktop, as the
    // destructor calls.
    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override
    {
        return new HeadlessPeer(*this, styleFlags);
    }
};

struct LookAndFeelTest : ::testing::Test
{
    // Each test gets a fresh look-and-feel. Its arrowColourId is the accent, so colours read from
    // the look-and-feel rather than a component come out as the accent.
    LookAndFeelTest() { lookAndFeel.setColour(juce::ComboBox::arrowColourId, accent); }
    MorvaneLookAndFeel lookAndFeel;
};
} // namespace

TEST_F(LookAndFeelTest, MenuEntriesSeparatorsAndHeadings)
{
    // One popup entry: its paint width, the four flags handed to drawPopupMenuItem, and a check
    // run on the painted image.
    struct Case
    {
        const char* what;
        int width;
        bool separator, active, highlighted, ticked;
        std::function<void(const juce::Image&)> check;
    };
    // Returns a checker that captures x, y and the expected colour by value, so it can be stored
    // in a Case. On failure it prints the actual pixel and its position.
    const auto pixelIs = [](int x, int y, juce::Colour expected)
    {
        return [=](const juce::Image& image)
        {
            EXPECT_LE(largestChannelDifference(image.getPixelAt(x, y), expected), 1)
                << image.getPixelAt(x, y).toDisplayString(true) << " at " << x << ", " << y;
        };
    };
    // The tint behind a highlighted entry: the accent at alpha 0x21 over black. It is also the
    // base that the accent bar is drawn on.
    const auto highlight = over(background, withAlphaByte(accent, 0x21));
    const Case cases[] = {
        {"separator: a line across the middle", 200, true, true, false, false,
         pixelIs(100, 16, over(background, withAlphaByte(palette::softText, 0x1f)))},
        {"separator narrower than 20 px: nothing", 19, true, true, false, false,
         [](const juce::Image& image)
         {
             EXPECT_TRUE(isUntouched(image));
         }},
        {"highlighted: tint and accent bar", 200, false, true, true, false,
         [=](const juce::Image& image)
         {
             pixelIs(150, 2, highlight)(image);
             // The bar covers x = 4 and is blended over the tint. Together with the next check,
             // which finds plain background at x = 2, this pins the bar's left edge between them.
             pixelIs(4, 16, over(highlight, withAlphaByte(accent, 0xe6)))(image);
             pixelIs(2, 16, background)(image);
         }},
        {"inactive highlighted entry keeps the tint and the bar", 200, false, false, true, false,
         pixelIs(5, 16, over(highlight, withAlphaByte(accent, 0xe6)))},
        {"ticked: a dot near the right edge", 200, false, true, false, true, pixelIs(184, 16, accent)},
        {"plain entry: no tint", 200, false, true, false, false, pixelIs(150, 2, background)},
    };
    for (const auto& c : cases)
    {
        // Names the case in any failure raised by its check.
        SCOPED_TRACE(c.what);
        const auto image = paint(c.width, 32,
                                 [&](juce::Graphics& g)
                                 {
                                     // Passes no sub-menu, an empty shortcut string and null for
                                     // both pointer arguments, so only the flags and the width
                                     // vary between cases.
                                     lookAndFeel.drawPopupMenuItem(g, {0, 0, c.width, 32}, c.separator,
                                                                   c.active, c.highlighted, c.ticked, false,
                                                                   "Entry", "", nullptr, nullptr);
                                 });
        c.check(image);
    }

    // The popup's background and border.
    const auto menu =
        paint(100, 60, [&](juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground(g, 100, 60); });
    // The inside must match the palette colour exactly. The edge pixel at x = 0 is a soft-text
    // border blended over it, checked within 1.
    EXPECT_EQ(menu.getPixelAt(50, 30), palette::popupMenuBackground);
    EXPECT_LE(largestChannelDifference(menu.getPixelAt(0, 30), over(palette::popupMenuBackground,
                                                                    withAlphaByte(palette::softText, 0x38))),
              1);

    // Headings are upper case, bold and faint; a 10 px wide heading area draws nothing.
    const auto heading =
        paint(200, 24,
              [&](juce::Graphics& g) {
                  lookAndFeel.drawPopupMenuSectionHeader(g, {0, 0, 200, 24}, "Reference terrain");
              });
    // At 200 px the heading draws something. At 10 px, checked below, it draws nothing.
    EXPECT_FALSE(isUntouched(heading));
    const auto narrow =
        paint(10, 24,
              [&](juce::Graphics& g) {
                  lookAndFeel.drawPopupMenuSectionHeader(g, {0, 0, 10, 24}, "Reference terrain");
              });
    EXPECT_TRUE(isUntouched(narrow));
}

TEST_F(LookAndFeelTest, ComboBoxTintsOnlyWhilePressedOrFocused)
{
    // The box in a window on a display-less desktop, next to a button that can take the focus from it.
    HeadlessWindow window;
    juce::ComboBox box;
    juce::TextButton other("other");
    window.addAndMakeVisible(box);
    window.addAndMakeVisible(other);
    box.setBounds(0, 0, 200, 32);
    other.setBounds(210, 0, 40, 32);
    // Set on the box itself as well as on the look-and-feel, so whichever source drawComboBox
    // reads gives the accent.
    box.setColour(juce::ComboBox::arrowColourId, accent);

    struct Case
    {
        const char* what;
        bool down, focused;
    };
    const Case cases[] = {
        {"idle", false, false},
        {"pressed", true, false},
        {"focused", false, true},
        {"pressed and focused", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        (c.focused ? static_cast<juce::Component&>(box) : other).grabKeyboardFocus();
        ASSERT_EQ(box.hasKeyboardFocus(true), c.focused);
        const auto image =
            paint(200, 32,
                  [&](juce::Graphics& g) { lookAndFeel.drawComboBox(g, 200, 32, c.down, 0, 0, 0, 0, box); });
        // Pressed or focused boxes get the accent at alpha 0x0f over black; an idle box leaves the
        // sample pixel (10, 10) plain background.
        const bool tinted = c.down || c.focused;
        const auto expected = tinted ? over(background, withAlphaByte(accent, 0x0f)) : background;
        EXPECT_LE(largestChannelDifference(image.getPixelAt(10, 10), expected), 1);
        // The chevron, 7 to 17 px from the right edge.
        int chevron = 0;
        // Counts pixels with red above 100 in columns 180 to 195; on black only the accent chevron
        // can reach that. At least 8 such pixels means a chevron was drawn.
        for (int y = 0; y < 32; ++y)
            for (int x = 180; x < 196; ++x)
                chevron += image.getPixelAt(x, y).getRed() > 100 ? 1 : 0;
        EXPECT_GE(chevron, 8);
    }
    window.removeChildComponent(&box);
    window.removeChildComponent(&other);

    juce::Label label;
    lookAndFeel.positionComboBoxText(box, label);
    // 172 is the box's 200 px width less 28, which leaves the chevron clear of the text.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(0, 0, 172, 32));
    EXPECT_EQ(label.getBorderSize(), juce::BorderSize<int>(0));
    EXPECT_EQ(label.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_TRUE(label.getFont().isBold());
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 13.0f);
}

TEST_F(LookAndFeelTest, ToggleBodyAndSlider)
{
    juce::TextButton button("M");
    button.setColour(juce::TextButton::textColourOffId, accent);
    // The button font's height depends on the height passed in: 10 at 26 px and 8.4 at 20 px.
    EXPECT_FLOAT_EQ(lookAndFeel.getTextButtonFont(button, 26).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.getTextButtonFont(button, 20).getHeight(), 8.4f);
    EXPECT_TRUE(lookAndFeel.getTextButtonFont(button, 26).isBold());

    // The body's fill depends on the press, its outline (alpha 0x40, or 0x80 when highlighted) on the hover.
    struct Case
    {
        bool highlighted, down;
        juce::uint8 fill;
    };
    // The fill alpha rises from idle 0x09 to hovered 0x1a to pressed 0x29. A press wins over a
    // hover, so both pressed cases expect 0x29.
    const Case cases[] = {{false, false, 0x09}, {true, false, 0x1a}, {false, true, 0x29}, {true, true, 0x29}};
    button.setBounds(0, 0, 34, 26);
    // Slot 0 holds the outline red without hover and slot 1 with it. Each later case overwrites
    // its slot, so the pressed cases' values are the ones compared.
    int outlineRed[2] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.highlighted) + std::to_string(c.down));
        const auto image = paint(
            34, 26,
            [&](juce::Graphics& g)
            { lookAndFeel.drawButtonBackground(g, button, juce::Colours::white, c.highlighted, c.down); });
        const auto body = over(background, withAlphaByte(juce::Colours::white, c.fill));
        // The centre of the 34 by 26 button, well inside the body and away from the outline.
        EXPECT_LE(largestChannelDifference(image.getPixelAt(17, 13), body), 1);
        outlineRed[c.highlighted ? 1 : 0] = image.getPixelAt(0, 13).getRed();
    }
    // The hovered outline (alpha 0x80) must be at least 40 levels redder than the plain one (alpha
    // 0x40).
    EXPECT_GT(outlineRed[1], outlineRed[0] + 40);
    // A button too small for a body draws no negative rectangle (nothing to see, nothing to crash).
    button.setBounds(0, 0, 0, 26);
    // The image is discarded: this call only has to return without drawing a negative rectangle.
    paint(4, 26,
          [&](juce::Graphics& g)
          { lookAndFeel.drawButtonBackground(g, button, juce::Colours::white, false, false); });

    // The slider: the filled track from x + 2 to the thumb, the thumb in its own colour.
    juce::Slider slider;
    slider.setColour(juce::Slider::trackColourId, accent);
    slider.setColour(juce::Slider::thumbColourId, juce::Colour(0xff00ff00));
    const auto image = paint(100, 28,
                             [&](juce::Graphics& g)
                             {
                                 // Position 60 with a range of 30 to 90 in a 100 px wide slider.
                                 // The thumb is expected at x = 60, the middle of the range.
                                 lookAndFeel.drawLinearSlider(g, 0, 0, 100, 28, 60.0f, 30.0f, 90.0f,
                                                              juce::Slider::LinearHorizontal, slider);
                             });
    EXPECT_EQ(image.getPixelAt(60, 14), juce::Colour(0xff00ff00)); // thumb
    // The filled track left of the thumb carries the accent's high red; the part right of it does
    // not.
    EXPECT_GT(image.getPixelAt(10, 14).getRed(),
              image.getPixelAt(80, 14).getRed() + 40); // filled left of the thumb
    EXPECT_EQ(image.getPixelAt(0, 14), background);    // the track starts at x + 2
}

TEST_F(LookAndFeelTest, MenuEntryTextAndSubMenuChevronColours)
{
    // Always unhighlighted with an empty shortcut. The inner lambda captures the parameters by
    // reference, which is valid because paint calls it before entry returns.
    const auto entry = [&](bool active, bool ticked, bool hasSubMenu, const juce::String& text)
    {
        return paint(200, 32,
                     [&](juce::Graphics& g)
                     {
                         lookAndFeel.drawPopupMenuItem(g, {0, 0, 200, 32}, false, active, false, ticked,
                                                       hasSubMenu, text, "", nullptr, nullptr);
                     });
    };

    // The text of an entry that is not highlighted: text at alpha 0xb8 when active, 0x4c when not. The
    // inside of a full block glyph shows the colour itself; no pixel is brighter.
    for (const auto& [active, alpha] : {std::pair<bool, juce::uint8>{true, 0xb8}, {false, 0x4c}})
    {
        SCOPED_TRACE(active ? "active" : "inactive");
        const auto image = entry(active, false, false, juce::String::fromUTF8("\u2588"));
        // Keeps the pixel with the highest green, starting from black. From x = 14 on, the scan
        // looks past the entry's left margin to where the text is drawn.
        juce::Colour brightest = background;
        for (int y = 0; y < 32; ++y)
            for (int x = 14; x < 100; ++x)
                if (image.getPixelAt(x, y).getGreen() > brightest.getGreen())
                    brightest = image.getPixelAt(x, y);
        // The expected text colour: palette::text at the given alpha over black. Anti-aliased
        // edges are darker, so only the brightest pixel is compared.
        const auto expected = over(background, withAlphaByte(palette::text, alpha));
        EXPECT_LE(largestChannelDifference(brightest, expected), 1)
            << brightest.toDisplayString(true) << " instead of " << expected.toDisplayString(true);
    }

    // The sub-menu chevron's tip, right of the tick dot: the accent when ticked, else the text's colour.
    for (const bool ticked : {false, true})
    {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        const auto image = entry(true, ticked, true, "Entry");
        for (const int y : {15, 16})
        {
            // Column 188, rows 15 and 16, lies right of the tick dot that was sampled at x = 184
            // on the middle row.
            const auto pixel = image.getPixelAt(188, y);
            // Green above 60 shows the stroke covers the pixel well enough for its colour to be
            // judged.
            EXPECT_GT(pixel.getGreen(), 60) << y; // well covered by the stroke
            if (ticked)
                EXPECT_GT(pixel.getRed(), 2 * pixel.getGreen()) << pixel.toDisplayString(true); // 0xff7044
            else
                EXPECT_LE(std::abs(pixel.getRed() - pixel.getGreen()), 3) << pixel.toDisplayString(true);
        }
    }
    // Without a sub-menu, nothing is drawn there.
    EXPECT_EQ(entry(true, false, false, "Entry").getPixelAt(188, 15), background);
}
