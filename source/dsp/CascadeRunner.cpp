#include "CascadeRunner.h"

#include <algorithm>
#include <cmath>

namespace skelland::dsp
{
namespace
{
// A raised-cosine crossfade: its slope starts and ends at zero, so the fade itself adds no corner to the
// sound.
std::array<double, CascadeRunner::crossfadeSamples> makeCrossfadeCurve()
{
    std::array<double, CascadeRunner::crossfadeSamples> curve{};
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < CascadeRunner::crossfadeSamples; ++i)
        curve[(size_t)i] = 0.5 - 0.5 * std::cos(pi * (i + 1) / (CascadeRunner::crossfadeSamples + 1));
    return curve;
}
const std::array<double, CascadeRunner::crossfadeSamples> crossfadeCurve = makeCrossfadeCurve();

// The long fade between layouts: the running integral of a four-term Blackman-Harris window, whose
// spectrum is compact (side lobes 92 dB down), so the change of response it spreads out stays near the
// sound it changes. Tabulated and read with linear interpolation.
constexpr int layoutCurvePoints = 4096;
std::array<double, layoutCurvePoints + 1> makeLayoutCurve()
{
    const double pi = 3.14159265358979323846;
    const double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    std::array<double, layoutCurvePoints + 1> curve{};
    for (int i = 0; i <= layoutCurvePoints; ++i)
    {
        const double x = (double)i / layoutCurvePoints;
        curve[(size_t)i] =
            (a0 * x - a1 * std::sin(2.0 * pi * x) / (2.0 * pi) + a2 * std::sin(4.0 * pi * x) / (4.0 * pi) -
             a3 * std::sin(6.0 * pi * x) / (6.0 * pi)) /
            a0;
    }
    return curve;
}
const std::array<double, layoutCurvePoints + 1> layoutCurve = makeLayoutCurve();

double layoutCurveAt(double x) noexcept
{
    const double position = std::clamp(x, 0.0, 1.0) * layoutCurvePoints;
    const int i = std::min((int)position, layoutCurvePoints - 1);
    const double t = position - i;
    return layoutCurve[(size_t)i] + t * (layoutCurve[(size_t)i + 1] - layoutCurve[(size_t)i]);
}
} // namespace

void CascadeRunner::setLayoutFade(int samples, double sampleRate) noexcept
{
    layoutFadeSamples = std::max(0, samples);
    // The same pace of change gives steps in proportion to the redesign interval's duration.
    stepScale = sampleRate > 0.0 ? referenceRate / sampleRate : 1.0;
}

bool CascadeRunner::waits(const DesignEvent& event, bool waited) const noexcept
{
    // While a layout fades out, another layout waits for the end (the newest wins), and so does every
    // design after one that waits.
    return layoutFading && ((hasWaiting && waitedForLongFade) || needsLongFade(event.layout, waited));
}

bool CascadeRunner::needsLongFade(const CascadeLayout& layout, bool waited) const noexcept
{
    // Only while the settings move steadily (in a fast sweep the sound changes faster than a long fade), or
    // for a design that waited for one: the running cascade has fallen behind it.
    const bool steady =
        waited || (currentCourse.steady && historyTotal - currentCourse.at <= 2 * crossfadeSamples);
    return layoutFadeSamples > crossfadeSamples && steady &&
           (layout != currentLayout || largestGainChangeDb(currentLayout, layout) > gainJumpDb);
}

void CascadeRunner::beginLayoutFade(const StereoCascade& incoming, const CascadeLayout& layout,
                                    bool longFade) noexcept
{
    if (longFade)
    {
        leaving = current;
        leavingCourse = currentCourse;
        layoutFading = true;
        layoutFadePosition = 0;
    }
    else
    {
        fadingOut = current;
        fading = true;
        fadePosition = 0;
    }
    current = incoming;
    currentLayout = layout;
    startNewCourse();
}

