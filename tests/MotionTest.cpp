// Clicks while the settings move: a 440 Hz sine through the processor while the host automates the
// distance, the temperature and humidity (a location change) or the dry/wet, one value per block. A click
// shows as a second difference of the output far above what the same tone has at steady settings.
#include "editor/LocationPresets.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>

namespace
{
using namespace skelland::testing;

// The rate and block size of a render: 48 kHz in blocks of 512 unless a test says otherwise.
struct Setting
{
    double rate = 48000.0;
    int blockSize = 512;
};
constexpr Setting standard{};
constexpr double rate = standard.rate;
constexpr int blockSize = standard.blockSize;
constexpr float toneLevel = 0.25f;
constexpr double settleSeconds = 0.1; // the start of a render is not judged
constexpr double allowedRatio = 2.0;  // moving may curve the output at most this much more than steady

// The value each automated parameter takes at a block: (block index, block count) -> normalised value.
using Automation = std::function<std::map<std::string, float>(int block, int blocks)>;

// Largest second difference of either channel after the settling time.
double largestSecondDifference(const juce::AudioBuffer<float>& audio, Setting setting = standard)
{
    double largest = 0.0;
    const int first = (int)(settleSeconds * setting.rate);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* y = audio.getReadPointer(c);
        for (int i = std::max(first, 1); i + 1 < audio.getNumSamples(); ++i)
            largest = std::max(largest, std::abs((double)y[i + 1] - 2.0 * y[i] + y[i - 1]));
    }
    return largest;
}

// Renders `seconds` of the tone, starting prepared at the automation's first values.
juce::AudioBuffer<float> render(const Automation& automation, double seconds, Setting setting = standard)
{
    const int samples = (int)(seconds * setting.rate);
    const int blocks = (samples + setting.blockSize - 1) / setting.blockSize;
    MorvaneAudioProcessor processor;
    setParameters(processor, automation(0, blocks));
    processor.prepareToPlay(setting.rate, setting.blockSize);

    auto audio = makeSine(2, samples, setting.rate, 440.0, toneLevel);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        setParameters(processor, automation(block, blocks));
        const int start = block * setting.blockSize;
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, start,
                                      std::min(setting.blockSize, samples - start));
        processor.processBlock(view, midi);
    }
    return audio;
}

Automation steady(std::map<std::string, float> values)
{
    return [values](int, int)
    {
        return values;
    };
}

// One parameter moving linearly from `from` to `to` over `moveSeconds`, after `holdSeconds`.
Automation ramp(const char* id, float from, float to, double holdSeconds, double moveSeconds,
                std::map<std::string, float> others = {}, Setting setting = standard)
{
    return [=](int block, int)
    {
        const double t = block * setting.blockSize / setting.rate - holdSeconds;
        const double x = std::clamp(t / moveSeconds, 0.0, 1.0);
        auto values = others;
        values[id] = (float)(from + (to - from) * x);
        return values;
    };
}

std::map<std::string, float> locationValues(int row)
{
    const auto& preset = skelland::locations::locationPresets[row];
    return {{"temperature", (preset.temperatureF + 22.0f) / 144.0f},
            {"humidity", preset.humidityPercent / 100.0f}};
}

struct Figure
{
    double moving = 0.0;
    double steady = 0.0; // the larger of the two steady renders
    double ratio() const { return moving / steady; }
};

Figure measure(const Automation& moving, double seconds, const Automation& steadyStart,
               const Automation& steadyEnd, Setting setting = standard)
{
    Figure figure;
    figure.moving = largestSecondDifference(render(moving, seconds, setting), setting);
    figure.steady = std::max(largestSecondDifference(render(steadyStart, 0.3, setting), setting),
                             largestSecondDifference(render(steadyEnd, 0.3, setting), setting));
    return figure;
}

void print(const char* name, const Figure& figure)
{
    std::printf("  %-44s moving %.3g, steady %.3g: %.2f x steady (allowed %.1f)\n", name, figure.moving,
                figure.steady, figure.ratio(), allowedRatio);
}

struct DistanceMove
{
    const char* name;
    float from, to;
    double seconds;
};

void PrintTo(const DistanceMove& move, std::ostream* os)
{
    *os << move.name;
}

class DistanceMotion : public ::testing::TestWithParam<DistanceMove>
{
};

TEST_P(DistanceMotion, DoesNotClick)
{
    const auto& move = GetParam();
    const double hold = 0.05;
    const auto figure =
        measure(ramp("distance", move.from, move.to, hold, move.seconds), hold + move.seconds + 0.2,
                steady({{"distance", move.from}}), steady({{"distance", move.to}}));
    print(move.name, figure);
    EXPECT_LE(figure.ratio(), allowedRatio);
}

