#include "AllocationCounter.h"
#include "CapturedStandardError.h"
#include "dsp/StereoCascade.h"
#include "processor/DistanceGains.h"
#include "processor/Parameters.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

namespace
{
using namespace skelland::testing;

constexpr double rate = 48000.0;
constexpr float unityGain = 0.5623413f; // 0 dB

// Settings with an identity filter (fully dry), so only the two gains act on the signal.
const std::map<std::string, float> dryUnity{
    {"distance", 0.0f}, {"distanceAtt", 0.0f}, {"dryWet", 0.0f}, {"gain", unityGain}};

void prepared(MorvaneAudioProcessor& processor, const std::map<std::string, float>& values, int channels = 2,
              double sampleRate = rate)
{
    setParameters(processor, values);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(processor.setBusesLayout(layout));
    processor.prepareToPlay(sampleRate, 512);
}

TEST(AudioRender, DefaultSettingsAbsorbHighFrequencies)
{
    struct ToneCase
    {
        double hz;
        double expectedLossDb;
    };
    for (const auto& c : {ToneCase{1000.0, 1.49}, ToneCase{4000.0, 6.92}, ToneCase{8000.0, 23.27}})
    {
        MorvaneAudioProcessor processor;
        prepared(processor, {{"gain", unityGain}});
        auto buffer = makeSine(2, 24000, rate, c.hz);
        processInBlocks(processor, buffer, 512);
        // The audio path realises exactly the designed cascade, which lies within about a dB of the
        // absorption target between its anchors.
        const double designedLoss =
            skelland::dsp::cascadeLossDb(processor.getFilterSections()[0], c.hz, rate);
        const double inputDb = juce::Decibels::gainToDecibels(0.5 / std::sqrt(2.0));
        for (int channel = 0; channel < 2; ++channel)
        {
            const double measuredLoss = inputDb - rmsDb(buffer, channel, 12000, 12000);
            EXPECT_NEAR(measuredLoss, designedLoss, 0.05) << c.hz << " Hz";
            EXPECT_NEAR(measuredLoss, c.expectedLossDb, 1.5) << c.hz << " Hz";
        }
    }
}

TEST(AudioRender, SteadyGainsScaleTheSignal)
{
    struct GainCase
    {
        const char* description;
        std::map<std::string, float> values;
        double expectedGain;
    };
    const float sixDbPerDoubling = std::sqrt(1.0f / 3.0f);
    const GainCase cases[] = {
        {"unity", dryUnity, 1.0},
        {"+20 dB", {{"distance", 0.0f}, {"dryWet", 0.0f}, {"gain", 1.0f}}, 10.0},
        {"-60 dB", {{"distance", 0.0f}, {"dryWet", 0.0f}, {"gain", 0.1f}}, 0.001},
        {"gain 0", {{"distance", 0.0f}, {"dryWet", 0.0f}, {"gain", 0.0f}}, 0.0},
        {"gain below -100 dB", {{"distance", 0.0f}, {"dryWet", 0.0f}, {"gain", 0.0316f}}, 0.0},
        {"6 dB per doubling at 300 m",
         {{"distance", 0.31071383f},
          {"distanceAtt", sixDbPerDoubling},
          {"dryWet", 0.0f},
          {"gain", unityGain}},
         std::pow(10.0, -49.4 / 20.0)},
        {"18 dB per doubling at 50 m",
         {{"distance", std::pow(50.0f * 3.28084f / 105600.0f, 0.25f)},
          {"distanceAtt", 1.0f},
          {"dryWet", 0.0f},
          {"gain", unityGain}},
         0.0},
        {"no attenuation within 1 m",
         {{"distance", 0.07f}, {"distanceAtt", 1.0f}, {"dryWet", 0.0f}, {"gain", unityGain}},
         1.0},
    };
    for (const auto& c : cases)
    {
        MorvaneAudioProcessor processor;
        prepared(processor, c.values);
        auto input = makeTestSignal(2, 2048, rate);
        auto buffer = input;
        processInBlocks(processor, buffer, 256);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); i += 97)
            {
                const double expected = c.expectedGain * input.getSample(channel, i);
                if (c.expectedGain == 0.0)
                    ASSERT_EQ(buffer.getSample(channel, i), 0.0f) << c.description;
                else
                    ASSERT_NEAR(buffer.getSample(channel, i), expected, std::abs(expected) * 0.006 + 1e-9)
                        << c.description << " at " << i;
            }
    }
}

