/*
 * Designs a cascade of high-shelf biquads whose combined loss follows an atmospheric attenuation
 * curve. placeAnchors samples the target loss at fixed frequencies and splits any gap whose step
 * is too large. runDesign gives each gap between anchors a shelf of the step across it, then
 * alternately measures the realised loss at the anchors and corrects the gains, and finally builds
 * the sections. The design runs through either of two back ends that offer the same four calls
 * (anchorLoss, prepare, realizedLoss, build): one scalar, one SIMD with an optional DesignCache. A
 * debug probe can print the anchors and each iteration's realised loss as text.
 */
#include "ShelfCascadeDesign.h"

#include "DesignCache.h"
#include "DesignMaths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace skelland::dsp
{
namespace
{
// These are evaluated first, in ascending order; later anchors are inserted at geometric midpoints
// between neighbours, so the frequencies stay ascending.
constexpr std::array<double, baseAnchorCount> baseAnchorHz{
    100.0, 200.0, 400.0, 800.0, 1500.0, 3000.0, 6000.0, 10000.0, 12000.0, 14000.0, 16000.0, 18000.0};
// A gap whose target loss changes by more than this many dB gets another anchor.
constexpr double insertionThresholdDb = 10.0;
// The largest correction applied at any one anchor per iteration, in dB either way.
constexpr double errorLimitDb = 12.0;
// Gaps whose shelf gain is smaller than this in magnitude get no section.
constexpr double smallestShelfDb = 0.5;
// The most any one section carries; larger steps are split by shelfCopies.
constexpr double largestSectionDb = 18.0;
constexpr double lowestCornerHz = 20.0;
constexpr double highestCornerFraction = 0.45; // of the sample rate
constexpr double shelfSlopeDivisor = 1.44;     // alpha = sin(w0) / 1.44, i.e. Q = 0.72
constexpr double logFloor = 1.0e-30;
constexpr double twoPi = 6.283185307179586476925286766559;

double limitCorner(double cornerHz, double sampleRate) noexcept
{
    // Clamps the corner to between 20 Hz and 0.45 of the rate: at 48000 Hz a 30 kHz corner becomes
    // 21600 Hz, and a 10 Hz corner becomes 20 Hz.
    return cornerHz < lowestCornerHz ? lowestCornerHz
                                     : std::min(cornerHz, highestCornerFraction * sampleRate);
}

// Steps larger than one section can carry are shared by identical shelves at the same corner.
int shelfCopies(double gainDb) noexcept
{
    // Example: -40 dB needs ceil(40 / 18) = 3 copies of about -13.3 dB each; 18 dB takes one copy
    // and 18.1 dB takes two.
    return std::abs(gainDb) <= largestSectionDb ? 1 : (int)std::ceil(std::abs(gainDb) / largestSectionDb);
}

struct Anchors
{
    // Parallel arrays, of which only the first count entries hold anchors, sorted by frequency.
    // saturated marks anchors whose loss function reported a saturated value.
    int count = 0;
    std::array<double, maxAnchors> hz{};
    std::array<double, maxAnchors> target{};
    std::array<bool, maxAnchors> saturated{};
};

void insertAnchor(Anchors& anchors, int position, double hz, double target, bool saturated) noexcept
{
    // Shifts the tail up by one slot, so there must be room for count + 1 entries; placeAnchors
    // checks count < maxAnchors before each insertion.
    for (int i = anchors.count; i > position; --i)
    {
        anchors.hz[(size_t)i] = anchors.hz[(size_t)i - 1];
        anchors.target[(size_t)i] = anchors.target[(size_t)i - 1];
        anchors.saturated[(size_t)i] = anchors.saturated[(size_t)i - 1];
    }
    anchors.hz[(size_t)position] = hz;
    anchors.target[(size_t)position] = target;
    anchors.saturated[(size_t)position] = saturated;
    ++anchors.count;
}

template <class AnchorLoss> Anchors placeAnchors(AnchorLoss&& anchorLoss) noexcept
{
    Anchors anchors;
    for (double hz : baseAnchorHz)
    {
        bool saturated = false;
        const double target = anchorLoss(hz, saturated);
        insertAnchor(anchors, anchors.count, hz, target, saturated);
    }

    // Fill the first gap whose loss step exceeds the threshold, then scan again from the start.
    while (anchors.count < maxAnchors)
    {
        // The scan starts again from anchor 1 after every insertion, so a new half-gap that still
        // steps too far is split again. The loop ends when no step exceeds the threshold or the
        // arrays are full. A gap of 0 means none was found, since k starts at 1.
        int gap = 0;
        for (int k = 1; k < anchors.count; ++k)
        {
            if (std::abs(anchors.target[(size_t)k] - anchors.target[(size_t)k - 1]) > insertionThresholdDb)
            {
                gap = k;
                break;
            }
        }
        if (gap == 0)
            break;

        // Example: if 800 and 1500 Hz differ by more than 10 dB, a new anchor goes in at
        // sqrt(1.2e6), about 1095 Hz.
        const double hz = std::sqrt(anchors.hz[(size_t)gap - 1] * anchors.hz[(size_t)gap]);
        bool saturated = false;
        const double target = anchorLoss(hz, saturated);
        insertAnchor(anchors, gap, hz, target, saturated);
    }
    return anchors;
}

double sectionPowerGain(const BiquadSection& s, double cosW, double sinW, double cos2W, double sin2W) noexcept
{
    // Numerator and denominator evaluated at z = e^(iw).
    const double numRe = s.b0 + s.b1 * cosW + s.b2 * cos2W;
    // With a0 normalised to 1, H(e^iw) = (b0 + b1 e^-iw + b2 e^-2iw) / (1 + a1 e^-iw + a2 e^-2iw);
    // the result is |H|^2.
    const double numIm = -(s.b1 * sinW + s.b2 * sin2W);
    const double denRe = 1.0 + s.a1 * cosW + s.a2 * cos2W;
    const double denIm = -(s.a1 * sinW + s.a2 * sin2W);
    return (numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm);
}

// cos and sin of w and 2w at a frequency, for evaluating section responses there.
struct UnitCirclePoint
{
    double cosW = 1.0, sinW = 0.0, cos2W = 1.0, sin2W = 0.0;
};

UnitCirclePoint unitCirclePoint(double hz, double sampleRate) noexcept
{
    // w is in radians per sample. A default-made point is w = 0, that is 0 Hz.
    const double w = twoPi * hz / sampleRate;
    return {std::cos(w), std::sin(w), std::cos(2.0 * w), std::sin(2.0 * w)};
}

double lossOfSections(const Cascade& sections, int count, const UnitCirclePoint& at) noexcept
{
    double gainDb = 0.0;
    // Each section's power gain is turned to dB and summed, and the total is negated so that
    // attenuation counts as positive loss. logFloor keeps log10 finite if a section's gain is
    // exactly 0.
    for (int i = 0; i < count; ++i)
        gainDb +=
            10.0 * std::log10(sectionPowerGain(sections[(size_t)i], at.cosW, at.sinW, at.cos2W, at.sin2W) +
                              logFloor);
    return -gainDb;
}

// The anchors' points on the unit circle, worked out once per design.
using AnchorPoints = std::array<UnitCirclePoint, maxAnchors>;

void computeRealizedAttenuation(const Anchors& anchors, const AnchorPoints& points,
                                const std::array<double, maxAnchors>& gains, double sampleRate,
                                std::array<double, maxAnchors>& realized) noexcept
{
    Cascade trial;
    // The trial cascade is scratch space: only its first `built` sections are evaluated, so
    // whatever lies in the other slots does not matter.
    const int built = buildShelves(anchors.hz.data(), gains.data(), anchors.count, sampleRate, trial);
    for (int k = 0; k < anchors.count; ++k)
        realized[(size_t)k] = lossOfSections(trial, built, points[(size_t)k]);
}

// Appends `value` with one decimal, right-aligned in a field of `width` characters after `gap` spaces.
// The decimal point never depends on the locale a host has set.
void appendField(char* buffer, std::size_t size, std::size_t& used, std::size_t gap, std::size_t width,
                 double value) noexcept
{
    char number[64];
    const auto result = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 1);
    // If to_chars fails the length is 0, and only the padding is written.
    const std::size_t length = result.ec == std::errc() ? (std::size_t)(result.ptr - number) : 0;
    const std::size_t padding = gap + (length < width ? width - length : 0);
    // Writes stop one character short of size so the terminator always fits; used must already be
    // below size. Example: 1500.0 in width 8 with gap 0 gets 2 spaces.
    for (std::size_t i = 0; i < padding && used + 1 < size; ++i)
        buffer[used++] = ' ';
    for (std::size_t i = 0; i < length && used + 1 < size; ++i)
        buffer[used++] = number[i];
    buffer[used] = '\0';
}
} // namespace

