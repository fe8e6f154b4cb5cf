#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Reading WAV files for the renderer. The file is outside input: every size is checked against the
// bytes really present, so a header cannot make the renderer allocate or read more than the file.
namespace skelland::render
{
struct WavAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int channelsInFile = 0; // as the header gives them, even when not supported
};

// Reads a RIFF WAVE file held in memory: integer PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or
// 64 bits, plain or extensible. Refuses (nullopt, with a message) a file that is not one, a header
// claiming more audio than the file holds ("truncated"), and a file of more than `maxChannels`
// channels, whose count the message gives as read. What writers are known to leave is read: an
// odd-sized chunk without its pad byte, and a data size of 0xFFFFFFFF from a writer that streamed the
// file (the audio then runs to the end of the file, in whole frames).
std::optional<WavAudio> readWav(const void* data, size_t size, int maxChannels, juce::String& error);

// Samples that are not finite numbers: how many, and where the first one is.
struct NonFiniteSamples
{
    juce::int64 count = 0;
    int firstChannel = -1;
    int firstSample = -1;
};

// Replaces every sample that is not a finite number by 0 and reports them.
NonFiniteSamples replaceNonFiniteSamples(juce::AudioBuffer<float>& buffer);
} // namespace skelland::render