TEST(AudioRender, DistanceAttenuationOffLeavesTheLevelExact)
{
    MorvaneAudioProcessor processor;
    prepared(processor, {{"distance", 0.9f}, {"distanceAtt", 0.0f}, {"dryWet", 0.0f}, {"gain", 0.5623413f}});
    auto input = makeTestSignal(2, 512, rate);
    auto buffer = input;
    processInBlocks(processor, buffer, 512);
    // Only the output gain of 0.5623413 (a hair from 1) acts.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(buffer.getSample(0, i), input.getSample(0, i), 1e-5f);
}

TEST(AudioRender, BlockBoundariesDoNotChangeTheOutput)
{
    // A parameter sweep rendered in different block sizes gives the same samples: smoothing and the
    // redesign schedule run on across blocks.
    auto render = [](int blockSize)
    {
        MorvaneAudioProcessor processor;
        prepared(processor, {{"distance", 0.2f}, {"gain", unityGain}});
        auto buffer = makeTestSignal(2, 6000, rate);
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            if (start >= 1000 && start < 1000 + blockSize)
                setParameters(processor, {{"distance", 0.35f}, {"temperature", 0.9f}, {"distanceAtt", 0.3f}});
            const int length = std::min(blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, start, length);
            processor.processBlock(block, midi);
        }
        return buffer;
    };
    // Block sizes that all start a block at sample 1000, where the change is made.
    const auto reference = render(200);
    for (int blockSize : {1, 8, 40, 125, 500, 1000})
    {
        const auto other = render(blockSize);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ(other.getSample(channel, i), reference.getSample(channel, i))
                    << "block " << blockSize << " sample " << i;
    }
}

TEST(AudioRender, ParameterChangesRampOver20Milliseconds)
{
    MorvaneAudioProcessor processor;
    prepared(processor, dryUnity);
    juce::AudioBuffer<float> ones(2, 2000);
    ones.clear();
    for (int i = 0; i < 2000; ++i)
        ones.setSample(0, i, 1.0f);
    setParameter(processor, "gain", 1.0f); // +20 dB
    processInBlocks(processor, ones, 100);

    // The smoothed parameter moves linearly over 960 samples; the gain follows it per sample.
    EXPECT_GT(ones.getSample(0, 0), 1.0f);
    EXPECT_LT(ones.getSample(0, 0), 1.01f);
    const float halfway = 0.5623413f + (1.0f - 0.5623413f) * 480.0f / 960.0f;
    EXPECT_NEAR(ones.getSample(0, 479), 10.0f * std::pow(halfway, 4.0f), 1e-3f);
    EXPECT_LT(ones.getSample(0, 958), 10.0f);
    EXPECT_NEAR(ones.getSample(0, 959), 10.0f, 1e-5f);
    EXPECT_NEAR(ones.getSample(0, 1999), 10.0f, 1e-5f);
    for (int i = 1; i < 960; ++i)
        ASSERT_GT(ones.getSample(0, i), ones.getSample(0, i - 1));
}

TEST(AudioRender, MonoFiltersOnlyTheFirstChannel)
{
    MorvaneAudioProcessor mono, stereo;
    prepared(mono, {{"distance", 0.3f}}, 1);
    prepared(stereo, {{"distance", 0.3f}}, 2);
    auto monoBuffer = makeTestSignal(1, 3000, rate);
    auto stereoBuffer = makeTestSignal(2, 3000, rate);
    processInBlocks(mono, monoBuffer, 256);
    processInBlocks(stereo, stereoBuffer, 256);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(monoBuffer.getSample(0, i), stereoBuffer.getSample(0, i));
}

