// Designs taking over the running cascades: the newest design always ends up running, through fades,
// warm-ups spread over calls and resets; and no call does more warm-up work than its share.
#include "dsp/CascadeRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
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

namespace
{
constexpr double moveRate = 48000.0;
constexpr int interval = CascadeRunner::crossfadeSamples;
constexpr int longFade = 9600; // 0.2 s at 48 kHz

// The design at `metres`, 20 C, 70 %, fully wet, at 48 kHz.
DesignEvent designAtMetres(double metres, int sample = 0)
{
    DesignEvent event;
    Cascade sections{};
    const auto normalised = (float)std::pow(metres / 0.3048 / 105600.0, 0.25);
    const int built =
        designShelfCascade({normalised, 0.625f, 0.7f, 1.0f}, moveRate, sections, nullptr, &event.layout);
    event.coefficients.assign(sections, built);
    event.sample = sample;
    return event;
}

// A source approaching from 1 km at `metresPerSecond`, designed every redesign interval as the processor
// does and played through the runner in calls of one interval, then held: whether a layout changed on the
// way, the longest run of calls in a long fade, and whether the newest design runs at the end.
struct Approach
{
    bool layoutChanged = false;
    int longestLongFade = 0; // calls
    bool endsOnNewest = false;
};

Approach approach(double metresPerSecond, int calls)
{
    CascadeRunner runner;
    runner.setWarmUpSamples(480);
    runner.setLayoutFade(longFade, moveRate);
    runner.reset();
    Approach result;
    double metres = 1000.0;
    auto previous = designAtMetres(metres);
    runner.adopt(previous.coefficients, previous.layout);
    int run = 0;
    const auto count = [&]
    {
        run = runner.isInLongFade() ? run + 1 : 0;
        result.longestLongFade = std::max(result.longestLongFade, run);
    };
    for (int call = 0; call < calls; ++call)
    {
        metres -= metresPerSecond * interval / moveRate;
        const auto design = designAtMetres(metres);
        result.layoutChanged = result.layoutChanged || design.layout != previous.layout;
        play(runner, 1, interval, {design});
        count();
        previous = design;
    }
    for (int call = 0; call < 2 * longFade / interval + 4; ++call)
    {
        play(runner, 1, interval);
        count();
    }
    result.endsOnNewest = runs(runner, previous) && !runner.isCrossfading();
    return result;
}
} // namespace

// While the settings move steadily, a new layout takes over in a long fade (its change of response spread
// over 0.2 s); in a fast sweep, whose steps are large, in one redesign interval as before. Either way the
// newest design runs once the motion stops.
TEST(CascadeRunnerMotion, ASteadyMotionTakesANewLayoutOverInALongFadeAndAFastOneAtOnce)
{
    const auto slow = approach(50.0, 2 * longFade / interval);
    ASSERT_TRUE(slow.layoutChanged);
    EXPECT_GE(slow.longestLongFade, longFade / interval - 1);
    EXPECT_TRUE(slow.endsOnNewest);

    const auto fast = approach(20000.0, 40);
    ASSERT_TRUE(fast.layoutChanged);
    EXPECT_EQ(fast.longestLongFade, 0);
    EXPECT_TRUE(fast.endsOnNewest);
}

namespace
{
// A sine through the runner in calls of one interval while `designFor(call)` gives each call's design
// (none when it returns a negative distance); `atCall` may act on the runner before a call. The largest
// output magnitude, whether every sample was finite, and whether the last design runs at the end.
struct SineRun
{
    double largest = 0.0;
    bool finite = true;
    bool endsOnNewest = false;
    double lastCallPeak = 0.0;   // the sound still comes through at the end
    double quietestCall = 1.0e9; // and in every call after the start
};

SineRun runSine(int calls, const std::function<double(int)>& metresFor,
                const std::function<void(CascadeRunner&, int, std::vector<float>&)>& atCall)
{
    CascadeRunner runner;
    runner.setWarmUpSamples(480);
    runner.setLayoutFade(longFade, moveRate);
    runner.reset();
    auto last = designAtMetres(metresFor(0));
    runner.adopt(last.coefficients, last.layout);
    SineRun result;
    std::int64_t sample = 0;
    for (int call = 0; call < calls + 2 * longFade / interval + 4; ++call)
    {
        std::vector<float> left(interval), right(interval);
        for (int i = 0; i < interval; ++i, ++sample)
            left[(size_t)i] = right[(size_t)i] = (float)(0.5 * std::sin(0.05 * (double)sample));
        atCall(runner, call, left);
        std::vector<DesignEvent> events;
        if (call < calls && metresFor(call) > 0.0)
        {
            last = designAtMetres(metresFor(call));
            events.push_back(last);
        }
        runner.process(left.data(), right.data(), interval, events.data(), (int)events.size());
        result.lastCallPeak = 0.0;
        for (const float y : left)
        {
            result.finite = result.finite && std::isfinite(y);
            result.largest = std::max(result.largest, (double)std::abs(y));
            result.lastCallPeak = std::max(result.lastCallPeak, (double)std::abs(y));
        }
        if (call >= 20)
            result.quietestCall = std::min(result.quietestCall, result.lastCallPeak);
    }
    result.endsOnNewest = runs(runner, last) && !runner.isCrossfading();
    return result;
}
} // namespace

// Whatever reaches a long fade, the output stays finite and no louder than the input (the cascade only
// cuts), and the newest design runs at the end: layout changes one and two intervals into a long fade,
// a jump back and forth, a reset or a non-finite sample in the middle of one, a fast move after a slow one.
TEST(CascadeRunnerMotion, LongFadesStayBoundedWhateverReachesThem)
{
    const auto slowly = [](int call)
    {
        return 1000.0 - 50.0 * call * interval / moveRate;
    };
    const std::function<void(CascadeRunner&, int, std::vector<float>&)> nothing = [](CascadeRunner&, int,
                                                                                     std::vector<float>&) {
    };
    struct Case
    {
        const char* name;
        std::function<double(int)> metres;
        std::function<void(CascadeRunner&, int, std::vector<float>&)> atCall;
    };
    const Case cases[] = {
        {"a slow approach", slowly, nothing},
        {"layouts changing on every design", [](int call) { return call % 2 == 0 ? 986.0 : 987.0; }, nothing},
        {"slow, then fast",
         [=](int call) { return call < 200 ? slowly(call) : 1000.0 - 10.0 * (call - 200); }, nothing},
        {"a reset in a long fade", slowly,
         [](CascadeRunner& runner, int call, std::vector<float>&)
         {
             if (call > 100 && runner.isInLongFade() && call % 50 == 0)
                 runner.reset();
         }},
        {"a non-finite sample in a long fade", slowly,
         [](CascadeRunner& runner, int call, std::vector<float>& left)
         {
             if (call > 100 && runner.isInLongFade() && call % 70 == 0)
                 left[10] = std::numeric_limits<float>::quiet_NaN();
         }},
    };
    for (const auto& c : cases)
    {
        const auto result = runSine(400, c.metres, c.atCall);
        EXPECT_LE(result.largest, 0.5 * 1.01) << c.name;
        EXPECT_TRUE(result.finite) << c.name;
        // 0.5 at 380 Hz, cut by a few dB at most; a call silenced by a non-finite sample recovers at once.
        EXPECT_GT(result.lastCallPeak, 0.1) << c.name;
        EXPECT_GT(result.quietestCall,
                  c.name == std::string("a non-finite sample in a long fade") ? 0.0 : 0.1)
            << c.name;
        EXPECT_TRUE(result.endsOnNewest) << c.name;
    }
}
