// Cost of the audio path, printed as figures: one second of stereo audio at several rates with steady and
// swept parameters, on the reference path (sections sample by sample, scalar filter design) and on the SIMD
// path for every instruction set this processor has; one filter design; and two bare per-sample 32-section
// cascades. Every result is also given as a multiple of the reference path measured in the same run.
// Then the renderer's fly-bys: what --propagation adds (the warp into the listener's time) against the
// air filter itself, and the tabulated interpolator against a plain per-sample evaluation of its kernel.
#include "dsp/DesignCache.h"
#include "dsp/FractionalDelay.h"
#include "dsp/Propagation.h"
#include "dsp/ShelfCascadeDesign.h"
#include "dsp/StereoCascade.h"
#include "PluginProcessor.h"
#include "processor/DistanceGains.h"
#include "processor/Parameters.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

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

// The distances the design benchmarks step through: a new design every time, never the probe's.
float nextDesignDistance(float distance)
{
    distance = distance > 0.9f ? 0.2f : distance + 0.001f;
    return std::abs(distance - 0.5f) < 0.02f ? 0.52f : distance;
}

void BM_FilterDesign(benchmark::State& state, std::int64_t target)
{
    skelland::dsp::useSimdTarget(target);
    skelland::dsp::Cascade sections;
    float distance = 0.2f;
    for (auto _ : state)
    {
        distance = nextDesignDistance(distance);
        skelland::dsp::designShelfCascade({distance, 0.625f, 0.7f, 1.0f}, 48000.0, sections);
        benchmark::DoNotOptimize(sections[0].b0);
    }
    skelland::dsp::useSimdTarget(0);
}

// One design as the audio path makes it while the distance moves, on the best instruction set, with the
// air's band absorption kept between designs: range(0) the sample rate, range(1) 1 = the faster blend of
// the anchors' losses made on the way, 0 = the exact arithmetic (what the audio path used before).
void BM_FilterDesignOnTheWay(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const auto arithmetic = state.range(1) == 1 ? skelland::dsp::DesignArithmetic::whileMoving
                                                : skelland::dsp::DesignArithmetic::exact;
    skelland::dsp::Cascade sections;
    skelland::dsp::DesignCache cache;
    float distance = 0.2f;
    for (auto _ : state)
    {
        distance = nextDesignDistance(distance);
        skelland::dsp::designShelfCascade({distance, 0.625f, 0.7f, 1.0f}, rate, sections, nullptr, nullptr,
                                          &cache, arithmetic);
        benchmark::DoNotOptimize(sections[0].b0);
    }
}

void BM_FilterDesignScalar(benchmark::State& state)
{
    skelland::dsp::Cascade sections;
    float distance = 0.2f;
    for (auto _ : state)
    {
        distance = nextDesignDistance(distance);
        skelland::dsp::designShelfCascadeScalar({distance, 0.625f, 0.7f, 1.0f}, 48000.0, sections);
        benchmark::DoNotOptimize(sections[0].b0);
    }
}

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

//==============================================================================================
// Fly-bys as the renderer makes them: two seconds of stereo noise sent at 48 kHz.
namespace propagation = skelland::propagation;
constexpr double flyByRate = 48000.0;
constexpr double flyBySeconds = 2.0;
constexpr int automationBlock = 64; // as the renderer sets a moving distance

struct FlyByCase
{
    const char* name;
    propagation::Trajectory trajectory;
};

const std::vector<FlyByCase>& flyByCases()
{
    static const std::vector<FlyByCase> cases{
        {"held-300m", propagation::Trajectory::held(300.0)},
        {"approach-50mps", propagation::Trajectory::keyed({{0.0, 1000.0}, {10.0, 500.0}})},
        {"pass-by-40mps", propagation::Trajectory::passBy(40.0, 25.0, 1.0)},
    };
    return cases;
}

// The Distance parameter's value for a distance in metres, as the renderer sets it.
float distanceValue(double metres)
{
    constexpr double metresPerFoot = 0.3048;
    return (float)std::min(1.0, std::pow(metres / metresPerFoot / skelland::params::maxDistanceFeet, 0.25));
}

// The renderer's processing: the listener's samples from `first` on, the Distance set every 64 samples
// while the source moves.
void processAsTheRendererDoes(MorvaneAudioProcessor& processor, const propagation::Propagation& heard,
                              juce::AudioBuffer<float>& audio, int first)
{
    auto* distance = processor.parameterState.getParameter("distance");
    const bool moving = !heard.trajectory().isHeld();
    auto valueAt = [&](int sample)
    {
        return distanceValue(heard.trajectory().distance(heard.arrivalAt(sample / flyByRate).tau));
    };
    distance->setValueNotifyingHost(valueAt(first));
    const int block = moving ? automationBlock : blockSize;
    processor.prepareToPlay(flyByRate, block);
    juce::MidiBuffer midi;
    for (int start = first; start < audio.getNumSamples(); start += block)
    {
        if (moving && start > first)
            distance->setValueNotifyingHost(valueAt(start));
        const int length = std::min(block, audio.getNumSamples() - start);
        juce::AudioBuffer<float> piece(audio.getArrayOfWritePointers(), 2, start, length);
        processor.processBlock(piece, midi);
    }
}

