// The window's stage composed from its layers against the same frame drawn afresh through the renderer,
// at a table of animation times, locations, air and scale factors (ordinary and HiDPI screens); what a
// tick repaints; and the timer while the window is not on screen.
#include "editor/EditorReadouts.h"
#include "editor/OpaqueImageBlit.h"
#include "EditorTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace skelland::testing;

constexpr int closeLevels = 2;         // "the same picture": at most this far off in any channel ...
constexpr double closeShare = 0.999;   // ... on at least this share of the pixels,
constexpr int largestAllowedLevel = 8; // and never further than this anywhere

struct PictureDifference
{
    long long pixels = 0, close = 0, different = 0;
    int largest = 0;
    double closeShare() const { return pixels > 0 ? (double)close / (double)pixels : 1.0; }
};

PictureDifference compare(const juce::Image& a, const juce::Image& b)
{
    PictureDifference result;
    if (a.getBounds() != b.getBounds())
    {
        result.largest = 255;
        return result;
    }
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly),
        db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = da.getPixelColour(x, y), pb = db.getPixelColour(x, y);
            const int difference =
                std::max({std::abs(pa.getAlpha() - pb.getAlpha()), std::abs(pa.getRed() - pb.getRed()),
                          std::abs(pa.getGreen() - pb.getGreen()), std::abs(pa.getBlue() - pb.getBlue())});
            ++result.pixels;
            result.close += difference <= closeLevels ? 1 : 0;
            result.different += difference > 0 ? 1 : 0;
            result.largest = std::max(result.largest, difference);
        }
    return result;
}

struct EditorPictureTest : ::testing::Test
{
    MorvaneAudioProcessor processor;
    std::unique_ptr<MorvaneAudioProcessorEditor> composed =
        std::make_unique<MorvaneAudioProcessorEditor>(processor);
    std::unique_ptr<MorvaneAudioProcessorEditor> afresh =
        std::make_unique<MorvaneAudioProcessorEditor>(processor);

    void SetUp() override { afresh->setLayerCacheEnabled(false); }

    void chooseLocation(int item)
    {
        for (auto* e : {composed.get(), afresh.get()})
            e->getLocationBox().setSelectedId(item, juce::sendNotificationSync);
    }

    void tickBoth(double seconds)
    {
        for (auto* e : {composed.get(), afresh.get()})
        {
            e->setAnimationTimeOverride(seconds);
            tick(*e);
        }
    }
};
} // namespace

TEST_F(EditorPictureTest, ComposedStageMatchesTheFrameDrawnAfreshAtEveryScale)
{
    struct Case
    {
        const char* what;
        int locationItem; // menu item 1..17
        std::map<std::string, float> air;
        double seconds;
    };
    const Case cases[] = {
        {"Matterhorn, defaults", 1, {{"temperature", 0.625f}, {"humidity", 0.7f}}, 0.0},
        {"Matterhorn, cold and dry, later", 1, {{"temperature", 0.05f}, {"humidity", 0.0f}}, 7.3},
        {"Death Valley, hot", 8, {}, 13.7},
        {"Cape Town, stretched drawing, humid", 7, {{"humidity", 1.0f}}, 21.05},
        {"Mount Fuji, mild, far listener", 17, {{"temperature", 0.52f}, {"distance", 0.95f}}, 29.9},
        {"a landscape without contours", 2, {{"temperature", 0.3f}}, 4.4},
    };
    // Ordinary and HiDPI screens, and one where the stage's edges fall inside device pixels (5/3).
    const float scales[] = {1.0f, 1.25f, 1.5f, 5.0f / 3.0f, 2.0f};

    for (const auto& c : cases)
    {
        chooseLocation(c.locationItem);
        setParameters(processor, c.air);
        tickBoth(c.seconds);
        ASSERT_EQ(composed->getCurrentTerrainIndex(), afresh->getCurrentTerrainIndex());

        for (const float scale : scales)
        {
            SCOPED_TRACE(std::string(c.what) + ", scale " + std::to_string(scale));
            const auto difference = compare(paintEditor(*composed, juce::Image::RGB, scale),
                                            paintEditor(*afresh, juce::Image::RGB, scale));
            std::printf("[ picture  ] %-37s scale %.2f: %.4f %% of pixels within %d levels, %lld differ, "
                        "largest %d\n",
                        c.what, (double)scale, 100.0 * difference.closeShare(), closeLevels,
                        difference.different, difference.largest);
            EXPECT_GE(difference.closeShare(), closeShare);
            EXPECT_LE(difference.largest, largestAllowedLevel);

            // The SIMD row loops and the plain ones compose the same pixels.
            const auto simd = paintEditor(*composed, juce::Image::ARGB, scale);
            composed->setPlainStageLoops(true);
            const auto plain = paintEditor(*composed, juce::Image::ARGB, scale);
            EXPECT_TRUE(composed->lastStageComposed());
            composed->setPlainStageLoops(false);
            EXPECT_EQ(compare(simd, plain).different, 0) << "plain loops";
        }
    }
}

