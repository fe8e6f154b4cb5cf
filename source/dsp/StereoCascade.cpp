// The wavefront is compiled once per instruction set (Highway's foreach_target) and chosen at run time.
// Scalable-vector targets are left out: the lane layout assumes a vector of a known 2, 4 or 8 doubles (a
// build whose only target is one double wide runs the sections one by one).
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/StereoCascade.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "StereoCascade.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace skelland::dsp::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One double per vector: no wavefront, the sections one by one.
void RunWavefront(StereoCascade& cascade, int, const float* inputLeft, const float* inputRight,
                  float* outputLeft, float* outputRight, int count, const CoefficientSwitch* switches,
                  int switchCount)
{
    runStereoCascadeReference(cascade, inputLeft, inputRight, outputLeft, outputRight, count, switches,
                              switchCount);
}
#else
// Lanes [previous[N-2], previous[N-1], current[0], ..., current[N-3]]: every lane moved up by one section
// (two lanes), the lowest section taken from the vector below.
template <class D> HWY_INLINE hn::Vec<D> ShiftUpOneSection(D d, hn::Vec<D> current, hn::Vec<D> previous)
{
    constexpr size_t lanes = hn::MaxLanes(D());
    if constexpr (lanes == 2)
    {
        (void)d;
        (void)current;
        return previous;
    }
    else if constexpr (lanes == 4)
    {
        return hn::ConcatLowerUpper(d, current, previous);
    }
    else
    {
        static_assert(lanes == 8, "the wavefront takes vectors of 2, 4 or 8 doubles");
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        (void)d;
        return hn::Vec<D>{_mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(current.raw), _mm512_castpd_si512(previous.raw), 6))};
#else
        const hn::RebindToSigned<D> di;
        alignas(64) static constexpr int64_t rotate[8] = {6, 7, 0, 1, 2, 3, 4, 5};
        const auto indices = hn::SetTableIndices(d, rotate);
        return hn::IfThenElse(hn::FirstN(d, 2), hn::TableLookupLanes(previous, indices),
                              hn::TableLookupLanes(current, indices));
#endif
    }
}

