/*
 * Shows an editor with a stage (the terrain drawing and the listener) above a panel holding the
 * location menu, a unit toggle, five sliders and their read-outs. A 33 ms timer drives it,
 * dropping to 250 ms polling while the window is hidden. Each tick pulls the parameters into the
 * sliders through their bindings, then matches the menu to the temperature and humidity, recolours
 * everything from the temperature, and repaints the stage. The panel is repainted only when its
 * texts change. Choosing a location loads that terrain's drawing and sets temperature and humidity
 * as host gestures. Dragging the listener sets the distance inside one begin/end gesture.
 */
#include "PluginEditor.h"

#include "editor/EditorPalette.h"
#include "editor/EditorReadouts.h"
#include "editor/LocationPresets.h"
#include "processor/Parameters.h"
#include "processor/StateLoading.h"

#include <algorithm>
#include <utility>

using namespace skelland::editor;
namespace params = skelland::params;
using skelland::locations::locationPresets;
using skelland::locations::presetCount;

namespace
{
constexpr int timerIntervalMs = 33;
constexpr int hiddenPollIntervalMs = 250; // how often a hidden window looks whether it is shown again
// The stage and the panel split the window top to bottom, so a tick can repaint one without the
// other.
const juce::Rectangle<int> stageBounds{0, 0, editorWidth, stageHeight};
const juce::Rectangle<int> panelBounds{0, stageHeight, editorWidth, editorHeight - stageHeight};
constexpr int terrainImageWidth = 1280; // twice the drawings' 640 x 420 frame
constexpr int terrainImageHeight = 840;

// The label and caption of one read-out column of the panel.
struct ReadoutColumn
{
    const char* label;
    const char* description;
};

// The order must match panelTexts() and the slider order in resized(), because paint indexes both
// by column 0 to 4.
constexpr ReadoutColumn readoutColumns[] = {
    {"TEMPERATURE", "Thermal hue and flow"},
    {"HUMIDITY", "Density and diffusion"},
    {"DISTANCE ATT", "Loss per distance doubling"},
    {"DRY / WET", "Atmospheric participation"},
    {"GAIN", "Receiver energy"},
};
} // namespace

MorvaneAudioProcessorEditor::MorvaneAudioProcessorEditor(MorvaneAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), processorRef(processorToEdit), locationBox(juce::String()),
      animationStartMs(juce::Time::getMillisecondCounterHiRes())
{
    // Set before any child exists so every control draws through it. The destructor clears it
    // again before the member goes away.
    setLookAndFeel(&lookAndFeel);
    setOpaque(true);
    setSize(editorWidth, editorHeight);

    for (auto* slider : {&distanceSlider, &temperatureSlider, &humiditySlider, &distanceAttSlider,
                         &dryWetSlider, &gainSlider})
    {
        // Every slider works on 0 to 1 in steps of 0.001, and sliderValue clamps what it reads to
        // that range.
        slider->setRange(0.0, 1.0, 0.001);
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->setMouseDragSensitivity(220);
    }

    // The distance is set by dragging the listener on the stage; its slider only follows the parameter.
    for (auto* slider : {&temperatureSlider, &humiditySlider, &distanceAttSlider, &dryWetSlider, &gainSlider})
        addAndMakeVisible(*slider);

    // The distance slider is bound although it is never shown: the listener's position and hit
    // test read the distance from it. A parameter ID that is not found leaves its slider unbound
    // and never followed.
    const std::pair<const char*, juce::Slider*> boundSliders[] = {
        {params::distanceId, &distanceSlider}, {params::temperatureId, &temperatureSlider},
        {params::humidityId, &humiditySlider}, {params::distanceAttId, &distanceAttSlider},
        {params::dryWetId, &dryWetSlider},     {params::gainId, &gainSlider}};
    for (const auto& [id, slider] : boundSliders)
        if (auto* parameter = processorRef.parameterState.getParameter(id))
            sliderBindings.push_back(std::make_unique<ParameterSliderBinding>(*parameter, *slider));

    // The menu's items and IDs must exist before the sync below selects one.
    configureLocationComboBox();
    addAndMakeVisible(locationBox);

    configureUnitToggle();
    addAndMakeVisible(unitToggleButton);

    syncLocationComboWithParameters();
    // The sync loads a drawing only when the matched preset's asset differs from
    // currentTerrainIndex, so this call makes sure a first drawing is loaded.
    loadTerrainAsset(currentTerrainIndex);
    updateVisualState();

    // The first tick comes 33 ms later. Until then the window shows the state set up above.
    startTimer(timerIntervalMs);
}

