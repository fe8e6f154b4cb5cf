/*
 * Drives the plugin processor offline. The constructor applies the options' parameters, sets a
 * mono or stereo layout and prepares the processor at the render's rate and block size; process
 * then runs each block in place. While the source moves, Distance is recomputed before every later
 * block from the sending time of that block's first listener sample, looked up in the path
 * lengths. HiddenStandardError points descriptor 2 at /dev/null while it lives, keeping a second
 * stream on the original destination.
 */
#include "RenderProcessor.h"

#include "processor/Parameters.h"

#include <fcntl.h>
#include <unistd.h>

namespace skelland::render
{
HiddenStandardError::HiddenStandardError()
{
    // Flushed first, so text already buffered still reaches the real destination rather than
    // /dev/null.
    std::fflush(stderr);
    savedDescriptor = dup(fileno(stderr));
    const int nullDevice = open("/dev/null", O_WRONLY);
    if (savedDescriptor >= 0 && nullDevice >= 0)
    {
        // From here descriptor 2 is /dev/null. The stream gets its own duplicate of the saved
        // descriptor; if fdopen fails it stays stderr, and the renderer's messages are hidden too.
        dup2(nullDevice, fileno(stderr));
        if (auto* original = fdopen(dup(savedDescriptor), "w"))
            stream = original;
    }
    if (nullDevice >= 0)
        close(nullDevice);
}

HiddenStandardError::~HiddenStandardError()
{
    // Flushed while still redirected, so whatever the processor left buffered is discarded rather
    // than shown.
    std::fflush(stderr);
    if (stream != nullptr && stream != stderr)
        std::fclose(stream);
    if (savedDescriptor >= 0)
    {
        dup2(savedDescriptor, fileno(stderr));
        close(savedDescriptor);
    }
}

RenderProcessor::RenderProcessor(const RenderOptions& renderOptions,
                                 const propagation::Propagation& propagationToFollow, int channels,
                                 double sampleRate, int firstSounding)
    : RenderProcessor(renderOptions, propagationToFollow, propagationToFollow.trajectory(), channels,
                      sampleRate, firstSounding)
{
}

// hiddenProbe is declared first, so the redirection is in place before the processor is
// constructed. A moving source caps blocks at automationBlock: 512 becomes 64, while 32 stays 32.
RenderProcessor::RenderProcessor(const RenderOptions& renderOptions,
                                 const propagation::Propagation& propagationToFollow,
                                 const propagation::Trajectory& pathLengths, int channels, double sampleRate,
                                 int firstSounding)
    : hiddenProbe(renderOptions.showProbe), options(renderOptions), propagation(propagationToFollow),
      lengths(pathLengths), rate(sampleRate), channelCount(channels), first(firstSounding),
      moving(hasMovingSource(renderOptions)),
      block(moving ? std::min(renderOptions.blockSize, automationBlock) : renderOptions.blockSize)
{
    if (options.showProbe)
        processor.printProbeTablesOnlyWhenAsked(); // and waited for, so none is dropped
    distanceParameter = processor.parameterState.getParameter(params::distanceId);
    for (const auto& [id, value] : options.parameters)
        processor.parameterState.getParameter(id)->setValueNotifyingHost(value);
    // Set before prepareToPlay, so the first processed block, at sample first, already starts from
    // the right distance.
    if (hasTrajectory(options))
        distanceParameter->setValueNotifyingHost(distanceValueAt(first));
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor.setBusesLayout(layout);
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);
}

float RenderProcessor::distanceValueAt(int sample) const
{
    // Listener time in seconds (sample 96000 at 48000 Hz is 2 s); tau is the time that sound was
    // sent, which is then looked up in lengths.
    const double tau = propagation.arrivalAt(sample / rate).tau;
    return distanceParameterValue(lengths.distance(tau));
}

void RenderProcessor::process(float* const* audio, int count, int start)
{
    // The block at first was set by the constructor; each later one is set here before it is
    // processed, as host automation would be.
    if (moving && start > first)
        distanceParameter->setValueNotifyingHost(distanceValueAt(start));
    juce::AudioBuffer<float> view(audio, channelCount, count);
    processor.processBlock(view, midi);
    if (options.showProbe)
        processor.writePendingProbeTables(); // offline, the render may wait: print every table
}
} // namespace skelland::render
