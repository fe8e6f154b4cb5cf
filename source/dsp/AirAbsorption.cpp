/*
 * Turns the four normalised settings into an Atmosphere, then gives the absorption loss the filter
 * design asks for at one frequency. makeAtmosphere runs first and precomputes every term that
 * depends on temperature and humidity, so absorptionDbPerMetre is a few arithmetic steps per
 * frequency. computeAnchorAttenuation averages power over a Gaussian band of points around the
 * frequency and hands the two sums to blendedLossDb, which turns them into a capped loss mixed
 * with the dry path; blendedLossDbWhileMoving takes the same sums as an alternative finish.
 */
#include "AirAbsorption.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace skelland::air
{
namespace
{
constexpr float maxDistanceFeet = 105600.0f;
constexpr float metresPerFoot = 0.3048f;
constexpr float fahrenheitPerUnit = 144.0f;
constexpr float fahrenheitOffset = -22.0f;
constexpr float celsiusPerFahrenheit = 0.5555556f;
constexpr double kelvinOffset = 273.15;
constexpr double minKelvin = 173.15;
constexpr double maxKelvin = 373.15;
constexpr double triplePointKelvin = 273.16;
constexpr double referenceKelvin = 293.15;
constexpr double logFloor = 1.0e-30;

float limitUnit(float x) noexcept
{
    return std::clamp(x, 0.0f, 1.0f);
}

// Gaussian weights exp(-z^2 / 2) of the band points, z = k / 10.
struct BandWeights
{
    // Indexed by k + bandHalfWidthPoints, so k = -30 is slot 0 and k = 0, with weight 1, is slot
    // 30.
    std::array<double, 2 * bandHalfWidthPoints + 1> values{};

    BandWeights()
    {
        for (int k = -bandHalfWidthPoints; k <= bandHalfWidthPoints; ++k)
        {
            const double z = k / 10.0;
            values[(size_t)(k + bandHalfWidthPoints)] = std::exp(-z * z / 2.0);
        }
    }
};

// Made on first use, so that tables other files build while the program starts can rely on it.
const BandWeights& bandWeights()
{
    static const BandWeights weights;
    return weights;
}
} // namespace

double bandWeight(int k) noexcept
{
    return bandWeights().values[(size_t)(k + bandHalfWidthPoints)];
}

Atmosphere makeAtmosphere(const AirSettings& settings) noexcept
{
    Atmosphere air;

    const float x = limitUnit(settings.distance);
    // A fourth-power curve: x = 0.5 gives 105600 × 0.0625 = 6600 ft, about 2011.7 m, and x = 1
    // gives 32186.88 m.
    air.distanceMetres = ((((maxDistanceFeet * x) * x) * x) * x) * metresPerFoot;

    // Example: temperature 0.5 gives 144 × 0.5 − 22 = 50 °F, then 10 °C and 283.15 K; the whole
    // 0..1 range spans 243.15..323.15 K, inside the clamp.
    const float fahrenheit = std::fma(fahrenheitPerUnit, limitUnit(settings.temperature), fahrenheitOffset);
    const float celsius = (fahrenheit - 32.0f) * celsiusPerFahrenheit;
    air.kelvin = std::clamp(static_cast<double>(celsius) + kelvinOffset, minKelvin, maxKelvin);

    const float humidity = std::clamp(100.0f * settings.humidity, 0.0f, 100.0f);
    air.relativeHumidityPercent = humidity;
    air.wetFraction = std::clamp(static_cast<double>(settings.dryWet), 0.0, 1.0);

    const double T = air.kelvin;
    const double C = -6.8346 * std::pow(triplePointKelvin / T, 1.261) + 4.6151;
    const double h =
        air.relativeHumidityPercent * std::pow(10.0, C); // molar concentration of water vapour, %
    const double tau = T / referenceKelvin;

    air.oxygenRelaxationHz = 24.0 + 40400.0 * h * (0.02 + h) / (0.391 + h);
    air.nitrogenRelaxationHz =
        std::pow(tau, -0.5) * (9.0 + 280.0 * h * std::exp(-4.17 * (std::pow(tau, -1.0 / 3.0) - 1.0)));
    air.classicalTerm = 1.84e-11 * std::pow(tau, 0.5);
    air.relaxationScale = std::pow(tau, -2.5);
    air.oxygenTerm = 0.01275 * std::exp(-2239.1 / T);
    air.nitrogenTerm = 0.1068 * std::exp(-3352.0 / T);
    return air;
}

double absorptionDbPerMetre(const Atmosphere& air, double hz) noexcept
{
    const double f2 = hz * hz;
    const double frO = air.oxygenRelaxationHz;
    const double frN = air.nitrogenRelaxationHz;
    return 8.686 * f2 *
           (air.classicalTerm +
            air.relaxationScale * (air.oxygenTerm / (frO + f2 / frO) + air.nitrogenTerm / (frN + f2 / frN)));
}

double computeAnchorAttenuation(const Atmosphere& air, double capDb, double hz, bool& saturated) noexcept
{
    const double f = static_cast<float>(hz);
    const float distance = static_cast<float>(air.distanceMetres);

    double weightedPower = 0.0;
    double weights = 0.0;
    // Saturated points all carry the same limited loss: its power is worked out once.
    float previousLoss = -1.0f;
    double previousPower = 0.0;
    for (int k = -bandHalfWidthPoints; k <= bandHalfWidthPoints; ++k)
    {
        const double z = k / 10.0;
        double fk = f + bandHzPerUnit * z;
        // Near the bottom of the range the band is one-sided: at 100 Hz, k = -14 gives -5 Hz and
        // is skipped while k = -13 gives 2.5 Hz, and skipped weights stay out of the divisor too.
        if (fk <= lowestBandHz)
            continue;

        const double weight = bandWeight(k);
        fk = std::clamp(static_cast<double>(static_cast<float>(fk)), lowestBandHz, highestBandHz);
        const float alpha = static_cast<float>(absorptionDbPerMetre(air, fk));
        // The 140 dB limit keeps each point's power at or above 1e-14; consecutive points with the
        // same limited loss reuse the cached power.
        const float loss = std::min(alpha * distance, perPointLossLimitDb);
        if (loss != previousLoss)
        {
            previousLoss = loss;
            previousPower = std::pow(10.0, -loss / 10.0);
        }
        weightedPower += weight * previousPower;
        weights += weight;
    }

    return blendedLossDb(air, capDb, weightedPower, weights, saturated);
}

double blendedLossDb(const Atmosphere& air, double capDb, double weightedPower, double weights,
                     bool& saturated) noexcept
{
    // The weighted mean power in dB; logFloor keeps log10 finite when every point is near zero
    // power. A mean of 0.001 gives 30 dB.
    const double bandLoss = -10.0 * std::log10(weightedPower / weights + logFloor);
    saturated = bandLoss >= saturationThresholdDb;

    const double cappedLoss = std::min(bandLoss, capDb);
    // Blended in amplitude: w = 0.5 with a 20 dB capped loss gives 0.5 × 0.1 + 0.5 = 0.55, about
    // 5.19 dB.
    const double wetAmplitude = std::pow(10.0, -cappedLoss / 20.0);
    const double w = air.wetFraction;
    return -20.0 * std::log10(w * wetAmplitude + (1.0 - w) + logFloor);
}

double blendedLossDbWhileMoving(const Atmosphere& air, double capDb, double weightedPower, double weights,
                                bool& saturated) noexcept
{
    const double powerRatio = weightedPower / weights + logFloor;
    const double bandLoss = -10.0 * std::log10(powerRatio);
    saturated = bandLoss >= saturationThresholdDb;

    const bool capped = bandLoss >= capDb;
    const double w = air.wetFraction;
    if (w == 1.0)
        return capped ? capDb : bandLoss;
    const double wetAmplitude = capped ? std::pow(10.0, -capDb / 20.0) : std::sqrt(powerRatio);
    return -20.0 * std::log10(w * wetAmplitude + (1.0 - w) + logFloor);
}
} // namespace skelland::air
