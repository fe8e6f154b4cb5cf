// The plug-in window's behaviour, headless: its frame and controls, the location menu and the unit
// toggle, the terrain drawing, the listener drag as the host sees it, and opening and closing while
// audio runs.
#include "editor/EditorReadouts.h"
#include "editor/LocationPresets.h"
#include "EditorTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <thread>

namespace
{
using namespace skelland::testing;
using skelland::locations::locationPresets;
using skelland::locations::presetCount;
using Event = HostRecorder::Event;

struct EditorTest : ::testing::Test
{
    MorvaneAudioProcessor processor;
    std::unique_ptr<MorvaneAudioProcessorEditor> editor =
        std::make_unique<MorvaneAudioProcessorEditor>(processor);
};

const juce::Slider* findSliderAt(juce::Component& editor, juce::Rectangle<int> bounds)
{
    for (auto* child : editor.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(child);
            slider != nullptr && slider->getBounds() == bounds)
            return slider;
    return nullptr;
}

float presetTemperature(int row)
{
    return (locationPresets[row].temperatureF + 22.0f) / 144.0f;
}

float presetHumidity(int row)
{
    return locationPresets[row].humidityPercent / 100.0f;
}
} // namespace

TEST_F(EditorTest, FixedFrameWithFiveSlidersTiedToTheirParameters)
{
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_EQ(editor->getHeight(), 800);
    EXPECT_FALSE(editor->isResizable());
    EXPECT_TRUE(editor->isOpaque());
    EXPECT_EQ(&editor->getLookAndFeel(), &editor->getLocationBox().getLookAndFeel());

    EXPECT_EQ(editor->getLocationBox().getBounds(), juce::Rectangle<int>(20, 603, 490, 32));
    EXPECT_EQ(editor->getUnitToggleButton().getBounds(), juce::Rectangle<int>(584, 599, 34, 26));

    // Column i's slider, 57 px below the column's top; the distance has none.
    const char* ids[] = {"temperature", "humidity", "distanceAtt", "dryWet", "gain"};
    const float values[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.9f};
    for (int i = 0; i < 5; ++i)
        setParameter(processor, ids[i], values[i]);
    tick(*editor); // the sliders follow the parameters on the window's timer
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(ids[i]);
        const auto* slider = findSliderAt(*editor, {15 + 128 * i, 701, 98, 28});
        ASSERT_NE(slider, nullptr);
        EXPECT_TRUE(slider->isVisible());
        EXPECT_EQ(slider->getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ(slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_FLOAT_EQ((float)slider->getValue(), values[i]);
    }
    int sliders = 0;
    for (auto* child : editor->getChildren())
        sliders += dynamic_cast<juce::Slider*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(sliders, 5);
    EXPECT_EQ(editor->getNumChildComponents(), 7);
}

// The sliders read the parameters on the window's timer and never listen to them: a host's change,
// made on its audio thread, shows at the next tick, and the user's drags reach the host as gestures.
TEST_F(EditorTest, SlidersFollowTheHostOnTheTimerAndSendTheUsersDragsAsGestures)
{
    auto* slider = const_cast<juce::Slider*>(findSliderAt(*editor, {15 + 128 * 1, 701, 98, 28})); // humidity
    ASSERT_NE(slider, nullptr);

    std::thread([&] { setParameter(processor, "humidity", 0.25f); }).join(); // as an audio thread would
    EXPECT_FLOAT_EQ((float)slider->getValue(), 0.7f);                        // not yet: nothing was posted
    tick(*editor);
    EXPECT_FLOAT_EQ((float)slider->getValue(), 0.25f);

    HostRecorder host(processor);
    slider->mouseDown(mouseAt(*slider, 20.0f, 14.0f));
    slider->mouseDrag(mouseAt(*slider, 60.0f, 14.0f));
    slider->mouseDrag(mouseAt(*slider, 80.0f, 14.0f));
    slider->mouseUp(mouseAt(*slider, 80.0f, 14.0f));
    ASSERT_GE(host.events.size(), 3u);
    EXPECT_EQ(host.events.front(), (HostRecorder::Event{"begin", "humidity"}));
    EXPECT_EQ(host.events.back(), (HostRecorder::Event{"end", "humidity"}));
    for (std::size_t i = 1; i + 1 < host.events.size(); ++i)
    {
        EXPECT_EQ(host.events[i].kind, "change") << i;
        EXPECT_EQ(host.events[i].id, "humidity") << i;
    }
    EXPECT_FLOAT_EQ(parameterValue(processor, "humidity"), (float)slider->getValue());
    EXPECT_GT(parameterValue(processor, "humidity"), 0.25f);

    // A double-click back to the default is a gesture of its own.
    host.events.clear();
    slider->mouseDoubleClick(mouseAt(*slider, 50.0f, 14.0f));
    const std::vector<HostRecorder::Event> reset{
        {"begin", "humidity"}, {"change", "humidity", 0.7f}, {"end", "humidity"}};
    EXPECT_EQ(host.events, reset);
    EXPECT_FLOAT_EQ(parameterValue(processor, "humidity"), 0.7f);

    // So is a turn of the mouse wheel.
    host.events.clear();
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.25f;
    slider->mouseWheelMove(mouseAt(*slider, 50.0f, 14.0f), wheel);
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[0], (HostRecorder::Event{"begin", "humidity"}));
    EXPECT_EQ(host.events[1].kind, "change");
    EXPECT_EQ(host.events[2], (HostRecorder::Event{"end", "humidity"}));

    // A window closed in the middle of a drag ends the host's gesture.
    host.events.clear();
    slider->mouseDown(mouseAt(*slider, 20.0f, 14.0f));
    slider->mouseDrag(mouseAt(*slider, 40.0f, 14.0f));
    editor.reset();
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.front(), (HostRecorder::Event{"begin", "humidity"}));
    EXPECT_EQ(host.events.back(), (HostRecorder::Event{"end", "humidity"}));
}

