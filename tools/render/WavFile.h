#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <optional>

// Reading WAV files for the renderer, whole or frame by frame. The file is outside input: every size is
// checked against the bytes really present, so a header cannot make the renderer allocate or read more
// than the file holds.
namespace skelland::render
{
// Random access to the bytes of a file, held in memory or read from disk as needed.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `count` bytes from `offset`, or false.
    virtual bool read(std::uint64_t offset, void* into, size_t count) = 0;
};

class MemoryBytes final : public ByteSource
{
public:
    MemoryBytes(const void* data, size_t size) : bytes(static_cast<const std::uint8_t*>(data)), length(size)
    {
    }
    std::uint64_t size() const override { return length; }
    bool read(std::uint64_t offset, void* into, size_t count) override;

private:
    const std::uint8_t* bytes;
    size_t length;
};

// A file opened for reading; its size is taken once, at opening.
class FileBytes final : public ByteSource
{
public:
    // Nullptr, with the system's message in `error`, if it cannot be opened.
    static std::unique_ptr<FileBytes> open(const juce::File& file, juce::String& error);
    ~FileBytes() override;
    std::uint64_t size() const override { return length; }
    bool read(std::uint64_t offset, void* into, size_t count) override;

private:
    FileBytes(int fileDescriptor, std::uint64_t size) : descriptor(fileDescriptor), length(size) {}
    int descriptor;
    std::uint64_t length;
};

// What a WAV file's header says about its audio, checked against the file's size.
struct WavLayout
{
    std::uint16_t tag = 0; // 1 integer PCM, 3 IEEE float (an extensible format's sub-format)
    int channels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int blockAlign = 0;            // bytes per frame
    std::uint64_t audioOffset = 0; // where the first frame starts
    juce::int64 frames = 0;        // whole frames present
    bool isRf64 = false;           // RF64 (or BW64): sizes of 4 GiB and more in a "ds64" chunk
};

// Reads a RIFF or RF64 WAVE header: integer PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or 64 bits,
// plain or extensible. Refuses (nullopt, with a message) a file that is not one, a header claiming more
// audio than the file holds ("truncated"), more frames than fit in an int ("too long"), and a file of
// more than `maxChannels` channels, whose count the message gives as read. What writers are known to
// leave is read: an odd-sized chunk without its pad byte, and a RIFF data size of 0xFFFFFFFF from a
// writer that streamed the file (the audio then runs to the end of the file, in whole frames).
std::optional<WavLayout> readWavLayout(ByteSource& bytes, int maxChannels, juce::String& error);

// Decodes the frames of a WAV file in order, as many at a time as asked.
class WavFrameReader
{
public:
    WavFrameReader(ByteSource& bytes, const WavLayout& layout) : source(bytes), format(layout) {}

    // The next `count` frames into `channels` (one array per channel of the file); false if the file
    // no longer holds them.
    bool read(float* const* channels, int count);
    juce::int64 framesRead() const noexcept { return position; }

private:
    ByteSource& source;
    WavLayout format;
    juce::int64 position = 0;
    std::vector<std::uint8_t> encoded;
};

struct WavAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int channelsInFile = 0; // as the header gives them, even when not supported
};

// A whole WAV file held in memory, read as readWavLayout reads its header.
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
// The same for samples [0, count) of `channels` arrays that start at sample `offset` of a longer
// signal, adding to what `found` holds of the samples before them.
void replaceNonFiniteSamples(float* const* channels, int channelCount, int count, int offset,
                             NonFiniteSamples& found);
} // namespace skelland::render
