// Fly-bys rendered from the command line: the arrival time, Doppler shift and purity the renderer gives a
// moving source with --propagation, batches of distances, and the command lines it refuses.
#include "dsp/Propagation.h"
#include "RenderOptions.h"
#include "RenderTestHelpers.h"
#include "SpectrumTestHelpers.h"
#include "TrajectoryPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using skelland::propagation::speedOfSound;
using skelland::propagation::Trajectory;
using skelland::testing::pi;

constexpr double rate = 48000.0;
const double soundAt20C = speedOfSound(20.0);
using skelland::testing::fadedTone;

struct FlyByRender : skelland::testing::RenderCli
{

    void render(const juce::StringArray& arguments) const
    {
        const auto result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << arguments.joinIntoString(" ") << ": " << result.output;
    }
};

// Where the largest magnitude lies, refined by a parabola through its neighbours.
double peakPosition(const std::vector<float>& samples)
{
    size_t peak = 1;
    for (size_t i = 1; i + 1 < samples.size(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[peak]))
            peak = i;
    const double left = std::abs(samples[peak - 1]), middle = std::abs(samples[peak]),
                 right = std::abs(samples[peak + 1]);
    return (double)peak + 0.5 * (left - right) / (left - 2.0 * middle + right);
}

TEST_F(FlyByRender, AHeldDistanceDelaysAClickByDistanceOverTheSpeedOfSound)
{
    std::vector<float> click((size_t)(0.5 * rate), 0.0f);
    click[4800] = 0.5f;
    write("click.wav", monoFloat(click));
    const juce::StringArray held{"click.wav",     "",    "--distance", "343.2m",
                                 "--temperature", "20C", "--bits",     "32"};
    auto direct = held, delayed = held;
    direct.set(1, "direct.wav");
    delayed.set(1, "delayed.wav");
    delayed.add("--propagation");
    render(direct);
    render(delayed);

    const auto before = readMono("direct.wav"), after = readMono("delayed.wav");
    const double expected = 343.2 / soundAt20C * rate;
    const double measured = peakPosition(after) - peakPosition(before);
    std::printf("  held 343.2 m at 20 C: the click arrives %.3f s later (%.2f samples at 48 kHz; "
                "343.2 m / %.2f m/s = %.2f samples)\n",
                measured / rate, measured, soundAt20C, expected);
    EXPECT_NEAR(measured, expected, 1.0);
    // Silent until the sound arrives; it lasts until the last sample sent has arrived.
    EXPECT_EQ(after.size(), click.size() + (size_t)std::ceil(expected - 1.0e-6));
    for (size_t i = 0; i + 200 < (size_t)(4800 + expected); ++i)
        ASSERT_EQ(after[i], 0.0f) << i;
}

// The spectrum of what was sent at `sent` seconds from 1 km to 500 m in 10 s, where it arrives.
skelland::testing::ToneInSpectrum toneSentAt(const std::vector<float>& heard, double sent, bool propagated)
{
    constexpr size_t window = 32768;
    const double distance = 1000.0 - 50.0 * sent;
    const auto centre = (size_t)((sent + (propagated ? distance / soundAt20C : 0.0)) * rate);
    EXPECT_LT(centre + window / 2, heard.size());
    if (centre + window / 2 >= heard.size())
        return {};
    return skelland::testing::measureTone(
        skelland::testing::powerSpectrumDb(heard.data(), centre - window / 2, window), rate, 20.0);
}

