// The diagnostic table printed for designs at the middle of the distance range: the same text as ever,
// printed by a writer thread instead of the audio thread, once per distinct table.
#include "processor/ProbeOutput.h"
#include "CapturedStandardError.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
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
    const bool finished = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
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
} // namespace