// Runs `count` samples through sections 0 .. depth - 1 of both channels (depth a multiple of the sections
// one vector holds). At step t section k works on sample t - k; a section's state only changes on the
// steps where it has a sample. Exactly the reference's arithmetic: double precision, no fused
// multiply-add, the signal rounded to single precision between sections.
void RunWavefront(StereoCascade& cascade, int depth, const float* inputLeft, const float* inputRight,
                  float* outputLeft, float* outputRight, int count, const CoefficientSwitch* switches,
                  int switchCount)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    constexpr int lanes = (int)hn::MaxLanes(d);

    constexpr int sectionsPerVector = lanes / 2;
    const int groups = depth / sectionsPerVector;

    // The input each lane's section takes at the current step.
    alignas(64) double pending[cascadeLanes] = {};
    alignas(64) float lastRounded[lanes] = {};
    alignas(64) double sectionOfLane[cascadeLanes];
    for (int lane = 0; lane < cascadeLanes; ++lane)
        sectionOfLane[lane] = lane / 2;

    auto& co = cascade.coefficients;
    double* s1 = cascade.s1.data();
    double* s2 = cascade.s2.data();
    const int lastStep = count + depth - 1;
    int firstLiveSwitch = 0;
    pending[0] = inputLeft[0];
    pending[1] = inputRight != nullptr ? (double)inputRight[0] : 0.0;

    for (int step = 0; step < lastStep; ++step)
    {
        // A design reaches section k at the step where k works on the design's first sample.
        for (int s = firstLiveSwitch; s < switchCount; ++s)
        {
            const int section = step - switches[s].sample;
            if (section < 0)
                break;
            if (section >= depth)
            {
                firstLiveSwitch = s + 1;
                continue;
            }
            const LaneCoefficients& next = *switches[s].coefficients;
            const int lane = 2 * section;
            for (int c = 0; c < 2; ++c)
            {
                co.b0[(size_t)(lane + c)] = next.b0[(size_t)(lane + c)];
                co.b1[(size_t)(lane + c)] = next.b1[(size_t)(lane + c)];
                co.b2[(size_t)(lane + c)] = next.b2[(size_t)(lane + c)];
                co.a1[(size_t)(lane + c)] = next.a1[(size_t)(lane + c)];
                co.a2[(size_t)(lane + c)] = next.a2[(size_t)(lane + c)];
            }
        }

        // The sample section 0 takes at the next step (none after the last one).
        const int next = step + 1;
        const double left = next < count ? (double)inputLeft[next] : 0.0;
        const double right = next < count && inputRight != nullptr ? (double)inputRight[next] : 0.0;
        hn::Vec<decltype(d)> below = hn::InterleaveLower(d, hn::Set(d, left), hn::Set(d, right));

        // While the wavefront fills or drains, some sections have no sample at this step.
        const bool partial = step < depth - 1 || step >= count;
        const auto firstBusy = hn::Set(d, (double)(step - count + 1)); // sections below have finished
        const auto lastBusy = hn::Set(d, (double)step);                // sections above have not started
        // Groups of sections with nothing to do are passed over: those above the front, up to the one
        // whose lowest section takes its first sample at the next step (it needs the sample passed on
        // now), and those that have finished, whose sections pass nothing on that is still used.
        int firstGroup = 0, endGroup = groups;
        if (partial)
        {
            endGroup = std::min(groups, (step + 1) / sectionsPerVector + 1);
            firstGroup = step - count + 1 > 0 ? (step - count + 1) / sectionsPerVector : 0;
        }

        for (int g = firstGroup; g < endGroup; ++g)
        {
            const size_t at = (size_t)(g * lanes);
            const auto x = hn::Load(d, pending + at);
            const auto y = hn::Add(hn::Mul(hn::Load(d, co.b0.data() + at), x), hn::Load(d, s1 + at));
            const auto nextS1 = hn::Add(hn::Sub(hn::Mul(hn::Load(d, co.b1.data() + at), x),
                                                hn::Mul(hn::Load(d, co.a1.data() + at), y)),
                                        hn::Load(d, s2 + at));
            const auto nextS2 = hn::Sub(hn::Mul(hn::Load(d, co.b2.data() + at), x),
                                        hn::Mul(hn::Load(d, co.a2.data() + at), y));
            if (partial)
            {
                const auto section = hn::Load(d, sectionOfLane + at);
                const auto busy = hn::And(hn::Le(section, lastBusy), hn::Ge(section, firstBusy));
                hn::Store(hn::IfThenElse(busy, nextS1, hn::Load(d, s1 + at)), d, s1 + at);
                hn::Store(hn::IfThenElse(busy, nextS2, hn::Load(d, s2 + at)), d, s2 + at);
            }
            else
            {
                hn::Store(nextS1, d, s1 + at);
                hn::Store(nextS2, d, s2 + at);
            }
            const auto rounded = hn::DemoteTo(df, y);
            const auto passedOn = hn::PromoteTo(d, rounded);
            hn::Store(ShiftUpOneSection(d, passedOn, below), d, pending + at);
            below = passedOn;
            if (g == groups - 1)
                hn::Store(rounded, df, lastRounded);
        }

        // The last section finishes sample step - (depth - 1).
        const int done = step - (depth - 1);
        if (done >= 0)
        {
            outputLeft[done] = lastRounded[lanes - 2];
            if (outputRight != nullptr)
                outputRight[done] = lastRounded[lanes - 1];
        }
    }
}

#endif

