#pragma once

#include "dsp/BlockConvolver.h"
#include "dsp/GroundFilter.h"
#include "dsp/GroundReflection.h"
#include "ListenerSignal.h"
#include "RenderOptions.h"
#include "RenderProcessor.h"

#include <memory>
#include <optional>
#include <vector>

// The renderer's ground (--ground): beside the direct path the listener hears the sound the ground
// reflects. That path is longer, and moves with the source on its own: it reads the source for itself,
// arrives R2 / c after it was sent (with --propagation; without, (R2 - R1) / c after the direct path),
// goes through a processor of its own at its length (its own air absorption, and no distance loss: the
// direct path's applies to both), is weaker by R1 / R2 (its extra spreading) and is filtered by the
// ground's spherical-wave reflection coefficient. That filter is designed for the geometry at the edges of
// its blocks and crossfaded across each block from one design to the next. The two paths' sum leaves
// `latency()` samples late (the filter looks ahead by half its length), which the caller trims.
namespace skelland::render
{
// Samples the two paths' sum comes late at `rate`: the convolver's block and half the filter.
int groundPathLatency(double rate);
// Listener samples until the reflection of the last of `sourceSamples` sent has arrived (GroundPath's
// length, known before the path is made).
int groundPathLength(const RenderOptions& options, int sourceSamples, double rate);

// The still response with the ground at each frequency (Hz), in dB against the input: the direct path's
// cascade plus the reflected path's (at R2), weighted by R1 / R2, delayed by (R2 - R1) / c and filtered by
// the ground's Q, as the render adds them (distance loss and output gain left out, as in the response of
// the air alone). `options` as given, the ground set.
std::vector<double> responseWithGroundDb(const RenderOptions& options, double rate,
                                         const std::vector<double>& hz);

class GroundPath
{
public:
    // `options` as given (their distance or trajectory the horizontal one, the ground set); `source` the
    // render's source opened a second time, which this path reads for itself.
    GroundPath(const RenderOptions& options, std::unique_ptr<SignalSource> source);
    // The reflected processor keeps references to this path's own options and trajectories.
    GroundPath(const GroundPath&) = delete;
    GroundPath& operator=(const GroundPath&) = delete;

    int latency() const noexcept { return lookahead; }
    // Listener samples until the reflection of the last sample sent has arrived.
    int length() const noexcept { return listener->length(); }

    // One block of listener samples [start, start + count): `direct` the direct path's block as its
    // processor left it. Writes both paths' sum, `latency()` samples late, into `direct`; false, with a
    // message, if the source cannot be read. A sample that is not a finite number in the reflected path
    // spreads through the filter's transforms over its whole length: the renderer then replaces the lot by
    // silence.
    bool process(float* const* direct, int count, int start, juce::String& error);

private:
    // A delay of a fixed number of samples, one channel.
    struct Delay
    {
        std::vector<float> ring;
        size_t position = 0;
        float push(float sample) noexcept;
    };

    // Where source and listener stand when the reflected sound heard at listener time `seconds` was sent.
    ground::Geometry geometryAt(double seconds) const;
    // The weight of the reflection heard at listener sample `sample`: R1 / R2 and the direct path's
    // distance loss.
    float weightAt(int sample) const;
    void runProcessor(int count, int start);
    // The filter for `geometry`, as the convolver applies it, into `into`.
    void designFilter(const ground::Geometry& geometry, dsp::BlockConvolver::Filter& into);
    // One convolver block: the filter crossfades from the design at the block's first heard sample to the
    // one at its end.
    void convolveBlock();

    RenderOptions options, reflectedOptions;
    double rate;
    double speedOfSound;
    int channelCount;
    propagation::Trajectory horizontal, lengths; // the distance given; the reflected path's length
    std::optional<propagation::Propagation> timing;
    std::unique_ptr<SignalSource> source;
    std::unique_ptr<ListenerSignal> listener;
    std::unique_ptr<RenderProcessor> reflected;

    int weightKnownAt = -1; // the last block's end, and its weight
    float weightKnown = 0.0f;

    int convolverBlock;
    int filterLength;
    int lookahead;
    std::unique_ptr<dsp::BlockConvolver> convolver; // both channels at once
    std::unique_ptr<ground::ReflectionFilterDesigner> designer;
    std::vector<float> taps;
    dsp::BlockConvolver::Filter filter;     // the design at the next block's start
    dsp::BlockConvolver::Filter nextFilter; // the one after, while it is made
    double filterHorizontal = 0.0;          // the horizontal distance it was designed for
    int blocksDone = 0;
    std::vector<std::vector<float>> pendingIn, convolved, crossfadeTarget; // per channel, one block each
    int filled = 0;
    std::vector<Delay> directDelays;
    std::vector<std::vector<float>> scratch; // the reflected path's block
    std::vector<float*> scratchPointers;
};
} // namespace skelland::render
