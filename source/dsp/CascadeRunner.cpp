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
} // namespace

void CascadeRunner::setWarmUpSamples(int samples) noexcept
{
    warmUpSamples = std::clamp(samples, 0, maxWarmUpSamples);
}

bool CascadeRunner::takesOverInPlace(const CascadeLayout& layout) const noexcept
{
    return layout == currentLayout && largestGainChangeDb(currentLayout, layout) <= largestGainStepDb;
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
    hasWaiting = false;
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
    hasWaiting = false;
    warming = false;
}

void CascadeRunner::apply(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept
{
    if (fresh || takesOverInPlace(layout))
    {
        current.coefficients = coefficients;
        currentLayout = layout;
        return;
    }
    startCrossfade(coefficients, layout);
}

void CascadeRunner::startCrossfade(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept
{
    if (layout != currentLayout && warmUpSamples > warmUpBudget - warmUpSpent)
    {
        beginWarmUp(coefficients, layout);
        return;
    }
    fadingOut = current;
    current.coefficients = coefficients;
    if (layout != currentLayout)
    {
        warmUp(current);
        warmUpSpent += warmUpSamples;
    }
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

void CascadeRunner::beginWarmUp(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept
{
    warming = true;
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
    fadingOut = current;
    current = warmingUp;
    currentLayout = warmingLayout;
    fading = true;
    fadePosition = 0;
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
        if (fading && fadePosition == crossfadeSamples)
        {
            fading = false;
            if (hasWaiting)
            {
                hasWaiting = false;
                apply(waiting.coefficients, waiting.layout);
            }
        }
        for (; nextEvent < eventCount && events[nextEvent].sample == position; ++nextEvent)
            receive(events[nextEvent]);

        // The run goes on through designs that keep the layout, and during a fade through those that must
        // wait, up to the end of the fade, a layout change (handled at its sample) or the end.
        int end = fading ? std::min(count, position + crossfadeSamples - fadePosition) : count;
        int switchCount = 0;
        for (; nextEvent < eventCount && events[nextEvent].sample < end; ++nextEvent)
        {
            const auto& event = events[nextEvent];
            if (takesOverInPlace(event.layout))
            {
                // The running cascade has the newest design: nothing older waits or warms up for it.
                switches[(size_t)switchCount++] = {event.sample - position, &event.coefficients};
                currentLayout = event.layout;
                hasWaiting = false;
                warming = false;
            }
            else if (fading || warming)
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
        else
            run(current, l, r, l, r, length, switches.data(), switchCount);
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
        if (samples == nullptr || (current.isFinite(c) && (!fading || fadingOut.isFinite(c)) &&
                                   (!warming || warmingUp.isFinite(c))))
            continue;
        current.clearStates(c);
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
    if ((fading || warming) && !takesOverInPlace(event.layout))
    {
        defer(event);
        return;
    }
    // The running cascade takes the newest design in place: nothing older waits or warms up for it.
    hasWaiting = false;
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
        hasWaiting = false;
        return;
    }
    waiting = event; // the newest design wins
    hasWaiting = true;
}
} // namespace skelland::dsp
