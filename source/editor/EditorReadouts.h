#pragma once

#include "LocationPresets.h"

#include <juce_graphics/juce_graphics.h>

// The editor's arithmetic, free of any window: the thermal accent, the texts it shows, where the
// listener sits and how the pointer moves it, which location the parameters match, and the levels and
// timings of the propagation field. All of it is single precision unless noted; the functions that take
// a normalised (0..1) parameter value clamp it themselves.
namespace skelland::editor
{
inline constexpr int editorWidth = 640;
inline constexpr int editorHeight = 800;
inline constexpr int stageHeight = 580; // the terrain stage is the window's top 580 px
// The window's rounded outline, a hairline along its edges.
inline constexpr float outlineCornerRadius = 6.0f;
inline constexpr float outlineWidth = 1.0f;

inline constexpr float listenerHitRadius = 25.0f;
inline constexpr float minimumDraggedDistance = 0.12f;
inline constexpr float maximumDraggedDistance = 0.98f;
inline constexpr float locationMatchTolerance = 0.0015f;

inline const juce::Point<float> sourcePosition{78.0f, 432.0f};

// Temperature in degrees Celsius, -30 to 50.
float celsiusFor(float temperatureValue) noexcept;

// Blue at -30 C, pale at 12 C, orange at 50 C, blended linearly in between.
juce::Colour accentColourFor(float temperatureValue);

// The stage's source-to-listener distance: a number and its unit (m or km, ft or mi).
struct DistanceReadout
{
    juce::String number;
    juce::String unit;
};
DistanceReadout distanceReadoutForFeet(float feet, bool metric);
DistanceReadout distanceReadout(float distanceValue, bool metric);

// The five read-out columns' value texts.
juce::String temperatureReadout(float value, bool metric);
juce::String humidityReadout(float value);
juce::String distanceAttReadout(float value);
juce::String dryWetReadout(float value);
juce::String gainReadout(float value);

// The listener's centre on the stage: further right and higher with distance, higher when warm.
juce::Point<float> listenerPosition(float distanceValue, float temperatureValue) noexcept;

// The distance value a drag sets from the pointer's x, kept within 0.12..0.98.
float distanceValueForPointerX(float x) noexcept;

// True when the pointer is on the stage and at most 25 px from the listener's centre.
bool pointerHitsListener(juce::Point<float> pointer, juce::Point<float> listener) noexcept;

// A location's temperature and humidity as normalised parameter values.
float presetTemperatureValue(const locations::LocationPreset& preset) noexcept;
float presetHumidityValue(const locations::LocationPreset& preset) noexcept;

// The first location row whose temperature and humidity both lie within the tolerance, or -1.
int findMatchingLocationRow(float temperatureValue, float humidityValue) noexcept;

// Texts that depend on the row of the loaded landscape (rows outside 0..16 have none).
juce::String terrainLabelFor(int terrainIndex);
juce::String sourceLineFor(int terrainIndex);
juce::String customLocationText(int terrainIndex);

// How strongly and how wide the propagation path is drawn.
struct FieldLevels
{
    float receiverLevel = 0.0f; // 0.08..1.25
    float pathStrength = 0.0f;  // 0.16..1
    float pathWidth = 0.0f;     // px
};
FieldLevels fieldLevels(float distanceValue, float humidityValue, float distanceAttValue, float dryWetValue,
                        float gainValue) noexcept;

// Offset of the drifting terrain tint: a circle of radius 5.5 px turned once every 32 s.
juce::Point<float> terrainDrift(double animationSeconds) noexcept;

// The travelling pulse: a window of up to 96 px moving along the path at 24 px/s.
struct PulseWindow
{
    float centre = 0.0f;    // distance along the path, -48 .. length + 48
    float start = 0.0f;     // clipped to the path
    float end = 0.0f;       // clipped to the path
    float intensity = 0.0f; // fades in at the source and out at the listener
    bool visible = false;
};
PulseWindow pulseWindow(float pathLength, double animationSeconds, float dryWetValue,
                        float pathStrength) noexcept;

// Phase 0..1 of the listener's expanding ring, which restarts every 2.8 s.
float listenerRingPhase(double animationSeconds) noexcept;
} // namespace skelland::editor
