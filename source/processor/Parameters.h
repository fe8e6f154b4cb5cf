#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// The six automatable parameters: identifiers, defaults, physical mappings and display texts.
// Every parameter is stored as a plain 0..1 value; the mappings below turn it into a physical quantity.
namespace skelland::params
{
inline constexpr const char* distanceId = "distance";
inline constexpr const char* temperatureId = "temperature";
inline constexpr const char* humidityId = "humidity";
inline constexpr const char* distanceAttId = "distanceAtt";
inline constexpr const char* dryWetId = "dryWet";
inline constexpr const char* gainId = "gain";

// Defaults, stored exactly as written (single precision).
inline constexpr float defaultDistance = 0.31071383f; // 984.25 ft, 300.0 m
inline constexpr float defaultTemperature = 0.625f;   // 68 F, 20 C
inline constexpr float defaultHumidity = 0.7f;        // 70 %
inline constexpr float defaultDistanceAtt = 0.0f;     // 0 dB per doubling
inline constexpr float defaultDryWet = 1.0f;          // fully wet
inline constexpr float defaultGain = 0.56233484f;     // just below 0 dB, shown as "0.0 dB"

inline constexpr float maxDistanceFeet = 105600.0f; // 20 miles
inline constexpr double feetPerMetre = 3.28084;     // distance loss works in double-precision metres
inline constexpr float temperatureOffsetF = -22.0f;
inline constexpr float temperatureSpanF = 144.0f;
inline constexpr float maxDistanceAttDb = 18.0f;

inline float clampUnit(float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Physical mappings, single precision.
inline float distanceFeet(float x) noexcept
{
    x = clampUnit(x);
    return x * (x * (x * (x * maxDistanceFeet)));
}
inline float temperatureFahrenheit(float x) noexcept
{
    return temperatureOffsetF + temperatureSpanF * clampUnit(x);
}
inline float percent(float x) noexcept
{
    return 100.0f * clampUnit(x);
}
inline float distanceAttDbPerDoubling(float x) noexcept
{
    x = clampUnit(x);
    return x * (x * maxDistanceAttDb);
}

// Levels at or below this are silence.
inline constexpr double silenceThresholdDb = -100.0;

// The distance loss as a linear gain: dB per doubling of distance from a reference distance of 1 m.
// Inline: the audio path asks for it at every sample while the distance moves.
inline double distanceGain(float distance, float distanceAtt) noexcept
{
    const float x = clampUnit(distance);
    const float feet = (((maxDistanceFeet * x) * x) * x) * x;
    const double metres = feet / feetPerMetre;
    const float a = clampUnit(distanceAtt);
    const float slopeDb = a * (a * -maxDistanceAttDb);
    // No loss per doubling is unity at every distance: the same 1.0 the logarithm and the power give
    // (0 x log2(metres) is zero and 10^0 is 1), without them, so a distance moving with no distance loss
    // costs nothing here. (A distance that is not a number still gives silence below.)
    if (slopeDb == 0.0f && !std::isnan(metres))
        return 1.0;
    const double levelDb = slopeDb * std::log2(std::max(metres, 1.0));
    return levelDb > silenceThresholdDb ? std::pow(10.0, levelDb / 20.0) : 0.0;
}

// Fixed-point text with exactly one decimal, correctly rounded, "-" kept on negative values that round to 0.
juce::String formatOneDecimal(double value);

// Host-facing value texts (they ignore the maximum-length argument).
juce::String distanceText(float value, int maximumLength);
juce::String temperatureText(float value, int maximumLength);
juce::String humidityText(float value, int maximumLength);
juce::String distanceAttText(float value, int maximumLength);
juce::String dryWetText(float value, int maximumLength);
juce::String gainText(float value);
} // namespace skelland::params
