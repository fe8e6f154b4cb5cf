#include "FractionalDelay.h"

#include "SimdHints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace skelland::dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0, by its power series (every term positive).
double besselI0(double x) noexcept
{
    const double quarterSquare = 0.25 * x * x;
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > 1.0e-17 * sum; ++k)
    {
        term *= quarterSquare / ((double)k * (double)k);
        sum += term;
    }
    return sum;
}

// AVX-512 and AVX2 copies of the hot loops beside the baseline one, picked at load time where the CPU has
// them. Every copy does the same arithmetic in the same order, so all give the same result bit for bit.
#define SKELLAND_WARP_CLONES SKELLAND_TARGET_CLONES("avx512f", "avx2", "default")

constexpr int dotLanes = 16;
// A held distance is run as one fixed kernel along at least this many samples at a time.
constexpr int steadyRunSamples = 64;

// Sixteen partial sums (one AVX-512 register, two of AVX2, four of SSE), added up in a fixed order.
SKELLAND_WARP_CLONES float dot(const float* SKELLAND_RESTRICT weights, const float* SKELLAND_RESTRICT samples,
                               int count) noexcept
{
    float lanes[dotLanes] = {};
    int i = 0;
    for (; i + dotLanes <= count; i += dotLanes)
        for (int lane = 0; lane < dotLanes; ++lane)
            lanes[lane] += weights[i + lane] * samples[i + lane];
    for (int lane = 0; i < count; ++i, ++lane)
        lanes[lane] += weights[i] * samples[i];
    for (int width = dotLanes / 2; width >= 1; width /= 2)
        for (int lane = 0; lane < width; ++lane)
            lanes[lane] += lanes[lane + width];
    return lanes[0];
}

SKELLAND_WARP_CLONES void lerpRows(const float* SKELLAND_RESTRICT below, const float* SKELLAND_RESTRICT above,
                                   float between, float* SKELLAND_RESTRICT out) noexcept
{
    for (int k = 0; k < sincTaps; ++k)
        out[k] = below[k] + between * (above[k] - below[k]);
}

// `count` outputs of one fixed kernel of `taps` weights: output i sums weights[k] * input[i + k] in the order
// of k, run along the outputs so that the loops vectorise without a sum across lanes.
SKELLAND_WARP_CLONES void convolve(const float* SKELLAND_RESTRICT weights, int taps,
                                   const float* SKELLAND_RESTRICT input, float* SKELLAND_RESTRICT output,
                                   int count) noexcept
{
    for (int i = 0; i < count; ++i)
        output[i] = weights[0] * input[i];
    for (int k = 1; k < taps; ++k)
        for (int i = 0; i < count; ++i)
            output[i] += weights[k] * input[i + k];
}

// The widened kernel's weights read along the guarded run: tap k sits at entry - k * step (fixed point,
// 16 fractional bits: exact to 4e-8 of a sample).
SKELLAND_WARP_CLONES void widenedWeights(const float* SKELLAND_RESTRICT run, std::int32_t entry,
                                         std::int32_t step, float gain, int count,
                                         float* SKELLAND_RESTRICT out) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const std::int32_t place = entry - k * step;
        const std::int32_t whole = place >> 16;
        const float between = (float)(place & 0xffff) * (1.0f / 65536.0f);
        const float below = run[whole + 1], above = run[whole + 2]; // the run starts one guard entry in
        out[k] = gain * (below + between * (above - below));
    }
}
} // namespace

double windowedSinc(double x) noexcept
{
    const double edge = x / sincHalfWidth;
    if (!(std::abs(edge) < 1.0))
        return 0.0;
    const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
    static const double windowPeak = besselI0(sincKaiserBeta);
    return sinc * besselI0(sincKaiserBeta * std::sqrt(1.0 - edge * edge)) / windowPeak;
}

SincTable::SincTable()
    : rows((size_t)(phases + 1) * sincTaps), run((size_t)2 * sincHalfWidth * phases + 1),
      guarded(run.size() + 2, 0.0f)
{
    for (int j = 0; j <= phases; ++j)
        for (int column = 0; column < sincTaps; ++column)
        {
            const int m = column - sincHalfWidth + 1; // the tap floor(p) + m
            rows[(size_t)j * sincTaps + (size_t)column] = (float)windowedSinc((double)j / phases - m);
        }
    for (size_t n = 0; n < run.size(); ++n)
        run[n] = (float)windowedSinc(-sincHalfWidth + (double)n / phases);
    std::copy(run.begin(), run.end(), guarded.begin() + 1);
}