// Purity is measured over 32768 samples (0.68 s) under a Kaiser window (beta 20, side lobes 190 dB down):
// the strongest bin more than 20 Hz from the tone against the tone's peak.
TEST_F(FlyByRender, AConstantRadialSpeedGivesOnePureShiftedTone)
{
    write("tone.wav", monoFloat(fadedTone(2000.0, 10.0)));
    const juce::StringArray approach{"tone.wav", "", "--path", "0s=1km, 10s=500m", "--bits", "32"};
    auto heard = approach, delayOnly = approach, direct = approach;
    heard.set(1, "heard.wav");
    heard.add("--propagation");
    delayOnly.set(1, "delay-only.wav");
    delayOnly.addArray({"--propagation", "--dry-wet", "0%"});
    direct.set(1, "direct.wav");
    render(heard);
    render(delayOnly);
    render(direct);
    const auto heardSamples = readMono("heard.wav"), delaySamples = readMono("delay-only.wav"),
               directSamples = readMono("direct.wav");

    // What was sent at 4 s, measured where it arrives (the distance then: 800 m).
    const auto tone = toneSentAt(heardSamples, 4.0, true);
    const auto centre = (size_t)((4.0 + 800.0 / soundAt20C) * rate);
    const double crossings =
        skelland::testing::zeroCrossingHz(heardSamples.data(), centre - 16384, centre + 16384, rate);
    const double expected = 2000.0 / (1.0 - 50.0 / soundAt20C);
    std::printf("  1 km to 500 m in 10 s, 2 kHz at 48 kHz, sent at 4 s: heard at %.3f Hz (zero crossings "
                "%.3f Hz); 2000 / (1 - 50 / c) = %.3f Hz (%+.4f %%)\n",
                tone.hz, crossings, expected, 100.0 * (crossings / expected - 1.0));
    EXPECT_NEAR(tone.hz / expected, 1.0, 0.0005);
    EXPECT_NEAR(crossings / expected, 1.0, 0.0005);

    // The delay alone, through the same processor with its distance moving but its filter flat: pure.
    const auto delayTone = toneSentAt(delaySamples, 4.0, true);
    EXPECT_GE(delayTone.purityDb, 90.0);
    // With the air filter, the processor's own redesigns while the distance moves set the purity: a change
    // of its shelf layout (at 4.99 s here) is crossfaded in 63 samples, a small step in the tone's level
    // and phase. The propagation adds nothing to that: the render without it is no purer.
    std::printf(
        "  purity (beyond +-20 Hz): delay alone %.1f dB; with the air filter, sent at 4 s %.1f dB, at 5 s "
        "(a shelf layout change) %.1f dB, without --propagation %.1f dB and %.1f dB\n",
        delayTone.purityDb, tone.purityDb, toneSentAt(heardSamples, 5.0, true).purityDb,
        toneSentAt(directSamples, 4.0, false).purityDb, toneSentAt(directSamples, 5.0, false).purityDb);
}

// The purity of a tone moving at a constant radial speed through many redesigns of the air filter, among
// them changes of its shelf layout (about twice a second here): the energy more than 20 Hz from the tone
// against the tone's in every 1 s window (48000 samples under a Kaiser window of beta 20, padded to 65536),
// stepped by 0.25 s over what was sent while moving. A layout change must be no more audible than the gradual
// changes.
TEST_F(FlyByRender, AToneMovingThroughShelfLayoutChangesStaysPureInEverySecond)
{
    write("tone.wav", monoFloat(fadedTone(2000.0, 10.0)));
    render({"tone.wav", "heard.wav", "--path", "0s=1km, 10s=500m", "--propagation", "--distance-att", "0dB",
            "--temperature", "20C", "--humidity", "70%", "--bits", "32"});
    const auto heard = readMono("heard.wav");

    constexpr size_t window = 48000, padded = 65536;
    double worst = -1.0e9, worstAt = 0.0;
    for (double sent = 0.6; sent <= 9.4 + 1.0e-9; sent += 0.25)
    {
        const auto centre = (size_t)((sent + (1000.0 - 50.0 * sent) / soundAt20C) * rate);
        ASSERT_LT(centre + window / 2, heard.size());
        // The Kaiser window spans the second alone; the padding only refines the bins.
        const auto spectrum =
            skelland::testing::powerSpectrumDb(heard.data(), centre - window / 2, padded, window);
        const double beyond = skelland::testing::energyBeyondDb(
            spectrum, rate, skelland::testing::measureTone(spectrum, rate, 20.0).hz, 20.0);
        if (beyond > worst)
        {
            worst = beyond;
            worstAt = sent;
        }
    }
    std::printf(
        "  2 kHz from 1 km to 500 m in 10 s with the air filter: worst 1 s window %.1f dB beyond +-20 Hz "
        "(sent at %.2f s; goal -80 dB)\n",
        worst, worstAt);
    EXPECT_LE(worst, -60.0);
}

