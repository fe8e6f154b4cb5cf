// Designs taking over the running cascades: the newest design always ends up running, through fades,
// warm-ups spread over calls and resets; and no call does more warm-up work than its share.
#include "dsp/CascadeRunner.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace skelland::dsp;

constexpr double rate = 192000.0;
constexpr int warmUpSamples = 1920; // 10 ms at 192 kHz
constexpr int shortCall = 32;

DesignEvent designAt(float distance, int sample = 0)
{
    DesignEvent event;
    Cascade sections{};
    const int built =
        designShelfCascade({distance, 0.625f, 0.7f, 1.0f}, rate, sections, nullptr, &event.layout);
    event.coefficients.assign(sections, built);
    event.sample = sample;
    return event;
}

bool runs(const CascadeRunner& runner, const DesignEvent& design)
{
    return runner.cascade().coefficients.b0 == design.coefficients.b0 &&
           runner.cascade().coefficients.a1 == design.coefficients.a1;
}

// Processes `calls` calls of `length` samples of a quiet signal, with `events` in the first.
void play(CascadeRunner& runner, int calls, int length, std::vector<DesignEvent> events = {})
{
    std::vector<float> left((size_t)length, 0.01f), right((size_t)length, -0.01f);
    for (int call = 0; call < calls; ++call)
    {
        runner.process(left.data(), right.data(), length, events.data(), (int)events.size());
        events.clear();
    }
}

class CascadeRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(a.layout, b.layout) << "the two designs must hand the sections other shelves";
        runner.setWarmUpSamples(warmUpSamples);
        runner.reset();
        runner.adopt(a.coefficients, a.layout);
        play(runner, 10, shortCall);
    }

    const DesignEvent a = designAt(0.30f), b = designAt(0.60f);
    CascadeRunner runner;
};

TEST_F(CascadeRunnerTest, ANewLayoutIsWarmedUpOverSeveralShortCallsThenFadesIn)
{
    play(runner, 1, shortCall, {b});
    EXPECT_TRUE(runner.isWarmingUp());
    EXPECT_TRUE(runs(runner, a));
    play(runner, 8, shortCall);
    EXPECT_FALSE(runner.isWarmingUp());
    EXPECT_TRUE(runs(runner, b));
}

TEST_F(CascadeRunnerTest, ADesignReturningToTheRunningOneDuringAWarmUpWins)
{
    play(runner, 1, shortCall, {b});
    ASSERT_TRUE(runner.isWarmingUp());
    play(runner, 1, shortCall, {designAt(0.30f)}); // back where it was: the newest design
    play(runner, 20, shortCall);
    EXPECT_FALSE(runner.isWarmingUp());
    EXPECT_TRUE(runs(runner, a));
}

TEST_F(CascadeRunnerTest, AResetKeepsTheNewestDesign)
{
    // One being warmed up, and one waiting for a fade to end.
    play(runner, 1, shortCall, {b});
    ASSERT_TRUE(runner.isWarmingUp());
    runner.reset();
    EXPECT_TRUE(runs(runner, b));

    const auto c = designAt(0.45f);
    runner.setWarmUpSamples(256); // a warm-up within one call: the fade starts at once
    play(runner, 2, shortCall);
    play(runner, 1, shortCall, {a});
    ASSERT_TRUE(runner.isCrossfading());
    play(runner, 1, 1, {c});
    runner.reset();
    EXPECT_TRUE(runs(runner, c));
}

TEST_F(CascadeRunnerTest, OneCallDoesNoMoreWarmUpThanItsShare)
{
    // At 192 kHz in a call of 512 samples the share is 4096 samples: two whole warm-ups of 1920 fit, a
    // third new layout in the same call (after the second one's fade) is spread over later calls.
    const std::vector<DesignEvent> designs{designAt(0.60f, 0), designAt(0.30f, 100), designAt(0.60f, 200)};
    play(runner, 1, 512, designs);
    EXPECT_TRUE(runner.isWarmingUp());
    play(runner, 2, 512);
    EXPECT_FALSE(runner.isWarmingUp());
    EXPECT_TRUE(runs(runner, designs.back()));
}
} // namespace
