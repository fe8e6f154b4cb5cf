/*
 * Compiles the design's heavy arithmetic once per SIMD target through Highway and exports wrappers
 * that pick a target at run time. For one centre frequency, the band absorption step fills a
 * padded table of each point's weight and single-precision dB per metre. The band sums step then
 * turns that table into weighted power at a distance, so the first step must fill a BandAbsorption
 * before the second reads it. Powers of ten and cascade losses are separate helpers.
 */
#ifndef HWY_DISABLED_TARGETS
// Scalable-vector targets are left out, so each compiled target has a fixed lane count.
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif

#undef HWY_TARGET_INCLUDE
// Names this file for foreach_target, which includes it again for each enabled target, each time
// inside a different HWY_NAMESPACE.
#define HWY_TARGET_INCLUDE "dsp/DesignMaths.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "DesignMaths.h"

#include <array>

namespace skelland::dsp::maths
{
#ifndef SKELLAND_DESIGN_MATHS_ONCE
#define SKELLAND_DESIGN_MATHS_ONCE
namespace
{
// With the header's 61 band points this is 2 x 30 + 1; the guard above keeps this constant and the
// table defined once although the file is included per target.
constexpr int bandPoints = 2 * air::bandHalfWidthPoints + 1;
constexpr double tenthOfLnTen = 0.23025850929940456840;
constexpr double lnTen = 2.30258509299404568402;

// Offsets from the band's centre in Hz and their weights, laid out for vectors.
struct BandTable
{
    alignas(64) double offsetHz[paddedBandPoints];
    alignas(64) double weight[paddedBandPoints];

    BandTable()
    {
        for (int i = 0; i < paddedBandPoints; ++i)
        {
            const int k = i - air::bandHalfWidthPoints;
            // Point k sits k / 10 units from the centre; entries from bandPoints up to the padding
            // have zero offset and weight, so they add nothing to either sum.
            offsetHz[i] = i < bandPoints ? air::bandHzPerUnit * (k / 10.0) : 0.0;
            weight[i] = i < bandPoints ? air::bandWeight(k) : 0.0;
        }
    }
};
const BandTable bandTable;
} // namespace
#endif
} // namespace skelland::dsp::maths

HWY_BEFORE_NAMESPACE();
namespace skelland::dsp::maths::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Fills every padded entry a vector at a time; the aligned loads and stores rely on the 64-byte
// alignment of both tables and on the padding being whole vectors.
void BandAbsorptionOf(const air::Atmosphere& air, double hz, BandAbsorption& band)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const size_t lanes = hn::Lanes(d);

    // The centre is rounded through single precision first, so frequencies that round to the same
    // float give identical bands.
    const auto centre = hn::Set(d, (double)static_cast<float>(hz));
    const auto lowest = hn::Set(d, air::lowestBandHz), highest = hn::Set(d, air::highestBandHz);
    const auto frO = hn::Set(d, air.oxygenRelaxationHz), frN = hn::Set(d, air.nitrogenRelaxationHz);
    const auto classical = hn::Set(d, air.classicalTerm), relaxation = hn::Set(d, air.relaxationScale);
    const auto oxygen = hn::Set(d, air.oxygenTerm), nitrogen = hn::Set(d, air.nitrogenTerm);
    const auto nepersToDb = hn::Set(d, 8.686);
    for (size_t i = 0; i < (size_t)paddedBandPoints; i += lanes)
    {
        const auto unrounded = hn::Add(centre, hn::Load(d, bandTable.offsetHz + i));
        // Points at or below the lowest band frequency keep a zero weight, though their
        // coefficient is still worked out at the clamped frequency.
        const auto inBand = hn::Gt(unrounded, lowest);
        hn::Store(hn::IfThenElseZero(inBand, hn::Load(d, bandTable.weight + i)), d, band.weight + i);
        // The same arithmetic as the scalar absorption coefficient, lane by lane.
        const auto f = hn::Min(hn::Max(hn::PromoteTo(d, hn::DemoteTo(df, unrounded)), lowest), highest);
        const auto f2 = hn::Mul(f, f);
        const auto relaxed = hn::Add(hn::Div(oxygen, hn::Add(frO, hn::Div(f2, frO))),
                                     hn::Div(nitrogen, hn::Add(frN, hn::Div(f2, frN))));
        // dB per metre = 8.686 x f^2 x (classical + relaxation x (oxygen / (frO + f^2/frO) +
        // nitrogen / (frN + f^2/frN))).
        const auto alpha = hn::Mul(hn::Mul(nepersToDb, f2), hn::Add(classical, hn::Mul(relaxation, relaxed)));
        hn::Store(hn::DemoteTo(df, alpha), df, band.dbPerMetre + i);
    }
}

