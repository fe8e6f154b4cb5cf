// The ground rendered from the command line: a click heard over rigid ground holds the comb of the two
// paths where the formulas put it, far away the reflection doubles the low frequencies, soft ground makes
// its dip, and what the model cannot carry is refused with status 2.
#include "dsp/GroundReflection.h"
#include "dsp/Propagation.h"
#include "GroundPath.h"
#include "RenderOptions.h"
#include "RenderTestHelpers.h"
#include "SpectrumTestHelpers.h"
#include "TrajectoryPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
using skelland::ground::Geometry;
using skelland::testing::pi;

constexpr double rate = 48000.0;
const double soundAt20C = skelland::propagation::speedOfSound(20.0);
constexpr int clickAt = 24000;
constexpr size_t spectrumSize = 65536; // 0.73 Hz apart

struct GroundRender : skelland::testing::RenderCli
{

    // A click's render with the air filter flat (0 % wet), 20 C, as 32-bit float.
    std::vector<float> renderClick(const char* name, const juce::StringArray& more)
    {
        std::vector<float> click((size_t)(2.0 * rate), 0.0f);
        click[(size_t)clickAt] = 0.5f;
        write("click.wav", monoFloat(click));
        juce::StringArray arguments{"click.wav",     name,  "--dry-wet", "0%",
                                    "--temperature", "20C", "--bits",    "32"};
        arguments.addArray(more);
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments.joinIntoString(" ") << ": " << result.output;
        return readMono(name);
    }
};

// The spectrum of a render (its whole first `spectrumSize` samples, zero-padded), as complex bins.
std::vector<std::complex<double>> spectrumOf(const std::vector<float>& samples)
{
    std::vector<std::complex<double>> bins(spectrumSize);
    for (size_t i = 0; i < std::min(samples.size(), spectrumSize); ++i)
        bins[i] = samples[i];
    skelland::testing::fourierTransform(bins);
    return bins;
}

// The level with the ground against the level without, in dB, at bin k.
double relativeDb(const std::vector<std::complex<double>>& with,
                  const std::vector<std::complex<double>>& without, size_t k)
{
    return 20.0 * std::log10(std::abs(with[k]) / std::abs(without[k]));
}

size_t binOf(double hz)
{
    return (size_t)std::lround(hz * spectrumSize / rate);
}

// The deepest bin between two frequencies.
size_t deepest(const std::vector<std::complex<double>>& with,
               const std::vector<std::complex<double>>& without, double low, double high)
{
    size_t best = binOf(low);
    for (size_t k = binOf(low); k <= binOf(high); ++k)
        if (relativeDb(with, without, k) < relativeDb(with, without, best))
            best = k;
    return best;
}