TEST_F(EditorTest, AccentFollowsTheTemperatureOnEveryTick)
{
    const auto& box = editor->getLocationBox();
    const auto& button = editor->getUnitToggleButton();
    auto& lookAndFeel = editor->getLookAndFeel();

    for (const float temperature : {0.625f, 0.0f, 1.0f, 0.3f})
    {
        SCOPED_TRACE(temperature);
        setParameter(processor, "temperature", temperature);
        tick(*editor);
        const auto accent = skelland::editor::accentColourFor(temperature);
        EXPECT_EQ(editor->getAccentColour(), accent);
        EXPECT_EQ(box.findColour(juce::ComboBox::arrowColourId), accent);
        EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), accent);
        EXPECT_EQ(button.findColour(juce::TextButton::textColourOnId), accent);
        EXPECT_EQ(lookAndFeel.findColour(juce::ComboBox::arrowColourId), accent);
        EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId),
                  accent.withAlpha((juce::uint8)0x24));
        EXPECT_EQ(lookAndFeel.findColour(juce::ScrollBar::thumbColourId),
                  accent.withAlpha((juce::uint8)0x6b));
        const auto* slider = findSliderAt(*editor, {15, 701, 98, 28});
        EXPECT_EQ(slider->findColour(juce::Slider::trackColourId), accent);
        EXPECT_EQ(slider->findColour(juce::Slider::thumbColourId), accent);
    }
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xff070b0d));
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::textColourId), juce::Colour(0xfff4f8f8));
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedTextColourId), juce::Colours::white);
}