// `everyPoint`: the plain path, every point's exponential worked out (for the tests).
BandSums SumBand(const BandAbsorption& band, float distanceMetres, bool everyPoint)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const size_t lanes = hn::Lanes(d);

    const auto distance = hn::Set(df, distanceMetres);
    const auto lossLimit = hn::Set(df, air::perPointLossLimitDb);
    const auto toExponent = hn::Set(d, -tenthOfLnTen);
    // Far away, whole vectors of points reach the loss limit: their power is the limit's, worked out once
    // (the same exponential of the same value, so the same bits).
    bool hasLimitPower = false;
    auto limitPower = hn::Zero(d);
    auto power = hn::Zero(d), weights = hn::Zero(d);
    for (size_t i = 0; i < (size_t)paddedBandPoints; i += lanes)
    {
        const auto weight = hn::Load(d, band.weight + i);
        // Worked in float and capped, so far points stop losing once they reach
        // perPointLossLimitDb.
        const auto loss = hn::Min(hn::Mul(hn::Load(df, band.dbPerMetre + i), distance), lossLimit);
        // The shortcut needs every lane at the limit; the everyPoint path never takes it, which
        // lets the tests compare both paths bit for bit.
        const bool allAtTheLimit = !everyPoint && hn::AllTrue(df, hn::Eq(loss, lossLimit));
        if (allAtTheLimit && !hasLimitPower)
        {
            // power = exp(-loss x ln10 / 10) = 10^(-loss / 10); a 10 dB loss gives 0.1.
            limitPower = hn::Exp(d, hn::Mul(hn::PromoteTo(d, lossLimit), toExponent));
            hasLimitPower = true;
        }
        const auto pointPower =
            allAtTheLimit ? limitPower : hn::Exp(d, hn::Mul(hn::PromoteTo(d, loss), toExponent));
        // Padding and out-of-band points weigh zero, so whatever their power they add nothing.
        power = hn::Add(power, hn::Mul(weight, pointPower));
        weights = hn::Add(weights, weight);
    }
    return {hn::GetLane(hn::SumOfLanes(d, power)), hn::GetLane(hn::SumOfLanes(d, weights))};
}

BandSums BandSumsAtOf(const BandAbsorption& band, float distanceMetres)
{
    return SumBand(band, distanceMetres, false);
}

BandSums BandSumsAtEveryPointOf(const BandAbsorption& band, float distanceMetres)
{
    return SumBand(band, distanceMetres, true);
}

// Computes 10^x as exp(x ln10): whole vectors through unaligned loads, then the rest one lane at a
// time; with 4 lanes and count 10, eight go in two vectors and two singly.
void PowersOfTen(const double* exponents, double* out, int count)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int)hn::Lanes(d);
    const auto scale = hn::Set(d, lnTen);
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::Exp(d, hn::Mul(hn::LoadU(d, exponents + i), scale)), d, out + i);
    for (; i < count; ++i)
    {
        const hn::CappedTag<double, 1> d1;
        hn::StoreU(hn::Exp(d1, hn::Mul(hn::LoadU(d1, exponents + i), hn::Set(d1, lnTen))), d1, out + i);
    }
}