MorvaneAudioProcessorEditor::~MorvaneAudioProcessorEditor()
{
    // A host must never see a gesture without its end.
    if (listenerDragging)
        if (auto* distance = processorRef.parameterState.getParameter(params::distanceId))
            distance->endChangeGesture();

    stopTimer();
    // Detaches the member look-and-feel so no component still points at it when the members are
    // destroyed.
    setLookAndFeel(nullptr);
}

void MorvaneAudioProcessorEditor::resized()
{
    // Fixed pixel places fitted to what paint draws: the "LOCATION DATASET" label at y 589 and
    // "UNITS" at x 540.
    locationBox.setBounds(20, 603, 490, 32);
    unitToggleButton.setBounds(584, 599, 34, 26);

    // One slider per read-out column, 57 px below the column's top.
    int column = 0;
    // The x position is 15 + 128 × column. For example, the third slider spans 271 to 369, inside
    // its column from 256 to 384. The y of 701 is the slot's top at 644 plus 57.
    for (auto* slider : {&temperatureSlider, &humiditySlider, &distanceAttSlider, &dryWetSlider, &gainSlider})
        slider->setBounds(15 + 128 * column++, 701, 98, 28);
}

void MorvaneAudioProcessorEditor::timerCallback()
{
    // Hidden, the timer keeps running at 250 ms only to notice when the window is shown again. The
    // interval is compared first because startTimer restarts the countdown.
    if (!isShowing())
    {
        if (getTimerInterval() != hiddenPollIntervalMs)
            startTimer(hiddenPollIntervalMs);
        return;
    }
    if (getTimerInterval() != timerIntervalMs)
        startTimer(timerIntervalMs);
    advanceFrame();
}

void MorvaneAudioProcessorEditor::visibilityChanged()
{
    // Shown again: the animation continues at once rather than at the next look.
    if (isShowing() && getTimerInterval() != timerIntervalMs)
    {
        startTimer(timerIntervalMs);
        advanceFrame();
    }
}

// A change of parent can show or hide the editor without calling visibilityChanged here, so the
// same check runs.
void MorvaneAudioProcessorEditor::parentHierarchyChanged()
{
    visibilityChanged();
}

void MorvaneAudioProcessorEditor::advanceFrame()
{
    // A set override freezes the animation at that time; otherwise the time is the seconds elapsed
    // since construction.
    animationSeconds = animationTimeOverride.has_value()
                           ? *animationTimeOverride
                           : (juce::Time::getMillisecondCounterHiRes() - animationStartMs) / 1000.0;
    // The order matters: the sliders take the parameters' values first, the menu is then matched
    // against those values, and the accent is then taken from the temperature.
    followParameters();
    syncLocationComboWithParameters();
    updateVisualState();

    // The stage moves on every tick; the panel's own painting only changes with its texts (the controls
    // repaint themselves when their values or colours change).
    repaint(stageBounds);
    auto texts = panelTexts();
    // Only a changed read-out string repaints the panel. Switching units, for example, changes the
    // temperature text.
    if (texts != lastPanelTexts)
    {
        lastPanelTexts = std::move(texts);
        repaint(panelBounds);
    }
}

juce::StringArray MorvaneAudioProcessorEditor::panelTexts() const
{
    // The order matches readoutColumns. The gain is read unclamped, the others through
    // sliderValue.
    return {temperatureReadout(sliderValue(temperatureSlider), useMetricUnits),
            humidityReadout(sliderValue(humiditySlider)), distanceAttReadout(sliderValue(distanceAttSlider)),
            dryWetReadout(sliderValue(dryWetSlider)), gainReadout((float)gainSlider.getValue())};
}

void MorvaneAudioProcessorEditor::updateVisualState()
{
    // The temperature alone picks the accent, which every slider, the menu arrow and the toggle
    // then share.
    accentColour = accentColourFor((float)temperatureSlider.getValue());

    for (auto* slider : {&temperatureSlider, &humiditySlider, &distanceAttSlider, &dryWetSlider, &gainSlider})
    {
        slider->setColour(juce::Slider::trackColourId, accentColour);
        slider->setColour(juce::Slider::thumbColourId, accentColour);
    }
    locationBox.setColour(juce::ComboBox::arrowColourId, accentColour);
    unitToggleButton.setColour(juce::TextButton::textColourOffId, accentColour);
    unitToggleButton.setColour(juce::TextButton::textColourOnId, accentColour);

    // The pop-up menu draws through the look-and-feel, so it takes the accent from there.
    lookAndFeel.setColour(juce::ComboBox::arrowColourId, accentColour);
    lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte(accentColour, 0x24));
    lookAndFeel.setColour(juce::ScrollBar::thumbColourId, withAlphaByte(accentColour, 0x6b));
}