TEST_F(EditorTest, LocationMenuHoldsTheSeventeenLocationsUnderTwoHeadings)
{
    auto& box = editor->getLocationBox();
    EXPECT_EQ(box.getTextWhenNoChoicesAvailable(), "No terrain datasets");
    EXPECT_EQ(box.getNumItems(), presetCount);

    struct Entry
    {
        std::string kind;
        std::string text;
        int id;
    };
    std::vector<Entry> entries;
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back({item.isSectionHeader ? "heading" : (item.isSeparator ? "separator" : "item"),
                           item.text.toStdString(), item.itemID});
    }

    std::vector<Entry> expected{{"heading", "Reference terrain", 0},
                                {"item", "Matterhorn / Zermatt - reference", 1},
                                {"separator", "", 0},
                                {"heading", "Skelland locations", 0}};
    for (int row = 1; row < presetCount; ++row)
        expected.push_back(
            {"item", std::string(locationPresets[row].name) + " / " + locationPresets[row].terrainLabel,
             row + 1});

    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].kind, expected[i].kind);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_EQ(entries[i].id, expected[i].id);
    }
    EXPECT_EQ(entries[4].text, "African Savanna (Summer) / Ol Doinyo Lengai");
    EXPECT_EQ(entries.back().text, "Tokyo (Winter) / Mount Fuji");
    EXPECT_EQ(entries.back().id, 17);

    // The defaults (68 F, 70 %) are the reference location.
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_EQ(editor->getCurrentTerrainIndex(), 0);
    EXPECT_TRUE(editor->getTerrainImage().isValid());
}

TEST_F(EditorTest, ChoosingALocationSetsTheAirInHostGesturesAndLoadsItsLandscape)
{
    for (int item = presetCount; item >= 1; --item)
    {
        const int row = item - 1;
        SCOPED_TRACE(locationPresets[row].name);
        setParameter(processor, "distance", 0.4f);
        HostRecorder host(processor);

        editor->getLocationBox().setSelectedId(item, juce::sendNotificationSync);

        const std::vector<Event> expected{{"begin", "temperature"},
                                          {"change", "temperature", presetTemperature(row)},
                                          {"end", "temperature"},
                                          {"begin", "humidity"},
                                          {"change", "humidity", presetHumidity(row)},
                                          {"end", "humidity"}};
        EXPECT_EQ(host.events, expected);
        EXPECT_EQ(parameterValue(processor, "temperature"), presetTemperature(row));
        EXPECT_EQ(parameterValue(processor, "humidity"), presetHumidity(row));
        EXPECT_EQ(parameterValue(processor, "distance"), 0.4f); // nothing else moves
        EXPECT_EQ(editor->getCurrentTerrainIndex(), row);
        ASSERT_TRUE(editor->getTerrainImage().isValid());
        EXPECT_EQ(editor->getTerrainImage().getWidth(), 1280);
        EXPECT_EQ(editor->getTerrainImage().getHeight(), 840);
        EXPECT_EQ(editor->getTerrainImage().getFormat(), juce::Image::ARGB);

        // The next tick finds the same row; it sends nothing to the host.
        host.events.clear();
        tick(*editor);
        EXPECT_EQ(editor->getLocationBox().getSelectedId(), item);
        EXPECT_TRUE(host.events.empty());
    }

    // Antarctica: -20 F and 1 % are stored exactly as 2/144 and 0.01.
    editor->getLocationBox().setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(parameterValue(processor, "temperature"), 2.0f / 144.0f);
    EXPECT_EQ(parameterValue(processor, "humidity"), 0.01f);
}

TEST_F(EditorTest, AChoiceIsNotLostWhenATickComesBeforeTheMenuReportsIt)
{
    // The menu tells the editor of a user's choice a message later; a tick in between must neither undo
    // the choice nor re-apply the old location.
    tick(*editor);
    ASSERT_EQ(editor->getLocationBox().getSelectedId(), 1);

    editor->getLocationBox().setSelectedId(8); // as the pop-up menu does: notification sent later
    tick(*editor);
    EXPECT_EQ(editor->getLocationBox().getSelectedId(), 8);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

    EXPECT_EQ(editor->getCurrentTerrainIndex(), 7);
    EXPECT_EQ(parameterValue(processor, "temperature"), presetTemperature(7));
    EXPECT_EQ(parameterValue(processor, "humidity"), presetHumidity(7));
    tick(*editor);
    EXPECT_EQ(editor->getLocationBox().getSelectedId(), 8);

    // Host automation still moves the menu afterwards.
    setParameter(processor, "humidity", 0.5f);
    tick(*editor);
    EXPECT_EQ(editor->getLocationBox().getSelectedId(), 0);
}

