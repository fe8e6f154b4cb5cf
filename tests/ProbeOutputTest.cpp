// The diagnostic table printed for designs at the middle of the distance range: the same text as ever,
// printed by a writer thread instead of the audio thread, once per distinct table; the writer sleeps
// while no table can come, outlives every processor and survives a fork.
#include "processor/ProbeOutput.h"
#include "CapturedStandardError.h"
#include "SanitizerBuild.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
using namespace skelland::testing;
namespace dsp = skelland::dsp;

constexpr float heldTemperature = 0.625f, heldHumidity = 0.7f, heldDryWet = 1.0f;
const std::string tableHeader = "\n=== Iterative Correction Probe: Distance=0.5 (R2d adaptive anchors: ";

// The table as the processor has always printed it for one design: the header, then the rows.
std::string tableFor(float distance, double sampleRate)
{
    dsp::Cascade sections{};
    dsp::DesignReport report;
    dsp::designShelfCascade({distance, heldTemperature, heldHumidity, heldDryWet}, sampleRate, sections,
                            &report);
    std::array<char, dsp::probeBufferSize> text{};
    std::string table(text.data(), dsp::formatProbeHeader(report, text.data(), text.size()));
    table.append(text.data(), dsp::formatProbeRows(report, text.data(), text.size()));
    return table;
}

std::unique_ptr<MorvaneAudioProcessor> preparedAt(float distance, double sampleRate, int blockSize)
{
    auto processor = std::make_unique<MorvaneAudioProcessor>();
    setParameters(*processor, {{"distance", distance}});
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

// Waits (at most two seconds) until the writer thread has printed what `done` looks for.
template <typename Condition> std::string waitForText(CapturedStandardError& captured, Condition done)
{
    auto text = captured.text();
    for (int i = 0; i < 200 && !done(text); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = captured.text();
    }
    return text;
}

TEST(ProbeOutput, HeldAtTwoKilometresPrintsOneTableFromTheWriterThread)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto expected = tableFor(0.5f, rate);
    ASSERT_EQ(expected.rfind(tableHeader + "19) ===\n", 0), 0u);

    CapturedStandardError captured;
    auto processor = preparedAt(0.5f, rate, blockSize);
    auto audio = makeTestSignal(2, 10 * (int)rate, rate);
    processInBlocks(*processor, audio, blockSize);

    // Printed while the processor lives, by the writer thread.
    const auto text = waitForText(captured, [](const std::string& t) { return count(t, tableHeader) > 0; });
    EXPECT_EQ(text, expected);
    processor.reset();
    EXPECT_EQ(captured.text(), expected);
}

TEST(ProbeOutput, ASweepPrintsEachDistinctTableOnce)
{
    // The distance moves through the window and back, one new target per block; a copy of the
    // processor's smoothing and redesign schedule tells which designs it makes.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, blocks = 250, redesignInterval = 63;
    auto targetAt = [](int block)
    {
        return 0.485f + 0.03f * (float)std::sin(3.14159 * block / blocks);
    };

    CapturedStandardError captured;
    auto processor = preparedAt(targetAt(0), rate, blockSize);
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> distance;
    distance.reset(rate, 0.02);
    distance.setCurrentAndTargetValue(targetAt(0));
    float designed = targetAt(0);
    int counter = 0, designsInWindow = 0;
    std::vector<std::string> expected;

    auto audio = makeTestSignal(2, blockSize, rate);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        setParameter(*processor, "distance", targetAt(block));
        distance.setTargetValue(targetAt(block));
        for (int i = 0; i < blockSize; ++i)
        {
            const float d = distance.getNextValue();
            const int c = counter++;
            if (c != 0 && c < redesignInterval)
                continue;
            counter = 1;
            if (d == designed)
                continue;
            designed = d;
            if (!dsp::isProbeDistance(d))
                continue;
            ++designsInWindow;
            auto table = tableFor(d, rate);
            if (expected.empty() || table != expected.back())
                expected.push_back(std::move(table));
        }
        processor->processBlock(audio, midi);
        processor->writePendingProbeTables(); // as an offline renderer does: nothing is dropped
    }
    processor.reset();

    ASSERT_GT(expected.size(), 10u);
    EXPECT_LT(expected.size(), (std::size_t)designsInWindow); // some designs repeat the table before them
    std::string all;
    for (const auto& table : expected)
        all += table;
    EXPECT_EQ(count(captured.text(), tableHeader), (int)expected.size());
    EXPECT_TRUE(captured.text() == all) << "the tables printed are not the distinct tables of the designs";
}

