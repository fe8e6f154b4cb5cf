// The audio callback's worst case against its budget, through the built VST3 in JUCE's VST3 host: the
// CPU time of the callback thread in each process() call, as a fraction of the block's duration (1 =
// the whole budget), over many calls, with the settings held and moving. The same automation runs four
// times; "min of 4" takes each call's smallest time over the four runs, which removes most of what other
// processes on the machine add.
#include "editor/LocationPresets.h"
#include "HostedPlugins.h"
#include "TestHelpers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

namespace
{
using namespace skelland::testing;

// The same automation is replayed this many times; "min of 4" takes each call's smallest fraction
// across these runs.
constexpr int runs = 4;
// Audio per run: at 48 kHz with 64-sample blocks that is (int)(8 × 48000) / 64 = 6000 calls; a
// partial last block is dropped by the integer division.
constexpr double seconds = 8.0;
// At 48 kHz / 64 this skips the first 75 calls of each run; at 192 kHz / 32, the first 600.
constexpr double settleSeconds = 0.1; // calls right after prepareToPlay are left out of the figures

// CPU time of the calling thread only, so time the thread spends descheduled is not counted
// against the budget.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

// The host's automation before the block that starts at `time` seconds.
using Automation = std::function<void(juce::AudioPluginInstance&, double time)>;

// A missing parameter is ignored, and an unchanged value sends no notification, so a held value
// costs nothing after its first block.
void setByName(juce::AudioPluginInstance& instance, const char* name, float value)
{
    if (auto* parameter = findParameter(instance, name))
        if (parameter->getValue() != value)
            parameter->setValueNotifyingHost(value);
}

const Automation held = [](juce::AudioPluginInstance&, double) {
};
// Distance ramps from 0.2 to 0.9 over each 2 seconds, then jumps back to 0.2.
const Automation distanceSaw = [](juce::AudioPluginInstance& p, double t)
{
    setByName(p, "Distance", 0.2f + 0.7f * (float)std::fmod(t / 2.0, 1.0));
};
// A new location preset every 0.25 s, wrapping around the list; temperature maps (F + 22) / 144,
// so -22 °F gives 0 and 122 °F gives 1.
const Automation locationJumps = [](juce::AudioPluginInstance& p, double t)
{
    const auto& preset =
        skelland::locations::locationPresets[(int)(t / 0.25) % skelland::locations::presetCount];
    setByName(p, "Temperature", (preset.temperatureF + 22.0f) / 144.0f);
    setByName(p, "Humidity", preset.humidityPercent / 100.0f);
};
// Distance ramps from 0.45 to 0.55 over each 2 seconds, then jumps back.
const Automation probeWindow = [](juce::AudioPluginInstance& p, double t)
{
    setByName(p, "Distance", 0.45f + 0.1f * (float)std::fmod(t / 2.0, 1.0));
};

void callbackBudget(benchmark::State& state, double rate, int blockSize, Automation automate)
{
    juce::String error;
    const int calls = (int)(seconds * rate) / blockSize;
    const int settle = (int)(settleSeconds * rate) / blockSize;
    std::vector<double> fractions((size_t)(runs * calls));
    // The block's duration: 64 / 48000 ≈ 1.33 ms, or 32 / 192000 ≈ 0.167 ms.
    const double budget = blockSize / rate;

    for (auto _ : state)
    {
        for (int run = 0; run < runs; ++run)
        {
            // A fresh instance for each run, prepared before any call is timed.
            auto instance = loadVst3(rate, blockSize, error);
            if (instance == nullptr)
            {
                state.SkipWithError(error.toRawUTF8());
                return;
            }
            instance->prepareToPlay(rate, blockSize);
            auto buffer = makeTestSignal(2, blockSize, rate);
            const auto input = buffer;
            juce::MidiBuffer midi;
            for (int call = 0; call < calls; ++call)
            {
                automate(*instance, (double)call * blockSize / rate);
                // Restoring the input happens before the clock starts, so each call processes the
                // same signal and the copy is not timed.
                buffer.makeCopyOf(input, true);
                const double start = threadCpuSeconds();
                instance->processBlock(buffer, midi);
                fractions[(size_t)(run * calls + call)] = (threadCpuSeconds() - start) / budget;
            }
            instance->releaseResources();
        }
    }

    auto figures = [&](const std::vector<double>& values, const char* maxName, const char* percentileName)
    {
        std::vector<double> sorted(values);
        std::sort(sorted.begin(), sorted.end());
        state.counters[maxName] = sorted.back();
        // Index floor(0.999 × (n − 1)): with 23700 values (4 runs of 5925 calls) that is index
        // 23675.
        state.counters[percentileName] = sorted[(size_t)(0.999 * (double)(sorted.size() - 1))];
    };
    std::vector<double> all, smallest;
    for (int call = settle; call < calls; ++call)
    {
        // Seeded with run 0's value; the loop below compares all runs.
        double least = fractions[(size_t)call];
        for (int run = 0; run < runs; ++run)
        {
            all.push_back(fractions[(size_t)(run * calls + call)]);
            least = std::min(least, fractions[(size_t)(run * calls + call)]);
        }
        smallest.push_back(least);
    }
    figures(all, "max", "p99.9");
    figures(smallest, "max(min of 4)", "p99.9(min of 4)");
    state.counters["calls"] = (double)all.size();
}

void registerAll()
{
    struct Setting
    {
        double rate;
        int blockSize;
    };
    struct Motion
    {
        const char* name;
        const Automation* automate;
    };
    for (const auto setting : {Setting{48000.0, 64}, Setting{192000.0, 32}})
        for (const auto motion :
             {Motion{"held", &held}, Motion{"distance_saw", &distanceSaw},
              Motion{"location_jumps", &locationJumps}, Motion{"probe_window", &probeWindow}})
        {
            const auto name = std::string("Callback/") + std::to_string((int)setting.rate) + "/" +
                              std::to_string(setting.blockSize) + "/" + motion.name;
            // Two settings times four motions give eight benchmarks, each run once, since the four
            // runs happen inside a single iteration.
            benchmark::RegisterBenchmark(name.c_str(), callbackBudget, setting.rate, setting.blockSize,
                                         *motion.automate)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