// Audio EQ Cookbook high shelf: 0 dB well below the corner, gainDb well above it.
BiquadSection makeHighShelf(double gainDb, double cornerHz, double sampleRate) noexcept
{
    const double w0 = twoPi * limitCorner(cornerHz, sampleRate) / sampleRate;
    // A = 10^(gain / 40), so the shelf's top is A^2 in amplitude. For example, -12 dB gives A of
    // about 0.501.
    return highShelfFromTerms(std::pow(10.0, gainDb / 40.0), std::cos(w0), std::sin(w0));
}

BiquadSection highShelfFromTerms(double A, double c, double s) noexcept
{
    // Cookbook high-shelf terms, all divided by a0. At z = 1 the response is 1, and at z = -1 it
    // is A^2. Taking cos and sin directly lets SimdMaths reuse cached corner terms.
    const double alpha = s / shelfSlopeDivisor;
    const double beta = 2.0 * std::sqrt(A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * c + beta;

    BiquadSection section;
    section.b0 = A * ((A + 1.0) + (A - 1.0) * c + beta) / a0;
    section.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
    section.b2 = A * ((A + 1.0) + (A - 1.0) * c - beta) / a0;
    section.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
    section.a2 = ((A + 1.0) - (A - 1.0) * c - beta) / a0;
    return section;
}

int buildShelves(const double* anchorHz, const double* gains, int anchorCount, double sampleRate,
                 Cascade& sections, CascadeLayout* layout) noexcept
{
    int built = 0;
    // Gap j, between anchor j and anchor j + 1, gets a shelf at the geometric mean of the two:
    // 3000 and 6000 Hz give about 4243 Hz. Once sectionsPerChannel sections are built, the
    // remaining gaps and copies are dropped.
    for (int j = 0; j + 1 < anchorCount && built < sectionsPerChannel; ++j)
    {
        const double gain = gains[j];
        if (std::abs(gain) < smallestShelfDb)
            continue;

        const double corner = std::sqrt(anchorHz[j] * anchorHz[j + 1]);
        const int copies = shelfCopies(gain);
        const BiquadSection shelf = makeHighShelf(gain / copies, corner, sampleRate);
        for (int copy = 0; copy < copies && built < sectionsPerChannel; ++copy)
        {
            if (layout != nullptr)
            {
                layout->cornerHz[(size_t)built] = corner;
                layout->gainDb[(size_t)built] = gain / copies;
            }
            sections[(size_t)built++] = shelf;
        }
    }
    if (layout != nullptr)
        layout->sectionCount = built;
    return built;
}

double largestGainChangeDb(const CascadeLayout& from, const CascadeLayout& to) noexcept
{
    double largest = 0.0;
    // Sections are compared by index only up to the shorter count; extra sections in either layout
    // are ignored.
    for (int i = 0; i < std::min(from.sectionCount, to.sectionCount); ++i)
        largest = std::max(largest, std::abs(to.gainDb[(size_t)i] - from.gainDb[(size_t)i]));
    return largest;
}

bool CascadeLayout::operator==(const CascadeLayout& other) const noexcept
{
    // Only the count and the corners decide equality, not the gains; gain differences are measured
    // by largestGainChangeDb.
    return sectionCount == other.sectionCount &&
           std::equal(cornerHz.begin(), cornerHz.begin() + sectionCount, other.cornerHz.begin());
}

namespace
{
// The scalar design: every anchor, shelf and response worked out with the C library's maths.
class ScalarMaths
{
public:
    // Keeps a reference to the atmosphere, which must outlive this object;
    // designShelfCascadeScalar's local atmosphere lasts through runDesign.
    ScalarMaths(const air::Atmosphere& air, double rate) : atmosphere(air), sampleRate(rate) {}

    double anchorLoss(double hz, bool& saturated) const noexcept
    {
        return air::computeAnchorAttenuation(atmosphere, attenuationCapDb, hz, saturated);
    }

    void prepare(const Anchors& anchors) noexcept
    {
        // Caches each anchor's trigonometry, which realizedLoss reads, so runDesign calls this
        // after placing the anchors and before any trial.
        for (int k = 0; k < anchors.count; ++k)
            points[(size_t)k] = unitCirclePoint(anchors.hz[(size_t)k], sampleRate);
    }

    void realizedLoss(const Anchors& anchors, const std::array<double, maxAnchors>& gains,
                      std::array<double, maxAnchors>& realized) const noexcept
    {
        computeRealizedAttenuation(anchors, points, gains, sampleRate, realized);
    }

    int build(const Anchors& anchors, const std::array<double, maxAnchors>& gains, Cascade& sections,
              CascadeLayout* layout) const noexcept
    {
        return buildShelves(anchors.hz.data(), gains.data(), anchors.count, sampleRate, sections, layout);
    }

private:
    const air::Atmosphere& atmosphere;
    double sampleRate;
    AnchorPoints points;
};

// The same design with the band averages, the shelf gains and the trial responses in SIMD, and each gap's
// corner trigonometry worked out once.
class SimdMaths
{
public:
    SimdMaths(const air::Atmosphere& air, double rate, DesignCache* designCache, DesignArithmetic how)
        : atmosphere(air), sampleRate(rate), cache(designCache), arithmetic(how)
    {
    }

    double anchorLoss(double hz, bool& saturated) const noexcept
    {
        // With a cache, the band is looked up for this atmosphere and frequency, then summed at
        // the atmosphere's distance; without one, the sums are computed directly.
        const auto sums = cache != nullptr ? maths::bandSumsAt(cache->band(atmosphere, hz),
                                                               static_cast<float>(atmosphere.distanceMetres))
                                           : maths::bandSums(atmosphere, hz);
        // The whileMoving arithmetic selects a different blend of the band sums into a loss.
        const auto blend =
            arithmetic == DesignArithmetic::whileMoving ? air::blendedLossDbWhileMoving : air::blendedLossDb;
        return blend(atmosphere, attenuationCapDb, sums.weightedPower, sums.weights, saturated);
    }

    void prepare(const Anchors& anchors) noexcept
    {
        const auto anchorTerms = [this](double hz)
        {
            const auto point = unitCirclePoint(hz, sampleRate);
            return DesignCache::Terms{{point.cosW, point.sinW, point.cos2W, point.sin2W}};
        };
        const auto cornerTerms = [this](double corner)
        {
            const double w0 = twoPi * limitCorner(corner, sampleRate) / sampleRate;
            // Corner terms hold cos and sin of w0 only, with the corner clamped by limitCorner;
            // the two trailing slots are unused.
            return DesignCache::Terms{{std::cos(w0), std::sin(w0), 0.0, 0.0}};
        };
        for (int k = 0; k < anchors.count; ++k)
        {
            const double hz = anchors.hz[(size_t)k];
            const auto point = cache != nullptr ? cache->terms(hz, sampleRate, anchorTerms) : anchorTerms(hz);
            points.cosW[k] = point.values[0];
            points.sinW[k] = point.values[1];
            points.cos2W[k] = point.values[2];
            points.sin2W[k] = point.values[3];
        }
        for (int j = 0; j + 1 < anchors.count; ++j)
        {
            // Corners and anchors are looked up apart: an anchor inserted between two others sits at
            // their corner, but its terms are of w, not w0 limited to the corner range.
            const double corner = std::sqrt(anchors.hz[(size_t)j] * anchors.hz[(size_t)j + 1]);
            corners[(size_t)j] = corner;
            // The corner is passed negated, a value that no anchor frequency takes.
            const auto terms = cache != nullptr ? cache->terms(-corner, sampleRate,
                                                               [&](double) { return cornerTerms(corner); })
                                                : cornerTerms(corner);
            cosCorner[(size_t)j] = terms.values[0];
            sinCorner[(size_t)j] = terms.values[1];
        }
    }

    void realizedLoss(const Anchors& anchors, const std::array<double, maxAnchors>& gains,
                      std::array<double, maxAnchors>& realized) noexcept
    {
        // build fills trialArrays as well, and cascadeLossesDb evaluates those built sections at
        // every anchor point that prepare stored.
        const int built = build(anchors, gains, trial, nullptr);
        maths::cascadeLossesDb(trialArrays, built, points, anchors.count, realized.data());
    }

    int build(const Anchors& anchors, const std::array<double, maxAnchors>& gains, Cascade& sections,
              CascadeLayout* layout) noexcept
    {
        // The gaps that get shelves, and the gain of each of their copies.
        std::array<int, maxAnchors> gap{}, copies{};
        std::array<double, maxAnchors> exponent{}, amplitude{};
        int gaps = 0;
        // The first pass collects the gaps that get shelves and each copy's exponent gain / copies
        // / 40, so that a single batched powersOfTen call gives every amplitude.
        for (int j = 0; j + 1 < anchors.count; ++j)
        {
            const double gain = gains[(size_t)j];
            if (std::abs(gain) < smallestShelfDb)
                continue;
            gap[(size_t)gaps] = j;
            copies[(size_t)gaps] = shelfCopies(gain);
            exponent[(size_t)gaps] = gain / copies[(size_t)gaps] / 40.0;
            ++gaps;
        }
        maths::powersOfTen(exponent.data(), amplitude.data(), gaps);

        int built = 0;
        for (int g = 0; g < gaps && built < sectionsPerChannel; ++g)
        {
            const auto j = (size_t)gap[(size_t)g];
            // cosCorner and sinCorner come from prepare, which must run before the first build.
            const BiquadSection shelf = highShelfFromTerms(amplitude[(size_t)g], cosCorner[j], sinCorner[j]);
            for (int copy = 0; copy < copies[(size_t)g] && built < sectionsPerChannel; ++copy)
            {
                if (layout != nullptr)
                {
                    layout->cornerHz[(size_t)built] = corners[j];
                    // 40 times the exponent gives back gain / copies, the same per-copy gain
                    // buildShelves records.
                    layout->gainDb[(size_t)built] = 40.0 * exponent[(size_t)g];
                }
                // The struct-of-arrays copy is what the SIMD loss evaluation reads; sections holds
                // the same coefficients as biquads.
                trialArrays.b0[built] = shelf.b0;
                trialArrays.b1[built] = shelf.b1;
                trialArrays.b2[built] = shelf.b2;
                trialArrays.a1[built] = shelf.a1;
                trialArrays.a2[built] = shelf.a2;
                sections[(size_t)built++] = shelf;
            }
        }
        if (layout != nullptr)
            layout->sectionCount = built;
        return built;
    }

private:
    const air::Atmosphere& atmosphere;
    double sampleRate;
    DesignCache* cache;
    DesignArithmetic arithmetic;
    maths::AnchorArrays points{};
    std::array<double, maxAnchors> corners{}, cosCorner{}, sinCorner{};
    Cascade trial;
    maths::SectionArrays trialArrays{};
};

template <class Maths>
int runDesign(Maths& maths, Cascade& sections, DesignReport* report, CascadeLayout* layout) noexcept
{
    const Anchors anchors =
        placeAnchors([&](double hz, bool& saturated) { return maths.anchorLoss(hz, saturated); });
    const int n = anchors.count;
    maths.prepare(anchors);

    // Initial gains: the (negative) loss step across each gap.
    std::array<double, maxAnchors> gains{};
    // Example: targets of 3 dB at 3000 Hz and 9 dB at 6000 Hz give the shelf between them -6 dB.
    // High shelves stack, so each one lowers every anchor above its corner.
    for (int k = 0; k + 1 < n; ++k)
        gains[(size_t)k] = anchors.target[(size_t)k] - anchors.target[(size_t)k + 1];

    std::array<double, maxAnchors> realized{};
    // report->realized gets one column per iteration, measured before that iteration's correction,
    // plus a final column after the last correction.
    for (int iteration = 0; iteration < correctionIterations; ++iteration)
    {
        maths.realizedLoss(anchors, gains, realized);
        if (report != nullptr)
            report->realized[(size_t)iteration] = realized;

        correctShelfGains(anchors.target.data(), anchors.saturated.data(), realized.data(), n, gains.data());
    }

    if (report != nullptr)
    {
        maths.realizedLoss(anchors, gains, realized);
        report->realized[correctionIterations] = realized;
        report->anchorCount = n;
        report->anchorFrequencies = anchors.hz;
        report->anchorTargets = anchors.target;
        report->anchorSaturated = anchors.saturated;
        report->shelfGains = gains;
    }

    // Building into this fresh cascade, then copying, leaves the caller's sections without stale
    // coefficients beyond the built ones.
    Cascade designed; // identity past the built sections
    const int built = maths.build(anchors, gains, designed, layout);
    copyCoefficients(designed, sections);
    if (report != nullptr)
        report->sectionCount = built;
    return built;
}
} // namespace

int designShelfCascade(const air::AirSettings& settings, double sampleRate, Cascade& sections,
                       DesignReport* report, CascadeLayout* layout, DesignCache* cache,
                       DesignArithmetic arithmetic) noexcept
{
    // The atmosphere is local; the maths object keeps a reference to it, which lasts only through
    // this call.
    const air::Atmosphere atmosphere = air::makeAtmosphere(settings);
    SimdMaths maths(atmosphere, sampleRate, cache, arithmetic);
    return runDesign(maths, sections, report, layout);
}

int designShelfCascadeScalar(const air::AirSettings& settings, double sampleRate, Cascade& sections,
                             DesignReport* report, CascadeLayout* layout) noexcept
{
    const air::Atmosphere atmosphere = air::makeAtmosphere(settings);
    ScalarMaths maths(atmosphere, sampleRate);
    return runDesign(maths, sections, report, layout);
}

void correctShelfGains(const double* targets, const bool* saturated, const double* realized, int count,
                       double* gains) noexcept
{
    // A positive error means the cascade takes away too much at that anchor. A saturated anchor repeats
    // its lower neighbour's error (none for the first), so the gap above it is left alone.
    std::array<double, maxAnchors> error{};
    for (int k = 0; k < count; ++k)
    {
        double e = 0.0;
        if (!saturated[k])
            e = realized[k] - targets[k];
        else if (k > 0)
            e = error[(size_t)k - 1];
        // Example: errors of [2, 2, -1] dB change the gains by +2, 0 and -3, so the running sums
        // of the changes are 2, 2 and -1.
        error[(size_t)k] = std::clamp(e, -errorLimitDb, errorLimitDb);
    }

    // Raising the running sum of gains up to gap k by error k lands each correction on the shelves up to
    // and including the one just above anchor k.
    if (count > 0)
        gains[0] += error[0];
    for (int k = 1; k < count; ++k)
        gains[k] += error[(size_t)k] - error[(size_t)k - 1];
}

double cascadeLossDb(const Cascade& sections, double hz, double sampleRate) noexcept
{
    // All sectionsPerChannel slots are evaluated, so any slot past the built sections must pass
    // the signal unchanged.
    return lossOfSections(sections, sectionsPerChannel, unitCirclePoint(hz, sampleRate));
}

bool isProbeDistance(float distance) noexcept
{
    // True within 0.01 of 0.5: 0.505 counts, 0.52 does not.
    return std::abs(distance - 0.5f) < 0.01f;
}

std::size_t formatProbeHeader(const DesignReport& report, char* buffer, std::size_t size) noexcept
{
    if (size == 0)
        return 0;
    const int written =
        std::snprintf(buffer, size,
                      "\n=== Iterative Correction Probe: Distance=0.5 (R2d adaptive anchors: %d) ===\n"
                      "anchor_Hz   target(-A_k)   realized_iter0   realized_iter1   realized_iter2"
                      "   realized_iter3   realized_iter4\n",
                      report.anchorCount);
    // snprintf returns the length it wanted; a truncated header reports size - 1, and an error
    // reports 0.
    return written < 0 ? 0 : std::min(size - 1, (std::size_t)written);
}

std::size_t formatProbeRows(const DesignReport& report, char* buffer, std::size_t size) noexcept
{
    if (size == 0)
        return 0;
    // Terminated at once, so a report with no anchors yields an empty string.
    buffer[0] = '\0';
    std::size_t used = 0;
    for (int k = 0; k < report.anchorCount; ++k)
    {
        // Each row holds the frequency, then the negated target, then every realised column
        // negated.
        appendField(buffer, size, used, 0, 8, report.anchorFrequencies[(size_t)k]);
        appendField(buffer, size, used, 3, 12, -report.anchorTargets[(size_t)k]);
        for (const auto& column : report.realized)
            appendField(buffer, size, used, 3, 16, -column[(size_t)k]);
        // The newline is added only while there is room for it and the terminator.
        if (used + 1 < size)
        {
            buffer[used++] = '\n';
            buffer[used] = '\0';
        }
    }
    return used;
}
} // namespace skelland::dsp