const SincTable& SincTable::instance()
{
    static const SincTable table;
    return table;
}

void SincTable::weights(double fraction, float* out) const noexcept
{
    const double scaled = fraction * phases;
    const int row = std::min((int)scaled, phases - 1);
    const float between = (float)(scaled - row);
    const float* below = rows.data() + (size_t)row * sincTaps;
    lerpRows(below, below + sincTaps, between, out);
}

float SincTable::at(double x) const noexcept
{
    return atEntry((x + sincHalfWidth) * phases);
}

float SincTable::atEntry(double scaled) const noexcept
{
    if (!(scaled > 0.0 && scaled < (double)(run.size() - 1)))
        return 0.0f;
    const auto entry = (size_t)scaled;
    const float between = (float)(scaled - (double)entry);
    return run[entry] + between * (run[entry + 1] - run[entry]);
}

double kernelScale(double pitchRatio) noexcept
{
    return pitchRatio > 1.0 ? std::min(pitchRatio, propagation::maxPitchRatio) : 1.0; // 1 for a NaN too
}

int tapsFor(double scale) noexcept
{
    return (int)std::ceil(sincTaps * std::max(1.0, scale)) + 2;
}

TapWeights tapWeights(double position, double scale, int length, float* scratch) noexcept
{
    const auto& table = SincTable::instance();
    const double reach = sincHalfWidth * std::max(1.0, scale);
    if (!(position > -reach - 1.0 && position < length + reach)) // also refuses a NaN
        return {};

    if (scale <= 1.0)
    {
        const double whole = std::floor(position);
        const int first = (int)whole - sincHalfWidth + 1;
        table.weights(position - whole, scratch);
        const int from = std::max(0, first), to = std::min(length, first + sincTaps);
        if (from >= to)
            return {};
        return {from, to - from, scratch + (from - first)};
    }

    // The widened kernel read along its tabulated run: each tap further steps phases / scale entries back.
    // Taps strictly inside the reach, so every entry lies within the run.
    const int from = std::max(0, (int)std::floor(position - reach) + 1);
    const int to = std::min(length - 1, (int)std::ceil(position + reach) - 1);
    if (from > to)
        return {};
    constexpr double fixedOne = 65536.0;
    const double entry = ((position - from) / scale + sincHalfWidth) * SincTable::phases;
    widenedWeights(table.guardedRun(), (std::int32_t)std::lround(entry * fixedOne),
                   (std::int32_t)std::lround(SincTable::phases / scale * fixedOne), (float)(1.0 / scale),
                   to - from + 1, scratch);
    return {from, to - from + 1, scratch};
}

float interpolateAt(const float* signal, int length, double position, double scale, float* scratch) noexcept
{
    const auto taps = tapWeights(position, scale, length, scratch);
    return taps.count > 0 ? dot(taps.weights, signal + taps.first, taps.count) : 0.0f;
}

ListenerWarp::ListenerWarp(const propagation::Propagation& propagationToUse, double sampleRate,
                           int inputSamples)
    : propagation(propagationToUse), rate(sampleRate), inputLength(inputSamples),
      widestScale(kernelScale(propagationToUse.highestPitchRatio()))
{
    if (inputLength <= 0)
        return;
    // The last sample sent arrives at t_last; the output runs until then (a hair of tolerance so that
    // a whole number of samples is not rounded up by one).
    const double lastArrival = propagation.arrivalTime((inputLength - 1) / rate) * rate;
    if (!(lastArrival >= 0.0 && lastArrival < (double)std::numeric_limits<int>::max() - 1.0))
        return; // arrives never, or later than one signal can hold: nothing to render
    length = (int)std::ceil(lastArrival - 1.0e-6) + 1;
    // Listener samples whose sending time lies further before the first sample than the kernel reaches
    // are silent.
    const double reach = sincHalfWidth * widestScale + 1.0;
    const double firstArrival = propagation.arrivalTime(-reach / rate) * rate;
    firstSounding = firstArrival > 0.0 ? (int)std::min((double)length, std::floor(firstArrival)) : 0;
}

void ListenerWarp::process(const float* const* input, float* const* output, int channels) const
{
    Cursor cursor;
    process({input, 0, inputLength}, output, channels, 0, length, cursor);
}

