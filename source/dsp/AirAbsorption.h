#pragma once

// Sound absorption by the atmosphere (ISO 9613-1 pure-tone formula at the reference pressure of
// 101.325 kPa), band-averaged, capped and blended with the dry path. Losses are positive dB.
namespace skelland::air
{
// The four sound-shaping settings as normalised 0..1 parameter values (out-of-range values are limited).
struct AirSettings
{
    float distance = 0.0f;
    float temperature = 0.0f;
    float humidity = 0.0f;
    float dryWet = 1.0f;
};

inline constexpr double saturationThresholdDb = 72.0;

// The loss is averaged over a band: 61 points z = k / 10 for k = -30..30 at 75 Hz per unit, with Gaussian
// weights exp(-z^2 / 2); points at or below 1 Hz are skipped, frequencies kept within 1 Hz .. 100 kHz and
// each point's loss limited to 140 dB.
inline constexpr int bandHalfWidthPoints = 30;
inline constexpr double bandHzPerUnit = 75.0;
inline constexpr double lowestBandHz = 1.0;
inline constexpr double highestBandHz = 100000.0;
inline constexpr float perPointLossLimitDb = 140.0f;
double bandWeight(int k) noexcept;

// Physical conditions derived from the settings, computed once per design run.
struct Atmosphere
{
    double distanceMetres = 0.0; // single-precision value
    double kelvin = 293.15;
    double relativeHumidityPercent = 0.0;
    double wetFraction = 1.0;

    // Terms of the absorption coefficient that depend only on temperature and humidity.
    double oxygenRelaxationHz = 0.0;
    double nitrogenRelaxationHz = 0.0;
    double classicalTerm = 0.0;   // 1.84e-11 * tau^(1/2)
    double relaxationScale = 0.0; // tau^(-5/2)
    double oxygenTerm = 0.0;      // 0.01275 * exp(-2239.1 / T)
    double nitrogenTerm = 0.0;    // 0.1068 * exp(-3352 / T)
};

Atmosphere makeAtmosphere(const AirSettings& settings) noexcept;

// Pure-tone absorption coefficient in dB per metre at frequency hz.
double absorptionDbPerMetre(const Atmosphere& air, double hz) noexcept;

// Loss in dB (positive = cut) the filter must realise at frequency hz: the band-averaged absorption over
// the distance, limited to capDb, then blended with the dry path. saturated reports whether the band
// loss before the cap reaches 72 dB.
double computeAnchorAttenuation(const Atmosphere& air, double capDb, double hz, bool& saturated) noexcept;

// The last steps of the above from the band's sums of weighted power and weights: the band loss, the
// saturation flag, the cap and the dry/wet blend.
double blendedLossDb(const Atmosphere& air, double capDb, double weightedPower, double weights,
                     bool& saturated) noexcept;

// The same with fewer calls of the C library's maths, for designs made while the settings move: the wet
// amplitude 10^(-L/20) of an uncapped band loss L = -10 log10(r) is sqrt(r), and a fully wet blend is the
// capped loss itself. Agrees with blendedLossDb within about 1e-14 dB; the same saturation.
double blendedLossDbWhileMoving(const Atmosphere& air, double capDb, double weightedPower, double weights,
                                bool& saturated) noexcept;
} // namespace skelland::air
