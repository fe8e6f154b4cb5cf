#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace skelland::render
{
namespace
{
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xfffe;
constexpr size_t riffHeaderBytes = 12;
constexpr size_t chunkHeaderBytes = 8;
constexpr size_t plainFormatBytes = 16;
constexpr size_t extensibleFormatBytes = 40;
constexpr size_t subFormatOffset = 24; // the first two bytes of the extensible format's GUID
// The data size a streaming writer leaves when it cannot go back to fill it in: the audio runs to the
// end of the file.
constexpr std::uint32_t sizeLeftOpen = 0xffffffff;

std::uint16_t read16(const std::uint8_t* p) noexcept
{
    return (std::uint16_t)(p[0] | p[1] << 8);
}

std::uint32_t read32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 |
           (std::uint32_t)p[3] << 24;
}

struct Format
{
    std::uint16_t tag = 0;
    int channels = 0;
    std::uint32_t sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
};

float decodeSample(const std::uint8_t* p, const Format& format) noexcept
{
    if (format.tag == formatFloat)
    {
        if (format.bitsPerSample == 32)
        {
            const auto bits = read32(p);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        const auto bits = (std::uint64_t)read32(p) | (std::uint64_t)read32(p + 4) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Beyond the float range the sample is as unusable as a NaN, and is reported as one.
        return std::abs(value) <= (double)std::numeric_limits<float>::max()
                   ? (float)value
                   : std::numeric_limits<float>::quiet_NaN();
    }
    switch (format.bitsPerSample)
    {
    case 8:
        return (float)((int)p[0] - 128) / 128.0f;
    case 16:
        return (float)(std::int16_t)read16(p) / 32768.0f;
    case 24:
        return (float)((std::int32_t)((std::uint32_t)p[0] << 8 | (std::uint32_t)p[1] << 16 |
                                      (std::uint32_t)p[2] << 24) >>
                       8) /
               8388608.0f;
    default:
        return (float)((double)(std::int32_t)read32(p) / 2147483648.0);
    }
}

// Four printable characters, as every chunk's name is.
bool isChunkName(const std::uint8_t* p) noexcept
{
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7e; });
}

// Where the chunk after one ending at `end` begins. An odd-sized chunk is followed by a pad byte (0),
// which some writers leave out: where a chunk's name stands in its place, it is missing.
size_t nextChunk(const std::uint8_t* bytes, size_t size, size_t end, size_t chunkSize) noexcept
{
    const bool padMissing = end + 4 <= size && isChunkName(bytes + end);
    return end + ((chunkSize & 1) != 0 && !padMissing ? 1 : 0);
}

bool isSupported(const Format& format) noexcept
{
    if (format.tag == formatFloat)
        return format.bitsPerSample == 32 || format.bitsPerSample == 64;
    return format.tag == formatPcm && (format.bitsPerSample == 8 || format.bitsPerSample == 16 ||
                                       format.bitsPerSample == 24 || format.bitsPerSample == 32);
}
} // namespace

std::optional<WavAudio> readWav(const void* data, size_t size, int maxChannels, juce::String& error)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size < riffHeaderBytes || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
    {
        error = "not a WAV file";
        return std::nullopt;
    }

    std::optional<Format> format;
    const std::uint8_t* audio = nullptr;
    size_t audioBytes = 0;
    bool audioSizeLeftOpen = false;
    for (size_t position = riffHeaderBytes; position + chunkHeaderBytes <= size;)
    {
        const auto* chunk = bytes + position;
        size_t chunkSize = read32(chunk + 4);
        const size_t available = size - position - chunkHeaderBytes;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        const bool isFormat = std::memcmp(chunk, "fmt ", 4) == 0;
        if (isData && chunkSize == sizeLeftOpen && audio == nullptr)
        {
            chunkSize = available;
            audioSizeLeftOpen = true;
        }
        if (chunkSize > available && !isData && !isFormat)
            break; // a cut-off chunk after what the renderer needs (such as a trailing "LIST")
        if (chunkSize > available)
        {
            error =
                "truncated: the header claims " + juce::String((juce::int64)chunkSize) + " bytes of " +
                (isData ? juce::String("audio") : "\"" + juce::String((const char*)chunk, 4) + "\" data") +
                ", the file holds " + juce::String((juce::int64)available);
            return std::nullopt;
        }
        const auto* body = chunk + chunkHeaderBytes;
        if (isFormat && !format)
        {
            if (chunkSize < plainFormatBytes)
            {
                error = "the format chunk is too short";
                return std::nullopt;
            }
            Format f;
            f.tag = read16(body);
            f.channels = read16(body + 2);
            f.sampleRate = read32(body + 4);
            f.blockAlign = read16(body + 12);
            f.bitsPerSample = read16(body + 14);
            if (f.tag == formatExtensible)
                f.tag = chunkSize >= extensibleFormatBytes ? read16(body + subFormatOffset) : 0;
            format = f;
        }
        else if (isData && audio == nullptr)
        {
            audio = body;
            audioBytes = chunkSize;
        }
        position = nextChunk(bytes, size, position + chunkHeaderBytes + chunkSize, chunkSize);
    }

    if (!format || audio == nullptr)
    {
        error = !format ? "no format chunk: not a WAV file" : "no audio data";
        return std::nullopt;
    }
    if (format->channels < 1 || format->channels > maxChannels)
    {
        error = "only mono and stereo files can be processed (this one has " +
                juce::String(format->channels) + " channels)";
        return std::nullopt;
    }
    if (!isSupported(*format))
    {
        error = "unsupported sample format (format " + juce::String(format->tag) + ", " +
                juce::String(format->bitsPerSample) + " bits)";
        return std::nullopt;
    }
    if (format->blockAlign != format->channels * format->bitsPerSample / 8)
    {
        error = "inconsistent header: " + juce::String(format->blockAlign) + " bytes per frame for " +
                juce::String(format->channels) + " channels of " + juce::String(format->bitsPerSample) +
                " bits";
        return std::nullopt;
    }
    if (audioSizeLeftOpen)
        audioBytes -= audioBytes % (size_t)format->blockAlign; // a frame the writer was cut off in
    if (audioBytes % (size_t)format->blockAlign != 0)
    {
        error = "truncated: the audio ends inside a frame";
        return std::nullopt;
    }
    const size_t frames = audioBytes / (size_t)format->blockAlign;
    if (frames > (size_t)std::numeric_limits<int>::max())
    {
        error = "too long";
        return std::nullopt;
    }

    WavAudio result;
    result.sampleRate = format->sampleRate;
    result.channelsInFile = format->channels;
    result.samples.setSize(format->channels, (int)frames);
    const int bytesPerSample = format->bitsPerSample / 8;
    for (int channel = 0; channel < format->channels; ++channel)
    {
        auto* out = result.samples.getWritePointer(channel);
        const auto* in = audio + channel * bytesPerSample;
        for (size_t frame = 0; frame < frames; ++frame, in += format->blockAlign)
            out[frame] = decodeSample(in, *format);
    }
    return result;
}

NonFiniteSamples replaceNonFiniteSamples(juce::AudioBuffer<float>& buffer)
{
    NonFiniteSamples found;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (std::isfinite(samples[i]))
                continue;
            if (found.count == 0 || i < found.firstSample)
            {
                found.firstChannel = channel;
                found.firstSample = i;
            }
            ++found.count;
            samples[i] = 0.0f;
        }
    }
    return found;
}
} // namespace skelland::render