TEST(AudioRender, ChannelsBeyondTheFirstTwoAndExtraOutputsAreHandled)
{
    MorvaneAudioProcessor processor;
    prepared(processor, {{"distance", 0.3f}});
    // A host buffer with more channels than the processor's two: the extra ones are left alone.
    auto buffer = makeTestSignal(4, 1024, rate);
    const auto input = buffer;
    processInBlocks(processor, buffer, 256);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_EQ(buffer.getSample(2, i), input.getSample(2, i));
        ASSERT_EQ(buffer.getSample(3, i), input.getSample(3, i));
    }

    // Fewer inputs than outputs (a layout only a host that ignores the layout check would give): the
    // outputs without an input are cleared and the first channel is still filtered.
    struct AnyLayoutProcessor : MorvaneAudioProcessor
    {
        bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
    } wide;
    setParameters(wide, {{"distance", 0.3f}});
    wide.setPlayConfigDetails(1, 2, rate, 256);
    ASSERT_EQ(wide.getTotalNumInputChannels(), 1);
    ASSERT_EQ(wide.getTotalNumOutputChannels(), 2);
    wide.prepareToPlay(rate, 256);
    MorvaneAudioProcessor mono;
    prepared(mono, {{"distance", 0.3f}}, 1);
    auto two = makeTestSignal(2, 256, rate);
    auto one = makeTestSignal(1, 256, rate);
    juce::MidiBuffer midi;
    wide.processBlock(two, midi);
    mono.processBlock(one, midi);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(two.getSample(1, i), 0.0f);
        ASSERT_EQ(two.getSample(0, i), one.getSample(0, i));
    }
}

TEST(AudioRender, SteadySettingsFollowTheSampleFormulasExactly)
{
    // An independent per-sample reference: the designed sections in transposed direct form II with the
    // signal rounded to single precision between sections, times the distance loss and the output gain.
    // Read through volatiles so that the compiler cannot fold the formulas at build time with a more
    // exact arithmetic than the run-time maths library the processor uses.
    volatile float settings[] = {0.3f, 0.4f, 0.7f};
    const float d = settings[0], a = settings[1], g = settings[2];
    MorvaneAudioProcessor processor;
    prepared(processor, {{"distance", d}, {"distanceAtt", a}, {"dryWet", 0.8f}, {"gain", g}});
    auto sections = processor.getFilterSections()[0];
    for (auto& s : sections)
        s.s1 = s.s2 = 0.0;

    const float feet = (((105600.0f * d) * d) * d) * d;
    const double metres = feet / 3.28084;
    const float slope = a * (a * -18.0f);
    const double lossDb = slope * std::log2(std::max(metres, 1.0));
    const double gDist = std::pow(10.0, lossDb / 20.0);
    const float levelDb = std::fma(80.0f, std::log10(g), 20.0f);
    const float gOut = std::pow(10.0f, 0.05f * levelDb);

    auto input = makeTestSignal(2, 1500, rate);
    auto output = input;
    processInBlocks(processor, output, 128);
    for (int i = 0; i < 1500; ++i)
    {
        float x = input.getSample(0, i);
        for (auto& s : sections)
        {
            const double in = x;
            const double y = s.b0 * in + s.s1;
            s.s1 = s.b1 * in - s.a1 * y + s.s2;
            s.s2 = s.b2 * in - s.a2 * y;
            x = (float)y;
        }
        ASSERT_EQ(output.getSample(0, i), (float)(gOut * (gDist * x))) << i;
    }
}

