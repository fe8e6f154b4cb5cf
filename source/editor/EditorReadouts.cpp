/*
 * Turns normalised parameter values into what the editor draws and shows: temperature feeds the
 * accent colour and the listener's height, distance feeds the listener's position and the distance
 * text, and preset rows supply the terrain texts. The field levels and pulse window are computed
 * from parameters and animation time, with no window state of their own. Nearly every input goes
 * through clampUnit or clamped first, so out-of-range host values still give drawable results.
 */
#include "EditorReadouts.h"

#include "EditorPalette.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skelland::editor
{
namespace
{
constexpr float fiveNinths = 0.5555556f;
constexpr float metresPerFoot = 0.3048f;
constexpr float feetPerMile = 5280.0f;

// Also maps NaN to low, because both std::min and std::max then return their first argument.
float clamped(float value, float low, float high) noexcept
{
    return std::max(low, std::min(value, high));
}

juce::String wholeNumberText(float value)
{
    // For example, 2.5 gives "3" and -2.5 gives "-3".
    return juce::String((int)std::round(value)); // halves away from zero
}
} // namespace

float celsiusFor(float temperatureValue) noexcept
{
    return (params::temperatureFahrenheit(temperatureValue) - 32.0f) * fiveNinths;
}

juce::Colour accentColourFor(float temperatureValue)
{
    const float celsius = celsiusFor(temperatureValue);
    // The cold branch blends over -30..12 C, so -9 C gives (−9 + 30) / 42 = 0.5, halfway between
    // cold and mild; the hot branch spans 12..50 C.
    if (celsius <= 12.0f)
        return palette::coldAccent.interpolatedWith(palette::mildAccent,
                                                    clamped((celsius + 30.0f) / 42.0f, 0.0f, 1.0f));
    return palette::mildAccent.interpolatedWith(palette::hotAccent,
                                                clamped((celsius - 12.0f) / 38.0f, 0.0f, 1.0f));
}

DistanceReadout distanceReadoutForFeet(float feet, bool metric)
{
    if (metric)
    {
        const float metres = feet * metresPerFoot;
        // 4000 ft is 1219.2 m, which is past 1000, so it is shown in km from 1.2192.
        if (metres < 1000.0f)
            return {wholeNumberText(metres), "m"};
        return {params::formatOneDecimal(metres / 1000.0f), "km"};
    }
    // Imperial switches at one mile: 5280 ft and above use mi, and anything less is whole feet.
    if (feet >= feetPerMile)
        return {params::formatOneDecimal(feet / feetPerMile), "mi"};
    return {wholeNumberText(feet), "ft"};
}

DistanceReadout distanceReadout(float distanceValue, bool metric)
{
    return distanceReadoutForFeet(params::distanceFeet(distanceValue), metric);
}

juce::String temperatureReadout(float value, bool metric)
{
    if (metric)
        return params::formatOneDecimal(celsiusFor(value)) + " C";
    return params::formatOneDecimal(params::temperatureFahrenheit(value)) + " F";
}

juce::String humidityReadout(float value)
{
    return params::formatOneDecimal(params::percent(value)) + " %";
}

juce::String distanceAttReadout(float value)
{
    return params::formatOneDecimal(params::distanceAttDbPerDoubling(value)) + " dB";
}

juce::String dryWetReadout(float value)
{
    return params::formatOneDecimal(params::percent(value)) + " %";
}

juce::String gainReadout(float value)
{
    return MorvaneAudioProcessor::formatGainText(value);
}

juce::Point<float> listenerPosition(float distanceValue, float temperatureValue) noexcept
{
    const float u = params::clampUnit(distanceValue);
    const float celsius = celsiusFor(temperatureValue);
    // x runs from 170 at u = 0 to 560 at u = 1; y falls by 198 px over that range and shifts 0.34
    // px per degree away from 10 C, for example (560, 162) at u = 1 and 10 C.
    return {170.0f + 390.0f * u, 360.0f - 198.0f * u + 0.34f * (10.0f - celsius)};
}

float distanceValueForPointerX(float x) noexcept
{
    // Inverse of listenerPosition's x formula, so dragging keeps the listener under the pointer
    // horizontally.
    return clamped((x - 170.0f) / 390.0f, minimumDraggedDistance, maximumDraggedDistance);
}

bool pointerHitsListener(juce::Point<float> pointer, juce::Point<float> listener) noexcept
{
    return pointer.y < (float)stageHeight &&
           std::hypot(pointer.x - listener.x, pointer.y - listener.y) <= listenerHitRadius;
}

float presetTemperatureValue(const locations::LocationPreset& preset) noexcept
{
    // Maps -22 F to 0 and 122 F to 1; for example, 68 F gives 90 / 144 = 0.625.
    return params::clampUnit((preset.temperatureF + 22.0f) / 144.0f);
}

float presetHumidityValue(const locations::LocationPreset& preset) noexcept
{
    return params::clampUnit(preset.humidityPercent / 100.0f);
}

int findMatchingLocationRow(float temperatureValue, float humidityValue) noexcept
{
    // Rows are scanned in order, so if two presets share the same air, the lower row wins.
    for (int row = 0; row < locations::presetCount; ++row)
    {
        const auto& preset = locations::locationPresets[row];
        if (std::abs(temperatureValue - presetTemperatureValue(preset)) < locationMatchTolerance &&
            std::abs(humidityValue - presetHumidityValue(preset)) < locationMatchTolerance)
            return row;
    }
    return -1;
}

juce::String terrainLabelFor(int terrainIndex)
{
    // The unsigned cast makes a negative index wrap to a huge value, so one comparison rejects
    // both negative indices and indices past the end.
    if ((unsigned)terrainIndex < (unsigned)locations::presetCount)
        return locations::locationPresets[terrainIndex].terrainLabel;
    return "Terrain unavailable";
}

juce::String sourceLineFor(int terrainIndex)
{
    if ((unsigned)terrainIndex < (unsigned)locations::presetCount)
        return locations::locationPresets[terrainIndex].sourceLine;
    return {};
}

juce::String customLocationText(int terrainIndex)
{
    return "Custom / " + terrainLabelFor(terrainIndex);
}

FieldLevels fieldLevels(float distanceValue, float humidityValue, float distanceAttValue, float dryWetValue,
                        float gainValue) noexcept
{
    const float h = params::clampUnit(humidityValue);
    const float a = params::clampUnit(distanceAttValue);
    const float w = params::clampUnit(dryWetValue);
    const float g = params::clampUnit(gainValue);

    // Clamped to at least 1 m so that the log2 in lossDb is never negative.
    const float metres = std::max(1.0f, params::distanceFeet(distanceValue) * metresPerFoot);
    // g = 1 gives +20 dB and g = 0.1 gives -60 dB; zero gives minus infinity.
    const float gainDb = g <= 0.0f ? -std::numeric_limits<float>::infinity() : 20.0f + 80.0f * std::log10(g);
    // Anything at or below -100 dB (g below about 0.0316) is drawn as silence.
    const float gainLinear =
        (std::isfinite(gainDb) && gainDb > -100.0f) ? std::pow(10.0f, gainDb * 0.05f) : 0.0f;
    // Loss grows with the square of the attenuation control; at a = 1 and 8 m it is 18 × 3 = 54
    // dB.
    const float lossDb = a * (a * 18.0f) * std::log2(metres);

    FieldLevels levels;
    levels.receiverLevel = clamped(std::pow(10.0f, -lossDb / 20.0f) * gainLinear, 0.08f, 1.25f);
    levels.pathStrength = clamped((0.35f + 0.65f * w) * levels.receiverLevel, 0.16f, 1.0f);
    levels.pathWidth = 1.3f + 1.4f * h + 0.05f * std::max(gainDb, 0.0f);
    return levels;
}

juce::Point<float> terrainDrift(double animationSeconds) noexcept
{
    const float theta = (float)(animationSeconds * juce::MathConstants<double>::pi * 0.0625);
    return {5.5f * std::cos(theta) - 1.5f, 5.5f * std::sin(theta) + 2.5f};
}

PulseWindow pulseWindow(float pathLength, double animationSeconds, float dryWetValue,
                        float pathStrength) noexcept
{
    const float w = params::clampUnit(dryWetValue);
    PulseWindow pulse;
    // The centre sweeps from -48 to pathLength + 48 and repeats every (pathLength + 96) / 24
    // seconds.
    pulse.centre = std::fmod(24.0f * (float)animationSeconds, pathLength + 96.0f) - 48.0f;
    pulse.start = std::max(pulse.centre - 48.0f, 0.0f);
    pulse.end = std::min(pulse.centre + 48.0f, pathLength);
    pulse.visible = w > 0.0f && pulse.end - pulse.start > 1.0f;

    // fadeIn ramps from 0 to 1 as the centre moves from -48 to 0; fadeOut mirrors it from
    // pathLength to pathLength + 48.
    const float fadeIn = clamped((pulse.centre + 48.0f) / 48.0f, 0.0f, 1.0f);
    const float fadeOut = clamped((pathLength + 48.0f - pulse.centre) / 48.0f, 0.0f, 1.0f);
    pulse.intensity = fadeOut * (w * std::max(pathStrength, 0.26f) * fadeIn);
    return pulse;
}

float listenerRingPhase(double animationSeconds) noexcept
{
    return (float)std::fmod(animationSeconds / 2.8, 1.0);
}
} // namespace skelland::editor