void CascadeRunner::startNewCourse() noexcept
{
    // Other shelves: a course of their own starts with their next design.
    currentCourse.base = current.coefficients;
    currentCourse.at = historyTotal;
    currentCourse.steady = false;
    currentCourse.moving = false;
    coasted = false;
}

void CascadeRunner::dropWaiting() noexcept
{
    hasWaiting = false;
    waitedForLongFade = false;
}

void CascadeRunner::startCourse(const LaneCoefficients& coefficients, double stepDb) noexcept
{
    // Moving steadily: the design before came one redesign interval or so earlier, by a gradual step.
    const double steps = (double)(historyTotal - currentCourse.at);
    const bool steady = currentCourse.at >= 0 && steps > 0.0 && steps <= 2.0 * crossfadeSamples &&
                        stepDb <= steadyStepDb * stepScale;
    const bool moving = steady && stepDb <= coastingStepDb * stepScale;
    for (size_t lane = 0; lane < (size_t)cascadeLanes; ++lane)
    {
        auto& slope = currentCourse.slope;
        const auto& from = currentCourse.base;
        slope.b0[lane] = moving ? (coefficients.b0[lane] - from.b0[lane]) / steps : 0.0;
        slope.b1[lane] = moving ? (coefficients.b1[lane] - from.b1[lane]) / steps : 0.0;
        slope.b2[lane] = moving ? (coefficients.b2[lane] - from.b2[lane]) / steps : 0.0;
        slope.a1[lane] = moving ? (coefficients.a1[lane] - from.a1[lane]) / steps : 0.0;
        slope.a2[lane] = moving ? (coefficients.a2[lane] - from.a2[lane]) / steps : 0.0;
    }
    currentCourse.base = coefficients;
    currentCourse.at = historyTotal;
    coasted = false;
    currentCourse.steady = steady;
    // As far as it can be followed: to the end of the fade it may wait for and of the next, after a
    // warm-up spread over calls.
    currentCourse.span = 2 * layoutFadeSamples + 2 * maxWarmUpSamples + 2 * maxSamplesPerCall;
    currentCourse.moving = moving && staysStable(currentCourse);
}

bool CascadeRunner::staysStable(const Course& course) noexcept
{
    // Every section's poles inside the unit circle at the farthest point the course is followed to; the
    // region is convex, so every point before it is stable too.
    for (size_t lane = 0; lane < (size_t)cascadeLanes; ++lane)
    {
        const double a1 = course.base.a1[lane] + course.span * course.slope.a1[lane];
        const double a2 = course.base.a2[lane] + course.span * course.slope.a2[lane];
        if (!(a2 < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0))
            return false;
    }
    return true;
}

void CascadeRunner::followCourse(LaneCoefficients& c, const Course& course, std::int64_t at) noexcept
{
    const double elapsed = course.moving ? (double)std::min<std::int64_t>(at - course.at, course.span) : 0.0;
    for (size_t lane = 0; lane < (size_t)cascadeLanes; ++lane)
    {
        c.b0[lane] = course.base.b0[lane] + elapsed * course.slope.b0[lane];
        c.b1[lane] = course.base.b1[lane] + elapsed * course.slope.b1[lane];
        c.b2[lane] = course.base.b2[lane] + elapsed * course.slope.b2[lane];
        c.a1[lane] = course.base.a1[lane] + elapsed * course.slope.a1[lane];
        c.a2[lane] = course.base.a2[lane] + elapsed * course.slope.a2[lane];
    }
}

void CascadeRunner::runAlong(StereoCascade& cascade, const Course& course, std::int64_t at,
                             const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                             int count) noexcept
{
    if (!course.moving)
    {
        run(cascade, inLeft, inRight, outLeft, outRight, count, nullptr, 0);
        return;
    }
    // New coefficients every few samples, so that the course is a fine staircase.
    int points = 0;
    for (int offset = 0; offset < count; offset += courseStepSamples)
    {
        LaneCoefficients& point = coursePoints[(size_t)points];
        followCourse(point, course, at + offset);
        point.builtSections = cascade.coefficients.builtSections;
        courseSwitches[(size_t)points] = {offset, &point};
        ++points;
    }
    run(cascade, inLeft, inRight, outLeft, outRight, count, courseSwitches.data(), points);
}