TEST_F(EditorTest, ChoosingTheLandscapeAlreadyShownReloadsItsDrawing)
{
    // Custom air over the reference landscape, then the reference entry: the same drawing, decoded again.
    setParameter(processor, "humidity", 0.6f);
    tick(*editor);
    ASSERT_EQ(editor->getLocationBox().getSelectedId(), 0);
    const auto before = editor->getTerrainImage();

    editor->getLocationBox().setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(editor->getCurrentTerrainIndex(), 0);
    ASSERT_TRUE(editor->getTerrainImage().isValid());
    EXPECT_FALSE(editor->getTerrainImage() == before);
    EXPECT_EQ(parameterValue(processor, "humidity"), 0.7f);
}

TEST_F(EditorTest, MenuFollowsHostAutomationAndShowsTheCustomState)
{
    auto& box = editor->getLocationBox();
    const auto matterhorn = editor->getTerrainImage();

    // 0.002 away from the reference: custom air over the same landscape.
    setParameter(processor, "temperature", 0.627f);
    tick(*editor);
    EXPECT_EQ(box.getSelectedId(), 0);
    EXPECT_EQ(box.getTextWhenNothingSelected(), "Custom / Matterhorn / Zermatt");
    EXPECT_EQ(editor->getCurrentTerrainIndex(), 0);
    EXPECT_TRUE(editor->getTerrainImage() == matterhorn);

    // Back: the reference again, without decoding the drawing again.
    setParameter(processor, "temperature", 0.625f);
    tick(*editor);
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_TRUE(editor->getTerrainImage() == matterhorn);

    // Los Angeles by automation: the menu and the landscape follow on the next tick.
    HostRecorder host(processor);
    setParameters(processor, {{"temperature", presetTemperature(10)}, {"humidity", presetHumidity(10)}});
    tick(*editor);
    EXPECT_EQ(box.getSelectedId(), 11);
    EXPECT_EQ(editor->getCurrentTerrainIndex(), 10);
    EXPECT_FALSE(editor->getTerrainImage() == matterhorn);
    for (const auto& event : host.events)
        EXPECT_EQ(event.kind, "change") << "the editor must not open gestures of its own";

    setParameter(processor, "humidity", 0.48f); // Beijing
    tick(*editor);
    EXPECT_EQ(box.getSelectedId(), 6);
    EXPECT_EQ(editor->getCurrentTerrainIndex(), 5);

    setParameter(processor, "humidity", 0.5f);
    tick(*editor);
    EXPECT_EQ(box.getSelectedId(), 0);
    EXPECT_EQ(box.getTextWhenNothingSelected(), "Custom / Dongling Mountain");
    EXPECT_EQ(editor->getCurrentTerrainIndex(), 5);
}

TEST_F(EditorTest, UnitToggleSwitchesMetricAndImperialInThisEditorOnly)
{
    auto& button = editor->getUnitToggleButton();
    EXPECT_EQ(button.getButtonText(), "M");
    EXPECT_TRUE(editor->usesMetricUnits());

    const bool expectedMetric[] = {false, true, false};
    const char* expectedText[] = {"FT", "M", "FT"};
    for (int click = 0; click < 3; ++click)
    {
        button.onClick();
        EXPECT_EQ(editor->usesMetricUnits(), expectedMetric[click]);
        EXPECT_EQ(button.getButtonText(), expectedText[click]);
        EXPECT_FALSE(button.getToggleState());
    }

    // Not a parameter and not saved: a new editor starts metric again.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    editor.reset();
    processor.setStateInformation(state.getData(), (int)state.getSize());
    editor = std::make_unique<MorvaneAudioProcessorEditor>(processor);
    EXPECT_TRUE(editor->usesMetricUnits());
    EXPECT_EQ(editor->getUnitToggleButton().getButtonText(), "M");
}