void CascadeLossesDbOf(const SectionArrays& sections, int sectionCount, const AnchorArrays& anchors,
                       int anchorCount, double* lossDb)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int)hn::Lanes(d);
    const auto one = hn::Set(d, 1.0);
    // Anchors go a vector at a time with aligned loads; when anchorCount is not a whole number of
    // vectors, the last loads read the arrays' padding, and only the first anchorCount results are
    // written.
    for (int k = 0; k < anchorCount; k += lanes)
    {
        const auto cosW = hn::Load(d, anchors.cosW + k), sinW = hn::Load(d, anchors.sinW + k);
        const auto cos2W = hn::Load(d, anchors.cos2W + k), sin2W = hn::Load(d, anchors.sin2W + k);
        // The product of every section's power gain; one logarithm at the end.
        auto product = one;
        for (int s = 0; s < sectionCount; ++s)
        {
            const auto b0 = hn::Set(d, sections.b0[s]), b1 = hn::Set(d, sections.b1[s]);
            const auto b2 = hn::Set(d, sections.b2[s]), a1 = hn::Set(d, sections.a1[s]);
            const auto a2 = hn::Set(d, sections.a2[s]);
            // The sign of the imaginary parts does not change the squared magnitudes below.
            const auto numRe = hn::Add(hn::Add(b0, hn::Mul(b1, cosW)), hn::Mul(b2, cos2W));
            const auto numIm = hn::Add(hn::Mul(b1, sinW), hn::Mul(b2, sin2W));
            const auto denRe = hn::Add(hn::Add(one, hn::Mul(a1, cosW)), hn::Mul(a2, cos2W));
            const auto denIm = hn::Add(hn::Mul(a1, sinW), hn::Mul(a2, sin2W));
            const auto num = hn::Add(hn::Mul(numRe, numRe), hn::Mul(numIm, numIm));
            const auto den = hn::Add(hn::Mul(denRe, denRe), hn::Mul(denIm, denIm));
            // Multiplying the sections' power gains keeps it to one Log10 per vector; a product of
            // 0.25 gives a loss of about 6.02 dB.
            product = hn::Mul(product, hn::Div(num, den));
        }
        const auto loss = hn::Mul(hn::Set(d, -10.0), hn::Log10(d, product));
        alignas(64) double out[8];
        hn::Store(loss, d, out);
        for (int i = 0; i < lanes && k + i < anchorCount; ++i)
            lossDb[k + i] = out[i];
    }
}
} // namespace skelland::dsp::maths::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace skelland::dsp::maths
{
// Each export builds a table of this function's per-target copies, from which HWY_DYNAMIC_DISPATCH
// chooses at run time.
HWY_EXPORT(BandAbsorptionOf);
HWY_EXPORT(BandSumsAtOf);
HWY_EXPORT(BandSumsAtEveryPointOf);
HWY_EXPORT(PowersOfTen);
HWY_EXPORT(CascadeLossesDbOf);

void bandAbsorption(const air::Atmosphere& air, double hz, BandAbsorption& band) noexcept
{
    HWY_DYNAMIC_DISPATCH(BandAbsorptionOf)(air, hz, band);
}

BandSums bandSumsAt(const BandAbsorption& band, float distanceMetres) noexcept
{
    return HWY_DYNAMIC_DISPATCH(BandSumsAtOf)(band, distanceMetres);
}

BandSums bandSumsAtEveryPoint(const BandAbsorption& band, float distanceMetres) noexcept
{
    return HWY_DYNAMIC_DISPATCH(BandSumsAtEveryPointOf)(band, distanceMetres);
}

BandSums bandSums(const air::Atmosphere& air, double hz) noexcept
{
    // Both steps for one frequency, with the distance rounded to float as the sums take it.
    BandAbsorption band;
    bandAbsorption(air, hz, band);
    return bandSumsAt(band, static_cast<float>(air.distanceMetres));
}

void powersOfTen(const double* exponents, double* out, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH(PowersOfTen)(exponents, out, count);
}

void cascadeLossesDb(const SectionArrays& sections, int sectionCount, const AnchorArrays& anchors,
                     int anchorCount, double* lossDb) noexcept
{
    HWY_DYNAMIC_DISPATCH(CascadeLossesDbOf)(sections, sectionCount, anchors, anchorCount, lossDb);
}
} // namespace skelland::dsp::maths
#endif
