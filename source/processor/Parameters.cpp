/*
 * Turns normalised parameter values into the text shown for them: each function converts through
 * the matching params conversion and formats with one decimal and a unit suffix.
 */
#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace skelland::params
{
juce::String formatOneDecimal(double value)
{
    return juce::String(value, 1);
}

juce::String distanceText(float value, int)
{
    return formatOneDecimal(distanceFeet(value)) + " ft";
}

juce::String temperatureText(float value, int)
{
    return formatOneDecimal(temperatureFahrenheit(value)) + " F";
}

juce::String humidityText(float value, int)
{
    return formatOneDecimal(percent(value)) + " %";
}

juce::String distanceAttText(float value, int)
{
    return formatOneDecimal(distanceAttDbPerDoubling(value)) + " dB";
}

juce::String dryWetText(float value, int)
{
    return formatOneDecimal(percent(value)) + " %";
}

juce::String gainText(float value)
{
    const float x = clampUnit(value);
    // Unlike the gain port, there is no -100 dB floor here: x = 0.001 shows as -220.0 dB, and only
    // x at or below 0 is -inf.
    const float level = x <= 0.0f ? -std::numeric_limits<float>::infinity() : 20.0f + 80.0f * std::log10(x);

    if (!std::isfinite(level))
        return "-inf dB";

    // A level that rounds to zero never shows as "-0.0".
    if (std::abs(level) < 0.05f)
        return "0.0 dB";

    return formatOneDecimal(level) + " dB";
}

} // namespace skelland::params
