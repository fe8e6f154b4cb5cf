// Pictures of the window: colours the panel fixes, text where the texts are, the terrain when its
// drawing loads and nothing when it fails, what the hover and the unit toggle change, and the same
// picture whether the stage is composed from its layers or drawn afresh.
#include "ColourTestHelpers.h"
#include "editor/EditorPalette.h"
#include "editor/EditorReadouts.h"
#include "EditorTestHelpers.h"
#include "processor/Parameters.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using namespace skelland::testing;
namespace palette = skelland::editor::palette;
using skelland::editor::withAlphaByte;

int largestChannelDifference(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                     std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue())});
}

// Pixels in the area whose colour passes the test.
int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                const std::function<bool(juce::Colour)>& test)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// Pixels of the area that differ between two pictures by more than `tolerance` in some channel.
int countDifferences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += largestChannelDifference(a.getPixelAt(x, y), b.getPixelAt(x, y)) > tolerance ? 1 : 0;
    return count;
}

// The stage composed from its layers repeats the renderer's arithmetic, but not every rounding of the
// last bit: the same picture means at most 2 levels off in any channel on 99.9 % of the pixels and
// never more than 8.
void expectSamePicture(const juce::Image& composed, const juce::Image& drawn, juce::Rectangle<int> area,
                       const char* what)
{
    const int pixels = area.getWidth() * area.getHeight();
    EXPECT_LE(countDifferences(composed, drawn, area, 2), pixels / 1000) << what;
    EXPECT_EQ(countDifferences(composed, drawn, area, 8), 0) << what;
}

struct RenderingTest : ::testing::Test
{
    MorvaneAudioProcessor processor;
    std::unique_ptr<MorvaneAudioProcessorEditor> editor =
        std::make_unique<MorvaneAudioProcessorEditor>(processor);

    juce::Image render(double seconds = 0.0)
    {
        editor->setAnimationTimeOverride(seconds);
        tick(*editor);
        return paintEditor(*editor);
    }
};
} // namespace

TEST_F(RenderingTest, PanelHairlinesAndMarkerCoresHaveTheirFixedColours)
{
    const auto image = render();
    const auto hairline = [](juce::uint8 alpha)
    {
        return over(palette::deck, withAlphaByte(palette::softText, alpha));
    };
    const auto listener = skelland::editor::listenerPosition(skelland::params::defaultDistance, 0.625f);

    struct Case
    {
        const char* what;
        int x, y;
        juce::Colour expected;
    };
    const Case cases[] = {
        {"panel below a column's slider", 60, 745, palette::deck},
        {"panel of the location strip", 300, 590, palette::deck},
        {"panel below the unit button", 570, 640, palette::deck},
        {"line under the stage", 300, 580, hairline(0x33)},
        {"line under the location strip", 300, 644, hairline(0x21)},
        {"separator of the unit area", 526, 600, hairline(0x21)},
        {"column separator 1", 128, 650, hairline(0x1c)},
        {"column separator 4", 512, 790, hairline(0x1c)},
        {"window frame, left", 0, 745, hairline(0x2e)},
        {"window frame, right", 639, 700, hairline(0x2e)},
        {"window frame, bottom", 300, 799, hairline(0x2e)},
        {"source marker core", 78, 432, palette::text},
        {"listener marker core", (int)listener.x, (int)listener.y, palette::text},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto actual = image.getPixelAt(c.x, c.y);
        EXPECT_LE(largestChannelDifference(actual, c.expected), 1)
            << actual.toDisplayString(true) << " instead of " << c.expected.toDisplayString(true);
    }
}