TEST_F(EditorTest, TerrainIndexOutsideTheTableChangesNothing)
{
    const auto before = editor->getTerrainImage();
    for (const int index : {-1, 17, 1000, std::numeric_limits<int>::min()})
    {
        editor->loadTerrainAsset(index);
        EXPECT_TRUE(editor->getTerrainImage() == before) << index;
    }
}

TEST_F(EditorTest, UndecodableDrawingsLeaveTheStageWithoutContoursAndChangeNothingElse)
{
    const auto& good = TerrainAssets::assets[0];
    const juce::String goodText(good.base64Text);

    // The same gzip member cut short, and a valid gzip member of text that is no SVG.
    juce::MemoryOutputStream packed;
    juce::Base64::convertFromBase64(packed, goodText);
    const auto truncated = juce::Base64::toBase64(packed.getData(), packed.getDataSize() / 2);
    juce::MemoryOutputStream notSvg;
    {
        juce::GZIPCompressorOutputStream gzip(notSvg, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip << "<html><body>no drawing here</body></html>";
    }
    const auto notSvgText = juce::Base64::toBase64(notSvg.getData(), notSvg.getDataSize());

    struct Case
    {
        const char* what;
        juce::String text;
        std::uint64_t rawLength;
        bool nullText;
    };
    const Case cases[] = {
        {"not base64", "@@@ not base64 @@@", good.rawLength, false},
        {"truncated gzip", truncated, good.rawLength, false},
        {"not gzip", juce::Base64::toBase64("plain text, not compressed"), good.rawLength, false},
        {"gzip of something else", notSvgText, 41, false},
        {"empty", "", 0, false},
        {"missing", "", 0, true},
    };

    setParameter(processor, "temperature", 0.7f);
    tick(*editor);
    const auto accent = editor->getAccentColour();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor->loadTerrainAsset(0);
        ASSERT_TRUE(editor->getTerrainImage().isValid());

        const auto utf8 = c.text.toStdString();
        const TerrainAssets::TerrainAsset asset{"broken", c.nullText ? nullptr : utf8.c_str(), utf8.size(),
                                                c.rawLength};
        HostRecorder host(processor);
        editor->loadTerrainDrawing(asset);

        EXPECT_TRUE(editor->getTerrainImage().isNull());
        EXPECT_EQ(editor->getCurrentTerrainIndex(), 0);
        EXPECT_EQ(editor->getAccentColour(), accent);
        EXPECT_TRUE(host.events.empty());
        EXPECT_EQ(parameterValue(processor, "temperature"), 0.7f);
    }
}

//==============================================================================================
// The listener drag, as the host sees it

struct ListenerDragTest : EditorTest
{
    void SetUp() override
    {
        // Distance 0.5 and 10 C put the listener's centre at (365, 261).
        setParameters(processor, {{"distance", 0.5f}, {"temperature", 0.5f}});
        tick(*editor);
    }

    void move(float x, float y) { editor->mouseMove(mouseAt(*editor, x, y)); }
    void press(float x, float y) { editor->mouseDown(mouseAt(*editor, x, y)); }
    void drag(float x, float y) { editor->mouseDrag(mouseAt(*editor, x, y)); }
    void release(float x, float y) { editor->mouseUp(mouseAt(*editor, x, y)); }
};

