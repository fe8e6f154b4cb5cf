#pragma once

#include "dsp/BlockConvolver.h"
#include "RenderOptions.h"
#include "RenderProcessor.h"

#include <memory>
#include <vector>

// The renderer's ground (--ground): beside the direct path the listener hears the sound the ground
// reflects. That path is longer: it goes through a processor of its own at its length (its own air
// absorption, and no distance loss: the direct path's applies to both), is weaker by R1 / R2 (its extra
// spreading), is filtered by the ground's spherical-wave reflection coefficient and arrives (R2 - R1) / c
// after the direct path. The two paths' sum leaves `latency()` samples late (the filter looks ahead by
// half its length), which the caller trims.
namespace skelland::render
{
// Whole samples the reflection arrives after the direct path at `rate` (0 without --ground).
int reflectionArrivesLater(const RenderOptions& options, double rate);
// Samples the two paths' sum comes late at `rate`: the convolver's block and half the filter.
int groundPathLatency(double rate);

// The still response with the ground at each frequency (Hz), in dB against the input: the direct path's
// cascade plus the reflected path's (at R2), weighted by R1 / R2, delayed by (R2 - R1) / c and filtered by
// the ground's Q, as the render adds them (distance loss and output gain left out, as in the response of
// the air alone). `options` as given, the ground set.
std::vector<double> responseWithGroundDb(const RenderOptions& options, double rate,
                                         const std::vector<double>& hz);

class GroundPath
{
public:
    // `options` as given (the distance the horizontal one, the ground set); `direct` the direct path's
    // options (directPathOptions).
    GroundPath(const RenderOptions& options, const RenderOptions& direct,
               const propagation::Propagation& propagation, int channels, double rate, int firstSounding);
    // The reflected processor keeps a reference to this path's own options.
    GroundPath(const GroundPath&) = delete;
    GroundPath& operator=(const GroundPath&) = delete;

    int latency() const noexcept { return lookahead; }
    // Whole samples the reflection arrives after the direct path.
    int arrivesLater() const noexcept { return reflectionDelay; }

    // One block: `direct` the direct path's block as its processor left it, `heard` the listener's block
    // that processor was given; with `sounding` false (before the sound arrives, or after the listener's
    // signal ended) the reflected path's processor is not run. Writes both paths' sum, `latency()`
    // samples late, into `direct`. A sample that is not a finite number in the reflected path spreads
    // through the filter's transforms over its whole length: the renderer then replaces the lot by silence.
    void process(float* const* direct, const float* const* heard, int count, int start, bool sounding);

private:
    // A delay of a fixed number of samples, one channel.
    struct Delay
    {
        std::vector<float> ring;
        size_t position = 0;
        float push(float sample) noexcept;
    };

    int channelCount;
    int convolverBlock;
    int lookahead = 0;
    int reflectionDelay = 0;
    float gain = 1.0f;
    RenderOptions reflectedOptions;
    std::unique_ptr<RenderProcessor> reflected;
    std::unique_ptr<dsp::BlockConvolver> convolver;       // both channels at once
    std::vector<std::vector<float>> pendingIn, convolved; // per channel, one convolver block each
    int filled = 0;
    std::vector<Delay> directDelays, reflectionDelays;
    std::vector<std::vector<float>> scratch; // the reflected path's block
    std::vector<float*> scratchPointers;
};
} // namespace skelland::render
