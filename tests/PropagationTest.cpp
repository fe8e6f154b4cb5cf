// The delay and Doppler arithmetic: trajectories, the arrival of what a moving source sends, and the
// band-limited warp into the listener's time, against a plain per-sample evaluation of the same physics.
#include "dsp/Propagation.h"
#include "dsp/FractionalDelay.h"
#include "SpectrumTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using skelland::dsp::ListenerWarp;
using skelland::dsp::sincHalfWidth;
using skelland::dsp::windowedSinc;
using skelland::propagation::Propagation;
using skelland::propagation::speedOfSound;
using skelland::propagation::Trajectory;

const double soundAt20C = speedOfSound(20.0);

// The trajectories the tests run: held, drawn with corners (towards, away, through a held stretch) and
// pass-bys slow and fast.
struct NamedTrajectory
{
    const char* name;
    Trajectory trajectory;
};

std::vector<NamedTrajectory> trajectories()
{
    return {
        {"held 343.2 m", Trajectory::held(343.2)},
        {"drawn with corners",
         Trajectory::keyed({{0.2, 120.0}, {0.6, 100.0}, {0.7, 100.0}, {1.0, 160.0}, {1.3, 100.0}})},
        {"pass-by 40 m/s at 25 m", Trajectory::passBy(40.0, 25.0, 0.6)},
        {"pass-by 300 m/s at 10 m", Trajectory::passBy(300.0, 10.0, 0.5)},
    };
}

TEST(Propagation, SpeedOfSoundFollowsTheTemperature)
{
    const std::pair<double, double> cases[] = {
        {0.0, 331.3}, {20.0, 343.2146}, {-30.0, 312.5777}, {50.0, 360.3487}};
    for (const auto& [celsius, metresPerSecond] : cases)
        EXPECT_NEAR(speedOfSound(celsius), metresPerSecond, 1.0e-4) << celsius << " C";
}

TEST(Propagation, TrajectoriesGiveDistanceAndItsRate)
{
    const auto drawn = Trajectory::keyed({{0.0, 2000.0}, {10.0, 20.0}, {20.0, 2000.0}});
    const std::pair<double, double> keyed[] = {{-1.0, 2000.0}, {0.0, 2000.0},  {5.0, 1010.0},
                                               {10.0, 20.0},   {15.0, 1010.0}, {25.0, 2000.0}};
    for (const auto& [tau, metres] : keyed)
        EXPECT_NEAR(drawn.distance(tau), metres, 1.0e-9) << tau;
    EXPECT_EQ(drawn.radialSpeed(-1.0), 0.0);
    EXPECT_EQ(drawn.radialSpeed(5.0), -198.0);
    EXPECT_EQ(drawn.radialSpeed(10.0), 198.0); // at a key, the segment that starts there
    EXPECT_EQ(drawn.radialSpeed(20.0), 0.0);
    EXPECT_EQ(drawn.fastestRadialSpeed(), 198.0);

    // A pass-by's rate is the derivative of its distance.
    const auto passBy = Trajectory::passBy(40.0, 25.0, 5.0);
    EXPECT_DOUBLE_EQ(passBy.distance(5.0), 25.0);
    EXPECT_DOUBLE_EQ(passBy.distance(1.0), std::sqrt(25.0 * 25.0 + 160.0 * 160.0));
    for (const double tau : {0.0, 1.0, 4.9, 5.0, 5.3, 9.0, 30.0})
    {
        constexpr double h = 1.0e-6;
        const double numeric = (passBy.distance(tau + h) - passBy.distance(tau - h)) / (2.0 * h);
        EXPECT_NEAR(passBy.radialSpeed(tau), numeric, 1.0e-6) << tau;
    }
}

