#pragma once

#include "AirAbsorption.h"

#include <array>
#include <cstddef>

// Fits a cascade of high-shelf sections to the air-absorption curve: adaptive anchor frequencies, one or
// more shelves per gap between anchors, then four correction passes against the realised response.
namespace skelland::dsp
{
inline constexpr int sectionsPerChannel = 32;
inline constexpr int baseAnchorCount = 12;
inline constexpr int maxAnchors = 28;
inline constexpr int correctionIterations = 4;
inline constexpr double attenuationCapDb = 72.0;

// One second-order section: coefficients normalised to a0 = 1, and the two states of the transposed
// direct form II. The default is the identity section.
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    bool isIdentity() const noexcept { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }
};

using Cascade = std::array<BiquadSection, sectionsPerChannel>;

// Copies the five coefficients of every section; the states stay as they are.
inline void copyCoefficients(const Cascade& from, Cascade& to) noexcept
{
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        to[i].b0 = from[i].b0;
        to[i].b1 = from[i].b1;
        to[i].b2 = from[i].b2;
        to[i].a1 = from[i].a1;
        to[i].a2 = from[i].a2;
    }
}

// Runs one sample through every section in order (transposed direct form II, double precision); the
// signal is rounded to single precision between sections and at the output.
inline float filterSample(Cascade& sections, float input) noexcept
{
    float x = input;
    for (auto& s : sections)
    {
        const double in = x;
        const double y = s.b0 * in + s.s1;
        s.s1 = s.b1 * in - s.a1 * y + s.s2;
        s.s2 = s.b2 * in - s.a2 * y;
        x = static_cast<float>(y);
    }
    return x;
}

// Everything one design run worked out; kept only when asked for (diagnostics, tools, tests).
struct DesignReport
{
    int anchorCount = 0;
    int sectionCount = 0; // built sections; the rest of the cascade is identity
    std::array<double, maxAnchors> anchorFrequencies{};
    std::array<double, maxAnchors> anchorTargets{}; // loss in dB, positive = cut
    std::array<bool, maxAnchors> anchorSaturated{};
    std::array<double, maxAnchors> shelfGains{}; // final gains in dB per gap (last entry unused)
    // Realised loss at the anchors before each correction pass (0..3) and after the last one (4).
    std::array<std::array<double, maxAnchors>, correctionIterations + 1> realized{};
};

// Which shelf each built section carries, named by the corner of its gap, in section order. Designs with
// the same layout differ only in their gains; a new layout hands sections other shelves.
struct CascadeLayout
{
    int sectionCount = 0;
    std::array<double, sectionsPerChannel> cornerHz{};
    std::array<double, sectionsPerChannel> gainDb{}; // of each built section

    bool operator==(const CascadeLayout& other) const noexcept;
    bool operator!=(const CascadeLayout& other) const noexcept { return !(*this == other); }
};

// How a design works out each anchor's loss. `whileMoving` is for the designs made on the way between
// held settings (762 a second at 48 kHz, 3048 at 192 kHz): it blends each anchor's band loss with fewer
// calls of the C library's maths, which moved the coefficients by 1.05e-10 relative at most and kept every
// layout over 10,217 settings at 44.1 to 192 kHz (a loss within about 1e-14 dB of one of the design's
// thresholds could still tip a decision). Held settings are designed `exact`, so they play bit for bit as
// they always have.
enum class DesignArithmetic
{
    exact,
    whileMoving
};

// Designs the cascade for the given settings and writes its coefficients into every section of
// `sections` (built shelves first, identity after them). States are left untouched. Returns the number
// of built sections. The band averages, shelf gains and trial responses run in SIMD: every coefficient
// agrees with the scalar design below to about 1e-10 relative.
// With a `cache`, the band absorption of anchors designed before at the same temperature and humidity is
// taken from it (the same coefficients bit for bit).
class DesignCache;
int designShelfCascade(const air::AirSettings& settings, double sampleRate, Cascade& sections,
                       DesignReport* report = nullptr, CascadeLayout* layout = nullptr,
                       DesignCache* cache = nullptr,
                       DesignArithmetic arithmetic = DesignArithmetic::exact) noexcept;

// The same design with the C library's scalar maths throughout, step by step: the reference.
int designShelfCascadeScalar(const air::AirSettings& settings, double sampleRate, Cascade& sections,
                             DesignReport* report = nullptr, CascadeLayout* layout = nullptr) noexcept;

// Audio EQ Cookbook high shelf (Q = 0.72): 0 dB well below the corner, gainDb well above it. The corner is
// kept between 20 Hz and 0.45 times the sample rate.
BiquadSection makeHighShelf(double gainDb, double cornerHz, double sampleRate) noexcept;
// The same shelf from its amplitude A = 10^(gain / 40) and the cosine and sine of its corner.
BiquadSection highShelfFromTerms(double A, double c, double s) noexcept;

// Builds the shelves for the gaps between neighbouring anchors into sections[0..] (a gain below 0.5 dB
// builds nothing, a gain above 18 dB is shared by identical shelves), at most 32; returns how many were
// built. Sections past them are left as they are. `layout`, when given, receives each built section's gap
// corner and gain.
int buildShelves(const double* anchorHz, const double* gains, int anchorCount, double sampleRate,
                 Cascade& sections, CascadeLayout* layout = nullptr) noexcept;

// The largest change of one section's gain between two designs of the same layout.
double largestGainChangeDb(const CascadeLayout& from, const CascadeLayout& to) noexcept;

// One correction pass over `count` anchors: from the realised and target losses (dB, positive = cut),
// errors limited to +-12 dB (a saturated anchor takes its lower neighbour's, the first none) adjust the
// gap gains so that the running sum of gains up to each gap moves by that anchor's error.
void correctShelfGains(const double* targets, const bool* saturated, const double* realized, int count,
                       double* gains) noexcept;

// Loss in dB (positive = cut) of a cascade at frequency hz.
double cascadeLossDb(const Cascade& sections, double hz, double sampleRate) noexcept;

// The diagnostic probe is printed for distances within 0.01 of 0.5.
bool isProbeDistance(float distance) noexcept;

// Formats the probe's header (anchor count and column titles) and its table rows into `buffer`,
// NUL-terminated; returns the number of characters written (at most size - 1). No allocation.
std::size_t formatProbeHeader(const DesignReport& report, char* buffer, std::size_t size) noexcept;
std::size_t formatProbeRows(const DesignReport& report, char* buffer, std::size_t size) noexcept;

// Large enough for the header or the rows of any design.
inline constexpr std::size_t probeBufferSize = 8192;
} // namespace skelland::dsp
