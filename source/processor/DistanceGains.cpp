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

// clampUnit lane by lane: a value that is not a number passes through as it is.
template <class D> HWY_INLINE hn::Vec<D> ClampUnit(D d, hn::Vec<D> x)
{
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    return hn::IfThenElse(hn::Lt(x, zero), zero, hn::IfThenElse(hn::Gt(x, one), one, x));
}

// The losses of the samples from `at` on, one vector of `d`'s lanes.
template <class D>
HWY_INLINE void StoreGainsAt(D d, const float* distance, const float* distanceAtt, double* gains, int at)
{
    const hn::Rebind<float, D> df;
    const double lnTen = 2.30258509299404568402; // 10^(dB / 20) = e^(dB / 20 x ln(10))
    const auto x = ClampUnit(df, hn::LoadU(df, distance + at));
    const auto feet = hn::Mul(hn::Mul(hn::Mul(hn::Mul(hn::Set(df, maxDistanceFeet), x), x), x), x);
    const auto metres = hn::Div(hn::PromoteTo(d, feet), hn::Set(d, feetPerMetre));
    const auto a = ClampUnit(df, hn::LoadU(df, distanceAtt + at));
    const auto slope = hn::PromoteTo(d, hn::Mul(a, hn::Mul(a, hn::Set(df, -maxDistanceAttDb))));
    const auto one = hn::Set(d, 1.0);
    const auto isNumber = hn::Eq(metres, metres);
    // No loss per doubling is exactly unity, as in the scalar loss; a vector of such samples (the default
    // setting) needs neither the logarithm nor the power.
    const auto noSlope = hn::And(hn::Eq(slope, hn::Zero(d)), isNumber);
    if (hn::AllTrue(d, noSlope))
    {
        hn::StoreU(one, d, gains + at);
        return;
    }
    // A distance or a loss per doubling that is not a number is silence, as in the scalar loss (where it
    // passes through the logarithm and fails the threshold). The vector maths get numbers in its place:
    // their conversions to integers are undefined for it.
    const auto bothNumbers = hn::And(isNumber, hn::Eq(slope, slope));
    const auto atLeastOne = hn::IfThenElse(hn::Lt(metres, one), one, metres); // std::max(metres, 1.0)
    const auto levelDb = hn::Mul(hn::IfThenElseZero(bothNumbers, slope),
                                 hn::Log2(d, hn::IfThenElse(isNumber, atLeastOne, one)));
    const auto gain = hn::Exp(d, hn::Mul(hn::Div(levelDb, hn::Set(d, 20.0)), hn::Set(d, lnTen)));
    const auto audible =
        hn::IfThenElseZero(hn::And(hn::Gt(levelDb, hn::Set(d, silenceThresholdDb)), bothNumbers), gain);
    hn::StoreU(hn::IfThenElse(noSlope, one, audible), d, gains + at);
}

void DistanceGainsOf(const float* distance, const float* distanceAtt, double* gains, int count)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int)hn::Lanes(d);
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        StoreGainsAt(d, distance, distanceAtt, gains, i);
    for (; i < count; ++i)
        StoreGainsAt(hn::CappedTag<double, 1>(), distance, distanceAtt, gains, i);
}
} // namespace skelland::params::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace skelland::params
{
HWY_EXPORT(DistanceGainsOf);

void distanceGainsWhileMoving(const float* distance, const float* distanceAtt, int count,
                              double* gains) noexcept
{
    HWY_DYNAMIC_DISPATCH(DistanceGainsOf)(distance, distanceAtt, gains, count);
}

void distanceGainsOfPiece(const float* distance, const float* distanceAtt, int count, float restingDistance,
                          float restingDistanceAtt, double restingGain, double* gains) noexcept
{
    const auto atRest = [&](int i)
    {
        return distance[i] == restingDistance && distanceAtt[i] == restingDistanceAtt;
    };
    // The smoothers arrive and stay: what is on the way comes first.
    int onTheWay = count;
    while (onTheWay > 0 && atRest(onTheWay - 1))
        --onTheWay;
    if (onTheWay > 0)
        distanceGainsWhileMoving(distance, distanceAtt, onTheWay, gains);
    for (int i = 0; i < count; ++i)
        if (i >= onTheWay || atRest(i))
            gains[i] = restingGain;
}
} // namespace skelland::params
#endif