TEST_F(ListenerDragTest, HoverFollowsTheHitRadiusAndRepaintsOnlyOnChange)
{
    auto counter = std::make_shared<int>(0);
    const int& repaints = *counter;
    editor->setVisible(true);
    editor->setCachedComponentImage(new RepaintCounter(counter));
    *counter = 0; // installing it asks for one

    struct Step
    {
        const char* what;
        float x, y;
        bool hovered;
        int repaints;
    };
    const Step steps[] = {
        {"far away", 100.0f, 100.0f, false, 0},         {"onto the centre", 365.0f, 261.0f, true, 1},
        {"within the marker", 370.0f, 265.0f, true, 1}, {"exactly 25 px away", 380.0f, 281.0f, true, 1},
        {"25.01 px away", 390.01f, 261.0f, false, 2},   {"back on it", 389.0f, 261.0f, true, 3},
        {"onto the panel", 389.0f, 580.0f, false, 4},   {"across the panel", 200.0f, 700.0f, false, 4},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        move(step.x, step.y);
        EXPECT_EQ(editor->isListenerHovered(), step.hovered);
        EXPECT_EQ(repaints, step.repaints);
        EXPECT_EQ(editor->getMouseCursor(), step.hovered
                                                ? juce::MouseCursor(juce::MouseCursor::DraggingHandCursor)
                                                : juce::MouseCursor());
    }

    // Leaving the window always clears the hover and repaints.
    move(365.0f, 261.0f);
    editor->mouseExit(mouseAt(*editor, 700.0f, 261.0f));
    EXPECT_FALSE(editor->isListenerHovered());
    EXPECT_EQ(editor->getMouseCursor(), juce::MouseCursor());
    EXPECT_EQ(repaints, 6);
    editor->mouseExit(mouseAt(*editor, 700.0f, 261.0f));
    EXPECT_EQ(repaints, 7);

    editor->setCachedComponentImage(nullptr);
}