std::pair<int, int> ListenerWarp::inputSpan(int from, int to) const noexcept
{
    if (from >= to || inputLength <= 0)
        return {0, 0};
    // Sending times grow with listener times; the kernel reaches this far either side (and a sample more
    // for the rounding of a position split into a whole delay and a fraction).
    const double reach = sincHalfWidth * widestScale + 2.0;
    const double first = propagation.arrivalAt(from / rate).tau * rate - reach;
    const double last = propagation.arrivalAt((to - 1) / rate).tau * rate + reach;
    const auto clip = [this](double position)
    {
        return position > 0.0 ? (int)std::min((double)inputLength, std::floor(position)) : 0; // 0 for a NaN
    };
    return {clip(first), std::max(clip(first), clip(last + 1.0))};
}

void ListenerWarp::process(const InputWindow& input, float* const* output, int channels, int from, int to,
                           Cursor& cursor) const
{
    const auto& table = SincTable::instance();
    auto& scratch = cursor.scratch;
    scratch.resize(std::max(scratch.size(), (size_t)tapsFor(widestScale)));
    for (int n = from; n < std::min(to, firstSounding); ++n)
        for (int channel = 0; channel < channels; ++channel)
            output[channel][n - from] = 0.0f;

    // Taps of the input (absolute indices) within the window; outside it nothing is read.
    const int windowEnd = input.first + input.count;

    double weightsFraction = -1.0; // the fraction whose unwidened weights `scratch` holds
    for (int n = std::max(from, firstSounding); n < to;)
    {
        const auto arrival = propagation.arrivalAt(n / rate);
        TapWeights taps;
        if (!std::isfinite(arrival.tau) || !std::isfinite(arrival.travelTime))
        {
            // Nothing that can be placed arrives: silence (taps stay empty).
        }
        else if (arrival.pitchRatio > 1.0)
        {
            taps =
                tapWeights(arrival.tau * rate, kernelScale(arrival.pitchRatio), inputLength, scratch.data());
            weightsFraction = -1.0; // `scratch` now holds widened weights
        }
        else
        {
            // The position is n minus the travel time in samples, split into a whole number and a fraction
            // so that a held distance gives the same fraction, and so the same weights, at every sample.
            const double delay = arrival.travelTime * rate;
            const double wholeDelay = std::ceil(delay);
            const double fraction = wholeDelay - delay; // position = (n - wholeDelay) + fraction
            if (fraction != weightsFraction)
            {
                table.weights(fraction, scratch.data());
                weightsFraction = fraction;
            }
            const int first = n - (int)wholeDelay - sincHalfWidth + 1;

            // While the distance is held, the samples whose taps all lie within the input are one fixed
            // kernel run along the signal. A run begun in an earlier block goes on as it began.
            int runEnd = cursor.steadyRunEnd;
            if (n >= runEnd && arrival.steadyUntil > n / rate && first >= 0)
            {
                const double steadyEnd = std::min((double)length, std::ceil(arrival.steadyUntil * rate));
                const int end = (int)std::min(steadyEnd, (double)(inputLength - sincTaps - first + n + 1));
                if (end - n >= steadyRunSamples)
                    runEnd = cursor.steadyRunEnd = end;
            }
            if (n < runEnd && first >= input.first &&
                first + (std::min(to, runEnd) - n) + sincTaps - 1 <= windowEnd)
            {
                const int end = std::min(to, runEnd);
                for (int channel = 0; channel < channels; ++channel)
                    convolve(scratch.data(), sincTaps, input.channels[channel] + (first - input.first),
                             output[channel] + (n - from), end - n);
                n = end;
                continue;
            }
            const int begin = std::max(0, first), stop = std::min(inputLength, first + sincTaps);
            if (begin < stop)
                taps = {begin, stop - begin, scratch.data() + (begin - first)};
        }
        // Only what the window holds is read (it holds every tap when the caller gave inputSpan).
        const int begin = std::max(taps.first, input.first);
        const int stop = std::min(taps.first + taps.count, windowEnd);
        for (int channel = 0; channel < channels; ++channel)
            output[channel][n - from] =
                stop > begin ? dot(taps.weights + (begin - taps.first),
                                   input.channels[channel] + (begin - input.first), stop - begin)
                             : 0.0f;
        ++n;
    }
}
} // namespace skelland::dsp
