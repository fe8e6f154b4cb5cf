#pragma once

#include "Propagation.h"

#include <utility>
#include <vector>

// Band-limited reading of a sampled signal between its samples, and the warp of a source's signal into the
// listener's time. The kernel is a Kaiser-windowed sinc; it is read from a table of its values (linear
// between neighbouring entries) and widened where the listener's copy runs faster than the source's, so
// that what rises above the Nyquist frequency is taken out instead of folding back.
namespace skelland::dsp
{
// The kernel: sinc with its -6 dB point at the Nyquist frequency, under a Kaiser window of `halfWidth`
// samples either side. Its passband reaches 0.43 of the sample rate and everything from 0.57 up (the
// images of the passband) lies at least 90 dB down.
inline constexpr int sincHalfWidth = 24;
inline constexpr int sincTaps = 2 * sincHalfWidth;
inline constexpr double sincKaiserBeta = 10.0;

// The kernel's exact value at x samples from its centre (0 outside +-sincHalfWidth): the reference the
// table is made from.
double windowedSinc(double x) noexcept;

// The kernel tabulated at `phases` points per sample: once as rows of the sincTaps weights for a
// fraction (the fast path, where the kernel keeps its width) and once as one run along x (the widened
// kernel, read at any x).
class SincTable
{
public:
    static constexpr int phases = 512;

    // Built once, on first use.
    static const SincTable& instance();

    // The weights of the sincTaps samples floor(p) - sincHalfWidth + 1 .. floor(p) + sincHalfWidth around
    // position p, for fraction = p - floor(p) in [0, 1).
    void weights(double fraction, float* out) const noexcept;
    // The kernel at x samples from its centre.
    float at(double x) const noexcept;
    // The same at a place along the run: x = entry / phases - sincHalfWidth.
    float atEntry(double entry) const noexcept;
    // The run with a zero before and after it (entry n at n + 1), so that a place rounded a hair outside
    // it reads silence.
    const float* guardedRun() const noexcept { return guarded.data(); }

private:
    SincTable();
    std::vector<float> rows; // (phases + 1) rows of sincTaps: row j holds windowedSinc(j / phases - m)
    std::vector<float> run;  // windowedSinc(-sincHalfWidth + n / phases), n = 0 .. 2 sincHalfWidth phases
    std::vector<float> guarded;
};

// The weights that read a signal of `length` samples (silence outside 0 .. length - 1) band-limited at
// `position` (in samples), its band narrowed `scale` >= 1 times (the kernel widened as much): the value
// there is the sum of weights[i] * signal[first + i] for i < count. `weights` holds at least
// tapsFor(scale) floats.
struct TapWeights
{
    int first = 0;
    int count = 0;
    const float* weights = nullptr;
};
TapWeights tapWeights(double position, double scale, int length, float* scratch) noexcept;
int tapsFor(double scale) noexcept;
// How many times the kernel widens for a pitch ratio: the ratio where it exceeds 1, at most
// propagation::maxPitchRatio.
double kernelScale(double pitchRatio) noexcept;

// One value read as above.
float interpolateAt(const float* signal, int length, double position, double scale, float* scratch) noexcept;

// The listener's copy of a source's signal: output sample n (listener time n / rate) is the source's signal
// at the sending time that arrives then, read band-limited and with its band narrowed by the pitch ratio
// where that exceeds 1 (at most propagation::maxPitchRatio times: beyond it the kernel stops widening, so
// its cost stays bounded). Samples before the first arrival and after the last are silent, and so is a
// sample whose sending time is not a finite number.
class ListenerWarp
{
public:
    ListenerWarp(const propagation::Propagation& propagation, double sampleRate, int inputLength);

    // Listener samples until the last source sample has arrived.
    int outputLength() const noexcept { return length; }
    // Before this listener sample everything is silent.
    int firstSoundingSample() const noexcept { return firstSounding; }

    // Fills `output` (channels x outputLength()) from `input` (channels x the input length).
    void process(const float* const* input, float* const* output, int channels) const;

    // The input held for a call in blocks: samples [first, first + count) of every channel.
    struct InputWindow
    {
        const float* const* channels = nullptr;
        int first = 0;
        int count = 0;
    };
    // What a call in blocks leaves for the next: a stretch of one fixed kernel it began (a held
    // distance) goes on there, so that blocks give the samples one call gives, bit for bit.
    struct Cursor
    {
        int steadyRunEnd = 0;
        std::vector<float> scratch; // as for interpolateAt at the highest pitch ratio
    };
    // The input samples [first, end) that listener samples [from, to) read (clipped to the input).
    std::pair<int, int> inputSpan(int from, int to) const noexcept;
    // Listener samples [from, to) into output[channel][0 .. to - from), from `input`, which holds at
    // least inputSpan(from, to); blocks are asked for in order, with the same cursor.
    void process(const InputWindow& input, float* const* output, int channels, int from, int to,
                 Cursor& cursor) const;

private:
    const propagation::Propagation& propagation;
    double rate;
    int inputLength;
    int length = 0;
    int firstSounding = 0;
    double widestScale = 1.0;
};
} // namespace skelland::dsp
