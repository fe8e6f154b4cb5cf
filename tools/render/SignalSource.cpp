/*
 * Builds the two sources behind openSource: seeded pink noise and a WAV frame reader. The noise
 * keeps a generator and three filter states per channel, so successive blocks continue one
 * another. The WAV source owns the file's bytes and silences non-finite samples as it reads.
 * openSource checks the path, layout and rate first, returning nullptr with a message on any
 * failure.
 */
#include "SignalSource.h"

#include <cmath>
#include <cstdint>

namespace skelland::render
{
namespace
{
constexpr int maxChannels = 2;
constexpr juce::int64 noiseSeed = 20261212;

// juce::Random's generator, x -> (x * 0x5deece66d + 11) mod 2^48, taken `steps` steps at once by
// composing the affine map with itself (as many squarings as steps has bits).
juce::int64 seedAfter(juce::int64 seed, std::uint64_t steps)
{
    // Products wrap modulo 2^64 and are then masked, which equals working modulo 2^48 because 2^48
    // divides 2^64.
    constexpr std::uint64_t mask = (1ull << 48) - 1;
    std::uint64_t multiply = 1, add = 0, stepMultiply = 0x5deece66dull, stepAdd = 11;
    // (multiply, add) collects the maps of the set bits of steps; for steps = 5 (binary 101) it
    // composes the 1-step and 4-step maps. All are powers of one map, so their order does not
    // matter.
    for (; steps > 0; steps >>= 1)
    {
        if ((steps & 1) != 0)
        {
            multiply = (multiply * stepMultiply) & mask;
            add = (add * stepMultiply + stepAdd) & mask;
        }
        // Squares the 2^k-step map: a(ax + b) + b = a^2 x + (a + 1) b.
        stepAdd = ((stepMultiply + 1) * stepAdd) & mask;
        stepMultiply = (stepMultiply * stepMultiply) & mask;
    }
    return (juce::int64)((multiply * ((std::uint64_t)seed & mask) + add) & mask);
}

class PinkNoise final : public SignalSource
{
public:
    PinkNoise(double sampleRate, int length)
    {
        channelCount = 2;
        rate = sampleRate;
        samples = length;
        // Channel c continues the sequence where channel c - 1 ends, as one pass over the channels in
        // turn would draw it.
        for (int c = 0; c < channelCount; ++c)
            channelStates[(size_t)c].random.setSeed(
                seedAfter(noiseSeed, (std::uint64_t)c * (std::uint64_t)length));
    }

    bool read(float* const* out, int count, juce::String&) override
    {
        for (int c = 0; c < channelCount; ++c)
        {
            // The states persist between calls, so consecutive blocks form one continuous stream
            // per channel.
            auto& [random, b0, b1, b2] = channelStates[(size_t)c];
            for (int i = 0; i < count; ++i)
            {
                const float white = random.nextFloat() * 2.0f - 1.0f;
                b0 = 0.99765f * b0 + white * 0.0990460f;
                b1 = 0.96300f * b1 + white * 0.2965164f;
                b2 = 0.57000f * b2 + white * 1.0526913f;
                out[c][i] = 0.08f * (b0 + b1 + b2 + white * 0.1848f);
            }
        }
        return true;
    }

private:
    struct ChannelState
    {
        juce::Random random{noiseSeed};
        float b0 = 0, b1 = 0, b2 = 0;
    };
    std::array<ChannelState, 2> channelStates;
};

class WavFileSource final : public SignalSource
{
public:
    WavFileSource(juce::File inputFile, std::unique_ptr<FileBytes> fileBytes, const WavLayout& layout)
        : file(std::move(inputFile)), bytes(std::move(fileBytes)), reader(*bytes, layout)
    {
        channelCount = layout.channels;
        rate = layout.sampleRate;
        samples = (int)layout.frames;
    }

    bool read(float* const* out, int count, juce::String& error) override
    {
        // Read before the call, so non-finite samples are recorded at their position in the file
        // rather than in the block.
        const int offset = (int)reader.framesRead();
        if (!reader.read(out, count))
        {
            error = "cannot read " + file.getFullPathName() + ": it ended before its audio did";
            return false;
        }
        replaceNonFiniteSamples(out, channelCount, count, offset, nonFinite);
        return true;
    }

private:
    juce::File file;
    std::unique_ptr<FileBytes> bytes;
    WavFrameReader reader;
};
} // namespace

std::unique_ptr<SignalSource> makePinkNoise(double sampleRate, int length)
{
    return std::make_unique<PinkNoise>(sampleRate, length);
}

std::unique_ptr<SignalSource> openSource(const RenderOptions& options, juce::String& error)
{
    // Rounded to whole samples: 2.5 s at 48000 Hz gives 120000.
    if (options.generateSeconds > 0.0)
        return makePinkNoise(options.sampleRate,
                             (int)std::llround(options.generateSeconds * options.sampleRate));

    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.inputPath);
    // Tested before existence, so a directory gets its own message rather than "no such file".
    if (inputFile.isDirectory())
    {
        error = "cannot read " + inputFile.getFullPathName() + ": is a directory";
        return nullptr;
    }
    if (!inputFile.existsAsFile())
    {
        error = "cannot read " + inputFile.getFullPathName() + ": no such file";
        return nullptr;
    }
    juce::String problem;
    auto bytes = FileBytes::open(inputFile, problem);
    const auto layout = bytes != nullptr ? readWavLayout(*bytes, maxChannels, problem) : std::nullopt;
    if (!layout)
    {
        error = "cannot read " + inputFile.getFullPathName() + ": " + problem;
        return nullptr;
    }
    // A negated range test, so a NaN rate is refused as well.
    if (!(layout->sampleRate >= minSampleRate && layout->sampleRate <= maxSampleRate))
    {
        error = "cannot process " + inputFile.getFileName() + ": its sample rate of " +
                juce::String(layout->sampleRate) + " Hz lies outside " + juce::String((int)minSampleRate) +
                " to " + juce::String((int)maxSampleRate) + " Hz (as --rate)";
        return nullptr;
    }
    return std::make_unique<WavFileSource>(inputFile, std::move(bytes), *layout);
}
} // namespace skelland::render
