// Cost of the audio path, printed as figures: one second of stereo audio at several rates with steady
// and swept parameters, one filter design, and the floor all of it stands on (two bare 32-section
// cascades). Every result is also given as a multiple of the floor at the same rate.
#include "PluginProcessor.h"
#include "dsp/ShelfCascadeDesign.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> makeNoise(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    juce::Random random(7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

void processOneSecond(MorvaneAudioProcessor& processor, juce::AudioBuffer<float>& audio, bool sweepDistance,
                      float& distance)
{
    juce::MidiBuffer midi;
    auto* distanceParameter = processor.parameterState.getParameter("distance");
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        if (sweepDistance)
        {
            // Up and down the whole range every 100 blocks (about a second at 48 kHz).
            distance += 0.01f;
            if (distance > 1.0f)
                distance -= 1.0f;
            distanceParameter->setValueNotifyingHost(distance < 0.5f ? 2.0f * distance
                                                                     : 2.0f - 2.0f * distance);
        }
        const int length = std::min(blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start, length);
        processor.processBlock(block, midi);
    }
}

void benchmarkProcessing(benchmark::State& state, bool sweepDistance)
{
    const double rate = (double)state.range(0);
    MorvaneAudioProcessor processor;
    processor.prepareToPlay(rate, blockSize);
    const auto source = makeNoise((int)rate);
    auto audio = source;
    float distance = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        audio.makeCopyOf(source, true);
        state.ResumeTiming();
        processOneSecond(processor, audio, sweepDistance, distance);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
    // Share of one core that real-time playback of this rate takes.
    // Share of one core that playing this rate in real time takes: 100 x seconds per second of audio.
    state.counters["cpu_percent"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProcessSecondSteady(benchmark::State& state)
{
    benchmarkProcessing(state, false);
}
// The sweep crosses the diagnostic probe's window; its table goes to the standard error stream, which is
// silenced here so that the figures stay readable (the cost of writing it is still measured).
void BM_ProcessSecondDistanceSwept(benchmark::State& state)
{
    std::fflush(stderr);
    const int savedStandardError = dup(fileno(stderr));
    const int nullDevice = open("/dev/null", O_WRONLY);
    dup2(nullDevice, fileno(stderr));
    benchmarkProcessing(state, true);
    std::fflush(stderr);
    dup2(savedStandardError, fileno(stderr));
    close(nullDevice);
    close(savedStandardError);
}

void BM_FilterDesign(benchmark::State& state)
{
    skelland::dsp::Cascade sections;
    float distance = 0.2f;
    for (auto _ : state)
    {
        distance = distance > 0.9f ? 0.2f : distance + 0.001f; // a new design every time, never the probe's
        if (std::abs(distance - 0.5f) < 0.02f)
            distance = 0.52f;
        skelland::dsp::designShelfCascade({distance, 0.625f, 0.7f, 1.0f}, 48000.0, sections);
        benchmark::DoNotOptimize(sections[0].b0);
    }
}

// The floor: two 32-section cascades run over one second of stereo audio, nothing else.
void BM_BareCascades(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    std::array<skelland::dsp::Cascade, 2> cascades;
    skelland::dsp::designShelfCascade({0.31071383f, 0.625f, 0.7f, 1.0f}, rate, cascades[0]);
    cascades[1] = cascades[0];
    const auto source = makeNoise((int)rate);
    auto audio = source;
    for (auto _ : state)
    {
        state.PauseTiming();
        audio.makeCopyOf(source, true);
        state.ResumeTiming();
        for (int channel = 0; channel < 2; ++channel)
        {
            float* samples = audio.getWritePointer(channel);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                samples[i] = skelland::dsp::filterSample(cascades[(size_t)channel], samples[i]);
        }
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
}

const std::vector<int64_t> rates{44100, 48000, 96000, 192000};

BENCHMARK(BM_BareCascades)->ArgsProduct({rates})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessSecondSteady)->ArgsProduct({rates})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessSecondDistanceSwept)->ArgsProduct({rates})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDesign)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then every per-second result as a multiple of the floor at its rate.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nCost of one second of stereo audio, as a multiple of two bare 32-section cascades:\n");
        for (const auto& [name, time] : seconds)
        {
            const auto slash = name.find('/');
            if (name.rfind("BM_ProcessSecond", 0) != 0 || slash == std::string::npos)
                continue;
            const auto floor = seconds.find("BM_BareCascades" + name.substr(slash));
            if (floor == seconds.end())
                continue;
            std::printf("  %-40s %8.2f ms  = %5.2f x floor (%.2f ms)\n", name.c_str(), time * 1e3,
                        time / floor->second, floor->second * 1e3);
        }
        const auto design = seconds.find("BM_FilterDesign");
        if (design != seconds.end())
            std::printf(
                "  one filter design: %.1f us; every 63 samples at 48 kHz that is %.1f ms per second\n",
                design->second * 1e6, design->second * 48000.0 / 63.0 * 1e3);
    }

private:
    std::map<std::string, double> seconds;
};
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