TEST_F(GroundRender, RigidGroundHearsTheCombOfTheTwoPaths)
{
    const struct
    {
        const char* distance;
        const char* heights;
        Geometry geometry;
        double deepAtLeastDb; // the first dip, below the direct path alone
        juce::StringArray more;
    } cases[] = {
        {"20m", "1.5m,1.5m", {20.0, 1.5, 1.5}, 30.0, {}},
        // Unequal heights: the direct path is longer than the distance given.
        {"25m", "10m,1.5m", {25.0, 10.0, 1.5}, 25.0, {}},
        // A distance loss acts on both paths alike: the comb is the same.
        {"20m", "1.5m,1.5m", {20.0, 1.5, 1.5}, 30.0, {"--distance-att", "6dB"}},
    };
    for (const auto& c : cases)
    {
        auto plainArguments = c.more, groundArguments = c.more;
        plainArguments.addArray({"--distance", c.distance});
        groundArguments.addArray({"--distance", c.distance, "--ground", "rigid", "--heights", c.heights});
        const auto plain = renderClick("plain.wav", plainArguments);
        const auto over = renderClick("rigid.wav", groundArguments);
        // The direct path's click stays where the direct path alone puts it.
        if (c.geometry.sourceHeight == c.geometry.listenerHeight)
        {
            EXPECT_NEAR(over[(size_t)clickAt], plain[(size_t)clickAt],
                        0.01f * std::abs(plain[(size_t)clickAt]));
        }
        const auto& g = c.geometry;
        const double lag = (g.reflected() - g.direct()) / soundAt20C;
        // The output runs on until the reflection of the last sample has arrived.
        EXPECT_EQ(over.size(), plain.size() + (size_t)std::ceil(lag * rate));

        // Without the ground the direct path is the distance given; the spectra compare the paths' sum
        // with a path of the distance alone, so the unequal heights' longer direct path shows as a lower
        // level.
        const auto with = spectrumOf(over), without = spectrumOf(plain);
        const double expected = soundAt20C / (2.0 * (g.reflected() - g.direct()));
        const auto dip = deepest(with, without, 0.5 * expected, 1.5 * expected);
        const double dipHz = dip * rate / spectrumSize, depth = relativeDb(with, without, dip);
        const double expectedDepth = 20.0 * std::log10(1.0 - g.direct() / g.reflected());
        std::printf(
            "[ ground   ] rendered, rigid, %s up, %s apart, 20 C: first dip at %.1f Hz (c / (2 dR) = %.1f "
            "Hz), %.1f dB against the direct path alone (%.1f dB)\n",
            c.heights, c.distance, dipHz, expected, depth, expectedDepth);
        EXPECT_NEAR(dipHz / expected, 1.0, 0.01) << c.heights;
        EXPECT_LE(depth, -c.deepAtLeastDb) << c.heights;
        EXPECT_NEAR(depth, expectedDepth, 1.0) << c.heights;
        // The next dip lies three times as high, the peak between them adds both paths.
        const auto second = deepest(with, without, 2.0 * expected, 4.0 * expected);
        EXPECT_NEAR(second * rate / spectrumSize / (3.0 * expected), 1.0, 0.01) << c.heights;
        EXPECT_NEAR(relativeDb(with, without, binOf(2.0 * expected)),
                    20.0 * std::log10(1.0 + g.direct() / g.reflected()), 0.2)
            << c.heights;
    }
}

// The reflection of a sound that lasts to the file's end arrives after it: the output runs on for it,
// many blocks long, and holds just what a file with silence after the sound would give there.
TEST_F(GroundRender, TheOutputRunsOnForTheLastReflectionAsIfSilenceFollowed)
{
    std::vector<float> noise((size_t)rate, 0.0f);
    std::uint32_t state = 1;
    for (auto& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        sample = 0.25f * ((float)(state >> 8) / (float)(1u << 24) - 0.5f);
    }
    auto padded = noise;
    padded.resize(noise.size() + 3000, 0.0f);
    write("noise.wav", monoFloat(noise));
    write("padded.wav", monoFloat(padded));
    const juce::StringArray settings{"--dry-wet", "0%",         "--temperature", "20C",      "--bits",
                                     "32",        "--distance", "20m",           "--ground", "rigid",
                                     "--heights", "10m,10m",    "--block-size",  "64"};
    auto ending = juce::StringArray{"noise.wav", "ends.wav"},
         longer = juce::StringArray{"padded.wav", "longer.wav"};
    ending.addArray(settings);
    longer.addArray(settings);
    ASSERT_EQ(run(ending).exitCode, 0);
    ASSERT_EQ(run(longer).exitCode, 0);
    const auto ends = readMono("ends.wav"), reference = readMono("longer.wav");
    const Geometry g{20.0, 10.0, 10.0};
    const double lag = (g.reflected() - g.direct()) / soundAt20C * rate;
    ASSERT_GT(lag, 64.0 * 10); // many blocks
    ASSERT_EQ(ends.size(), noise.size() + (size_t)std::ceil(lag));
    double worst = 0.0;
    for (size_t i = 0; i < ends.size(); ++i)
        worst = std::max(worst, (double)std::abs(ends[i] - reference[i]));
    std::printf("[ ground   ] run-on of %.1f samples in blocks of 64: at most %.2g from the render with "
                "silence after\n",
                lag, worst);
    EXPECT_LT(worst, 1e-6);
}

