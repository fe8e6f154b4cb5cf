#pragma once

#include "editor/MorvaneLookAndFeel.h"
#include "editor/ParameterSliderBinding.h"
#include "editor/StageCompositor.h"
#include "PluginProcessor.h"
#include "terrain/TerrainAssets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The plug-in window: a fixed 640 x 800 map table. The top 580 px are the terrain stage (the location's
// contours, the propagation field and the draggable listener), the bottom 220 px the control panel
// (location menu, unit toggle and five sliders with read-outs). A 33 ms timer animates the stage and
// follows the parameters.
class MorvaneAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit MorvaneAudioProcessorEditor(MorvaneAudioProcessor& processorToEdit);
    ~MorvaneAudioProcessorEditor() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    // One tick's work: the clock moves, the menu and the accent follow the parameters, and the parts of
    // the window that change are repainted (the stage always, the panel when one of its texts changes).
    // The timer calls it while the window is showing; hidden or minimised, the timer only looks now and
    // then whether it is showing again, and the clock then resumes where it would be.
    void advanceFrame();

    // Decodes and rasterises landscape `index` (0..16) into the terrain image; an index outside the
    // table changes nothing, a drawing that cannot be decoded leaves the stage without contours.
    void loadTerrainAsset(int index);

    //==============================================================================================
    // View state, for the snapshot tool, the benchmarks and the tests; the plug-in itself calls none of
    // the setters (loadTerrainDrawing is also loadTerrainAsset's own decoding step).

    // Stops the animation clock at the given time (or lets it run again with nullopt), so that two
    // pictures of the same state are identical.
    void setAnimationTimeOverride(std::optional<double> seconds);
    // Shows the listener as if the pointer rested on it.
    void setListenerHovered(bool hovered);
    // Decodes any drawing exactly as loadTerrainAsset does, without changing the location.
    void loadTerrainDrawing(const TerrainAssets::TerrainAsset& asset);
    // Paints every layer afresh on every frame through the renderer instead of composing the stage from
    // the layers that did not change; the picture is the same either way, within a level or two.
    void setLayerCacheEnabled(bool enabled);
    // Composes the stage with the plain row loops instead of their SIMD copies: the same picture, bit for
    // bit, for the tests and benchmarks that compare them.
    void setPlainStageLoops(bool plain);
    // Copies the composed stage into the software renderer's pixels itself (true, the default) or lets
    // the renderer draw it (the same pixels, slower), for the tests and benchmarks that compare them.
    void setDirectStageBlit(bool direct) noexcept { directStageBlit = direct; }
    // Whether the last paint composed the stage from its layers (false: drawn afresh).
    bool lastStageComposed() const noexcept { return stageComposed; }
    // Whether the last paint copied the composed stage into the renderer's pixels itself.
    bool lastStageBlitted() const noexcept { return stageBlitted; }

    double getAnimationSeconds() const noexcept { return animationSeconds; }
    bool isListenerHovered() const noexcept { return listenerHovered; }
    bool isListenerDragging() const noexcept { return listenerDragging; }
    bool usesMetricUnits() const noexcept { return useMetricUnits; }
    int getCurrentTerrainIndex() const noexcept { return currentTerrainIndex; }
    const juce::Image& getTerrainImage() const noexcept { return terrainImage; }
    juce::Colour getAccentColour() const noexcept { return accentColour; }
    juce::ComboBox& getLocationBox() noexcept { return locationBox; }
    juce::TextButton& getUnitToggleButton() noexcept { return unitToggleButton; }

