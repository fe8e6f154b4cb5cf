#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "processor/DistanceGains.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "DistanceGains.h"
#include "Parameters.h"

HWY_BEFORE_NAMESPACE();
namespace skelland::params::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// clampUnit lane by lane: a value that is not a number stays one.
template <class D> HWY_INLINE hn::Vec<D> ClampUnit(D d, hn::Vec<D> x)
{
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    return hn::IfThenElse(hn::Lt(x, zero), zero, hn::IfThenElse(hn::Gt(x, one), one, x));
}

void DistanceGainsOf(const float* distance, const float* distanceAtt, double* gains, int count)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = (int)hn::Lanes(d);
    const double lnTen = 2.30258509299404568402; // 10^(dB / 20) = e^(dB / 20 x ln(10))

    int i = 0;
    const auto gainsAt = [&](auto dd, auto dfloat, int at)
    {
        const auto x = ClampUnit(dfloat, hn::LoadU(dfloat, distance + at));
        const auto feet = hn::Mul(hn::Mul(hn::Mul(hn::Mul(hn::Set(dfloat, maxDistanceFeet), x), x), x), x);
        const auto metres = hn::Div(hn::PromoteTo(dd, feet), hn::Set(dd, feetPerMetre));
        const auto a = ClampUnit(dfloat, hn::LoadU(dfloat, distanceAtt + at));
        const auto slopeDb = hn::Mul(a, hn::Mul(a, hn::Set(dfloat, -maxDistanceAttDb)));
        const auto one = hn::Set(dd, 1.0);
        // std::max(metres, 1.0): a metres that is not a number stays one.
        const auto atLeastOne = hn::IfThenElse(hn::Lt(metres, one), one, metres);
        const auto slope = hn::PromoteTo(dd, slopeDb);
        const auto levelDb = hn::Mul(slope, hn::Log2(dd, atLeastOne));
        const auto gain = hn::Exp(dd, hn::Mul(hn::Div(levelDb, hn::Set(dd, 20.0)), hn::Set(dd, lnTen)));
        // A distance that is not a number is silence, as in the scalar loss (whose logarithm passes it on;
        // the vector logarithm need not).
        const auto isNumber = hn::Eq(metres, metres);
        const auto audible =
            hn::IfThenElseZero(hn::And(hn::Gt(levelDb, hn::Set(dd, silenceThresholdDb)), isNumber), gain);
        // No loss per doubling is exactly unity, as in the scalar loss.
        const auto noSlope = hn::And(hn::Eq(slope, hn::Zero(dd)), isNumber);
        hn::StoreU(hn::IfThenElse(noSlope, one, audible), dd, gains + at);
    };
    for (; i + lanes <= count; i += lanes)
        gainsAt(d, df, i);
    for (; i < count; ++i)
    {
        const hn::CappedTag<double, 1> d1;
        const hn::Rebind<float, decltype(d1)> df1;
        gainsAt(d1, df1, i);
    }
}
} // namespace skelland::params::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace skelland::params
{
HWY_EXPORT(DistanceGainsOf);

void distanceGainsWhileMoving(const float* distance, const float* distanceAtt, double* gains,
                              int count) noexcept
{
    HWY_DYNAMIC_DISPATCH(DistanceGainsOf)(distance, distanceAtt, gains, count);
}
} // namespace skelland::params
#endif
