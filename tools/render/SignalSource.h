#pragma once

#include "RenderOptions.h"
#include "WavFile.h"

#include <memory>

// The renderer's first stage: what the source sends, block by block, either the frames of a WAV file or
// generated pink noise. Only the block asked for is held.
namespace skelland::render
{
class SignalSource
{
public:
    virtual ~SignalSource() = default;

    int channels() const noexcept { return channelCount; }
    double sampleRate() const noexcept { return rate; }
    int length() const noexcept { return samples; }

    // The next `count` samples of every channel (at most what is left); false, with a message, if they
    // cannot be read.
    virtual bool read(float* const* out, int count, juce::String& error) = 0;

    // The samples read so far that were not finite numbers, each replaced by silence.
    const NonFiniteSamples& nonFiniteSamples() const noexcept { return nonFinite; }

protected:
    int channelCount = 0;
    double rate = 0.0;
    int samples = 0;
    NonFiniteSamples nonFinite;
};

// The input file of the options, or their --generate noise; nullptr with a message if the file cannot
// be read or is not one the renderer processes.
std::unique_ptr<SignalSource> openSource(const RenderOptions& options, juce::String& error);

// The noise --generate makes: pink-ish noise (Paul Kellet's economy filter), so that the absorption is
// easy to hear; stereo, each channel its own stretch of one seeded random sequence.
std::unique_ptr<SignalSource> makePinkNoise(double sampleRate, int length);
} // namespace skelland::render