//==================================================================================================
// Location menu and unit toggle

void MorvaneAudioProcessorEditor::configureLocationComboBox()
{
    // A placeholder until the sync finds no matching preset and shows the text for the current
    // terrain.
    locationBox.setTextWhenNothingSelected(customLocationText(0));
    locationBox.setTextWhenNoChoicesAvailable("No terrain datasets");
    locationBox.setJustificationType(juce::Justification::centredLeft);
    locationBox.setScrollWheelEnabled(false);

    locationBox.setColour(juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    locationBox.setColour(juce::ComboBox::textColourId, palette::text);
    locationBox.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    locationBox.setColour(juce::ComboBox::arrowColourId, accentColour);

    lookAndFeel.setColour(juce::ComboBox::arrowColourId, accentColour);
    lookAndFeel.setColour(juce::PopupMenu::backgroundColourId, palette::popupMenuBackground);
    lookAndFeel.setColour(juce::PopupMenu::textColourId, palette::text);
    lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte(accentColour, 0x24));
    lookAndFeel.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    lookAndFeel.setColour(juce::ScrollBar::thumbColourId, withAlphaByte(accentColour, 0x6b));

    // Item ID k stands for preset row k - 1; ID 0 means nothing selected.
    locationBox.addSectionHeading("Reference terrain");
    // Preset row 0 is the only reference terrain and gets ID 1.
    locationBox.addItem(locationPresets[0].name, 1);
    locationBox.addSeparator();
    locationBox.addSectionHeading("Skelland locations");
    // Rows 1 to presetCount − 1 get IDs 2 to presetCount, keeping ID = row + 1.
    for (int row = 1; row < presetCount; ++row)
        locationBox.addItem(
            juce::String(locationPresets[row].name) + " / " + locationPresets[row].terrainLabel, row + 1);

    locationBox.onChange = [this]
    {
        // Ignores selections made while the sync is writing the menu.
        if (updatingLocationBox)
            return;

        const int id = locationBox.getSelectedId();
        lastSyncedLocationId = id; // the user's choice is handled: the matching may follow it again
        // ID 0 (nothing selected) is only recorded and changes no parameter.
        if (id < 1 || id > presetCount)
            return;

        const auto& preset = locationPresets[id - 1];
        currentTerrainIndex = preset.assetIndex;
        loadTerrainAsset(currentTerrainIndex);

        // Each value is its own gesture and is shown in its slider at once. The next tick's sync
        // matches both values and keeps this preset selected if it matches them.
        setChosenLocationParameter(params::temperatureId, presetTemperatureValue(preset));
        setChosenLocationParameter(params::humidityId, presetHumidityValue(preset));
        repaint();
    };
}

// The sliders show the parameters' values as they are now, whoever set them.
void MorvaneAudioProcessorEditor::followParameters()
{
    for (auto& binding : sliderBindings)
        binding->refresh();
}

// Wraps one host-visible change in a begin/end gesture, then refreshes the sliders so the sync
// reads the new value.
void MorvaneAudioProcessorEditor::setChosenLocationParameter(const char* parameterId, float value)
{
    if (auto* parameter = processorRef.parameterState.getParameter(parameterId))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(value);
        parameter->endChangeGesture();
        followParameters();
    }
}

void MorvaneAudioProcessorEditor::syncLocationComboWithParameters()
{
    // The menu reports a user's choice a message later. Until its handler has run, the selection is the
    // user's, not the matching's: overwriting it would lose the choice.
    if (locationBox.getSelectedId() != lastSyncedLocationId)
        return;

    // A row below 0 means no preset matches both values.
    const int row =
        findMatchingLocationRow((float)temperatureSlider.getValue(), (float)humiditySlider.getValue());

    // Saved and restored rather than cleared, so a nested call leaves the caller's guard in place.
    const bool wasUpdating = updatingLocationBox;
    updatingLocationBox = true;

    if (row >= 0)
    {
        locationBox.setSelectedId(row + 1, juce::dontSendNotification);
        if (locationPresets[row].assetIndex != currentTerrainIndex)
        {
            currentTerrainIndex = locationPresets[row].assetIndex;
            loadTerrainAsset(currentTerrainIndex);
        }
    }
    else
    {
        // Custom air over the last landscape shown; the drawing stays.
        const auto text = customLocationText(currentTerrainIndex);
        // Set only when the text changed, which avoids needless updates of the menu on every tick.
        if (text != locationBox.getTextWhenNothingSelected())
            locationBox.setTextWhenNothingSelected(text);
        locationBox.setSelectedId(0, juce::dontSendNotification);
    }
    // Records what the menu now shows. The next tick's check then passes until the user picks
    // something else.
    lastSyncedLocationId = locationBox.getSelectedId();

    updatingLocationBox = wasUpdating;
}