// With --propagation the direct path takes its own length to arrive, from one height to the other.
TEST_F(GroundRender, WithPropagationTheDirectPathArrivesAfterItsOwnLength)
{
    const auto over = renderClick(
        "arrives.wav", {"--distance", "25m", "--ground", "rigid", "--heights", "10m,1.5m", "--propagation"});
    const Geometry g{25.0, 10.0, 1.5};
    size_t first = 0;
    while (first < over.size() && std::abs(over[first]) < 0.2f)
        ++first;
    const double expected = clickAt + g.direct() / soundAt20C * rate;
    std::printf(
        "[ ground   ] rendered with --propagation, 10 m and 1.5 m up, 25 m apart: the click arrives at "
        "sample %zu (R1 / c: %.1f; the distance alone would give %.1f)\n",
        first, expected, clickAt + 25.0 / soundAt20C * rate);
    EXPECT_NEAR((double)first, expected, 2.0);
}

TEST_F(GroundRender, FarAwayTheReflectionDoublesTheLowFrequencies)
{
    const auto plain = renderClick("plain.wav", {"--distance", "1km"});
    const auto over =
        renderClick("far.wav", {"--distance", "1km", "--ground", "rigid", "--heights", "1.5m,1.5m"});
    const auto with = spectrumOf(over), without = spectrumOf(plain);
    for (const double hz : {20.0, 50.0, 100.0})
    {
        const double gain = relativeDb(with, without, binOf(hz));
        std::printf("[ ground   ] rendered, rigid, 1 km: %+.3f dB at %.0f Hz (6.02 dB)\n", gain, hz);
        EXPECT_NEAR(gain, 20.0 * std::log10(2.0), 0.2) << hz << " Hz";
    }
}

TEST_F(GroundRender, GrassMakesItsGroundDip)
{
    const auto plain = renderClick("plain.wav", {"--distance", "50m"});
    const auto over =
        renderClick("grass.wav", {"--distance", "50m", "--ground", "grass", "--heights", "1.5m,1.5m"});
    const auto with = spectrumOf(over), without = spectrumOf(plain);
    const auto dip = deepest(with, without, 50.0, 2000.0);
    const double dipHz = dip * rate / spectrumSize, depth = relativeDb(with, without, dip);
    std::printf("[ ground   ] rendered, grass, 1.5 m and 1.5 m, 50 m apart: ground dip at %.0f Hz, %.1f dB\n",
                dipHz, depth);
    EXPECT_GE(dipHz, 150.0);
    EXPECT_LE(dipHz, 700.0);
    EXPECT_LE(depth, -10.0);
    EXPECT_GE(depth, -25.0);
    // The model's own value at that frequency, within the filter's half decibel.
    const double model =
        20.0 * std::log10(std::abs(skelland::ground::groundTransfer(
                   dipHz, soundAt20C, {50.0, 1.5, 1.5}, *skelland::ground::flowResistivityOf("grass"))));
    EXPECT_NEAR(depth, model, 0.5);
}