TEST_F(EditorPictureTest, LayersFollowTheAccentTheClockAndTheFormatOfTheTarget)
{
    // The same editor across changes that rebuild some layers and keep others, painted into ARGB and RGB
    // targets and inside a host's window away from its top left corner.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        double seconds;
    };
    const Step steps[] = {
        {"first frame", [] {}, 0.0},
        {"one tick later", [] {}, 0.033},
        {"warmer air", [&] { setParameter(processor, "temperature", 0.9f); }, 0.066},
        {"drier air", [&] { setParameter(processor, "humidity", 0.1f); }, 0.099},
        {"another landscape", [&] { chooseLocation(4); }, 17.0},
        {"the clock stopped", [] {}, 17.0},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        tickBoth(step.seconds);
        for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
        {
            const auto difference = compare(paintEditor(*composed, format), paintEditor(*afresh, format));
            EXPECT_GE(difference.closeShare(), closeShare);
            EXPECT_LE(difference.largest, largestAllowedLevel);
        }
    }

    std::array<juce::Image, 2> pictures;
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        auto& e = i == 0 ? *composed : *afresh;
        juce::Component window;
        window.setSize(700, 900);
        window.addAndMakeVisible(e);
        e.setTopLeftPosition(13, 29);
        pictures[i] = skelland::snapshot::paintComponent(window);
        window.removeChildComponent(&e);
    }
    const auto difference = compare(pictures[0], pictures[1]);
    EXPECT_GE(difference.closeShare(), closeShare);
    EXPECT_LE(difference.largest, largestAllowedLevel);
}

TEST_F(EditorPictureTest, TheStageCopiedIntoTheRenderersPixelsIsTheRenderersOwnCopy)
{
    // The composed stage is copied into the software renderer's pixels by our rows where the renderer
    // would copy it unresampled and its clip is rectangles, and drawn by the renderer otherwise: the
    // picture is the same bit for bit either way, in every context a window or a host paints through.
    using Paint = std::function<void()>;
    struct Case
    {
        const char* what;
        std::function<void(juce::Graphics&, const Paint&)> paintIn;
        bool copiedByOurRows;
    };
    const juce::Rectangle<int> stage{0, 0, skelland::editor::editorWidth, skelland::editor::stageHeight};
    const Case cases[] = {
        {"a tick: the stage alone",
         [&](juce::Graphics& g, const Paint& paint)
         {
             g.reduceClipRegion(stage);
             paint();
         },
         true},
        {"the whole window", [](juce::Graphics&, const Paint& paint) { paint(); }, true},
        {"the stage around a control's area",
         [](juce::Graphics& g, const Paint& paint)
         {
             g.excludeClipRegion({200, 190, 57, 41});
             paint();
         },
         true},
        {"in a host's window, partly outside its pixels",
         [](juce::Graphics& g, const Paint& paint)
         {
             g.setOrigin({-36, 24}); // whole device pixels at every scale here
             paint();
         },
         true},
        {"a twentieth of a pixel off (the renderer ignores it)",
         [](juce::Graphics& g, const Paint& paint)
         {
             g.addTransform(juce::AffineTransform::translation(0.05f, 0.05f));
             paint();
         },
         true},
        {"inside a transparency layer",
         [](juce::Graphics& g, const Paint& paint)
         {
             g.beginTransparencyLayer(1.0f);
             paint();
             g.endTransparencyLayer();
         },
         true},
        {"a quarter of a pixel off (the renderer resamples)",
         [](juce::Graphics& g, const Paint& paint)
         {
             g.addTransform(juce::AffineTransform::translation(0.25f, 0.5f));
             paint();
         },
         false},
        {"a clip that is not rectangles",
         [](juce::Graphics& g, const Paint& paint)
         {
             juce::Path oval;
             oval.addEllipse(40.0f, 30.0f, 500.0f, 420.0f);
             g.reduceClipRegion(oval);
             paint();
         },
         false},
    };
    const float scales[] = {1.0f, 1.25f, 1.5f, 2.0f};

    chooseLocation(7);
    tickBoth(3.3);
    for (const auto& c : cases)
        for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
            for (const float scale : scales)
            {
                SCOPED_TRACE(std::string(c.what) + (format == juce::Image::ARGB ? ", ARGB" : ", RGB") +
                             ", scale " + std::to_string(scale));
                const auto paintWith = [&](bool direct)
                {
                    juce::Image picture(format, juce::roundToInt((float)composed->getWidth() * scale),
                                        juce::roundToInt((float)composed->getHeight() * scale), true);
                    juce::Graphics g(picture);
                    g.addTransform(juce::AffineTransform::scale(scale));
                    composed->setDirectStageBlit(direct);
                    c.paintIn(g, [&] { composed->paintEntireComponent(g, true); });
                    return picture;
                };
                const auto byTheRenderer = paintWith(false);
                EXPECT_FALSE(composed->lastStageBlitted());
                const auto byOurRows = paintWith(true);
                EXPECT_TRUE(composed->lastStageComposed());
                EXPECT_EQ(composed->lastStageBlitted(),
                          skelland::editor::opaqueImageBlitAvailable() && c.copiedByOurRows);
                EXPECT_EQ(compare(byOurRows, byTheRenderer).different, 0);
            }
    composed->setDirectStageBlit(true);
}