void MorvaneAudioProcessorEditor::configureUnitToggle()
{
    unitToggleButton.setButtonText("M");
    unitToggleButton.setColour(juce::TextButton::buttonColourId, juce::Colours::white);
    unitToggleButton.setColour(juce::TextButton::textColourOffId, accentColour);
    unitToggleButton.setColour(juce::TextButton::textColourOnId, accentColour);

    unitToggleButton.onClick = [this]
    {
        // Flips the units and the caption between "M" and "FT". The full repaint redraws the
        // temperature read-out in the new units.
        useMetricUnits = !useMetricUnits;
        const juce::String caption = useMetricUnits ? "M" : "FT";
        if (unitToggleButton.getButtonText() != caption)
            unitToggleButton.setButtonText(caption);
        repaint();
    };
}

//==================================================================================================
// Terrain drawings

void MorvaneAudioProcessorEditor::loadTerrainAsset(int index)
{
    // The unsigned cast rejects negative and too-large indices in one compare: −1 becomes
    // 4294967295.
    if ((unsigned)index >= (unsigned)TerrainAssets::assetCount)
        return;
    loadTerrainDrawing(TerrainAssets::assets[index]);
}

void MorvaneAudioProcessorEditor::loadTerrainDrawing(const TerrainAssets::TerrainAsset& asset)
{
    // base64 -> gzip -> SVG text -> drawable -> 1280 x 840 raster with the drawing's bounds filling it.
    const juce::String base64 = asset.base64Text != nullptr
                                    ? juce::String(asset.base64Text, (size_t)asset.base64Length)
                                    : juce::String();

    // The stage's layers that show the drawing are redrawn at the next frame; the others stay.
    stageLayers.backgroundValid = false;
    stageLayers.frameValid = false;

    juce::MemoryOutputStream packed;
    // On every failure below, terrainImage is emptied. The layers are already marked invalid, so
    // the stage redraws without a drawing.
    if (!juce::Base64::convertFromBase64(packed, base64))
    {
        terrainImage = {};
        return;
    }

    juce::MemoryInputStream packedStream(packed.getData(), packed.getDataSize(), false);
    // The asset's raw length is passed as the expected size of the unpacked text.
    juce::GZIPDecompressorInputStream svgStream(
        &packedStream, false, juce::GZIPDecompressorInputStream::gzipFormat, (juce::int64)asset.rawLength);
    const auto svg = svgStream.readEntireStreamAsString();

    // The framework's SVG parser hangs or reads past the text on some malformed drawings.
    constexpr int maxDrawingNesting = 64;
    // Rejects the text before parsing if it nests deeper than 64 or is otherwise refused by the
    // check.
    if (!skelland::xml::isSafeForFrameworkXmlReader(svg.toRawUTF8(), svg.getNumBytesAsUTF8(),
                                                    maxDrawingNesting))
    {
        terrainImage = {};
        return;
    }

    const auto drawable = juce::Drawable::createFromImageData(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
    if (drawable == nullptr)
    {
        terrainImage = {};
        return;
    }

    juce::Image image(juce::Image::ARGB, terrainImageWidth, terrainImageHeight, true);
    {
        juce::Graphics g(image);
        const auto bounds = drawable->getDrawableBounds();
        juce::AffineTransform transform;
        // Zero-size bounds keep the identity transform rather than dividing by zero.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            // Scales each axis on its own so the bounds fill the image. Bounds of 640 × 420 at the
            // origin give sx = sy = 2, while bounds of another aspect ratio are stretched.
            const float sx = (float)terrainImageWidth / bounds.getWidth();
            const float sy = (float)terrainImageHeight / bounds.getHeight();
            transform = juce::AffineTransform(sx, 0.0f, -sx * bounds.getX(), 0.0f, sy, -sy * bounds.getY());
        }
        drawable->draw(g, 1.0f, transform);
    }
    // Assigned after the Graphics scope has closed, so the drawing into the image is finished.
    terrainImage = image;
}