TEST(ProbeOutput, AStreamNobodyReadsNeverHoldsUpTheAudio)
{
    // The standard error stream is a pipe whose reader never reads: once its 64 KiB are full, a write
    // would wait for good. Sweeping through the window at 192 kHz in blocks of 32 samples makes thousands
    // of distinct tables.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::fflush(stderr);
    const int savedError = dup(fileno(stderr));
    dup2(pipeEnds[1], fileno(stderr));

    auto run = std::async(std::launch::async,
                          []
                          {
                              constexpr double rate = 192000.0;
                              constexpr int blockSize = 32;
                              auto processor = preparedAt(0.48f, rate, blockSize);
                              auto audio = makeTestSignal(2, blockSize, rate);
                              juce::MidiBuffer midi;
                              const int blocks = 5 * (int)rate / blockSize;
                              for (int block = 0; block < blocks; ++block)
                              {
                                  const float phase = (float)(block % 6000) / 6000.0f;
                                  setParameter(*processor, "distance", 0.48f + 0.04f * phase);
                                  processor->processBlock(audio, midi);
                              }
                          });
    // This thread is the message thread meanwhile, as a host's is: the parameter values reach the state
    // there, and the writer is told that tables may come.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < giveUpAt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        finished = run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    if (!finished)
    {
        // Unblock the stuck writer before failing.
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        char sink[65536];
        while (read(pipeEnds[0], sink, sizeof sink) > 0)
        {
        }
    }
    dup2(savedError, fileno(stderr));
    close(savedError);
    ASSERT_TRUE(finished) << "processing waited for the standard error stream";
    run.get();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// Runs the processor on an audio thread of its own, in real time, for `seconds`, with the host's
// automation `automate(processor, seconds)` delivered inside each block; this thread is the message
// thread meanwhile, dispatching as a host's does.
template <typename Automation>
void playInRealTime(MorvaneAudioProcessor& processor, double seconds, Automation automate)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    std::atomic<bool> finished{false};
    std::thread audio(
        [&]
        {
            auto block = makeTestSignal(2, blockSize, rate);
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            const int blocks = (int)(seconds * rate / blockSize);
            for (int b = 0; b < blocks; ++b)
            {
                const double at = b * blockSize / rate;
                automate(processor, at);
                processor.processBlock(block, midi);
                std::this_thread::sleep_until(start + std::chrono::duration<double>(at));
            }
            finished.store(true);
        });
    while (!finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    audio.join();
}

// How often the probe's writer thread has gone to sleep, as the kernel counts it (its voluntary context
// switches): every wake-up ends in one. -1 while there is no such thread.
long writerThreadSleeps()
{
    long total = -1;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Skelland probe")
            continue;
        std::ifstream status(task.path() / "status");
        const std::string key = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0)
                total = std::max(total, 0L) + std::stol(line.substr(key.size()));
    }
    return total;
}

TEST(ProbeOutput, AProcessorWithNothingToSayNeverWakesTheWriter)
{
    // 300 m, then automation of everything but the distance, and of the distance away from 2 km.
    auto processor = preparedAt(0.3f, 48000.0, 512);
    // The new writer thread's first look, until it sleeps.
    long before = -1;
    for (int i = 0; i < 100; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long now = writerThreadSleeps();
        if (now >= 1 && now == before)
            break;
        before = now;
    }
    ASSERT_GE(before, 1) << "no writer thread asleep";
    playInRealTime(*processor, 3.0,
                   [](MorvaneAudioProcessor& p, double t)
                   {
                       setParameter(p, "gain", 0.5f + 0.1f * (float)std::sin(t));
                       setParameter(p, "temperature", 0.4f + 0.2f * (float)std::sin(3 * t));
                       setParameter(p, "distance", 0.3f + 0.1f * (float)std::sin(2 * t));
                   });
    EXPECT_EQ(writerThreadSleeps() - before, 0);
}

