/*
 * Maps each of the six parameters between its normalised 0..1 value and its LV2 port value in the
 * port's own units, and gives each port its range and default. portValueFor converts through the
 * shared params conversions and then clamps to portMinimum..portMaximum. normalisedFor clamps
 * first, then inverts those conversions and clamps the result to 0..1. portDefault runs the
 * parameter's normalised default through portValueFor, so each default lies inside its port's
 * range.
 */
#include "Lv2ControlPorts.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace skelland::lv2
{
namespace
{
constexpr float nearestDistanceFeet = 1.0f; // the logarithmic distance port's minimum
constexpr float quietestGainDb = -100.0f;   // at and below it the output is silent (and so at -inf)
constexpr float loudestGainDb = 20.0f;

// The enumerators index both controlPorts and the defaults table in portDefault, so all three must
// keep the same order.
enum Port
{
    distance,
    temperature,
    humidity,
    distanceAtt,
    dryWet,
    gain
};
} // namespace

const std::array<ControlPort, controlPortCount> controlPorts{{
    {"distance", "Distance", params::distanceId, "skelland:foot", "pprop:logarithmic"},
    {"temperature", "Temperature", params::temperatureId, "skelland:fahrenheit", ""},
    {"humidity", "Humidity", params::humidityId, "units:pc", ""},
    {"distance_att", "Distance Att", params::distanceAttId, "units:db", ""},
    {"dry_wet", "Dry/Wet", params::dryWetId, "units:pc", ""},
    {"gain", "Gain", params::gainId, "units:db", ""},
}};

// Ports without a case here (humidity, distance attenuation, dry/wet) start at 0.
float portMinimum(int port) noexcept
{
    switch (port)
    {
    case distance:
        return nearestDistanceFeet;
    case temperature:
        return params::temperatureOffsetF;
    case gain:
        return quietestGainDb;
    default:
        return 0.0f;
    }
}

float portMaximum(int port) noexcept
{
    switch (port)
    {
    case distance:
        return params::maxDistanceFeet;
    case temperature:
        return params::temperatureOffsetF + params::temperatureSpanF;
    case distanceAtt:
        return params::maxDistanceAttDb;
    case gain:
        return loudestGainDb;
    default:
        return 100.0f;
    }
}

// port must be 0 to 5, since it indexes the defaults array directly.
float portDefault(int port) noexcept
{
    constexpr float defaults[] = {params::defaultDistance, params::defaultTemperature,
                                  params::defaultHumidity, params::defaultDistanceAtt,
                                  params::defaultDryWet,   params::defaultGain};
    return portValueFor(port, defaults[port]);
}

float portValueFor(int port, float normalised) noexcept
{
    const float x = params::clampUnit(normalised);
    const float value = [&]
    {
        switch (port)
        {
        case distance:
            return params::distanceFeet(x);
        case temperature:
            return params::temperatureFahrenheit(x);
        case distanceAtt:
            return params::distanceAttDbPerDoubling(x);
        case gain:
            // 80 dB per decade of the normalised value, with 20 dB at 1: x = 0.1 gives -60 dB, and
            // x = 0.01 gives -140 dB, which the clamp below lifts to -100 dB.
            return x > 0.0f ? 80.0f * std::log10(x) + 20.0f : quietestGainDb;
        default: // humidity, dry/wet
            return params::percent(x);
        }
    }();
    return std::clamp(value, portMinimum(port), portMaximum(port));
}

float normalisedFor(int port, float portValue) noexcept
{
    if (std::isnan(portValue))
        portValue = portDefault(port);
    const float value = std::clamp(portValue, portMinimum(port), portMaximum(port)); // and infinities
    // Checked after clamping, so -inf and anything under -100 dB also give 0.
    if (port == gain && value <= quietestGainDb)
        return 0.0f; // silence, as -inf dB
    const float x = [&]
    {
        switch (port)
        {
        case distance:
            // This is the fourth root of the fraction of the maximum distance; because
            // portValueFor clamps distances up to 1 ft, the lowest port value still maps to a
            // normalised value above 0.
            return std::pow(value / params::maxDistanceFeet, 0.25f);
        case temperature:
            return (value - params::temperatureOffsetF) / params::temperatureSpanF;
        case distanceAtt:
            return std::sqrt(value / params::maxDistanceAttDb);
        case gain:
            // Inverts the mapping in portValueFor: -60 dB gives 10^(-80/80) = 0.1.
            return std::pow(10.0f, (value - 20.0f) / 80.0f);
        default:
            return value / 100.0f;
        }
    }();
    return params::clampUnit(x);
}

// Describes the two unit URIs that controlPorts names but LV2 does not define; each renders with
// one decimal.
std::string unitsTtl()
{
    return "skelland:foot\n"
           "\ta units:Unit ;\n"
           "\trdfs:label \"foot\" ;\n"
           "\tunits:symbol \"ft\" ;\n"
           "\tunits:render \"%.1f ft\" .\n\n"
           "skelland:fahrenheit\n"
           "\ta units:Unit ;\n"
           "\trdfs:label \"degree Fahrenheit\" ;\n"
           "\tunits:symbol \"F\" ;\n"
           "\tunits:render \"%.1f F\" .\n\n";
}
} // namespace skelland::lv2