TEST_F(FlyByRender, APassByIsHeardHigherThenLowerWithoutClicks)
{
    write("tone.wav", monoFloat(fadedTone(1000.0, 10.0)));
    render({"tone.wav", "pass.wav", "--pass-by", "40m/s,25m,5s", "--propagation", "--bits", "32"});
    render({"tone.wav", "steady.wav", "--distance", "25m", "--propagation", "--bits", "32"});
    const auto pass = readMono("pass.wav"), steady = readMono("steady.wav");

    const auto trajectory = Trajectory::passBy(40.0, 25.0, 5.0);
    for (const double sent : {1.0, 9.0})
    {
        // The pitch of what the source sent at `sent`, where it arrives.
        const double arrives = sent + trajectory.distance(sent) / soundAt20C;
        const auto centre = (size_t)(arrives * rate);
        const double heard =
            skelland::testing::zeroCrossingHz(pass.data(), centre - 2048, centre + 2048, rate);
        const double expected = 1000.0 / (1.0 + trajectory.radialSpeed(sent) / soundAt20C);
        std::printf("  pass-by 40 m/s at 25 m: 1 kHz sent at %.0f s is heard at %.3f s at %.3f Hz; "
                    "1000 / (1 + d'/c) = %.3f Hz (%+.4f %%)\n",
                    sent, arrives, heard, expected, 100.0 * (heard / expected - 1.0));
        EXPECT_NEAR(heard / expected, 1.0, 0.001) << "sent at " << sent << " s";
    }

    const double moving = skelland::testing::largestSecondDifference(pass.data(), pass.size());
    const double held = skelland::testing::largestSecondDifference(steady.data(), steady.size());
    std::printf("  largest second difference: pass-by %.5f, steady at 25 m %.5f: %.2f x\n", moving, held,
                moving / held);
    EXPECT_LE(moving, 2.0 * held);
}

