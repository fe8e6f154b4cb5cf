#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The renderer's last stage: the output WAV, written block by block as JUCE's writer writes it (a RIFF
// file, or RF64 once the audio reaches 4 GiB), and its check, which reads the file back.
namespace skelland::render
{
class WavOutput
{
public:
    // Nullptr if the file cannot be opened or the format is not one JUCE writes.
    static std::unique_ptr<WavOutput> create(const juce::File& file, double rate, int channels,
                                             int bitsPerSample);

    bool write(const float* const* channels, int count);
    // Writes the final header; the file is complete once this returns true.
    bool finish();

    juce::int64 framesWritten() const noexcept { return frames; }

private:
    explicit WavOutput(std::unique_ptr<juce::AudioFormatWriter> formatWriter, int channelCount)
        : writer(std::move(formatWriter)), channels(channelCount)
    {
    }

    std::unique_ptr<juce::AudioFormatWriter> writer;
    int channels;
    juce::int64 frames = 0;
    bool failed = false;
};

// Whether `file` reads back as a WAV of `channels` channels and `frames` frames at `rate`, every frame
// of it readable.
bool readsBackAs(const juce::File& file, int channels, juce::int64 frames, double rate);
} // namespace skelland::render