// The sending time that arrives at t, found by bisection on the arrival time alone.
double emissionByBisection(const Propagation& propagation, double t)
{
    double low = t - 1.0e3, high = t + 1.0;
    for (int i = 0; i < 200 && high - low > 1.0e-13; ++i)
    {
        const double middle = 0.5 * (low + high);
        (propagation.arrivalTime(middle) < t ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

TEST(Propagation, WhatArrivesIsFoundExactlyAndShiftedByTheRadialSpeed)
{
    for (const auto& [name, trajectory] : trajectories())
    {
        const Propagation propagation(trajectory, soundAt20C);
        double worstArrival = 0.0, worstEmission = 0.0;
        for (double t = -1.0; t < 3.0; t += 0.001237)
        {
            const auto arrival = propagation.arrivalAt(t);
            worstArrival = std::max(worstArrival, std::abs(propagation.arrivalTime(arrival.tau) - t));
            worstEmission =
                std::max(worstEmission, std::abs(arrival.tau - emissionByBisection(propagation, t)));
            EXPECT_NEAR(arrival.travelTime, trajectory.distance(arrival.tau) / soundAt20C, 1.0e-12) << name;
            // The pitch ratio is dtau/dt (away from the corners of a drawn trajectory).
            constexpr double h = 1.0e-5;
            const double before = propagation.emissionTime(t - h), after = propagation.emissionTime(t + h);
            const bool nearCorner = std::abs((after - arrival.tau) - (arrival.tau - before)) > 1.0e-9;
            if (!nearCorner)
            {
                EXPECT_NEAR(arrival.pitchRatio, (after - before) / (2.0 * h), 1.0e-5) << name << " at " << t;
            }
            ASSERT_NEAR(arrival.pitchRatio, propagation.pitchRatio(arrival.tau), 1.0e-12 * arrival.pitchRatio)
                << name << " at " << t;
        }
        EXPECT_LT(worstArrival, 1.0e-12) << name;
        EXPECT_LT(worstEmission, 1.0e-11) << name;

        // Without propagation the listener hears the source's own time.
        const Propagation instant(trajectory, 0.0);
        for (const double t : {-0.5, 0.0, 0.3, 0.6, 1.7})
        {
            EXPECT_EQ(instant.arrivalAt(t).tau, t) << name;
            EXPECT_EQ(instant.arrivalAt(t).pitchRatio, 1.0) << name;
        }
    }
}

//==============================================================================================
// The band-limited warp.

TEST(ListenerWarp, TheTabulatedKernelFollowsItsFormula)
{
    const auto& table = skelland::dsp::SincTable::instance();
    double worst = 0.0, worstSumError = 0.0;
    std::vector<float> weights(skelland::dsp::sincTaps);
    for (double fraction = 0.0; fraction < 1.0; fraction += 1.0 / 997.0)
    {
        table.weights(fraction, weights.data());
        double sum = 0.0;
        for (int column = 0; column < skelland::dsp::sincTaps; ++column)
        {
            const double x = fraction - (column - sincHalfWidth + 1);
            worst = std::max(worst, std::abs(weights[(size_t)column] - windowedSinc(x)));
            worst = std::max(worst, std::abs(table.at(x) - windowedSinc(x)));
            sum += weights[(size_t)column];
        }
        worstSumError = std::max(worstSumError, std::abs(sum - 1.0));
    }
    EXPECT_LT(worst, 2.0e-6);         // linear between 512 entries per sample
    EXPECT_LT(worstSumError, 1.0e-4); // unity gain at 0 Hz
    EXPECT_EQ(windowedSinc(0.0), 1.0);
    EXPECT_EQ(windowedSinc(sincHalfWidth), 0.0);
    EXPECT_EQ(windowedSinc(-sincHalfWidth - 0.5), 0.0);
}

// The plain reference: every listener sample evaluated directly, in double, from the kernel's formula at
// the sending time bisection finds.
std::vector<double> referenceWarp(const Propagation& propagation, double rate,
                                  const std::vector<float>& input, int length)
{
    std::vector<double> output((size_t)length, 0.0);
    for (int n = 0; n < length; ++n)
    {
        const double tau = emissionByBisection(propagation, n / rate);
        const double scale = std::max(1.0, propagation.pitchRatio(tau));
        const double position = tau * rate;
        const double reach = sincHalfWidth * scale;
        double sum = 0.0;
        for (int k = std::max(0, (int)std::ceil(position - reach));
             k <= std::min((int)input.size() - 1, (int)std::floor(position + reach)); ++k)
            sum += input[(size_t)k] * windowedSinc((position - k) / scale) / scale;
        output[(size_t)n] = sum;
    }
    return output;
}

std::vector<float> warped(const Propagation& propagation, double rate, const std::vector<float>& input,
                          int* firstSounding = nullptr)
{
    const ListenerWarp warp(propagation, rate, (int)input.size());
    std::vector<float> output((size_t)warp.outputLength());
    const float* in[] = {input.data()};
    float* out[] = {output.data()};
    warp.process(in, out, 1);
    if (firstSounding != nullptr)
        *firstSounding = warp.firstSoundingSample();
    return output;
}

// Uniform noise of +-0.5, the same for the same seed.
std::vector<float> uniformNoise(size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(length);
    for (auto& sample : noise)
        sample = uniform(random);
    return noise;
}

TEST(ListenerWarp, MatchesThePlainPerSampleReference)
{
    constexpr double rate = 48000.0;
    const auto noise = uniformNoise((size_t)(0.9 * rate), 5);

    for (const auto& [name, trajectory] : trajectories())
    {
        const Propagation propagation(trajectory, soundAt20C);
        const auto output = warped(propagation, rate, noise);
        const double lastArrival = propagation.arrivalTime((noise.size() - 1) / rate) * rate;
        EXPECT_EQ(output.size(), (size_t)std::ceil(lastArrival - 1.0e-6) + 1) << name;
        const auto reference = referenceWarp(propagation, rate, noise, (int)output.size());
        double worst = 0.0;
        for (size_t n = 0; n < output.size(); ++n)
            worst = std::max(worst, std::abs(output[n] - reference[n]));
        std::printf("  %-26s largest difference from the reference %.2g (%.1f dB of full scale)\n", name,
                    worst, 20.0 * std::log10(worst));
        EXPECT_LT(worst, 1.0e-5) << name;
    }
}

TEST(ListenerWarp, IsSilentBeforeTheFirstArrivalAndLastsUntilTheLast)
{
    constexpr double rate = 44100.0;
    std::vector<float> click(4410, 0.0f);
    click[0] = 1.0f;
    click.back() = 1.0f;
    const Propagation propagation(Trajectory::passBy(60.0, 80.0, 0.05), soundAt20C);
    int firstSounding = 0;
    const auto output = warped(propagation, rate, click, &firstSounding);
    const double firstArrival = propagation.arrivalTime(0.0) * rate;
    const double lastArrival = propagation.arrivalTime((click.size() - 1) / rate) * rate;
    EXPECT_EQ(output.size(), (size_t)std::ceil(lastArrival) + 1);
    EXPECT_GT(firstSounding, 0);
    for (size_t n = 0; n < output.size(); ++n)
    {
        const bool nearAClick = std::abs((double)n - firstArrival) <= 2 * sincHalfWidth ||
                                std::abs((double)n - lastArrival) <= 2 * sincHalfWidth;
        if (!nearAClick)
        {
            ASSERT_EQ(output[n], 0.0f) << "sample " << n;
        }
    }
    // Each click arrives where the model says: the kernel's peak lies within half a sample of it.
    for (const double arrival : {firstArrival, lastArrival})
    {
        size_t peak = (size_t)arrival - 50;
        for (size_t n = peak; n < std::min(output.size(), (size_t)arrival + 50); ++n)
            if (std::abs(output[n]) > std::abs(output[peak]))
                peak = n;
        EXPECT_LE(std::abs((double)peak - arrival), 0.5 + 1.0e-9) << arrival;
        EXPECT_GT(output[peak], 0.6f);
    }
}

// A tone sent from a source at constant radial speed is heard as one pure tone at the shifted frequency.
TEST(ListenerWarp, ConstantRadialSpeedGivesAPureShiftedTone)
{
    double worstPurity = 1.0e9, worstFrequencyError = 0.0;
    for (const double rate : {44100.0, 48000.0})
        for (const double hz : {100.0, 1000.0, 5000.0, 10000.0})
            for (const double radialSpeed : {-80.0, -20.0, 20.0, 80.0})
            {
                const double seconds = 1.6;
                const Propagation propagation(
                    Trajectory::keyed({{0.0, 1000.0}, {seconds, 1000.0 + seconds * radialSpeed}}),
                    soundAt20C);
                std::vector<float> tone((size_t)(seconds * rate));
                for (size_t i = 0; i < tone.size(); ++i)
                    tone[i] = 0.5f * (float)std::sin(2.0 * skelland::testing::pi * hz * (double)i / rate);
                int firstSounding = 0;
                const auto output = warped(propagation, rate, tone, &firstSounding);

                constexpr size_t window = 32768;
                const auto start = (size_t)(propagation.arrivalTime(0.1) * rate);
                ASSERT_LT(start + window, output.size());
                const auto measured = skelland::testing::measureTone(
                    skelland::testing::powerSpectrumDb(output.data(), start, window), rate, 20.0);
                const double expected = hz / (1.0 + radialSpeed / soundAt20C);
                const double heard =
                    skelland::testing::zeroCrossingHz(output.data(), start, start + window, rate);
                const double frequencyError = std::abs(heard / expected - 1.0);
                EXPECT_GE(measured.purityDb, 90.0)
                    << rate << " Hz, " << hz << " Hz at " << radialSpeed << " m/s";
                EXPECT_LT(frequencyError, 1.0e-5)
                    << rate << " Hz, " << hz << " Hz at " << radialSpeed << " m/s";
                worstPurity = std::min(worstPurity, measured.purityDb);
                worstFrequencyError = std::max(worstFrequencyError, frequencyError);
            }
    std::printf(
        "  tones of 0.1 to 10 kHz at 44.1 and 48 kHz, -80 to +80 m/s: everything beyond +-20 Hz of the "
        "shifted tone at least %.1f dB down; frequency within %.1e of f / (1 + v / c)\n",
        worstPurity, worstFrequencyError);
}

// Where a drawn trajectory turns, the pitch changes at once but the waveform stays continuous: its second
// difference stays near that of the highest pitch heard (the turn adds the step in slope, about the
// step in pitch ratio times the tone's angular frequency).
TEST(ListenerWarp, CornersOfADrawnTrajectoryDoNotClick)
{
    constexpr double rate = 48000.0, hz = 3000.0;
    const Propagation propagation(
        Trajectory::keyed({{0.0, 200.0}, {0.3, 200.0}, {0.6, 191.0}, {0.9, 200.0}, {1.0, 197.0}}),
        soundAt20C);
    std::vector<float> tone((size_t)(1.2 * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float)std::sin(2.0 * skelland::testing::pi * hz * (double)i / rate);
    int firstSounding = 0;
    const auto output = warped(propagation, rate, tone, &firstSounding);
    // Away from the onset and the end, the second difference stays that of the highest pitch heard.
    const auto from = (size_t)(propagation.arrivalTime(0.1) * rate);
    const auto to = (size_t)(propagation.arrivalTime(1.1) * rate);
    const double highest = 2.0 * skelland::testing::pi * hz * propagation.highestPitchRatio() / rate;
    const double bound = 0.5 * 4.0 * std::pow(std::sin(highest / 2.0), 2.0);
    const double largest = skelland::testing::largestSecondDifference(output.data() + from, to - from);
    std::printf(
        "  corners between -30 and +30 m/s: largest second difference %.3f x that of the highest pitch\n",
        largest / bound);
    EXPECT_LT(largest, 1.2 * bound);
}
} // namespace

// Motions beyond what the renderer accepts still give finite samples and bounded work, never a crash: a
// closest distance whose square underflows (0 / 0 at the closest approach) and an approach a hair below
// the speed of sound (a kernel widened a hundred million times).
TEST(ListenerWarp, MotionsAtTheEdgesOfThePhysicsGiveFiniteSamples)
{
    constexpr double rate = 48000.0;
    const auto noise = uniformNoise((size_t)(0.05 * rate), 11);
    const std::pair<const char*, Trajectory> edges[] = {
        {"closest 1e-200 m", Trajectory::passBy(40.0, 1.0e-200, 0.02)},
        {"closest 0 m", Trajectory::passBy(40.0, 0.0, 0.02)},
        {"c (1 - 1e-8)", Trajectory::passBy(soundAt20C * (1.0 - 1.0e-8), 10.0, 0.02)},
        {"drawn at c (1 - 1e-9)",
         Trajectory::keyed({{0.0, 10.0}, {0.02, 10.0 - 0.02 * soundAt20C * (1.0 - 1.0e-9)}})},
    };
    for (const auto& [name, trajectory] : edges)
    {
        const Propagation propagation(trajectory, soundAt20C);
        const auto output = warped(propagation, rate, noise);
        ASSERT_FALSE(output.empty()) << name;
        for (size_t n = 0; n < output.size(); ++n)
            ASSERT_TRUE(std::isfinite(output[n])) << name << ", sample " << n;
    }
}

// A hold, an approach (the kernel widened) and a hold again whose delay is a whole number of samples more:
// the second hold must not reuse the widened weights the approach left. With c = 512 m/s at 32768 Hz the
// delays of 2 m and 1 m are exactly 128 and 64 samples, so both holds read at the same fraction, 0.
TEST(ListenerWarp, AHoldAfterAnApproachReadsWithItsOwnWeights)
{
    constexpr double rate = 32768.0, speed = 512.0;
    const Propagation propagation(Trajectory::keyed({{0.0, 2.0}, {0.1, 2.0}, {0.2, 1.0}}), speed);
    const auto noise = uniformNoise((size_t)(0.5 * rate), 3);
    const auto output = warped(propagation, rate, noise);
    const auto reference = referenceWarp(propagation, rate, noise, (int)output.size());
    double worst = 0.0;
    for (size_t n = 0; n < output.size(); ++n)
        worst = std::max(worst, std::abs(output[n] - reference[n]));
    EXPECT_LT(worst, 1.0e-5);
}

// A render in blocks holds only the input the block reads (ListenerWarp::inputSpan) and gives the samples
// one call over the whole signal gives, bit for bit, whatever the blocks.
TEST(ListenerWarp, BlocksOverASlidingWindowGiveTheWholeCallBitForBit)
{
    constexpr double rate = 48000.0;
    const auto noise = uniformNoise((size_t)(0.9 * rate), 7);
    auto named = trajectories();
    named.push_back({"held 3 m", Trajectory::held(3.0)});
    for (const auto& [name, trajectory] : named)
        for (const int blockSize : {1, 7, 63, 64, 500, 4096})
        {
            const Propagation propagation(trajectory, soundAt20C);
            const auto whole = warped(propagation, rate, noise);
            const ListenerWarp warp(propagation, rate, (int)noise.size());
            ListenerWarp::Cursor cursor;
            std::vector<float> window, block((size_t)blockSize);
            size_t largestWindow = 0;
            bool identical = true;
            for (int from = 0; from < warp.outputLength() && identical; from += blockSize)
            {
                const int to = std::min(warp.outputLength(), from + blockSize);
                const auto [first, end] = warp.inputSpan(from, to);
                window.assign(noise.begin() + first, noise.begin() + end); // only what the block reads
                largestWindow = std::max(largestWindow, window.size());
                const float* in[] = {window.data()};
                float* out[] = {block.data()};
                warp.process({in, first, end - first}, out, 1, from, to, cursor);
                for (int n = from; n < to; ++n)
                    identical = identical && std::memcmp(&block[(size_t)(n - from)], &whole[(size_t)n],
                                                         sizeof(float)) == 0;
            }
            EXPECT_TRUE(identical) << name << ", blocks of " << blockSize;
            EXPECT_LE(largestWindow, (size_t)(blockSize * propagation.highestPitchRatio() +
                                              2 * 24 * propagation.highestPitchRatio() + 8))
                << name << ", blocks of " << blockSize;
        }
}