// Fully dry the filter passes the sound as it is, so the output of a constant input shows the distance
// loss of every sample: while the distance or its loss per doubling moves, the loss of each smoothed value
// (within a float's rounding); once they rest, exactly what they give held from the start.
TEST(AudioRender, TheDistanceLossFollowsItsSettingsAndRestsExactly)
{
    struct Case
    {
        const char* what;
        float distanceFrom, distanceAttFrom, distanceTo, distanceAttTo;
    };
    const Case cases[] = {{"the distance moves", 0.3f, 0.5f, 0.6f, 0.5f},
                          {"its loss per doubling moves", 0.6f, 0.2f, 0.6f, 0.5f},
                          {"both move", 0.9f, 0.8f, 0.6f, 0.5f}};
    const auto ones = [](int samples)
    {
        juce::AudioBuffer<float> buffer(2, samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(c, i, 1.0f);
        return buffer;
    };
    const int samples = 4096; // the 20 ms ramp (960 samples), then at rest
    for (const auto& c : cases)
    {
        MorvaneAudioProcessor moving;
        prepared(moving, {{"distance", c.distanceFrom},
                          {"distanceAtt", c.distanceAttFrom},
                          {"dryWet", 0.0f},
                          {"gain", 0.8f}});
        setParameters(moving, {{"distance", c.distanceTo}, {"distanceAtt", c.distanceAttTo}});
        auto output = ones(samples);
        processInBlocks(moving, output, 256);

        MorvaneAudioProcessor holding;
        prepared(
            holding,
            {{"distance", c.distanceTo}, {"distanceAtt", c.distanceAttTo}, {"dryWet", 0.0f}, {"gain", 0.8f}});
        auto heldOutput = ones(samples);
        processInBlocks(holding, heldOutput, 256);

        // The smoothers' values, sample by sample.
        const auto distances = smoothedRamp(c.distanceFrom, c.distanceTo, samples, rate);
        const auto distanceAtts = smoothedRamp(c.distanceAttFrom, c.distanceAttTo, samples, rate);
        const double rest = skelland::params::distanceGain(c.distanceTo, c.distanceAttTo);
        const float heldSample = heldOutput.getSample(0, samples - 1);
        double largest = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const float sample = output.getSample(0, i);
            ASSERT_EQ(sample, output.getSample(1, i)) << c.what;
            const float d = distances[(size_t)i], a = distanceAtts[(size_t)i];
            if (d == c.distanceTo && a == c.distanceAttTo)
                ASSERT_EQ(sample, heldSample) << c.what << ", sample " << i;
            else
                largest = std::max(
                    largest,
                    std::abs(sample / (heldSample * skelland::params::distanceGain(d, a) / rest) - 1.0));
        }
        EXPECT_LT(largest, 3.0e-7) << c.what;
    }
}

TEST(AudioRender, ARedesignFollowsEveryChangeOfSettingsOrRate)
{
    // The processor skips a design whose settings are unchanged; any one change must still give exactly
    // the cascade a fresh design gives.
    struct Change
    {
        const char* description;
        std::map<std::string, float> values;
        double sampleRate;
    };
    const Change changes[] = {
        {"nothing", {}, rate},
        {"distance", {{"distance", 0.4f}}, rate},
        {"temperature", {{"temperature", 0.2f}}, rate},
        {"humidity", {{"humidity", 0.3f}}, rate},
        {"dry/wet", {{"dryWet", 0.6f}}, rate},
        {"sample rate", {}, 44100.0},
    };
    for (const auto& change : changes)
    {
        MorvaneAudioProcessor processor;
        prepared(processor, {{"distance", 0.35f}});
        auto buffer = makeTestSignal(2, 512, rate);
        processInBlocks(processor, buffer, 512);

        setParameters(processor, change.values);
        if (change.sampleRate != rate)
            processor.prepareToPlay(change.sampleRate, 512);
        auto more = makeTestSignal(2, 2048, change.sampleRate); // past the 20 ms ramp and a redesign
        processInBlocks(processor, more, 512);

        auto p = [&](const char* id)
        {
            return parameterValue(processor, id);
        };
        skelland::dsp::Cascade expected;
        skelland::dsp::designShelfCascade({p("distance"), p("temperature"), p("humidity"), p("dryWet")},
                                          change.sampleRate, expected);
        for (size_t i = 0; i < expected.size(); ++i)
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto& actual = processor.getFilterSections()[(size_t)channel][i];
                ASSERT_EQ(actual.b0, expected[i].b0) << change.description << " section " << i;
                ASSERT_EQ(actual.b1, expected[i].b1) << change.description;
                ASSERT_EQ(actual.b2, expected[i].b2) << change.description;
                ASSERT_EQ(actual.a1, expected[i].a1) << change.description;
                ASSERT_EQ(actual.a2, expected[i].a2) << change.description;
            }
    }
}