private:
    // The stage as layers, in device pixels for one scale factor: the background with its grid and the
    // untinted terrain pass, which never changes; the terrain's alpha, which the tint passes resample
    // with the frame's drift; each glow, kept while its colour stays the same; the header band with the
    // titles, kept while the accent stays the same; the landscape's caption, kept while the landscape
    // does; the window's outline; and the composer, which holds the background with those on top, the
    // frame wherever the tints do not reach. The background is redrawn when the drawing changes,
    // everything when the stage, the window or the scale factor does.
    struct GlowLayer
    {
        std::optional<juce::Colour> colour; // none until first drawn
        skelland::editor::PlacedLayer placed;
    };
    struct HeaderLayer
    {
        std::optional<juce::Colour> accent; // the band with the titles, drawn for this accent
        skelland::editor::PlacedLayer placed;
    };
    struct CaptionLayer
    {
        int terrainIndex = -1; // the landscape's name and source, drawn for this landscape
        skelland::editor::PlacedLayer placed;
    };
    struct StageLayers
    {
        juce::Rectangle<int> stage;
        float scale = 0.0f;
        bool backgroundValid = false; // false once another drawing is loaded
        juce::Image background;
        juce::Image terrainAlpha;
        GlowLayer upperGlow, lowerGlow;
        HeaderLayer header;
        CaptionLayer caption;
        std::vector<skelland::editor::PlacedLayer> outline; // the window's outline where it crosses the stage
        juce::Rectangle<int> window;                        // the window the outline was drawn for
        skelland::editor::StageComposer composer;
        skelland::editor::MaskResampler resampler;
        std::vector<std::uint8_t> firstTintAlpha, secondTintAlpha;
        juce::Image frame;
        bool frameValid = false;
        double frameSeconds = 0.0;
        juce::Colour frameAccent;
        float frameHumidity = 0.0f;
    };

    void configureLocationComboBox();
    void configureUnitToggle();
    void syncLocationComboWithParameters();
    void updateVisualState();
    void drawParameterSlot(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label,
                           const juce::String& value, const juce::String& description);
    void drawTerrainStage(juce::Graphics& g, juce::Rectangle<int> stage);
    void drawWindowOutline(juce::Graphics& g) const;
    void drawHeaderTitles(juce::Graphics& g);
    void drawDistanceReadout(juce::Graphics& g);
    void drawLandscapeCaption(juce::Graphics& g);
    juce::Image stageLayerImage(juce::Rectangle<int> stage, juce::Rectangle<int> area,
                                juce::Point<int>& origin,
                                const std::function<void(juce::Graphics&)>& draw) const;
    bool updateHeaderLayer(juce::Rectangle<int> stage);
    bool updateCaptionLayer(juce::Rectangle<int> stage);
    std::vector<skelland::editor::PlacedLayer> outlineStrips(juce::Rectangle<int> stage, float scale) const;
    void drawStageBackground(juce::Graphics& g, juce::Rectangle<int> stage);
    bool drawComposedStage(juce::Graphics& g, juce::Rectangle<int> stage, float humidity);
    bool composeTints(juce::Rectangle<int> stage, float humidity, skelland::editor::TintPass& offsetTint,
                      skelland::editor::TintPass& tint);
    bool updateGlowLayer(GlowLayer& layer, juce::Rectangle<int> stage, juce::Point<float> centre,
                         float radius, juce::Colour colour) const;
    juce::StringArray panelTexts() const;
    void drawPropagationField(juce::Graphics& g, juce::Rectangle<int> stage);

    void followParameters();
    void setChosenLocationParameter(const char* parameterId, float value);
    void setHovered(bool hovered);
    float sliderValue(const juce::Slider& slider) const noexcept;

    MorvaneAudioProcessor& processorRef;
    MorvaneLookAndFeel lookAndFeel;

    juce::Slider distanceSlider;
    juce::Slider temperatureSlider;
    juce::Slider humiditySlider;
    juce::Slider distanceAttSlider;
    juce::Slider dryWetSlider;
    juce::Slider gainSlider;
    juce::ComboBox locationBox;
    juce::TextButton unitToggleButton;

    // After the sliders: each follows its parameter on the timer and sets it when the user moves it.
    std::vector<std::unique_ptr<ParameterSliderBinding>> sliderBindings;

    juce::Image terrainImage;
    juce::Colour accentColour{0xffcae7e0};
    bool useMetricUnits = true;
    bool updatingLocationBox = false;
    int lastSyncedLocationId = 0; // the menu item the matching last selected (0: custom)
    bool listenerHovered = false;
    bool listenerDragging = false;
    int currentTerrainIndex = 0;
    double animationStartMs = 0.0;
    double animationSeconds = 0.0;

    std::optional<double> animationTimeOverride;

    StageLayers stageLayers;
    bool layerCacheEnabled = true;
    bool plainStageLoops = false;
    bool stageComposed = false;
    bool directStageBlit = true;
    bool stageBlitted = false;
    juce::StringArray lastPanelTexts; // what the panel showed when last asked to repaint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorvaneAudioProcessorEditor)
};
