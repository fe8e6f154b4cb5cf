#pragma once

#include "AirAbsorption.h"

// The filter design's costly arithmetic in SIMD (Google Highway, chosen at run time): the absorption over a
// frequency band, powers of ten and the loss of a trial cascade at every anchor. Exponentials and
// logarithms come from Highway's vector maths (within 1 to 2 units in the last place), so results agree
// with the scalar maths to about 1e-15 relative, not bit for bit.
namespace skelland::dsp::maths
{
inline constexpr int maxSections = 32;
inline constexpr int maxAnchors = 32; // room for the design's 28, a whole number of vectors

// Sums over the band around `hz` of weight x power and of the weights, as the band average takes them.
struct BandSums
{
    double weightedPower = 0.0;
    double weights = 0.0;
};
BandSums bandSums(const air::Atmosphere& air, double hz) noexcept;

// The band around one frequency, worked out in two steps: what depends on the temperature and humidity
// alone (each point's weight and absorption coefficient), then the sums at a distance. The two give
// bandSums bit for bit, so a design that only moves the distance can reuse the first.
inline constexpr int paddedBandPoints = 64; // the band's 61 points in whole vectors; the rest weigh nothing
struct BandAbsorption
{
    alignas(64) double weight[paddedBandPoints];    // 0 for points at or below 1 Hz
    alignas(64) float dbPerMetre[paddedBandPoints]; // rounded to single precision
};
void bandAbsorption(const air::Atmosphere& air, double hz, BandAbsorption& band) noexcept;
// Far away, where whole vectors of points reach the loss limit, their power is worked out once.
BandSums bandSumsAt(const BandAbsorption& band, float distanceMetres) noexcept;
// The plain path: every point's power worked out; bandSumsAt gives the same bits (for the tests).
BandSums bandSumsAtEveryPoint(const BandAbsorption& band, float distanceMetres) noexcept;

// out[i] = 10^exponents[i].
void powersOfTen(const double* exponents, double* out, int count) noexcept;

// Sections (coefficients normalised to a0 = 1) and anchor points (cos and sin of w and 2w), side by side.
struct SectionArrays
{
    alignas(64) double b0[maxSections], b1[maxSections], b2[maxSections], a1[maxSections], a2[maxSections];
};
struct AnchorArrays
{
    alignas(64) double cosW[maxAnchors], sinW[maxAnchors], cos2W[maxAnchors], sin2W[maxAnchors];
};

// Loss in dB (positive = cut) of the first `sectionCount` sections at each of `anchorCount` anchors.
void cascadeLossesDb(const SectionArrays& sections, int sectionCount, const AnchorArrays& anchors,
                     int anchorCount, double* lossDb) noexcept;
} // namespace skelland::dsp::maths