bool CascadeRunner::coasting() const noexcept
{
    // The running cascade gets no design while one waits for the layout fade to end, or is warmed up
    // to come in by one.
    return (layoutFading && hasWaiting && !fading && waits(waiting, waitedForLongFade)) ||
           (warming && warmingFadesLong && !fading);
}

void CascadeRunner::mixLeaving(float* left, float* right, int length) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const double in = layoutCurveAt((layoutFadePosition + i + 1.0) / (layoutFadeSamples + 1.0));
        const double out = 1.0 - in;
        left[i] = static_cast<float>(in * left[i] + out * leaveLeft[(size_t)i]);
        if (right != nullptr)
            right[i] = static_cast<float>(in * right[i] + out * leaveRight[(size_t)i]);
    }
}

void CascadeRunner::setWarmUpSamples(int samples) noexcept
{
    warmUpSamples = std::clamp(samples, 0, maxWarmUpSamples);
}

bool CascadeRunner::takesOverInPlace(const CascadeLayout& layout) const noexcept
{
    // Not after coasting: the running coefficients have left the design behind.
    return !coasted && layout == currentLayout &&
           largestGainChangeDb(currentLayout, layout) <= largestGainStepDb;
}

void CascadeRunner::reset() noexcept
{
    // The newest design stays: one waiting for a fade to end, or being warmed up, replaces the running one.
    if (hasWaiting)
    {
        current.coefficients = waiting.coefficients;
        currentLayout = waiting.layout;
    }
    else if (warming)
    {
        current.coefficients = warmingUp.coefficients;
        currentLayout = warmingLayout;
    }
    current.clearStates();
    fading = false;
    fadePosition = 0;
    layoutFading = false;
    layoutFadePosition = 0;
    currentCourse = {};
    leavingCourse = {};
    coasted = false;
    dropWaiting();
    warming = false;
    fresh = true;
    historyLeft.fill(0.0f);
    historyRight.fill(0.0f);
    historyEnd = 0;
    historyTotal = 0;
}

void CascadeRunner::adopt(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept
{
    current.coefficients = coefficients;
    currentLayout = layout;
    currentCourse = {};
    coasted = false;
    fading = false;
    layoutFading = false;
    dropWaiting();
    warming = false;
}

void CascadeRunner::apply(const LaneCoefficients& coefficients, const CascadeLayout& layout,
                          bool waited) noexcept
{
    if (fresh || takesOverInPlace(layout))
    {
        current.coefficients = coefficients;
        currentLayout = layout;
        coasted = false;
        return;
    }
    startCrossfade(coefficients, layout, waited);
}

void CascadeRunner::startCrossfade(const LaneCoefficients& coefficients, const CascadeLayout& layout,
                                   bool waited) noexcept
{
    if (layout != currentLayout && warmUpSamples > warmUpBudget - warmUpSpent)
    {
        beginWarmUp(coefficients, layout, waited);
        return;
    }
    if (layout != currentLayout)
    {
        const bool longFade = needsLongFade(layout, waited);
        warmingUp.coefficients = coefficients;
        warmUp(warmingUp);
        warmUpSpent += warmUpSamples;
        beginLayoutFade(warmingUp, layout, longFade);
        return;
    }
    if (needsLongFade(layout, waited))
    {
        // The same shelves: the running states suit the new gains.
        warmingUp = current;
        warmingUp.coefficients = coefficients;
        beginLayoutFade(warmingUp, layout, true);
        return;
    }
    startCourse(coefficients, largestGainChangeDb(currentLayout, layout));
    fadingOut = current;
    current.coefficients = coefficients;
    currentLayout = layout;
    fading = true;
    fadePosition = 0;
}

void CascadeRunner::remember(const float* left, const float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        historyLeft[(size_t)historyEnd] = left[i];
        historyRight[(size_t)historyEnd] = right != nullptr ? right[i] : 0.0f;
        historyEnd = (historyEnd + 1) % maxWarmUpSamples;
    }
    historyTotal += count;
}

