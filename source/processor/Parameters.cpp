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
    const float level = x <= 0.0f ? -std::numeric_limits<float>::infinity() : 20.0f + 80.0f * std::log10(x);

    if (!std::isfinite(level))
        return "-inf dB";

    // A level that rounds to zero never shows as "-0.0".
    if (std::abs(level) < 0.05f)
        return "0.0 dB";

    return formatOneDecimal(level) + " dB";
}
double distanceGain(float distance, float distanceAtt) noexcept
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

} // namespace skelland::params
