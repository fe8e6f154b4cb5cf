// Cost of the audio path, printed as figures: one second of stereo audio at several rates with steady and
// swept parameters, on the reference path (sections sample by sample, scalar filter design) and on the SIMD
// path for every instruction set this processor has; one filter design; and two bare per-sample 32-section
// cascades. Every result is also given as a multiple of the reference path measured in the same run.
#include "dsp/ShelfCascadeDesign.h"
#include "dsp/StereoCascade.h"
#include "PluginProcessor.h"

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
using Path = skelland::dsp::CascadeRunner::Path;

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

// The sweep crosses the diagnostic probe's window; its table goes to the standard error stream, which is
// silenced while the audio path is measured (the cost of writing it is still measured).
class SilencedStandardError
{
public:
    SilencedStandardError()
    {
        std::fflush(stderr);
        saved = dup(fileno(stderr));
        const int nullDevice = open("/dev/null", O_WRONLY);
        dup2(nullDevice, fileno(stderr));
        close(nullDevice);
    }
    ~SilencedStandardError()
    {
        std::fflush(stderr);
        dup2(saved, fileno(stderr));
        close(saved);
    }

private:
    int saved = -1;
};

// target 0 with Path::simd: the best instruction set.
void benchmarkProcessing(benchmark::State& state, double rate, bool sweepDistance, Path path,
                         std::int64_t target)
{
    SilencedStandardError silence;
    skelland::dsp::useSimdTarget(target);
    MorvaneAudioProcessor processor;
    processor.setCascadePath(path);
    processor.setScalarDesign(path == Path::reference); // the reference is the whole scalar audio path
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
    skelland::dsp::useSimdTarget(0);
    // Share of one core that playing this rate in real time takes: 100 x seconds per second of audio.
    state.counters["cpu_percent"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FilterDesign(benchmark::State& state, std::int64_t target)
{
    skelland::dsp::useSimdTarget(target);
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
    skelland::dsp::useSimdTarget(0);
}

void BM_FilterDesignScalar(benchmark::State& state)
{
    skelland::dsp::Cascade sections;
    float distance = 0.2f;
    for (auto _ : state)
    {
        distance = distance > 0.9f ? 0.2f : distance + 0.001f;
        if (std::abs(distance - 0.5f) < 0.02f)
            distance = 0.52f;
        skelland::dsp::designShelfCascadeScalar({distance, 0.625f, 0.7f, 1.0f}, 48000.0, sections);
        benchmark::DoNotOptimize(sections[0].b0);
    }
}

// Two 32-section cascades run sample by sample over one second of stereo audio, nothing else.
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

// Benchmarks named "Process/<steady|swept>/<rate>/<reference|target>".
void registerProcessing()
{
    std::vector<std::pair<std::string, std::int64_t>> paths{{"reference", -1}};
    for (const auto& target : skelland::dsp::availableSimdTargets())
        paths.emplace_back(target.name, target.id);
    for (const bool swept : {false, true})
        for (const auto rate : rates)
            for (const auto& [name, target] : paths)
            {
                const std::string label = std::string("Process/") + (swept ? "swept/" : "steady/") +
                                          std::to_string(rate) + "/" + name;
                const Path path = target < 0 ? Path::reference : Path::simd;
                const std::int64_t id = target < 0 ? 0 : target;
                benchmark::RegisterBenchmark(label.c_str(), [=](benchmark::State& state)
                                             { benchmarkProcessing(state, (double)rate, swept, path, id); })
                    ->Unit(benchmark::kMillisecond);
            }
    for (const auto& [name, target] : paths)
        if (target >= 0)
            benchmark::RegisterBenchmark(("BM_FilterDesign/" + name).c_str(),
                                         [id = target](benchmark::State& state)
                                         { BM_FilterDesign(state, id); })
                ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_BareCascades)->ArgsProduct({rates})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDesignScalar)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then every SIMD result as a multiple of the reference path at the same rate and
// motion.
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
        std::printf("\nOne second of stereo audio; SIMD paths as a multiple of the per-sample reference path "
                    "(same run), and the share of one core at real time:\n");
        for (const auto& [name, time] : seconds)
        {
            if (name.rfind("Process/", 0) != 0)
                continue;
            const auto slash = name.rfind('/');
            const auto reference = seconds.find(name.substr(0, slash) + "/reference");
            if (reference == seconds.end())
                continue;
            std::printf("  %-36s %8.2f ms = %5.3f x reference (%.2f ms); %5.2f %% of a core\n", name.c_str(),
                        time * 1e3, time / reference->second, reference->second * 1e3, time * 100.0);
        }
        const auto scalar = seconds.find("BM_FilterDesignScalar");
        for (const auto& [name, time] : seconds)
            if (name.rfind("BM_FilterDesign/", 0) == 0 && scalar != seconds.end())
                std::printf(
                    "  one filter design on %-8s %5.1f us = %.3f x the scalar design (%.1f us); every 63 "
                    "samples at 48 kHz that is %.1f ms per second\n",
                    name.substr(16).c_str(), time * 1e6, time / scalar->second, scalar->second * 1e6,
                    time * 48000.0 / 63.0 * 1e3);
    }

private:
    std::map<std::string, double> seconds;
};
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    registerProcessing();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
