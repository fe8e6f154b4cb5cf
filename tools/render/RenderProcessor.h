#pragma once

#include "PluginProcessor.h"
#include "RenderOptions.h"

#include <cstdio>
#include <optional>

// The renderer's third stage: the Skelland processor, driven as a host drives it. The listener's signal
// goes through it block by block from the first sounding sample on; with a moving source its Distance
// follows the distance from which what is heard was sent, set before every block as host automation is.
namespace skelland::render
{
// While alive, the standard error stream goes to /dev/null; what the renderer itself reports there
// goes to `stream`, which keeps the original destination.
class HiddenStandardError
{
public:
    HiddenStandardError();
    ~HiddenStandardError();
    HiddenStandardError(const HiddenStandardError&) = delete;
    HiddenStandardError& operator=(const HiddenStandardError&) = delete;

    std::FILE* stream = stderr;

private:
    int savedDescriptor = -1;
};

class RenderProcessor
{
public:
    // With a moving source the Distance parameter is set this often, as a host that automates it would
    // between small blocks; its smoothing and the crossfaded redesigns then act on every step.
    static constexpr int automationBlock = 64;

    RenderProcessor(const RenderOptions& options, const propagation::Propagation& propagation, int channels,
                    double rate, int firstSounding);
    // The same where the Distance follows `lengths` (which must outlive this) at the sending time
    // `propagation` gives, rather than the trajectory that times the sound (the ground's reflected path
    // without propagation is timed by its lead over the direct path).
    RenderProcessor(const RenderOptions& options, const propagation::Propagation& propagation,
                    const propagation::Trajectory& lengths, int channels, double rate, int firstSounding);

    // Samples per block: the options' block size, at most automationBlock while the source moves. The
    // blocks start at the first sounding sample.
    int blockSize() const noexcept { return block; }

    // One block of listener samples [start, start + count), processed in place.
    void process(float* const* audio, int count, int start);

    // Where the renderer's own messages go while the processor's diagnostic table is hidden.
    std::FILE* messages() const noexcept { return hiddenProbe.hidden ? hiddenProbe.hidden->stream : stderr; }

private:
    float distanceValueAt(int sample) const;

    // The processor prints its diagnostic table at the middle of the distance range: hidden unless asked
    // for, from before the processor is made until it is gone.
    struct ProbeHiding
    {
        explicit ProbeHiding(bool shown)
        {
            if (!shown)
                hidden.emplace();
        }
        std::optional<HiddenStandardError> hidden;
    } hiddenProbe;
    const RenderOptions& options;
    const propagation::Propagation& propagation;
    const propagation::Trajectory& lengths;
    double rate;
    int channelCount;
    int first;
    bool moving;
    int block;
    MorvaneAudioProcessor processor;
    juce::RangedAudioParameter* distanceParameter = nullptr;
    juce::MidiBuffer midi;
};
} // namespace skelland::render