TEST_F(ListenerDragTest, DragSetsTheDistanceInsideOneGesture)
{
    HostRecorder host(processor);
    press(365.0f, 261.0f); // the centre maps back to 0.5
    EXPECT_TRUE(editor->isListenerDragging());
    drag(287.0f, 300.0f);
    drag(0.0f, 261.0f);    // clamped to 0.12
    drag(640.0f, 900.0f);  // far below the stage: still dragging, clamped to 0.98
    drag(2000.0f, -50.0f); // outside the window
    release(2000.0f, -50.0f);
    EXPECT_FALSE(editor->isListenerDragging());

    const std::vector<Event> expected{{"begin", "distance"},
                                      {"change", "distance", 0.5f},
                                      {"change", "distance", 0.3f},
                                      {"change", "distance", 0.12f},
                                      {"change", "distance", 0.98f},
                                      {"change", "distance", 0.98f},
                                      {"end", "distance"}};
    ASSERT_EQ(host.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(host.events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(host.events[i].id, expected[i].id) << i;
        EXPECT_NEAR(host.events[i].value, expected[i].value, 1.0e-6f) << i;
    }
    EXPECT_NEAR(parameterValue(processor, "distance"), 0.98f, 1.0e-6f);

    // Moves without a press, a press off the marker, a press below the stage and stray releases do nothing.
    host.events.clear();
    drag(300.0f, 300.0f);
    press(100.0f, 100.0f);
    drag(300.0f, 300.0f);
    release(300.0f, 300.0f);
    release(300.0f, 300.0f);
    press(300.0f, 600.0f);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(editor->isListenerDragging());
}

TEST_F(ListenerDragTest, PressJumpsToThePointerAndUsesTheCurrentHeight)
{
    struct Case
    {
        const char* what;
        float distance, temperature, pressX, pressY, value;
    };
    const Case cases[] = {
        {"host set 0.05: the centre is at x = 189.5", 0.05f, 0.5f, 189.5f, 360.0f - 198.0f * 0.05f, 0.12f},
        {"cold air: the centre is lower", 0.5f, 0.0f, 365.0f, 274.6f, 0.5f},
        {"hot air: the centre is higher", 0.5f, 1.0f, 365.0f, 247.4f, 0.5f},
        {"edge of the marker", 0.5f, 0.5f, 385.0f, 261.0f, 215.0f / 390.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setParameters(processor, {{"distance", c.distance}, {"temperature", c.temperature}});
        tick(*editor); // the window shows the host's values
        HostRecorder host(processor);
        press(c.pressX, c.pressY);
        release(c.pressX, c.pressY);
        ASSERT_EQ(host.events.size(), 3u);
        EXPECT_EQ(host.events[0], (Event{"begin", "distance"}));
        EXPECT_NEAR(host.events[1].value, c.value, 1.0e-6f);
        EXPECT_EQ(host.events[2], (Event{"end", "distance"}));
    }

    // The cold centre is 27.2 px below the hot one: a press there misses when the air is hot.
    setParameters(processor, {{"distance", 0.5f}, {"temperature", 1.0f}});
    tick(*editor);
    HostRecorder host(processor);
    press(365.0f, 274.6f);
    EXPECT_FALSE(editor->isListenerDragging());
    EXPECT_TRUE(host.events.empty());
}

TEST_F(ListenerDragTest, ASecondPressDuringADragOpensNoSecondGesture)
{
    // Another touch on the listener while one drag is open: the host still sees one gesture.
    HostRecorder host(processor);
    press(365.0f, 261.0f);
    press(365.0f, 261.0f);
    release(365.0f, 261.0f);
    release(365.0f, 261.0f);

    int begins = 0, ends = 0;
    for (const auto& event : host.events)
    {
        begins += event.kind == "begin" ? 1 : 0;
        ends += event.kind == "end" ? 1 : 0;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(editor->isListenerDragging());
}

TEST_F(ListenerDragTest, ClosingTheWindowMidDragEndsTheGesture)
{
    HostRecorder host(processor);
    press(365.0f, 261.0f);
    drag(400.0f, 261.0f);
    editor.reset();

    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.front(), (Event{"begin", "distance"}));
    EXPECT_EQ(host.events.back(), (Event{"end", "distance"}));
    int open = 0;
    for (const auto& event : host.events)
        open += event.kind == "begin" ? 1 : (event.kind == "end" ? -1 : 0);
    EXPECT_EQ(open, 0);

    // Closing without a drag sends nothing.
    editor = std::make_unique<MorvaneAudioProcessorEditor>(processor);
    host.events.clear();
    editor.reset();
    EXPECT_TRUE(host.events.empty());
}

//==============================================================================================

TEST(EditorLifecycle, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    MorvaneAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            auto buffer = makeTestSignal(2, 256, 48000.0);
            juce::MidiBuffer midi;
            while (running.load())
            {
                processor.processBlock(buffer, midi);
                ++blocks;
            }
        });

    const auto openPlayAndClose = [&processor](int round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<MorvaneAudioProcessorEditor*>(created.get());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(processor.getActiveEditor(), created.get());
        editor->getLocationBox().setSelectedId(1 + round % presetCount, juce::sendNotificationSync);
        const auto listener = skelland::editor::listenerPosition(parameterValue(processor, "distance"),
                                                                 parameterValue(processor, "temperature"));
        editor->mouseDown(mouseAt(*editor, listener.x, listener.y));
        editor->mouseDrag(mouseAt(*editor, (float)(200 + 20 * round), listener.y));
        setParameter(processor, "gain", 0.1f * (float)(round % 10));
        tick(*editor);
        paintEditor(*editor);
        if (round % 2 == 0)
            editor->mouseUp(mouseAt(*editor, listener.x, listener.y)); // else closed mid-drag
        // As a host's wrapper does: the processor forgets its editor before the editor goes.
        processor.editorBeingDeleted(created.get());
        created.reset();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
        // Deliver what the controls posted (a real host runs its message loop), so it is freed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    };

    // One round per location first: the caches that live as long as the process (fonts, the glyphs of
    // every label) fill up.
    for (int round = 0; round < presetCount; ++round)
        openPlayAndClose(round);
    const auto heapBefore = mallinfo2().uordblks;
    for (int round = presetCount; round < presetCount + 20; ++round)
        openPlayAndClose(round);
    const auto heapAfter = mallinfo2().uordblks;

    running = false;
    audio.join();
    EXPECT_GT(blocks.load(), 0);

    // An editor holds several megabytes (the 1280 x 840 terrain raster and its layers): twenty editors
    // that leaked anything of it would show here.
    EXPECT_LT((long long)heapAfter - (long long)heapBefore, 256 * 1024)
        << "heap grew from " << heapBefore << " to " << heapAfter << " bytes";
}

namespace
{
// Two images with the same size, format and pixels, byte for byte.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || b.isNull() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y),
                        (size_t)(a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// An embedded drawing as the asset table holds one: base64 of a gzip member of the SVG text.
struct EncodedDrawing
{
    explicit EncodedDrawing(const juce::String& svg)
    {
        juce::MemoryOutputStream packed;
        {
            juce::GZIPCompressorOutputStream gzip(packed, 9,
                                                  juce::GZIPCompressorOutputStream::windowBitsGZIP);
            gzip.write(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
        }
        base64 = juce::Base64::toBase64(packed.getData(), packed.getDataSize()).toStdString();
        asset = {"test", base64.c_str(), base64.size(), svg.getNumBytesAsUTF8()};
    }

    std::string base64;
    TerrainAssets::TerrainAsset asset{};
};
} // namespace

// The drawing's own bounds, not its 640 x 420 frame, fill the 1280 x 840 image, stretched in x and y
// independently: a rectangle that leaves a margin of 32 px left and right and 10 px above and below in
// the frame (so a uniform scale would leave bands on two sides) covers the whole image.
TEST_F(EditorTest, DrawingBoundsAreStretchedOverTheWholeImage)
{
    const EncodedDrawing drawing(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 420">)"
                                 R"(<rect x="32" y="10" width="576" height="400" fill="#ffffff"/></svg>)");
    editor->loadTerrainDrawing(drawing.asset);
    const auto& image = editor->getTerrainImage();
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getWidth(), 1280);
    ASSERT_EQ(image.getHeight(), 840);

    int faintest = 255;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            faintest = std::min(faintest, (int)image.getPixelAt(x, y).getAlpha());
    EXPECT_GT(faintest, 0) << "transparent somewhere";

    struct Edge
    {
        const char* what;
        int x, y;
    };
    const Edge edges[] = {{"left column", 0, 420},  {"right column", 1279, 420}, {"top row", 640, 0},
                          {"bottom row", 640, 839}, {"top left", 0, 0},          {"bottom right", 1279, 839}};
    for (const auto& e : edges)
        EXPECT_GE(image.getPixelAt(e.x, e.y).getAlpha(), 0xf8) << e.what; // the far edges by rounding
    EXPECT_EQ(image.getPixelAt(640, 420), juce::Colours::white);
}

// The menu loads the chosen row's drawing: the same raster as decoding that row's asset directly. The
// rows without elevation data share one empty drawing; the others are all different.
TEST_F(EditorTest, ChosenLocationShowsItsOwnRowsDrawing)
{
    MorvaneAudioProcessorEditor reference(processor);
    std::vector<juce::Image> drawings;
    for (int row = 0; row < presetCount; ++row)
    {
        reference.loadTerrainDrawing(TerrainAssets::assets[row]);
        drawings.push_back(reference.getTerrainImage().createCopy());
    }
    // The comparison tells rows apart: at least the nine drawings with contours are unlike any other.
    int unique = 0;
    for (const auto& drawing : drawings)
        unique += std::count_if(drawings.begin(), drawings.end(),
                                [&](const juce::Image& other) { return samePixels(drawing, other); }) == 1;
    EXPECT_GE(unique, 9);

    for (int row = presetCount - 1; row >= 0; --row)
    {
        SCOPED_TRACE(locationPresets[row].name);
        editor->getLocationBox().setSelectedId(row + 1, juce::sendNotificationSync);
        EXPECT_TRUE(samePixels(editor->getTerrainImage(), drawings[(size_t)row]));
    }
}