//==================================================================================================
// View state for the snapshot tool, the benchmarks and the tests

void MorvaneAudioProcessorEditor::setAnimationTimeOverride(std::optional<double> seconds)
{
    // Clearing the override returns to the clock measured from the editor's creation, so the time
    // jumps to the real elapsed seconds.
    animationTimeOverride = seconds;
    if (seconds.has_value())
        animationSeconds = *seconds;
}

void MorvaneAudioProcessorEditor::setLayerCacheEnabled(bool enabled)
{
    layerCacheEnabled = enabled;
    // Resets all cached layers, whichever way the flag changes.
    stageLayers = {};
}

void MorvaneAudioProcessorEditor::setPlainStageLoops(bool plain)
{
    plainStageLoops = plain;
    // Only the frame layer depends on how the loops are drawn.
    stageLayers.frameValid = false;
}

void MorvaneAudioProcessorEditor::setListenerHovered(bool hovered)
{
    // Unlike setHovered, this leaves the mouse cursor as it is.
    listenerHovered = hovered;
    repaint();
}

//==================================================================================================
// Panel painting

float MorvaneAudioProcessorEditor::sliderValue(const juce::Slider& slider) const noexcept
{
    return params::clampUnit((float)slider.getValue());
}

void MorvaneAudioProcessorEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // This is 0 when the window is no taller than the stage, which also makes the strip 0.
    const int panelHeight = std::max(0, h - stageHeight);
    const int stripHeight = std::min(panelHeight, 64);
    const juce::Rectangle<int> stage{0, 0, w, std::min(h, stageHeight)};

    // The stage paints every pixel of its own area, so the window's fill may leave it out.
    {
        // Scoped so the excluded stage applies only to this fill.
        juce::Graphics::ScopedSaveState outsideStage(g);
        g.excludeClipRegion(stage);
        g.fillAll(palette::surface);
    }
    // A tick repaints only the stage: the panel below is not drawn for nothing, and vice versa.
    bool composedStage = false;
    if (g.clipRegionIntersects(stage))
    {
        drawTerrainStage(g, stage);
        // Whether the stage was composed is whatever drawTerrainStage left in stageComposed.
        composedStage = stageComposed;
    }

    if (g.clipRegionIntersects({0, stageHeight, w, panelHeight}))
    {
        g.setColour(palette::deck);
        g.fillRect(0, stageHeight, w, panelHeight);

        g.setColour(withAlphaByte(palette::softText, 0x33));
        g.fillRect(juce::Rectangle<float>(0.0f, 580.0f, 640.0f, 1.0f));
        g.setColour(withAlphaByte(palette::softText, 0x21));
        g.fillRect(juce::Rectangle<float>(0.0f, (float)(580 + stripHeight), 640.0f, 1.0f));
        // The vertical divider at x 526 separates the location menu from the units toggle.
        if (panelHeight >= 1)
            g.fillRect(juce::Rectangle<float>(526.0f, 580.0f, 1.0f, (float)stripHeight));

        g.setColour(withAlphaByte(palette::softText, 0x94));
        g.setFont(editorFont(9.0f));
        g.drawText("LOCATION DATASET", 20, 589, 180, 12, juce::Justification::left, true);
        g.drawText("UNITS", 540, 606, 36, 12, juce::Justification::centredLeft, true);

        const auto values = panelTexts();
        for (int column = 0; column < 5; ++column)
        {
            // Columns 1 to 4 each get a divider at their left edge; column 0 starts at the
            // window's edge.
            if (column > 0)
            {
                g.setColour(withAlphaByte(palette::softText, 0x1c));
                g.fillRect(juce::Rectangle<float>((float)(128 * column), 644.0f, 1.0f, 156.0f));
            }
            drawParameterSlot(g, {128 * column, 644, 128, 156}, readoutColumns[column].label, values[column],
                              readoutColumns[column].description);
        }
    }

    // A composed stage holds the outline where it crosses the stage.
    juce::Graphics::ScopedSaveState outsideComposedStage(g);
    // Over a composed stage the outline is left out, as the comment above states.
    if (composedStage)
        g.excludeClipRegion(stage);
    if (!g.isClipEmpty())
        drawWindowOutline(g);
}