namespace
{
// The smoothed distance the processor designs for at `sample` after its target moved from `from` to `to`
// (a 20 ms linear ramp that starts with the block after the change).
float smoothedDistanceAt(float from, float to, int sample)
{
    return smoothedRamp(from, to, sample + 1, rate)[(size_t)sample];
}

void expectTheExactDesign(MorvaneAudioProcessor& processor, float distance, const char* what)
{
    skelland::dsp::Cascade expected;
    skelland::dsp::designShelfCascade({distance, parameterValue(processor, "temperature"),
                                       parameterValue(processor, "humidity"),
                                       parameterValue(processor, "dryWet")},
                                      rate, expected);
    const auto& actual = processor.getFilterSections()[0];
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const double pairs[5][2] = {{actual[i].b0, expected[i].b0},
                                    {actual[i].b1, expected[i].b1},
                                    {actual[i].b2, expected[i].b2},
                                    {actual[i].a1, expected[i].a1},
                                    {actual[i].a2, expected[i].a2}};
        for (const auto& pair : pairs)
            ASSERT_EQ(std::memcmp(&pair[0], &pair[1], sizeof(double)), 0) << what << ", section " << i;
    }
}
} // namespace

// Designs on the way take the faster arithmetic, but not where it would show: the probe's designs are
// exact, and a design made on the way is made again exactly when the settings come to rest at its values
// (here by the host setting the distance the ramp had reached, and a reset).
TEST(AudioRender, DesignsAtRestAndForTheProbeAreExactWhicheverWayTheSettingsCame)
{
    constexpr int lastDesign = 6 * 63; // designs at samples 0, 63, ... of the ramp
    {
        MorvaneAudioProcessor processor;
        prepared(processor, {{"distance", 0.48f}});
        setParameters(processor, {{"distance", 0.52f}});
        auto buffer = makeTestSignal(2, lastDesign + 1, rate);
        CapturedStandardError probeTable; // the probe prints its table there
        processInBlocks(processor, buffer, 512);
        const float designed = smoothedDistanceAt(0.48f, 0.52f, lastDesign);
        ASSERT_TRUE(skelland::dsp::isProbeDistance(designed)) << designed;
        expectTheExactDesign(processor, designed, "the probe's distance on the way");
    }
    {
        MorvaneAudioProcessor processor;
        prepared(processor, {{"distance", 0.3f}});
        setParameters(processor, {{"distance", 0.4f}});
        auto buffer = makeTestSignal(2, lastDesign + 1, rate);
        processInBlocks(processor, buffer, 512);
        const float designed = smoothedDistanceAt(0.3f, 0.4f, lastDesign);
        ASSERT_NE(designed, 0.4f);
        setParameters(processor, {{"distance", designed}});
        processor.reset();
        auto more = makeTestSignal(2, 64, rate);
        processInBlocks(processor, more, 64);
        expectTheExactDesign(processor, designed, "at rest where a design on the way was made");
    }
}

TEST(AudioRender, ProcessingBeforePrepareAndEmptyBlocksAreValid)
{
    MorvaneAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi); // only sets the smoother targets

    auto buffer = makeTestSignal(2, 1024, rate);
    processor.processBlock(buffer, midi); // smoothers jump, first sample designs at 48 kHz
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
    EXPECT_FALSE(processor.getFilterSections()[0][0].isIdentity());
}