// --response draws the two paths together as the render adds them: its curve against the spectrum of a
// rendered click, with the air filter acting.
TEST_F(GroundRender, TheResponseWithTheGroundIsWhatTheRenderGives)
{
    const juce::StringArray settings{"--dry-wet", "100%",     "--humidity", "30%",       "--distance",
                                     "50m",       "--ground", "grass",      "--heights", "1.5m,1.5m"};
    std::vector<float> click((size_t)(2.0 * rate), 0.0f);
    click[(size_t)clickAt] = 0.5f;
    write("click.wav", monoFloat(click));
    auto arguments = juce::StringArray{"click.wav", "grass.wav", "--temperature", "20C",
                                       "--bits",    "32",        "--response",    "grass.png"};
    arguments.addArray(settings);
    const auto result = run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(file("grass.png")).isValid());
    const auto spectrum = spectrumOf(readMono("grass.wav"));

    auto parsedArguments = settings;
    parsedArguments.addArray({"--temperature", "20C", "--response", "grass.png"});
    const auto parsed = skelland::render::parseRenderArguments(parsedArguments);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    std::vector<double> hz;
    for (const double f : {50.0, 150.0, 300.0, 391.0, 700.0, 1500.0, 3000.0, 6000.0, 12000.0})
        hz.push_back(binOf(f) * rate / spectrumSize);
    const auto drawn = skelland::render::responseWithGroundDb(*parsed.options, rate, hz);
    double worst = 0.0;
    for (size_t i = 0; i < hz.size(); ++i)
    {
        const double rendered = 20.0 * std::log10(std::abs(spectrum[binOf(hz[i])]) / 0.5);
        worst = std::max(worst, std::abs(rendered - drawn[i]));
        EXPECT_NEAR(rendered, drawn[i], 0.5) << hz[i] << " Hz";
    }
    std::printf("[ ground   ] --response over grass against the rendered click: within %.3f dB from 50 Hz to "
                "12 kHz\n",
                worst);
}

// The first minimum of the two paths' sum between two frequencies, by the model itself.
double modelDipHz(const Geometry& g, double flowResistivity, double low, double high)
{
    double best = low, deepest = 1e300;
    for (double hz = low; hz <= high; hz += 0.1)
        if (const double level =
                std::abs(skelland::ground::groundTransfer(hz, soundAt20C, g, flowResistivity));
            level < deepest)
        {
            deepest = level;
            best = hz;
        }
    return best;
}