// A whole render's audio work, with or without --propagation (per second sent).
void BM_FlyBy(benchmark::State& state, const FlyByCase& flyBy, bool propagates)
{
    SilencedStandardError silence;
    const propagation::Propagation heard(flyBy.trajectory,
                                         propagates ? propagation::speedOfSound(20.0) : 0.0);
    const auto source = makeNoise((int)(flyBySeconds * flyByRate));
    MorvaneAudioProcessor processor;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> audio;
        int first = 0;
        if (propagates)
        {
            const skelland::dsp::ListenerWarp warp(heard, flyByRate, source.getNumSamples());
            audio.setSize(2, warp.outputLength());
            warp.process(source.getArrayOfReadPointers(), audio.getArrayOfWritePointers(), 2);
            first = warp.firstSoundingSample();
        }
        else
            audio.makeCopyOf(source);
        processAsTheRendererDoes(processor, heard, audio, first);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
}

// The warp alone, tabulated kernel (per second sent).
void BM_Warp(benchmark::State& state, const FlyByCase& flyBy)
{
    const propagation::Propagation heard(flyBy.trajectory, propagation::speedOfSound(20.0));
    const auto source = makeNoise((int)(flyBySeconds * flyByRate));
    const skelland::dsp::ListenerWarp warp(heard, flyByRate, source.getNumSamples());
    juce::AudioBuffer<float> audio(2, warp.outputLength());
    for (auto _ : state)
    {
        warp.process(source.getArrayOfReadPointers(), audio.getArrayOfWritePointers(), 2);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
}

// The plain reference: every listener sample evaluated directly from the kernel's formula (per second
// sent).
void BM_WarpReference(benchmark::State& state, const FlyByCase& flyBy)
{
    const propagation::Propagation heard(flyBy.trajectory, propagation::speedOfSound(20.0));
    const auto source = makeNoise((int)(flyBySeconds * flyByRate));
    const skelland::dsp::ListenerWarp warp(heard, flyByRate, source.getNumSamples());
    juce::AudioBuffer<float> audio(2, warp.outputLength());
    const int length = source.getNumSamples();
    for (auto _ : state)
    {
        for (int n = 0; n < audio.getNumSamples(); ++n)
        {
            const auto arrival = heard.arrivalAt(n / flyByRate);
            const double scale = std::max(1.0, arrival.pitchRatio);
            const double position = arrival.tau * flyByRate;
            const double reach = skelland::dsp::sincHalfWidth * scale;
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* in = source.getReadPointer(channel);
                double sum = 0.0;
                for (int k = std::max(0, (int)std::ceil(position - reach));
                     k <= std::min(length - 1, (int)std::floor(position + reach)); ++k)
                    sum += in[k] * skelland::dsp::windowedSinc((position - k) / scale) / scale;
                audio.setSample(channel, n, (float)sum);
            }
        }
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
}

void registerFlyBys()
{
    for (const auto& flyBy : flyByCases())
    {
        const std::string name = flyBy.name;
        for (const bool propagates : {false, true})
            benchmark::RegisterBenchmark(
                ("FlyBy/" + name + (propagates ? "/propagation" : "/filter-only")).c_str(),
                [&flyBy, propagates](benchmark::State& state) { BM_FlyBy(state, flyBy, propagates); })
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Warp/" + name + "/table").c_str(),
                                     [&flyBy](benchmark::State& state) { BM_Warp(state, flyBy); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Warp/" + name + "/reference").c_str(),
                                     [&flyBy](benchmark::State& state) { BM_WarpReference(state, flyBy); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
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

// The distance loss of one second at 48 kHz while the distance and its loss per doubling move: sample by
// sample with the C library's maths (the plain path, as held settings take it), and in pieces of 512 as the
// audio path takes them on the way (no sample at rest).
struct DistanceSweep
{
    std::vector<float> distance, distanceAtt;
    std::vector<double> gains;
    DistanceSweep() : distance(48000), distanceAtt(48000), gains(48000)
    {
        for (size_t i = 0; i < distance.size(); ++i)
        {
            distance[i] = 0.1f + 0.8f * (float)i / 48000.0f;
            distanceAtt[i] = 0.5f + 0.2f * (float)i / 48000.0f;
        }
    }
};

void BM_DistanceLoss(benchmark::State& state, bool simd)
{
    DistanceSweep sweep;
    const float restsNowhere = -1.0f;
    for (auto _ : state)
    {
        if (simd)
            for (size_t start = 0; start < sweep.gains.size(); start += blockSize)
                skelland::params::distanceGainsOfPiece(
                    sweep.distance.data() + start, sweep.distanceAtt.data() + start,
                    (int)std::min<size_t>(blockSize, sweep.gains.size() - start), restsNowhere, restsNowhere,
                    1.0, sweep.gains.data() + start);
        else
            for (size_t i = 0; i < sweep.gains.size(); ++i)
                sweep.gains[i] = skelland::params::distanceGain(sweep.distance[i], sweep.distanceAtt[i]);
        benchmark::DoNotOptimize(sweep.gains.data());
    }
}
BENCHMARK_CAPTURE(BM_DistanceLoss, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DistanceLoss, simd, true)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_BareCascades)->ArgsProduct({rates})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDesignScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterDesignOnTheWay)
    ->ArgsProduct({{48000, 192000}, {0, 1}})
    ->ArgNames({"rate", "onTheWay"})
    ->Unit(benchmark::kMicrosecond);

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
            // A distance swept at 192 kHz, on the path the plug-in takes, should take at most 1.5 % of a
            // core.
            const bool sweptAtTheTopRate =
                name == std::string("Process/swept/192000/") + skelland::dsp::chosenSimdTarget().name;
            std::printf("  %-36s %8.2f ms = %5.3f x reference (%.2f ms); %5.2f %% of a core%s\n",
                        name.c_str(), time * 1e3, time / reference->second, reference->second * 1e3,
                        time * 100.0, sweptAtTheTopRate ? " (goal: at most 1.5 %)" : "");
        }
        const auto scalar = seconds.find("BM_FilterDesignScalar");
        for (const auto& [name, time] : seconds)
            if (name.rfind("BM_FilterDesign/", 0) == 0 && scalar != seconds.end())
                std::printf(
                    "  one filter design on %-8s %5.1f us = %.3f x the scalar design (%.1f us); every 63 "
                    "samples at 48 kHz that is %.1f ms per second\n",
                    name.substr(16).c_str(), time * 1e6, time / scalar->second, scalar->second * 1e6,
                    time * 48000.0 / 63.0 * 1e3);

        for (const int rate : {48000, 192000})
        {
            const std::string name = "BM_FilterDesignOnTheWay/rate:" + std::to_string(rate);
            const auto exact = seconds.find(name + "/onTheWay:0");
            const auto onTheWay = seconds.find(name + "/onTheWay:1");
            if (exact == seconds.end() || onTheWay == seconds.end())
                continue;
            std::printf(
                "  one design on the way at %d Hz (band absorption kept): %.2f us with the faster blend = "
                "%.3f x the exact arithmetic (%.2f us); every 63 samples that is %.2f %% of a core\n",
                rate, onTheWay->second * 1e6, onTheWay->second / exact->second, exact->second * 1e6,
                onTheWay->second * rate / 63.0 * 100.0);
        }
        const auto plainLoss = seconds.find("BM_DistanceLoss/plain");
        const auto simdLoss = seconds.find("BM_DistanceLoss/simd");
        if (plainLoss != seconds.end() && simdLoss != seconds.end())
            std::printf(
                "  the distance loss of a second at 48 kHz on the way: %.1f us in SIMD = %.3f x the plain "
                "per-sample loss (%.1f us)\n",
                simdLoss->second * 1e6, simdLoss->second / plainLoss->second, plainLoss->second * 1e6);

        bool heading = false;
        for (const auto& [name, time] : seconds)
        {
            const std::string suffix = "/propagation";
            if (name.rfind("FlyBy/", 0) != 0 || name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string flyBy = name.substr(6, name.size() - 6 - suffix.size());
            const auto filterOnly = seconds.find("FlyBy/" + flyBy + "/filter-only");
            const auto table = seconds.find("Warp/" + flyBy + "/table");
            const auto reference = seconds.lower_bound("Warp/" + flyBy + "/reference"); // "/iterations:2"
            if (filterOnly == seconds.end() || table == seconds.end() || reference == seconds.end() ||
                reference->first.rfind("Warp/" + flyBy + "/reference", 0) != 0)
                continue;
            if (!heading)
                std::printf(
                    "\nFly-bys, per second of stereo audio sent at 48 kHz: the render without and with "
                    "--propagation; what --propagation adds as a multiple of the air filter (the render "
                    "without it); the warp alone, tabulated and as the plain per-sample reference:\n");
            heading = true;
            const double perSecond = 1.0 / flyBySeconds;
            std::printf(
                "  %-15s filter %6.2f ms, with propagation %6.2f ms: adds %5.2f ms = %4.2f x the filter; "
                "warp %5.2f ms (reference %7.1f ms, %4.0f x slower)\n",
                flyBy.c_str(), filterOnly->second * perSecond * 1e3, time * perSecond * 1e3,
                (time - filterOnly->second) * perSecond * 1e3,
                (time - filterOnly->second) / filterOnly->second, table->second * perSecond * 1e3,
                reference->second * perSecond * 1e3, reference->second / table->second);
        }
    }

private:
    std::map<std::string, double> seconds;
};
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    registerProcessing();
    registerFlyBys();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