TEST(AudioRender, BothChannelsGetTheSameDesign)
{
    MorvaneAudioProcessor processor;
    prepared(processor, {{"distance", 0.42f}, {"humidity", 0.15f}}, 2, 96000.0);
    const auto& sections = processor.getFilterSections();
    for (size_t i = 0; i < sections[0].size(); ++i)
    {
        EXPECT_EQ(sections[0][i].b0, sections[1][i].b0);
        EXPECT_EQ(sections[0][i].a2, sections[1][i].a2);
    }
    EXPECT_EQ(processor.getCurrentSampleRate(), 96000.0);

    MorvaneAudioProcessor badRate;
    prepared(badRate, {}, 2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(badRate.getCurrentSampleRate(), 48000.0);
    prepared(badRate, {}, 2, -1.0);
    EXPECT_EQ(badRate.getCurrentSampleRate(), 48000.0);
}

TEST(AudioRender, StateRestoredBeforeTheFirstBlockStartsWithoutARamp)
{
    const std::map<std::string, float> restored{{"distance", 0.05f}, {"gain", 1.0f}, {"dryWet", 0.0f}};
    MorvaneAudioProcessor source;
    setParameters(source, restored);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    // As an LV2 host does it: prepare with the defaults, then restore, then play.
    MorvaneAudioProcessor restoredLate;
    prepared(restoredLate, {});
    restoredLate.setStateInformation(state.getData(), (int)state.getSize());
    MorvaneAudioProcessor restoredEarly;
    prepared(restoredEarly, restored);

    auto late = makeTestSignal(2, 2048, rate);
    auto early = late;
    processInBlocks(restoredLate, late, 256);
    processInBlocks(restoredEarly, early, 256);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(late.getSample(0, i), early.getSample(0, i)) << i;

    // Once playing, a recalled state ramps as usual.
    restoredEarly.setStateInformation(state.getData(), (int)state.getSize());
    MorvaneAudioProcessor fresh;
    juce::MemoryBlock defaults;
    fresh.getStateInformation(defaults);
    restoredEarly.setStateInformation(defaults.getData(), (int)defaults.getSize());
    auto ramped = makeTestSignal(2, 64, rate);
    const auto input = ramped;
    processInBlocks(restoredEarly, ramped, 64);
    EXPECT_NEAR(ramped.getSample(0, 0) / input.getSample(0, 0), 10.0f, 0.1f); // still near +20 dB
}

TEST(AudioRender, TheAllocationCountSeesNewAndTheCAllocator)
{
    const ScopedAllocationCount allocations;
    void* volatile block = std::malloc(24);
    std::free(block);
    auto text = std::make_unique<std::string>(100, 'x');
    EXPECT_GE(allocations.count(), 3u); // malloc, the string object and its characters
}

TEST(AudioRender, ProcessingAllocatesNothing)
{
    MorvaneAudioProcessor processor;
    prepared(processor, {});
    auto buffer = makeTestSignal(2, 512, rate);
    juce::MidiBuffer midi;

    CapturedStandardError probeOutput;
    std::size_t allocations = 0;
    for (int block = 0; block < 40; ++block)
    {
        // Sweep every parameter, and pass the probe's distance window on the way.
        const float phase = (float)block / 40.0f;
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost(phase);
        processor.getParameters()[0]->setValueNotifyingHost(0.45f + 0.1f * phase);

        const ScopedAllocationCount during;
        processor.processBlock(buffer, midi);
        allocations += during.count();
    }
    EXPECT_EQ(allocations, 0u);
    processor.writePendingProbeTables();
    EXPECT_GT(count(probeOutput.text(), "=== Iterative Correction Probe"), 0);
}

} // namespace

TEST(AudioRender, ANonFiniteInputSampleDoesNotBreakTheChannel)
{
    // NaN or an infinity, once or over a run, on either channel: the output is finite from the next block
    // on, and once the filter has settled it is a fresh instance's.
    constexpr int samples = 24000, blockLength = 512, bad = 1000, settled = 12000;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto clean = makeTestSignal(2, samples, rate);
    auto fresh = clean;
    MorvaneAudioProcessor freshProcessor;
    prepared(freshProcessor, {{"distance", 0.4f}});
    processInBlocks(freshProcessor, fresh, blockLength);

    for (const float value : {nan, inf, -inf})
        for (const int run : {1, 100})
            for (const int channel : {0, 1})
            {
                SCOPED_TRACE(testing::Message() << value << " x" << run << " on channel " << channel);
                auto audio = clean;
                for (int i = bad; i < bad + run; ++i)
                    audio.setSample(channel, i, value);
                MorvaneAudioProcessor processor;
                prepared(processor, {{"distance", 0.4f}});
                processInBlocks(processor, audio, blockLength);
                const int nextBlock = (bad + run + blockLength - 1) / blockLength * blockLength;
                for (int c = 0; c < 2; ++c)
                    for (int i = nextBlock; i < samples; ++i)
                    {
                        ASSERT_TRUE(std::isfinite(audio.getSample(c, i))) << c << " " << i;
                        if (i >= settled)
                        {
                            ASSERT_NEAR(audio.getSample(c, i), fresh.getSample(c, i), 1.0e-6)
                                << c << " " << i;
                        }
                    }
            }
}