// A pass-by heard as a train of clicks: each click reaches the listener twice, and the first dip of the
// pair follows the path difference when that click was sent, as the comb sweeps down to its lowest at the
// closest approach and up again (with the sound's travel and without). Over rigid ground the dip is
// c / (2 (R2 - R1)); over asphalt, near grazing, the reflection's phase lowers it as the model says.
TEST_F(GroundRender, APassBysCombFollowsThePathDifferenceAsHeard)
{
    constexpr double speed = 40.0, closest = 25.0, closestAt = 3.0, sourceUp = 10.0, listenerUp = 1.5;
    // Up to here (horizontally) asphalt's dip stays within 2 % of the rigid ground's.
    constexpr double nearMetres = 55.0;
    constexpr int spacing = 12000; // 0.25 s
    std::vector<float> clicks((size_t)(6.0 * rate), 0.0f);
    std::vector<int> sent;
    for (int at = 24000; at < 270000; at += spacing)
    {
        clicks[(size_t)at] = 0.5f;
        sent.push_back(at);
    }
    write("clicks.wav", monoFloat(clicks));
    const struct
    {
        const char* ground;
        bool propagating;
    } cases[] = {{"asphalt", true}, {"asphalt", false}, {"rigid", true}};
    for (const auto& c : cases)
    {
        juce::StringArray arguments{"clicks.wav", "pass.wav", "--dry-wet", "0%",        "--temperature",
                                    "20C",        "--bits",   "32",        "--pass-by", "40m/s,25m,3s",
                                    "--ground",   c.ground,   "--heights", "10m,1.5m"};
        if (c.propagating)
            arguments.add("--propagation");
        const auto result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto heard = readMono("pass.wav");
        const double sigma = *skelland::ground::flowResistivityOf(c.ground);
        const auto label = juce::String(c.ground) + (c.propagating ? " with propagation" : "");
        double fromModel = 0.0, fromFormulaNear = 0.0, fromFormula = 0.0;
        for (const int at : sent)
        {
            const double tau = at / rate;
            const Geometry g{std::hypot(closest, speed * (tau - closestAt)), sourceUp, listenerUp};
            const double formula = soundAt20C / (2.0 * (g.reflected() - g.direct()));
            const double model = modelDipHz(g, sigma, 0.6 * formula, 1.6 * formula);
            // Both arrivals and the reflection filter's response lie in the 50 ms from just before the
            // direct one, and no other click does.
            const double direct = (tau + (c.propagating ? g.direct() / soundAt20C : 0.0)) * rate;
            std::vector<float> pair((size_t)(0.05 * rate));
            for (size_t i = 0; i < pair.size(); ++i)
                pair[i] = heard[(size_t)std::lround(direct) - 240 + i];
            const auto spectrum = spectrumOf(pair);
            size_t dip = binOf(0.6 * formula);
            for (size_t k = dip; k <= binOf(1.6 * formula); ++k)
                if (std::abs(spectrum[k]) < std::abs(spectrum[dip]))
                    dip = k;
            const double dipHz = dip * rate / spectrumSize;
            fromModel = std::max(fromModel, std::abs(dipHz / model - 1.0));
            fromFormula = std::max(fromFormula, std::abs(dipHz / formula - 1.0));
            if (g.horizontal <= nearMetres)
                fromFormulaNear = std::max(fromFormulaNear, std::abs(dipHz / formula - 1.0));
            if ((at - sent.front()) % (4 * spacing) == 0)
                std::printf(
                    "[ ground   ] pass-by over %s: sent at %.2f s, %.1f m away, heard at %.3f s: first dip "
                    "at %.1f Hz (c / (2 dR) %.1f Hz, the model %.1f Hz)\n",
                    label.toRawUTF8(), tau, g.horizontal, direct / rate, dipHz, formula, model);
        }
        std::printf("[ ground   ] pass-by at 40 m/s, 25 m, 10 m and 1.5 m up, over %s: the first dip within "
                    "%.2f %% of the model's, of c / (2 dR) within %.2f %% up to %.0f m away, %.2f %% "
                    "throughout\n",
                    label.toRawUTF8(), 100.0 * fromModel, 100.0 * fromFormulaNear, nearMetres,
                    100.0 * fromFormula);
        EXPECT_LT(fromModel, 0.005) << label;
        EXPECT_LT(fromFormulaNear, 0.02) << label;
        if (std::string(c.ground) == "rigid")
        {
            EXPECT_LT(fromFormula, 0.005) << label;
        }
    }
}