INSTANTIATE_TEST_SUITE_P(Motion, DistanceMotion,
                         ::testing::Values(DistanceMove{"slow sweep 0.2 to 0.9 in 5 s", 0.2f, 0.9f, 5.0},
                                           DistanceMove{"fast drag 0.2 to 0.9 in 0.5 s", 0.2f, 0.9f, 0.5},
                                           DistanceMove{"fast drag 0.9 to 0.2 in 0.5 s", 0.9f, 0.2f, 0.5},
                                           DistanceMove{"drag 0.05 to 0.6 in 1 s", 0.05f, 0.6f, 1.0}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(Motion, DryWetFadeDoesNotClick)
{
    for (const float distance : {0.3107f, 0.5f, 0.7f})
    {
        const std::map<std::string, float> at{{"distance", distance}};
        const auto figure = measure(ramp("dryWet", 0.0f, 1.0f, 0.05, 0.5, at), 0.8,
                                    steady({{"distance", distance}, {"dryWet", 0.0f}}),
                                    steady({{"distance", distance}, {"dryWet", 1.0f}}));
        char name[64];
        std::snprintf(name, sizeof name, "dry/wet 0 to 1 in 0.5 s at distance %.2f", distance);
        print(name, figure);
        EXPECT_LE(figure.ratio(), allowedRatio) << name;
    }
}

// Choosing a location sets temperature and humidity at once; the processor's smoothing ramps them.
TEST(Motion, SwitchingBetweenAnyTwoLocationsDoesNotClick)
{
    for (const float distance : {0.3107f, 0.55f})
    {
        std::array<double, skelland::locations::presetCount> steadyFigure{};
        for (int row = 0; row < skelland::locations::presetCount; ++row)
        {
            auto values = locationValues(row);
            values["distance"] = distance;
            steadyFigure[(size_t)row] = largestSecondDifference(render(steady(values), 0.3));
        }

        Figure worst{0.0, 1.0};
        int worstFrom = 0, worstTo = 0;
        for (int from = 0; from < skelland::locations::presetCount; ++from)
            for (int to = 0; to < skelland::locations::presetCount; ++to)
            {
                if (from == to)
                    continue;
                auto start = locationValues(from), end = locationValues(to);
                start["distance"] = end["distance"] = distance;
                const Automation change = [=](int block, int)
                {
                    return block * blockSize / rate < 0.15 ? start : end;
                };
                Figure figure;
                figure.moving = largestSecondDifference(render(change, 0.3));
                figure.steady = std::max(steadyFigure[(size_t)from], steadyFigure[(size_t)to]);
                if (figure.ratio() > worst.ratio())
                {
                    worst = figure;
                    worstFrom = from;
                    worstTo = to;
                }
            }
        char name[96];
        std::snprintf(name, sizeof name, "worst location change at %.2f: %d to %d", distance, worstFrom + 1,
                      worstTo + 1);
        print(name, worst);
        EXPECT_LE(worst.ratio(), allowedRatio) << name;
    }
}
// At high rates in short blocks a new layout's warm-up is spread over several calls before it fades in:
// that too without clicks.
TEST(Motion, SpreadWarmUpsAtHighRatesDoNotClick)
{
    const Setting fast{192000.0, 32};
    const auto drag = measure(ramp("distance", 0.2f, 0.9f, 0.05, 0.5, {}, fast), 0.75,
                              steady({{"distance", 0.2f}}), steady({{"distance", 0.9f}}), fast);
    print("fast drag 0.2 to 0.9 in 0.5 s, 192 kHz / 32", drag);
    EXPECT_LE(drag.ratio(), allowedRatio);

    auto start = locationValues(16), end = locationValues(13);
    start["distance"] = end["distance"] = 0.3107f;
    const Automation change = [=](int block, int)
    {
        return block * fast.blockSize / fast.rate < 0.15 ? start : end;
    };
    const auto jump = measure(change, 0.3, steady(start), steady(end), fast);
    print("location change 17 to 14, 192 kHz / 32", jump);
    EXPECT_LE(jump.ratio(), allowedRatio);
}
} // namespace

namespace
{
// The processor on its SIMD path and on the per-sample reference path, through moving settings (designs
// cross-faded in, layout changes warmed up), in blocks of a given size.
juce::AudioBuffer<float> renderMoving(double sampleRate, int blockLength,
                                      skelland::dsp::CascadeRunner::Path path)
{
    const int samples = (int)(0.25 * sampleRate);
    MorvaneAudioProcessor processor;
    processor.setCascadePath(path);
    setParameters(processor, {{"distance", 0.3f}, {"distanceAtt", 0.2f}});
    processor.prepareToPlay(sampleRate, blockLength);
    auto audio = makeTestSignal(2, samples, sampleRate);
    juce::MidiBuffer midi;
    for (int start = 0, block = 0; start < samples; start += blockLength, ++block)
    {
        // Automation at a coarse grid of its own, so that changes fall anywhere in a block.
        const double t = (double)start / samples;
        setParameters(processor, {{"distance", (float)(0.3 + 0.5 * t)},
                                  {"temperature", t < 0.5 ? 0.2f : 0.9f},
                                  {"dryWet", (float)(1.0 - 0.6 * t)}});
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, start,
                                      std::min(blockLength, samples - start));
        processor.processBlock(view, midi);
    }
    return audio;
}

TEST(Motion, SimdPathEqualsTheReferencePathBitForBit)
{
    using Path = skelland::dsp::CascadeRunner::Path;
    for (const double sampleRate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const int blockLength : {1, 2, 31, 32, 33, 63, 64, 512, 4097, 8192})
        {
            const auto simd = renderMoving(sampleRate, blockLength, Path::simd);
            const auto reference = renderMoving(sampleRate, blockLength, Path::reference);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(std::memcmp(simd.getReadPointer(c), reference.getReadPointer(c),
                                      sizeof(float) * (size_t)simd.getNumSamples()),
                          0)
                    << sampleRate << " Hz, blocks of " << blockLength << ", channel " << c;
        }
}
} // namespace