void MorvaneAudioProcessorEditor::drawWindowOutline(juce::Graphics& g) const
{
    g.setColour(withAlphaByte(palette::softText, 0x2e));
    // The half-pixel inset puts the stroke on pixel centres, and the max keeps the size from going
    // negative in a tiny window.
    g.drawRoundedRectangle(juce::Rectangle<float>(0.5f, 0.5f, std::max((float)getWidth() - 1.0f, 0.0f),
                                                  std::max((float)getHeight() - 1.0f, 0.0f)),
                           outlineCornerRadius, outlineWidth);
}

void MorvaneAudioProcessorEditor::drawParameterSlot(juce::Graphics& g, juce::Rectangle<int> area,
                                                    const juce::String& label, const juce::String& value,
                                                    const juce::String& description)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth();

    g.setColour(withAlphaByte(palette::softText, 0xa6));
    g.setFont(editorFont(9.0f));
    g.drawText(label, juce::Rectangle<float>((float)(x + 15), (float)(y + 18), 72.0f, 26.0f),
               juce::Justification::left, true);

    g.setColour(palette::text);
    g.setFont(editorFont(11.0f));
    // The value is right-aligned on one line between x + 80 and the slot's right edge less 15.
    g.drawFittedText(value, {x + 80, y + 18, std::max(0, w - 95), 26}, juce::Justification::right, 1, 0.0f);

    g.setColour(withAlphaByte(palette::softText, 0x7a));
    g.setFont(editorFont(9.0f));
    // The description may wrap to two lines within the slot's lower part.
    g.drawFittedText(description, {x + 15, y + 111, std::max(0, w - 30), 30}, juce::Justification::topLeft, 2,
                     0.0f);
}

//==================================================================================================
// Pointer: the listener is the handle of the distance parameter

void MorvaneAudioProcessorEditor::setHovered(bool hovered)
{
    // Also sets the drag cursor, so callers call it only when the hover state actually changes.
    listenerHovered = hovered;
    setMouseCursor(hovered ? juce::MouseCursor(juce::MouseCursor::DraggingHandCursor) : juce::MouseCursor());
    repaint();
}

void MorvaneAudioProcessorEditor::mouseMove(const juce::MouseEvent& event)
{
    // Only the stage can hit the listener. Leaving the stage downwards clears any hover.
    if (event.position.y < (float)stageHeight)
    {
        const auto listener = listenerPosition(sliderValue(distanceSlider), sliderValue(temperatureSlider));
        const bool hit = pointerHitsListener(event.position, listener);
        if (hit != listenerHovered)
            setHovered(hit);
    }
    else if (listenerHovered)
    {
        setHovered(false);
    }
}

void MorvaneAudioProcessorEditor::mouseExit(const juce::MouseEvent&)
{
    setHovered(false);
}

void MorvaneAudioProcessorEditor::mouseDown(const juce::MouseEvent& event)
{
    // Presses on the panel or off the listener never start a drag.
    if (event.position.y >= (float)stageHeight)
        return;

    const auto listener = listenerPosition(sliderValue(distanceSlider), sliderValue(temperatureSlider));
    if (!pointerHitsListener(event.position, listener))
        return;

    auto* distance = processorRef.parameterState.getParameter(params::distanceId);
    if (distance == nullptr)
        return;

    // A second press while a drag is open (another touch) moves the listener but opens no second gesture.
    if (!listenerDragging)
    {
        // The gesture stays open until mouseUp, or until the destructor if the editor closes
        // mid-drag.
        distance->beginChangeGesture();
        listenerDragging = true;
    }

    if (auto* parameter = processorRef.parameterState.getParameter(params::distanceId))
        parameter->setValueNotifyingHost(distanceValueForPointerX(event.position.x));
    // Refreshes the sliders so the listener follows the pointer now rather than at the next tick.
    followParameters();
}

void MorvaneAudioProcessorEditor::mouseDrag(const juce::MouseEvent& event)
{
    // A drag that did not start on the listener changes nothing.
    if (!listenerDragging)
        return;
    if (auto* distance = processorRef.parameterState.getParameter(params::distanceId))
        distance->setValueNotifyingHost(distanceValueForPointerX(event.position.x));
    followParameters();
}

void MorvaneAudioProcessorEditor::mouseUp(const juce::MouseEvent&)
{
    if (!listenerDragging)
        return;
    if (auto* distance = processorRef.parameterState.getParameter(params::distanceId))
        distance->endChangeGesture();
    // Cleared so the destructor does not end the gesture a second time.
    listenerDragging = false;
}