int SectionsPerVector()
{
    return std::max(1, (int)hn::MaxLanes(hn::ScalableTag<double>()) / 2);
}
} // namespace skelland::dsp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace skelland::dsp
{
HWY_EXPORT(RunWavefront);
HWY_EXPORT(SectionsPerVector);

namespace
{
// Positive zero, bit for bit: what an identity section's states settle to.
bool isPositiveZero(double value) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

// An identity section with positive-zero states passes every finite sample unchanged except a negative
// zero, which it turns positive; such samples need the sections run for real.
bool passesUnchanged(float value) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits != 0x80000000u && (bits & 0x7f800000u) != 0x7f800000u;
}

// Sections that must be run: every section any of the designs builds, and every section whose states have
// not settled to positive zero.
int sectionsInUse(const StereoCascade& cascade, const CoefficientSwitch* switches, int switchCount) noexcept
{
    int depth = cascade.coefficients.builtSections;
    for (int s = 0; s < switchCount; ++s)
        depth = std::max(depth, switches[s].coefficients->builtSections);
    for (int lane = cascadeLanes - 1; lane >= 2 * depth; --lane)
        if (!isPositiveZero(cascade.s1[(size_t)lane]) || !isPositiveZero(cascade.s2[(size_t)lane]))
            return lane / 2 + 1;
    return depth;
}

void runSection(StereoCascade& cascade, int lane, float* samples, int count) noexcept
{
    const auto& co = cascade.coefficients;
    const auto l = (size_t)lane;
    double s1 = cascade.s1[l], s2 = cascade.s2[l];
    for (int i = 0; i < count; ++i)
    {
        const double in = samples[i];
        const double y = co.b0[l] * in + s1;
        s1 = co.b1[l] * in - co.a1[l] * y + s2;
        s2 = co.b2[l] * in - co.a2[l] * y;
        samples[i] = static_cast<float>(y);
    }
    cascade.s1[l] = s1;
    cascade.s2[l] = s2;
}

using WavefrontKernel = void (*)(StereoCascade&, int, const float*, const float*, float*, float*, int,
                                 const CoefficientSwitch*, int);

void runWavefront(WavefrontKernel kernel, int sectionsPerVector, StereoCascade& cascade,
                  const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight,
                  int count, const CoefficientSwitch* switches, int switchCount) noexcept
{
    if (count <= 0)
        return;
    const int inUse = sectionsInUse(cascade, switches, switchCount);
    const int depth = (inUse + sectionsPerVector - 1) / sectionsPerVector * sectionsPerVector;

    // Mono leaves channel 1 as it was.
    std::array<double, sectionsPerChannel> savedS1{}, savedS2{};
    if (inputRight == nullptr)
        for (int k = 0; k < sectionsPerChannel; ++k)
        {
            savedS1[(size_t)k] = cascade.s1[(size_t)(2 * k + 1)];
            savedS2[(size_t)k] = cascade.s2[(size_t)(2 * k + 1)];
        }

    if (depth > 0)
        kernel(cascade, depth, inputLeft, inputRight, outputLeft, outputRight, count, switches, switchCount);
    else
    {
        if (outputLeft != inputLeft)
            std::memcpy(outputLeft, inputLeft, sizeof(float) * (size_t)count);
        if (inputRight != nullptr && outputRight != inputRight)
            std::memcpy(outputRight, inputRight, sizeof(float) * (size_t)count);
    }

    if (switchCount > 0)
        cascade.coefficients = *switches[switchCount - 1].coefficients;

    // The sections passed over are identity with zero states; they change nothing unless a negative zero or
    // a value that is not finite comes out of the last section run.
    if (depth < sectionsPerChannel)
        for (int c = 0; c < 2; ++c)
        {
            float* samples = c == 0 ? outputLeft : (inputRight != nullptr ? outputRight : nullptr);
            if (samples == nullptr || std::all_of(samples, samples + count, passesUnchanged))
                continue;
            for (int k = depth; k < sectionsPerChannel; ++k)
                runSection(cascade, 2 * k + c, samples, count);
        }

    if (inputRight == nullptr)
        for (int k = 0; k < sectionsPerChannel; ++k)
        {
            cascade.s1[(size_t)(2 * k + 1)] = savedS1[(size_t)k];
            cascade.s2[(size_t)(2 * k + 1)] = savedS2[(size_t)k];
        }
}
} // namespace

void LaneCoefficients::setIdentity() noexcept
{
    b0.fill(1.0);
    b1.fill(0.0);
    b2.fill(0.0);
    a1.fill(0.0);
    a2.fill(0.0);
    builtSections = 0;
}

void LaneCoefficients::assign(const Cascade& design, int built) noexcept
{
    for (int k = 0; k < sectionsPerChannel; ++k)
        for (int c = 0; c < 2; ++c)
        {
            const auto lane = (size_t)(2 * k + c);
            const auto& section = design[(size_t)k];
            b0[lane] = section.b0;
            b1[lane] = section.b1;
            b2[lane] = section.b2;
            a1[lane] = section.a1;
            a2[lane] = section.a2;
        }
    builtSections = built;
}