void CascadeRunner::runHistory(StereoCascade& cascade, std::int64_t from, int count) noexcept
{
    // Positions before the first sample since the reset read the ring's zeros.
    const int start = (int)(((from % maxWarmUpSamples) + maxWarmUpSamples) % maxWarmUpSamples);
    for (int i = 0; i < count; ++i)
    {
        warmLeft[(size_t)i] = historyLeft[(size_t)((start + i) % maxWarmUpSamples)];
        warmRight[(size_t)i] = historyRight[(size_t)((start + i) % maxWarmUpSamples)];
    }
    run(cascade, warmLeft.data(), warmRight.data(), warmLeft.data(), warmRight.data(), count, nullptr, 0);
}

void CascadeRunner::warmUp(StereoCascade& cascade) noexcept
{
    // From zero states through the latest input, so that the new shelves start from states that fit the
    // sound instead of the states of other shelves.
    cascade.clearStates();
    runHistory(cascade, historyTotal - warmUpSamples, warmUpSamples);
}

void CascadeRunner::beginWarmUp(const LaneCoefficients& coefficients, const CascadeLayout& layout,
                                bool waited) noexcept
{
    warming = true;
    warmingFadesLong = needsLongFade(layout, waited);
    warmingUp.coefficients = coefficients;
    warmingUp.clearStates();
    warmingLayout = layout;
    warmedTo = historyTotal - warmUpSamples;
}

void CascadeRunner::continueWarmUp(int budget) noexcept
{
    // Input older than the ring holds is gone (only at rates where 10 ms fill the ring): the warm-up is
    // that much shorter.
    warmedTo = std::max(warmedTo, historyTotal - maxWarmUpSamples);
    const int step = (int)std::min<std::int64_t>(budget, historyTotal - warmedTo);
    runHistory(warmingUp, warmedTo, step);
    warmedTo += step;
    warmUpSpent += step;
    if (warmedTo < historyTotal)
        return;

    // Caught up with the input: the warmed cascade fades in from here.
    warming = false;
    beginLayoutFade(warmingUp, warmingLayout, warmingFadesLong);
}

void CascadeRunner::run(StereoCascade& cascade, const float* inLeft, const float* inRight, float* outLeft,
                        float* outRight, int count, const CoefficientSwitch* list, int switchCount) noexcept
{
    if (path == Path::simd)
        runStereoCascade(cascade, inLeft, inRight, outLeft, outRight, count, list, switchCount);
    else
        runStereoCascadeReference(cascade, inLeft, inRight, outLeft, outRight, count, list, switchCount);
}