// A source drawn away over grass: a steady tone's level follows, moment by moment, the two paths' sum at
// the geometry it was sent from, as the reflection filter's design follows the ground's coefficient; with
// --propagation the tone is heard lower and later, and the sum is the one at the frequency heard.
TEST_F(GroundRender, OverGrassTheLevelFollowsTheGeometryAsTheSourceMoves)
{
    constexpr double toneHz = 400.0, amplitude = 0.25, startMetres = 20.0, speed = 18.0;
    std::vector<float> tone((size_t)(10.0 * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float)(amplitude * std::sin(2.0 * pi * toneHz * (double)i / rate));
    write("tone.wav", monoFloat(tone));
    const double sigma = *skelland::ground::flowResistivityOf("grass");
    for (const bool propagating : {false, true})
    {
        juce::StringArray arguments{"tone.wav", "away.wav", "--dry-wet", "0%",       "--temperature",
                                    "20C",      "--bits",   "32",        "--path",   "0s=20m, 10s=200m",
                                    "--ground", "grass",    "--heights", "1.5m,1.5m"};
        if (propagating)
            arguments.add("--propagation");
        const auto result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto heard = readMono("away.wav");
        // Equal heights: the direct path is the distance, 20 m + 18 m/s tau, heard at tau + R1 / c.
        const double pitchRatio = propagating ? 1.0 / (1.0 + speed / soundAt20C) : 1.0;
        double worst = 0.0, lowest = 0.0, highest = -100.0;
        for (double seconds = 1.0; seconds < 9.5; seconds += 1.0)
        {
            const double sent = propagating ? (seconds - startMetres / soundAt20C) * pitchRatio : seconds;
            const double hz = toneHz * pitchRatio;
            // The tone's level over 0.1 s, by its two quadratures under a Hann window.
            const size_t from = (size_t)((seconds - 0.05) * rate), length = (size_t)(0.1 * rate);
            std::complex<double> sum;
            double weights = 0.0;
            for (size_t i = 0; i < length; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos(2.0 * pi * (double)i / (double)length);
                sum +=
                    w * (double)heard[from + i] * std::polar(1.0, -2.0 * pi * hz * (double)(from + i) / rate);
                weights += w;
            }
            const double levelDb = 20.0 * std::log10(2.0 * std::abs(sum) / weights / amplitude);
            const double model = 20.0 * std::log10(std::abs(skelland::ground::groundTransfer(
                                            hz, soundAt20C, {startMetres + speed * sent, 1.5, 1.5}, sigma)));
            worst = std::max(worst, std::abs(levelDb - model));
            lowest = std::min(lowest, model);
            highest = std::max(highest, model);
            std::printf(
                "[ ground   ] over grass%s, heard at %.1f s from %5.1f m: %.3f dB at %.1f Hz (the model "
                "%.3f dB)\n",
                propagating ? " with propagation" : "", seconds, startMetres + speed * sent, levelDb, hz,
                model);
        }
        std::printf(
            "[ ground   ] a source drawn from 20 m to 200 m over grass%s: a 400 Hz tone within %.3f dB of "
            "the model at every second (the model moves %.1f dB)\n",
            propagating ? " with propagation" : "", worst, highest - lowest);
        EXPECT_GT(highest - lowest, 3.0); // the geometry matters here
        EXPECT_LT(worst, 0.03);
    }
}

// The reflection filter follows the geometry without clicks: while the source moves over grass, a tone's
// largest second difference stays within that of the tone held at either end (where the ground dip makes
// the level move by 12 dB).
TEST_F(GroundRender, TheReflectionFilterMovesWithoutClicks)
{
    write("tone.wav", monoFloat(skelland::testing::fadedTone(440.0, 6.0)));
    const juce::StringArray common{"--bits", "32", "--ground", "grass", "--heights", "1.5m,1.5m"};
    double held = 0.0, moving = 0.0;
    for (const juce::StringArray& motion :
         {juce::StringArray{"--distance", "20m"}, juce::StringArray{"--distance", "200m"},
          juce::StringArray{"--path", "0s=20m, 6s=200m"}})
    {
        juce::StringArray arguments{"tone.wav", "out.wav"};
        arguments.addArray(common);
        arguments.addArray(motion);
        const auto result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto heard = readMono("out.wav");
        const double largest = skelland::testing::largestSecondDifference(heard.data(), heard.size());
        (motion[0] == "--path" ? moving : held) = std::max(motion[0] == "--path" ? moving : held, largest);
    }
    std::printf("[ ground   ] largest second difference over grass: moving from 20 m to 200 m %.5f, held at "
                "either end at most %.5f: %.2f x\n",
                moving, held, moving / held);
    EXPECT_LE(moving, 1.2 * held);
}

// --plot over the ground adds the reflected path's lag and the first dip: at the listener's times the
// lag is (R2 - R1) / c when the reflected sound heard then was sent, and the dip the model's.
TEST_F(GroundRender, ThePlotFollowsTheReflectedPathsLagAndFirstDip)
{
    const struct
    {
        const char* ground;
        bool propagating;
    } cases[] = {{"rigid", true}, {"asphalt", true}, {"asphalt", false}};
    for (const auto& [ground, propagating] : cases)
    {
        juce::StringArray arguments{"--pass-by", "40m/s,25m,3s",  "--ground", ground,   "--heights",
                                    "10m,1.5m",  "--temperature", "20C",      "--plot", "pass.png"};
        if (propagating)
            arguments.add("--propagation");
        const auto parsed = skelland::render::parseRenderArguments(arguments);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        const auto& options = *parsed.options;
        const auto direct = skelland::render::directPathOptions(options);
        const skelland::propagation::Propagation propagation(skelland::render::trajectoryOf(direct),
                                                             propagating ? soundAt20C : 0.0);
        const auto curves =
            skelland::render::computeTrajectoryCurves(direct, propagation, rate, 6.0, 25, &options, 6.0);
        ASSERT_EQ(curves.firstDipHz.size(), curves.seconds.size());
        double worstLag = 0.0, worstDip = 0.0;
        for (size_t i = 0; i < curves.seconds.size(); ++i)
        {
            // The reflected sound heard at t was sent at tau, t = tau + R2(tau) / c (without propagation,
            // its lead over the direct path: t = tau + (R2 - R1) / c).
            const double t = curves.seconds[i];
            double low = -1.0, high = t;
            for (int step = 0; step < 100; ++step)
            {
                const double tau = 0.5 * (low + high);
                const Geometry g{std::hypot(25.0, 40.0 * (tau - 3.0)), 10.0, 1.5};
                const double travels = propagating ? g.reflected() : g.reflected() - g.direct();
                (tau + travels / soundAt20C < t ? low : high) = tau;
            }
            const Geometry g{std::hypot(25.0, 40.0 * (low - 3.0)), 10.0, 1.5};
            const double rigid = soundAt20C / (2.0 * (g.reflected() - g.direct()));
            worstLag = std::max(worstLag, std::abs(curves.reflectionLagMs[i] -
                                                   1000.0 * (g.reflected() - g.direct()) / soundAt20C));
            const double model =
                modelDipHz(g, *skelland::ground::flowResistivityOf(ground), 0.6 * rigid, 1.6 * rigid);
            worstDip = std::max(worstDip, std::abs(curves.firstDipHz[i] / model - 1.0));
        }
        std::printf("[ ground   ] --plot over %s%s: the lag within %.2g ms of (R2 - R1) / c, the first dip "
                    "within %.2f %% of the model's\n",
                    ground, propagating ? " with propagation" : "", worstLag, 100.0 * worstDip);
        EXPECT_LT(worstLag, 1e-6) << ground;
        EXPECT_LT(worstDip, 0.005) << ground;
    }
    const auto result = run({"--pass-by", "40m/s,25m,3s", "--ground", "asphalt", "--heights", "10m,1.5m",
                             "--propagation", "--plot", "pass.png"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto image = juce::ImageFileFormat::loadFrom(file("pass.png"));
    EXPECT_EQ(image.getWidth(), 1000);
    EXPECT_EQ(image.getHeight(), 1284);
}

// --response of a moving source over the ground draws both paths where the motion starts: the picture of
// the distance it starts from.
TEST_F(GroundRender, TheResponseOfAMotionIsDrawnWhereItStarts)
{
    const juce::StringArray ground{"--ground", "grass", "--heights", "10m,1.5m"};
    auto moving = juce::StringArray{"--response", "moving.png", "--path", "0s=50m, 10s=100m"},
         held = juce::StringArray{"--response", "held.png", "--distance", "50m"};
    moving.addArray(ground);
    held.addArray(ground);
    ASSERT_EQ(run(moving).exitCode, 0);
    ASSERT_EQ(run(held).exitCode, 0);
    juce::MemoryBlock movingBytes, heldBytes;
    ASSERT_TRUE(file("moving.png").loadFileAsData(movingBytes));
    ASSERT_TRUE(file("held.png").loadFileAsData(heldBytes));
    EXPECT_TRUE(movingBytes == heldBytes);
}

// The reflected path's processor hides the processor's tables as the direct one does: the renderer's own
// messages still reach the user, for a held distance and a moving source alike.
TEST_F(GroundRender, TheRenderersMessagesStillReachTheUser)
{
    write("in.wav", stereoFloat(9600, {{4001, std::numeric_limits<float>::quiet_NaN()}}));
    for (const juce::StringArray& motion :
         {juce::StringArray{"--distance", "20m"}, juce::StringArray{"--pass-by", "40m/s,25m,0.1s"}})
    {
        juce::StringArray arguments{"in.wav", "out.wav", "--ground", "grass"};
        arguments.addArray(motion);
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 3) << arguments.joinIntoString(" ") << ": " << result.output;
        EXPECT_TRUE(result.output.contains("1 input sample is not a finite number"))
            << arguments.joinIntoString(" ") << ": " << result.output;
    }
    // The progress of a long render, shown while both processors run.
    const auto result = run({"--generate", "11", "long.wav", "--ground", "grass"}, {}, false);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("100 %")) << result.output;
}

TEST_F(GroundRender, WhatTheModelCannotCarryIsRefusedWithStatusTwo)
{
    write("in.wav", stereoFloat(4800));
    const std::pair<juce::StringArray, const char*> cases[] = {
        {{"--heights", "1.5m,1.5m"}, "give it with --ground"},
        {{"--ground", "grass", "--heights", "0m,1.5m"}, "above 0"},
        {{"--ground", "grass", "--heights", "1.5m,-2m"}, "above 0"},
        {{"--ground", "grass", "--heights", "1001m,1.5m"}, "above 1000 m"},
        {{"--ground", "grass", "--heights", "1.5,1.5"}, "needs its unit"},
        {{"--ground", "grass", "--heights", "1.5m"}, "SOURCE,LISTENER"},
        {{"--ground", "grass", "--heights", "1.5m,2parsec"}, "unknown distance unit"},
        {{"--ground", "lava"}, "unknown ground"},
        {{"--ground", "350"}, "unknown ground"},
        {{"--ground", "0kPa"}, "above 0"},
        {{"--ground", "grass", "--distance", "20mi", "--heights", "100m,100m"},
         "longer than the distance's range"},
        {{"--ground", "grass", "--path", "0s=100m, 10s=20mi", "--heights", "100m,100m"},
         "longer than the distance's range"},
        // Over the ground the reflection's lead is timed by the sound even without --propagation, and
        // shrinks as the source recedes.
        {{"--ground", "grass", "--path", "0s=1m, 1s=400m"}, "at or above the speed of sound"},
        {{"--ground", "grass", "--path", "0s=1m, 1s=340m"}, "the reflection's lead then shrinks"},
        {{"--ground", "grass", "--pass-by", "330m/s,25m,1s"}, "above the pitch ratio"},
    };
    for (const auto& [options, message] : cases)
    {
        juce::StringArray arguments{"in.wav", "out.wav"};
        arguments.addArray(options);
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.joinIntoString(" ") << ": " << result.output;
        EXPECT_TRUE(result.output.contains(message))
            << arguments.joinIntoString(" ") << ": " << result.output;
        EXPECT_FALSE(file("out.wav").exists()) << arguments.joinIntoString(" ");
    }
    // A flow resistivity as a number, and the heights in feet, are taken.
    for (const juce::StringArray& accepted :
         {juce::StringArray{"--ground", "350kPa.s/m2", "--heights", "5ft,3ft"},
          juce::StringArray{"--ground", juce::CharPointer_UTF8("350kPa\xc2\xb7s/m\xc2\xb2")},
          juce::StringArray{"--heights", "2m,1m", "--ground", "Snow"},
          juce::StringArray{"--ground", "grass", "--pass-by", "40m/s,25m,0.05s"},
          juce::StringArray{"--ground", "grass", "--path", "0s=200m, 0.1s=196m", "--propagation"}})
    {
        juce::StringArray arguments{"in.wav", "out.wav"};
        arguments.addArray(accepted);
        EXPECT_EQ(run(arguments).exitCode, 0) << arguments.joinIntoString(" ");
    }
}
} // namespace