TEST(ProbeOutput, AtTwoKilometresTheWriterKeepsLookingWhileOtherSettingsMove)
{
    // The distance stays at 2 km while the temperature moves: a new table every design, three times what
    // the ring holds, and no parameter change that could tell the writer. Nothing may be dropped.
    CapturedStandardError captured;
    std::atomic<float> distance{0.5f};
    skelland::probe::ProbeChannel channel;
    channel.followDistance(&distance);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // longer than any look after a wake
    dsp::Cascade sections{};
    dsp::DesignReport report;
    constexpr int reports = 100;
    int distinct = 0;
    std::string last;
    for (int i = 0; i < reports; ++i)
    {
        const float temperature = 0.3f + 0.4f * (float)i / reports;
        dsp::designShelfCascade({0.5f, temperature, heldHumidity, heldDryWet}, 48000.0, sections, &report);
        channel.post(report);
        auto table = skelland::probe::formatProbeTable(report);
        distinct += table != last ? 1 : 0;
        last = std::move(table);
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the ring fills in 0.3 s
    }
    ASSERT_GT(distinct, 50);
    const auto text =
        waitForText(captured, [&](const std::string& t) { return count(t, tableHeader) >= distinct; });
    EXPECT_EQ(channel.droppedReports(), 0u);
    EXPECT_EQ(count(text, tableHeader), distinct);
}

TEST(ProbeOutput, HostAutomationToTwoKilometresWakesTheWriter)
{
    // The host moves the distance on its audio thread, where nothing may wake the writer: the value
    // reaches the state on the message thread, which does.
    CapturedStandardError captured;
    auto processor = preparedAt(0.3f, 48000.0, 512);
    playInRealTime(*processor, 1.0,
                   [](MorvaneAudioProcessor& p, double t)
                   { setParameter(p, "distance", t < 0.2 ? 0.3f : 0.5f); });
    // The tables of the designs on the way, then the one of 2 km.
    const auto held = tableFor(0.5f, 48000.0);
    const auto endsWithHeld = [&](const std::string& t)
    {
        return t.size() >= held.size() && t.compare(t.size() - held.size(), held.size(), held) == 0;
    };
    EXPECT_TRUE(endsWithHeld(waitForText(captured, endsWithHeld))) << captured.text();
}

// A host may keep its plug-ins in a static container made before the first plug-in, and so destroy the
// last one after every other static of the program: the probe's writer must still be there.
TEST(ProbeOutputDeathTest, AProcessorHeldByAStaticIsDestroyedCleanlyAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::unique_ptr<MorvaneAudioProcessor> kept; // made before the writer
            kept = preparedAt(0.5f, 48000.0, 512);
            std::exit(0); // statics are destroyed in reverse order: the writer first
        },
        ::testing::ExitedWithCode(0), "");
}

// A process that forks while the writer holds its locks (writing, or a processor being made elsewhere)
// gives a child that can make and destroy processors.
TEST(ProbeOutput, AChildForkedAtAnyMomentCanMakeAndDestroyProcessors)
{
#if SKELLAND_SANITIZED
    // Clang 14's AddressSanitizer takes no locks around a fork: a child forked while another thread is
    // inside its allocator may hang there, whatever our code does. The Release build runs this test.
    GTEST_SKIP() << "the sanitizer runtime is not fork-safe with other threads running";
#endif
    auto inherited = std::make_unique<skelland::probe::ProbeChannel>();
    std::atomic<bool> stop{false};
    std::thread busy(
        [&]
        {
            while (!stop.load())
            {
                skelland::probe::ProbeChannel another;
                another.writePending();
                inherited->writePending();
            }
        });

    constexpr int children = 200;
    int hung = 0, failed = 0;
    for (int i = 0; i < children; ++i)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            {
                skelland::probe::ProbeChannel made;
                made.writePending();
            }
            inherited.reset();
            _exit(0);
        }
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; waited < 200 && done == 0; ++waited)
        {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0)
        {
            ++hung;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    stop.store(true);
    busy.join();
    EXPECT_EQ(hung, 0) << "of " << children << " children";
    EXPECT_EQ(failed, 0) << "of " << children << " children";
}
} // namespace