void StereoCascade::clearStates() noexcept
{
    s1.fill(0.0);
    s2.fill(0.0);
}

void StereoCascade::clearStates(int channel) noexcept
{
    for (int lane = channel; lane < cascadeLanes; lane += 2)
        s1[(size_t)lane] = s2[(size_t)lane] = 0.0;
}

bool StereoCascade::isFinite(int channel) const noexcept
{
    // A sum is finite only if every term is.
    double sum = 0.0;
    for (int lane = channel; lane < cascadeLanes; lane += 2)
        sum += s1[(size_t)lane] * 0.0 + s2[(size_t)lane] * 0.0;
    return sum == 0.0;
}

void StereoCascade::copyChannelTo(int channel, Cascade& sections) const noexcept
{
    for (int k = 0; k < sectionsPerChannel; ++k)
    {
        const auto lane = (size_t)(2 * k + channel);
        auto& section = sections[(size_t)k];
        section.b0 = coefficients.b0[lane];
        section.b1 = coefficients.b1[lane];
        section.b2 = coefficients.b2[lane];
        section.a1 = coefficients.a1[lane];
        section.a2 = coefficients.a2[lane];
        section.s1 = s1[lane];
        section.s2 = s2[lane];
    }
}

void runStereoCascadeReference(StereoCascade& cascade, const float* inputLeft, const float* inputRight,
                               float* outputLeft, float* outputRight, int count,
                               const CoefficientSwitch* switches, int switchCount) noexcept
{
    auto& co = cascade.coefficients;
    int nextSwitch = 0;
    for (int i = 0; i < count; ++i)
    {
        while (nextSwitch < switchCount && switches[nextSwitch].sample <= i)
            co = *switches[nextSwitch++].coefficients;

        for (int c = 0; c < (inputRight != nullptr ? 2 : 1); ++c)
        {
            float x = c == 0 ? inputLeft[i] : inputRight[i];
            for (int k = 0; k < sectionsPerChannel; ++k)
            {
                const auto l = (size_t)(2 * k + c);
                const double in = x;
                const double y = co.b0[l] * in + cascade.s1[l];
                cascade.s1[l] = co.b1[l] * in - co.a1[l] * y + cascade.s2[l];
                cascade.s2[l] = co.b2[l] * in - co.a2[l] * y;
                x = static_cast<float>(y);
            }
            (c == 0 ? outputLeft : outputRight)[i] = x;
        }
    }
    while (nextSwitch < switchCount)
        co = *switches[nextSwitch++].coefficients;
}

void runStereoCascade(StereoCascade& cascade, const float* inputLeft, const float* inputRight,
                      float* outputLeft, float* outputRight, int count, const CoefficientSwitch* switches,
                      int switchCount) noexcept
{
    runWavefront(&HWY_DYNAMIC_DISPATCH(RunWavefront), HWY_DYNAMIC_DISPATCH(SectionsPerVector)(), cascade,
                 inputLeft, inputRight, outputLeft, outputRight, count, switches, switchCount);
}

std::vector<SimdTarget> availableSimdTargets()
{
    std::vector<SimdTarget> targets;
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest(target);
        targets.push_back({target, hwy::TargetName(target), HWY_DYNAMIC_DISPATCH(SectionsPerVector)()});
    }
    hwy::SetSupportedTargetsForTest(0);
    return targets;
}

SimdTarget chosenSimdTarget()
{
    const auto targets = availableSimdTargets();
    return targets.empty() ? SimdTarget{0, "none", 1} : targets.front();
}

void useSimdTarget(std::int64_t target)
{
    hwy::SetSupportedTargetsForTest(target);
}

void runStereoCascadeOn(std::int64_t target, StereoCascade& cascade, const float* inputLeft,
                        const float* inputRight, float* outputLeft, float* outputRight, int count,
                        const CoefficientSwitch* switches, int switchCount) noexcept
{
    hwy::SetSupportedTargetsForTest(target);
    runWavefront(&HWY_DYNAMIC_DISPATCH(RunWavefront), HWY_DYNAMIC_DISPATCH(SectionsPerVector)(), cascade,
                 inputLeft, inputRight, outputLeft, outputRight, count, switches, switchCount);
    hwy::SetSupportedTargetsForTest(0);
}
} // namespace skelland::dsp
#endif
