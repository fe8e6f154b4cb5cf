// What the offline renderer costs as a user runs it: the built skelland-render on a WAV file of 1 and of
// 60 minutes (48 kHz stereo, 24-bit), a held distance and a pass-by with --propagation, each also over grass.
// Prints each render's wall time, seconds of audio rendered per second, and the process's peak memory (its
// largest resident set, from the kernel's accounting of the finished child).
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Measured
{
    double seconds = 0.0;
    double peakMegabytes = 0.0;
    int status = -1;
};

// Runs the renderer with `arguments` in `directory`; its output goes nowhere.
Measured runRenderer(const juce::StringArray& arguments, const juce::File& directory)
{
    std::vector<std::string> words{SKELLAND_RENDER_BINARY};
    for (const auto& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        if (chdir(directory.getFullPathName().toRawUTF8()) != 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Measured measured;
    int status = 0;
    struct rusage usage;
    if (child > 0 && wait4(child, &status, 0, &usage) == child)
    {
        measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        measured.peakMegabytes = (double)usage.ru_maxrss / 1024.0; // kilobytes on Linux
        measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return measured;
}

// A folder of inputs made once: noise.wav of each length asked for.
const juce::File& workDirectory()
{
    static const juce::TemporaryFile name;
    static const juce::File directory = []
    {
        name.getFile().createDirectory();
        return name.getFile();
    }();
    return directory;
}

juce::String inputFor(int minutes)
{
    const auto name = "noise-" + juce::String(minutes) + "min.wav";
    if (!workDirectory().getChildFile(name).existsAsFile())
        runRenderer({"-q", "--generate", juce::String(60 * minutes), "--dry-wet", "0%", name},
                    workDirectory());
    return name;
}

enum class Motion
{
    held,
    propagatedPassBy,
    heldOverGrass,             // the reflected path beside the direct one
    propagatedPassByOverGrass, // the same while the source passes
};

void BM_RenderFile(benchmark::State& state, int minutes, Motion motion)
{
    const auto input = inputFor(minutes);
    juce::StringArray arguments{"-q", input, "out.wav"};
    if (motion == Motion::propagatedPassBy ||
        motion == Motion::propagatedPassByOverGrass) // passes at the middle
        arguments.addArray({"--pass-by", "30m/s,15m," + juce::String(30 * minutes) + "s", "--propagation"});
    else
        arguments.addArray({"--distance", "300m"});
    if (motion == Motion::heldOverGrass || motion == Motion::propagatedPassByOverGrass)
        arguments.addArray({"--ground", "grass", "--heights", "1.5m,1.5m"});
    Measured last;
    for (auto _ : state)
    {
        last = runRenderer(arguments, workDirectory());
        state.SetIterationTime(last.seconds);
    }
    if (last.status != 0)
        state.SkipWithError("the renderer failed");
    state.counters["audio_s_per_s"] = 60.0 * minutes / last.seconds;
    state.counters["peak_MB"] = last.peakMegabytes;
    workDirectory().getChildFile("out.wav").deleteFile();
}
} // namespace

BENCHMARK_CAPTURE(BM_RenderFile, 1min_held, 1, Motion::held)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RenderFile, 1min_held_over_grass, 1, Motion::heldOverGrass)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RenderFile, 1min_propagated_pass_by, 1, Motion::propagatedPassBy)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RenderFile, 1min_propagated_pass_by_over_grass, 1, Motion::propagatedPassByOverGrass)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RenderFile, 60min_held, 60, Motion::held)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RenderFile, 60min_propagated_pass_by, 60, Motion::propagatedPassBy)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    workDirectory().deleteRecursively();
    return 0;
}