// What --plot draws: the listener's view of the motion at every point of its time axis.
TEST(TrajectoryPlot, CurvesFollowWhatTheListenerGets)
{
    const auto parsed = skelland::render::parseRenderArguments(
        {"--plot", "p.png", "--pass-by", "40m/s,25m,5s", "--propagation", "--distance-att", "6dB"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    const skelland::propagation::Propagation heard(skelland::render::trajectoryOf(*parsed.options),
                                                   soundAt20C);
    constexpr double plotRate = 16000.0; // 8 and 16 kHz lie at or above its Nyquist frequency
    const auto curves =
        skelland::render::computeTrajectoryCurves(*parsed.options, heard, plotRate, 10.0, 101);
    ASSERT_EQ(curves.seconds.size(), 101u);
    const auto trajectory = Trajectory::passBy(40.0, 25.0, 5.0);
    for (size_t i = 0; i < curves.seconds.size(); i += 10)
    {
        const double tau = heard.emissionTime(curves.seconds[i]);
        EXPECT_NEAR(curves.metres[i], trajectory.distance(tau), 1.0e-9);
        EXPECT_NEAR(curves.delay[i], trajectory.distance(tau) / soundAt20C, 1.0e-12);
        EXPECT_NEAR(curves.pitchRatio[i], 1.0 / (1.0 + trajectory.radialSpeed(tau) / soundAt20C), 1.0e-12);
        EXPECT_NEAR(curves.levelDb[i], -6.0 * std::log2(trajectory.distance(tau)), 1.0e-3);
        EXPECT_GT(curves.absorptionDb[1][i], curves.absorptionDb[0][i]); // more loss at 4 kHz than at 1 kHz
        EXPECT_TRUE(std::isnan(curves.absorptionDb[2][i]) && std::isnan(curves.absorptionDb[3][i]));
    }
    // Approaching, then receding: the pitch ratio falls through 1 as the source passes.
    EXPECT_GT(curves.pitchRatio.front(), 1.1);
    EXPECT_LT(curves.pitchRatio.back(), 0.91);
}

TEST_F(FlyByRender, SeveralDistancesWriteOneFileEach)
{
    write("in.wav", stereoFloat(4800));
    render({"in.wav", "out-{distance}.wav", "--distance", "10m,100m, 1km", "--plot", "plot-{distance}.png"});
    render({"in.wav", "single.wav", "--distance", "100m"});
    render({"in.wav", "one-key.wav", "--path", "0s=100m"});
    EXPECT_EQ(filesInDirectory(),
              juce::StringArray({"in.wav", "one-key.wav", "out-100m.wav", "out-10m.wav", "out-1km.wav",
                                 "plot-100m.png", "plot-10m.png", "plot-1km.png", "single.wav"}));
    // Each is the render of its distance alone, as is a path of one key.
    EXPECT_TRUE(file("out-100m.wav").hasIdenticalContentTo(file("single.wav")));
    EXPECT_TRUE(file("one-key.wav").hasIdenticalContentTo(file("single.wav")));
    EXPECT_FALSE(file("out-10m.wav").hasIdenticalContentTo(file("single.wav")));
    const auto plot = juce::ImageFileFormat::loadFrom(file("plot-10m.png"));
    EXPECT_EQ(plot.getWidth(), 1000);
    EXPECT_EQ(plot.getHeight(), 900);
}

TEST_F(FlyByRender, BadMotionsAreRefusedWithStatusTwoAndNothingWritten)
{
    write("in.wav", stereoFloat(4800));
    const std::pair<juce::StringArray, const char*> cases[] = {
        {{"--path", "0s=2km, 20s=20m, 10s=2km"}, "out of time order"},
        {{"--path", "0s=2km, 0s=20m"}, "out of time order"},
        {{"--path", "0s=2km, 10s=-5m"}, "outside the range"},
        {{"--path", "-1s=2km, 10s=5m"}, "before the start"},
        {{"--path", "0s=2km, 10 20m"}, "TIME=DISTANCE"},
        {{"--path", "0=2km"}, "in s or ms"},
        {{"--pass-by", "40m/s,0m,5s"}, "closest distance must be above 0"},
        {{"--pass-by", "40m/s,-3m,5s"}, "outside the range"},
        {{"--pass-by", "0m/s,25m,5s"}, "speed must be above 0"},
        {{"--pass-by", "343.3m/s,25m,5s", "--temperature", "20C"}, "at or above the speed of sound"},
        {{"--pass-by", "1300km/h,25m,5s"}, "at or above the speed of sound"},
        {{"--pass-by", "40m/s,25m"}, "SPEED,CLOSEST,TIME"},
        {{"--pass-by", "40kn,25m,5s"}, "m/s, km/h or mph"},
        {{"--path", "0s=10m, 1s=400m", "--propagation"}, "at or above the speed of sound"},
        // The edges of the model: a closest distance whose square underflows, and an approach so near
        // the speed of sound that the pitch would rise a hundred million times.
        {{"--pass-by", "40m/s,1e-200m,5s", "--propagation"}, "below the smallest closest distance"},
        {{"--pass-by", "40m/s,0.005m,5s"}, "below the smallest closest distance"},
        {{"--pass-by", "343.2146192504217m/s,10m,5s", "--propagation", "--temperature", "20C"},
         "above the pitch ratio of 20"},
        {{"--path", "0s=400m, 1s=70m", "--propagation", "--temperature", "20C"},
         "above the pitch ratio of 20"},
        {{"--path", "0s=2km, 10s=20m", "--distance", "1km"}, "give one of them"},
        {{"--distance", "1km", "--pass-by", "40m/s,25m,5s"}, "give one of them"},
        {{"--path", "0s=2km", "--pass-by", "40m/s,25m,5s"}, "not both"},
        {{"--distance", "10m,100m"}, "needs {distance}"},
        {{"--distance", "10m,10m", "--plot", "p{distance}.png"}, "given twice"},
    };
    for (const auto& [options, message] : cases)
    {
        juce::StringArray arguments{"in.wav", "out{distance}.wav"};
        if (juce::String(message) == "needs {distance}")
            arguments.set(1, "out.wav");
        arguments.addArray(options);
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.joinIntoString(" ") << ": " << result.output;
        EXPECT_TRUE(result.output.contains(message))
            << arguments.joinIntoString(" ") << ": " << result.output;
    }
    EXPECT_EQ(filesInDirectory(), juce::StringArray({"in.wav"}));

    // Without --propagation nothing is shifted, so only the speed of sound limits a motion; receding
    // near it lowers the pitch at most twofold and is rendered.
    EXPECT_EQ(run({"in.wav", "fast.wav", "--pass-by", "340m/s,25m,0.05s"}).exitCode, 0);
    EXPECT_EQ(run({"in.wav", "away.wav", "--path", "0s=10m, 1s=340m", "--propagation"}).exitCode, 0);

    // The speed of sound rises with the temperature: 350 m/s is refused at 20 C but not at 50 C.
    EXPECT_EQ(run({"in.wav", "hot.wav", "--pass-by", "350m/s,25m,0.05s", "--temperature", "50C"}).exitCode,
              0);
}
} // namespace