namespace
{
// Records the areas a component asks to repaint.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder(std::shared_ptr<juce::RectangleList<int>> areasToFill)
        : areas(std::move(areasToFill))
    {
    }
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas->add({-1, -1, 100000, 100000});
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas->add(area);
        return true;
    }
    void releaseResources() override {}

private:
    std::shared_ptr<juce::RectangleList<int>> areas;
};
} // namespace

TEST_F(EditorPictureTest, ATickRepaintsTheStageAndThePanelOnlyWhenItsTextsChange)
{
    auto areas = std::make_shared<juce::RectangleList<int>>();
    composed->setVisible(true);
    tick(*composed);
    composed->setCachedComponentImage(new RepaintRecorder(areas));

    const juce::Rectangle<int> stage(0, 0, 640, 580), panel(0, 580, 640, 220);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool panelRepainted;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, false},
        {"nothing changed, again", [] {}, false},
        {"the distance (shown on the stage)", [&] { setParameter(processor, "distance", 0.8f); }, false},
        {"the humidity read-out", [&] { setParameter(processor, "humidity", 0.25f); }, true},
        {"the gain read-out", [&] { setParameter(processor, "gain", 0.9f); }, true},
        {"a value too small to change its text", [&] { setParameter(processor, "dryWet", 0.9996f); }, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        areas->clear();
        tick(*composed);
        EXPECT_TRUE(areas->containsRectangle(stage));
        // A slider that follows its parameter on the tick repaints itself, not the panel.
        auto panelAreas = *areas;
        for (int column = 0; column < 5; ++column)
            panelAreas.subtract(juce::Rectangle<int>(15 + 128 * column, 701, 98, 28));
        EXPECT_EQ(panelAreas.intersects(panel), step.panelRepainted);
    }
}

TEST_F(EditorPictureTest, TheTimerWaitsWhileTheWindowIsNotShownAndTheClockKeepsTime)
{
    // Not on any screen (as when a host hides or minimises the window): a timer tick only slows the
    // timer down to an occasional look, and paints nothing.
    auto areas = std::make_shared<juce::RectangleList<int>>();
    composed->setVisible(true);
    composed->setCachedComponentImage(new RepaintRecorder(areas));
    ASSERT_FALSE(composed->isShowing());
    ASSERT_TRUE(composed->isTimerRunning());
    EXPECT_EQ(composed->getTimerInterval(), 33);

    const double before = composed->getAnimationSeconds();
    areas->clear();
    composed->timerCallback();
    EXPECT_TRUE(composed->isTimerRunning());
    EXPECT_GE(composed->getTimerInterval(), 200);
    EXPECT_TRUE(areas->isEmpty());
    EXPECT_EQ(composed->getAnimationSeconds(), before);

    // When it is shown again, the animation is where it would have been had it run all along.
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    tick(*composed);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(composed->getAnimationSeconds(), before + 0.11);
    // The clock counts from the editor's start, which a slow (sanitizer) build may have taken seconds to
    // reach `before`: the upper bound only catches a clock in the wrong unit.
    EXPECT_LE(composed->getAnimationSeconds(), before + elapsed + 10.0);
}