TEST_F(RenderingTest, TextsAreDrawnWhereTheyBelong)
{
    // Text needs fonts: without fontconfig's configuration and a font, JUCE on Linux draws nothing.
    const auto image = render();
    const auto bright = [](int level)
    {
        return [level](juce::Colour c)
        {
            return std::min({c.getRed(), c.getGreen(), c.getBlue()}) >= level;
        };
    };
    const auto soft = [](juce::Colour c)
    {
        return c.getGreen() >= 80;
    }; // captions on the dark panel

    struct Case
    {
        const char* what;
        juce::Rectangle<int> area;
        std::function<bool(juce::Colour)> isText;
    };
    const Case cases[] = {
        {"title", {58, 20, 220, 24}, bright(200)},
        {"subtitle", {58, 41, 230, 12}, bright(110)},
        {"distance number", {468, 18, 112, 37}, bright(200)},
        {"distance unit", {586, 29, 34, 14}, bright(150)},
        {"terrain label", {24, 512, 340, 16}, bright(180)},
        {"location caption", {20, 589, 180, 12}, soft},
        {"unit caption", {540, 606, 36, 12}, soft},
        {"menu text", {20, 603, 462, 32}, bright(200)},
        {"unit button", {584, 599, 34, 26}, bright(150)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_GE(countPixels(image, c.area, c.isText), 12);
    }

    for (int column = 0; column < 5; ++column)
    {
        SCOPED_TRACE("column " + std::to_string(column));
        const int x = 128 * column;
        EXPECT_GE(countPixels(image, {x + 15, 662, 72, 26}, soft), 12);        // label
        EXPECT_GE(countPixels(image, {x + 80, 662, 33, 26}, bright(200)), 12); // value
        EXPECT_GE(countPixels(image, {x + 15, 755, 98, 30}, soft), 12);        // description
    }
}

TEST_F(RenderingTest, TerrainIsShownWhenItsDrawingLoadsAndAbsentWhenItFails)
{
    const auto withTerrain = render();

    const TerrainAssets::TerrainAsset broken{"broken", "@@@", 3, 100};
    editor->loadTerrainDrawing(broken);
    ASSERT_TRUE(editor->getTerrainImage().isNull());
    const auto failed = render();

    // A drawing without contours (a location whose elevation data is still missing) looks the same.
    editor->loadTerrainDrawing(TerrainAssets::assets[1]);
    ASSERT_TRUE(editor->getTerrainImage().isValid());
    const auto empty = render();

    const juce::Rectangle<int> stage(0, 0, 640, 580), panel(0, 580, 640, 220);
    EXPECT_EQ(countDifferences(failed, empty, {0, 0, 640, 800}), 0);
    EXPECT_EQ(countDifferences(withTerrain, failed, panel), 0);
    // The contours cover the stage: a good share of its pixels change by more than a few levels.
    EXPECT_GT(countDifferences(withTerrain, failed, stage, 6), stage.getWidth() * stage.getHeight() / 10);
}

TEST_F(RenderingTest, HoverEnlargesOnlyTheListenerRing)
{
    setParameters(processor, {{"distance", 0.5f}, {"temperature", 0.5f}}); // listener at (365, 261)
    const auto idle = render();
    editor->setListenerHovered(true);
    const auto hovered = render();

    // Everything outside the listener's marker stays as it was.
    EXPECT_EQ(countDifferences(idle, hovered, {0, 0, 640, 800}),
              countDifferences(idle, hovered, {365 - 19, 261 - 19, 38, 38}));
    const auto brightness = [](const juce::Image& image, int x, int y)
    {
        return image.getPixelAt(x, y).getPerceivedBrightness();
    };
    EXPECT_GT(brightness(hovered, 365 + 17, 261), brightness(idle, 365 + 17, 261) + 0.2f); // ring at 17 px
    EXPECT_GT(brightness(hovered, 365, 261 - 17), brightness(idle, 365, 261 - 17) + 0.2f);
}

TEST_F(RenderingTest, UnitToggleChangesOnlyTheDistanceTheTemperatureAndTheButton)
{
    const auto metric = render();
    editor->getUnitToggleButton().onClick();
    const auto imperial = render();

    const juce::Rectangle<int> distance(468, 18, 152, 37), temperature(80, 662, 33, 26),
        button(584, 599, 34, 26);
    const auto changed = countDifferences(metric, imperial, {0, 0, 640, 800});
    EXPECT_GT(countDifferences(metric, imperial, distance), 0);
    EXPECT_GT(countDifferences(metric, imperial, temperature), 0);
    EXPECT_GT(countDifferences(metric, imperial, button), 0);
    EXPECT_EQ(changed, countDifferences(metric, imperial, distance) +
                           countDifferences(metric, imperial, temperature) +
                           countDifferences(metric, imperial, button));
}

TEST_F(RenderingTest, ReusedLayersPaintTheSamePictureAsDrawingAfresh)
{
    auto fresh = std::make_unique<MorvaneAudioProcessorEditor>(processor);
    fresh->setLayerCacheEnabled(false);

    struct Case
    {
        const char* what;
        std::function<void()> set;
        double seconds;
    };
    const TerrainAssets::TerrainAsset broken{"broken", "", 0, 0};
    const Case cases[] = {
        {"defaults", [] {}, 0.0},
        {"one tick later", [] {}, 0.033},
        {"Death Valley", [&] { editor->getLocationBox().setSelectedId(8, juce::sendNotificationSync); }, 8.0},
        {"the same place, later", [] {}, 13.7},
        {"imperial and hovered",
         [&]
         {
             editor->getUnitToggleButton().onClick();
             fresh->getUnitToggleButton().onClick();
             editor->setListenerHovered(true);
             fresh->setListenerHovered(true);
         },
         3.3},
        {"far, dry, loud and humid",
         [&] {
             setParameters(processor,
                           {{"distance", 1.0f}, {"dryWet", 0.0f}, {"gain", 1.0f}, {"humidity", 1.0f}});
         },
         21.0},
        {"colder air over the same landscape",
         [&] {
             setParameters(processor, {{"temperature", 0.1f}});
         },
         34.0},
        {"Cape Town, whose drawing is stretched",
         [&] { editor->getLocationBox().setSelectedId(7, juce::sendNotificationSync); }, 5.0},
        {"no drawing",
         [&]
         {
             editor->loadTerrainDrawing(broken);
             fresh->loadTerrainDrawing(broken);
         },
         1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.set();
        for (auto* e : {editor.get(), fresh.get()})
        {
            e->setAnimationTimeOverride(c.seconds);
            tick(*e);
        }
        ASSERT_EQ(editor->getCurrentTerrainIndex(), fresh->getCurrentTerrainIndex());
        for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
        {
            const auto reused = paintEditor(*editor, format);
            const auto drawn = paintEditor(*fresh, format);
            expectSamePicture(reused, drawn, {0, 0, 640, 800}, format == juce::Image::ARGB ? "ARGB" : "RGB");
        }
    }

    // Inside a host's window, away from its top left corner.
    juce::Image pictures[2];
    for (int i = 0; i < 2; ++i)
    {
        auto& e = i == 0 ? *editor : *fresh;
        juce::Component window;
        window.setSize(700, 900);
        window.addAndMakeVisible(e);
        e.setTopLeftPosition(13, 29);
        pictures[i] = skelland::snapshot::paintComponent(window);
        window.removeChildComponent(&e);
    }
    expectSamePicture(pictures[0], pictures[1], {0, 0, 700, 900}, "in a host's window");
}

namespace
{
// A colour painted over an opaque one by JUCE's software renderer, into an image of the format the
// editor's pictures have: the reference for pixels that one full-coverage layer covers.
juce::Colour paintedOver(juce::Colour base, juce::Colour top)
{
    juce::Image pixel(juce::Image::ARGB, 1, 1, true);
    juce::Graphics g(pixel);
    g.setColour(base);
    g.fillRect(0, 0, 1, 1);
    g.setColour(top);
    g.fillRect(0, 0, 1, 1);
    return pixel.getPixelAt(0, 0);
}
} // namespace

// Without a drawing and fully dry (no glow, core or pulse on the path), the stage's pixels away from the
// markers, texts and header are the background with exactly the named layers on top.
TEST_F(RenderingTest, StageLayersWithoutADrawingHaveTheirFixedColours)
{
    const TerrainAssets::TerrainAsset broken{"broken", "", 0, 0};
    const auto white = juce::Colours::white;

    for (const float humidity : {0.0f, 1.0f})
    {
        SCOPED_TRACE("humidity " + std::to_string(humidity));
        setParameters(processor, {{"dryWet", 0.0f}, {"humidity", humidity}, {"temperature", 0.5f}});
        tick(*editor);
        editor->loadTerrainDrawing(broken);
        const auto image = render(0.0);
        ASSERT_TRUE(editor->getTerrainImage().isNull());
        const auto accent = editor->getAccentColour();

        // A solid fill blends exactly as the reference does, so the grid's pixels match to the level
        // (one step of the grid's alpha moves a channel by one level); a gradient may be a level off.
        struct Case
        {
            const char* what;
            int x, y;
            juce::Colour expected;
            int tolerance;
        };
        const Case cases[] = {
            // Grid alpha 0.008 + 0.024 * distance from the centre line / half the stage.
            {"vertical grid line x = 64 (alpha 0.0272)", 64, 200,
             paintedOver(palette::surface, white.withAlpha((juce::uint8)0x07)), 0},
            {"vertical grid line x = 576 (alpha 0.0272)", 576, 500,
             paintedOver(palette::surface, white.withAlpha((juce::uint8)0x07)), 0},
            {"horizontal grid line y = 576 (alpha 0.0317)", 600, 576,
             paintedOver(palette::surface, white.withAlpha((juce::uint8)0x08)), 0},
            {"upper glow's centre", 430, 160, paintedOver(palette::surface, withAlphaByte(accent, 0x26)), 1},
            {"lower glow's centre (alpha 0.035 + 0.09 h)", 205, 430,
             paintedOver(palette::surface, withAlphaByte(accent, humidity == 0.0f ? 0x09 : 0x20)), 1},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            const auto actual = image.getPixelAt(c.x, c.y);
            EXPECT_LE(largestChannelDifference(actual, c.expected), c.tolerance)
                << actual.toDisplayString(true) << " instead of " << c.expected.toDisplayString(true);
        }
        EXPECT_NE(paintedOver(palette::surface, white.withAlpha((juce::uint8)0x07)),
                  paintedOver(palette::surface, white.withAlpha((juce::uint8)0x08)));
    }

    // The dashed chord, dry: text at alpha 0.16 + 0.76 = 0.92 (0xEB). Its pixels are only partly covered,
    // so the reference paints the same dashes over a picture without them there (with the listener at the
    // far right the chord runs 8 px lower there; the glows do not depend on the distance).
    setParameter(processor, "distance", 0.3f);
    const auto withChord = render(0.0);
    setParameter(processor, "distance", 1.0f);
    auto reference = render(0.0).createCopy();
    const auto listener = skelland::editor::listenerPosition(0.3f, 0.5f); // (287, 300.6)
    {
        juce::Path chord, dashes;
        chord.startNewSubPath(skelland::editor::sourcePosition);
        chord.lineTo(listener);
        const float pattern[] = {3.0f, 7.0f};
        juce::PathStrokeType(1.0f).createDashedStroke(dashes, chord, pattern, 2);
        juce::Graphics g(reference);
        g.setColour(withAlphaByte(palette::text, 0xeb));
        g.fillPath(dashes);
    }
    // Pixels within 2 px (vertically) of the chord, between 132 and 156 px from the source along it.
    const auto source = skelland::editor::sourcePosition;
    const float slope = (listener.y - source.y) / (listener.x - source.x);
    int strongest = 0;
    for (int x = 190; x <= 210; ++x)
    {
        const int centre = (int)std::floor(source.y + slope * ((float)x + 0.5f - source.x));
        for (int y = centre - 2; y <= centre + 2; ++y)
        {
            SCOPED_TRACE("chord pixel " + std::to_string(x) + ", " + std::to_string(y));
            const auto actual = withChord.getPixelAt(x, y), expected = reference.getPixelAt(x, y);
            EXPECT_LE(largestChannelDifference(actual, expected), 1)
                << actual.toDisplayString(true) << " instead of " << expected.toDisplayString(true);
            strongest = std::max(strongest, (int)actual.getGreen());
        }
    }
    EXPECT_GT(strongest, 150); // some pixels are well covered, so a wrong alpha would show
}