void CascadeRunner::process(float* left, float* right, int count, const DesignEvent* events,
                            int eventCount) noexcept
{
    count = std::min(count, maxSamplesPerCall);
    warmUpBudget = std::max(minWarmUpPerCall, warmUpPerCallFactor * count);
    warmUpSpent = 0;
    if (warming)
        continueWarmUp(warmUpBudget);
    int nextEvent = 0;
    int position = 0;
    while (position < count)
    {
        if (fading && fadePosition >= crossfadeSamples)
            fading = false;
        if (layoutFading && layoutFadePosition >= layoutFadeSamples)
            layoutFading = false;
        if (!fading && !warming && hasWaiting && !waits(waiting, waitedForLongFade))
        {
            const bool waited = waitedForLongFade;
            dropWaiting();
            apply(waiting.coefficients, waiting.layout, waited);
        }
        for (; nextEvent < eventCount && events[nextEvent].sample == position; ++nextEvent)
            receive(events[nextEvent]);

        // The run goes on through designs that keep the layout, and during a fade through those that must
        // wait, up to the end of the fade, a layout change (handled at its sample) or the end.
        int end = fading ? std::min(count, position + crossfadeSamples - fadePosition) : count;
        if (layoutFading)
            end = std::min(end, position + layoutFadeSamples - layoutFadePosition);
        int switchCount = 0;
        for (; nextEvent < eventCount && events[nextEvent].sample < end; ++nextEvent)
        {
            const auto& event = events[nextEvent];
            if (takesOverInPlace(event.layout))
            {
                // The running cascade has the newest design: nothing older waits or warms up for it.
                switches[(size_t)switchCount++] = {event.sample - position, &event.coefficients};
                currentLayout = event.layout;
                dropWaiting();
                warming = false;
            }
            else if (fading || warming || waits(event))
                defer(event);
            else
            {
                end = event.sample;
                break;
            }
        }

        const int length = end - position;
        float* l = left + position;
        float* r = right != nullptr ? right + position : nullptr;
        remember(l, r, length);
        fresh = false;
        const std::int64_t at = historyTotal - length;
        if (layoutFading)
            runAlong(leaving, leavingCourse, at, l, r, leaveLeft.data(),
                     r != nullptr ? leaveRight.data() : nullptr, length);
        if (fading)
        {
            run(fadingOut, l, r, fadeLeft.data(), r != nullptr ? fadeRight.data() : nullptr, length, nullptr,
                0);
            run(current, l, r, l, r, length, switches.data(), switchCount);
            for (int i = 0; i < length; ++i)
            {
                // Equal-gain crossfade: the two cascades carry nearly the same sound, so no dip in level.
                const double in = crossfadeCurve[(size_t)(fadePosition + i)];
                const double out = 1.0 - in;
                l[i] = static_cast<float>(in * l[i] + out * fadeLeft[(size_t)i]);
                if (r != nullptr)
                    r[i] = static_cast<float>(in * r[i] + out * fadeRight[(size_t)i]);
            }
            fadePosition += length;
        }
        else if (coasting() && switchCount == 0)
        {
            runAlong(current, currentCourse, at, l, r, l, r, length);
            coasted = coasted || currentCourse.moving;
        }
        else
            run(current, l, r, l, r, length, switches.data(), switchCount);
        if (layoutFading)
        {
            mixLeaving(l, r, length);
            layoutFadePosition += length;
        }
        position = end;
    }
    recoverFromNonFiniteInput(left, right, count);
}

void CascadeRunner::recoverFromNonFiniteInput(float* left, float* right, int count) noexcept
{
    // One sample that is not a finite number would leave a channel's states not finite for good: such a
    // channel starts again from zero states at the end of the call, and what it gave out that is not
    // finite is silenced.
    for (int c = 0; c < 2; ++c)
    {
        float* samples = c == 0 ? left : right;
        if (samples == nullptr ||
            (current.isFinite(c) && (!fading || fadingOut.isFinite(c)) &&
             (!warming || warmingUp.isFinite(c)) && (!layoutFading || leaving.isFinite(c))))
            continue;
        current.clearStates(c);
        leaving.clearStates(c);
        fadingOut.clearStates(c);
        warmingUp.clearStates(c);
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
        auto& history = c == 0 ? historyLeft : historyRight;
        for (auto& sample : history)
            if (!std::isfinite(sample))
                sample = 0.0f;
    }
}

void CascadeRunner::receive(const DesignEvent& event) noexcept
{
    if ((fading || warming || waits(event)) && !takesOverInPlace(event.layout))
    {
        defer(event);
        return;
    }
    // The running cascade takes the newest design in place: nothing older waits or warms up for it.
    dropWaiting();
    warming = false;
    apply(event.coefficients, event.layout);
}

void CascadeRunner::defer(const DesignEvent& event) noexcept
{
    if (warming && event.layout == warmingLayout)
    {
        // The same shelves with other gains: the states being built suit them as well.
        warmingUp.coefficients = event.coefficients;
        warmingLayout = event.layout;
        dropWaiting();
        return;
    }
    waitedForLongFade = waitedForLongFade || waits(event);
    waiting = event; // the newest design wins
    hasWaiting = true;
}
} // namespace skelland::dsp
