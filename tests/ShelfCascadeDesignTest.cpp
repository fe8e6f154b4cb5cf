/*
 * Tests the shelf-cascade designer: how anchors are placed, how closely the written sections
 * follow the anchor targets, the gain correction step, how shelves are built and their corners
 * limited, and the fixed probe text. The later tests check that the SIMD, scalar, cached and
 * while-moving designs agree, by comparing raw bytes, layouts and reports or bounding relative
 * coefficient differences. Tests looping over availableSimdTargets select each target with
 * useSimdTarget and set it back to 0 at the end, so later tests start from the same selection.
 * AirSettings are given as distance, temperature, humidity and dry/wet.
 */
#include "dsp/ShelfCascadeDesign.h"
#include "dsp/DesignCache.h"
#include "dsp/StereoCascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace skelland::dsp;
using skelland::air::AirSettings;

// Temperature setting shared by the tests that use a reference air.
constexpr float twentyCelsius = 0.625f;

// Lets a test take the sections and the report from one call.
struct Design
{
    Cascade sections;
    DesignReport report;
};

Design design(const AirSettings& settings, double sampleRate = 48000.0)
{
    Design d;
    designShelfCascade(settings, sampleRate, d.sections, &d.report);
    return d;
}

// Splits at each newline, keeping empty lines between them but adding none for a trailing newline:
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines(const char* text)
{
    std::vector<std::string> result;
    std::string current;
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (*p == '\n')
        {
            result.push_back(current);
            current.clear();
        }
        else
            current += *p;
    }
    if (!current.empty())
        result.push_back(current);
    return result;
}

TEST(ShelfCascadeDesign, NoLossBuildsNoSection)
{
    // Zero distance, or a dry/wet of 0, means no loss: only the base anchors, no section and
    // identity everywhere.
    for (const AirSettings& settings :
         {AirSettings{0.0f, twentyCelsius, 0.7f, 1.0f}, AirSettings{0.5f, twentyCelsius, 0.7f, 0.0f},
          AirSettings{1.0f, 0.1f, 0.2f, 0.0f}})
    {
        Cascade sections;
        // Preset values reveal whether coefficients are reset while filter states are left alone.
        sections[3].b0 = 7.0;  // overwritten with identity
        sections[3].s1 = 0.25; // states are never touched
        DesignReport report;
        designShelfCascade(settings, 48000.0, sections, &report);
        EXPECT_EQ(report.anchorCount, baseAnchorCount);
        EXPECT_EQ(report.sectionCount, 0);
        for (const auto& section : sections)
            EXPECT_TRUE(section.isIdentity());
        EXPECT_EQ(sections[3].s1, 0.25);
    }
}

TEST(ShelfCascadeDesign, HalfwayDistanceInsertsSevenAnchors)
{
    const auto d = design({0.5f, twentyCelsius, 0.7f, 1.0f});
    EXPECT_EQ(d.report.anchorCount, 19);
    EXPECT_EQ(d.report.anchorFrequencies[0], 100.0);
    EXPECT_NEAR(d.report.anchorTargets[0], 0.6, 0.05);
    // Neighbouring anchors rise in frequency and their targets step by at most 10 dB; from 6 kHz
    // up every target sits at 72 dB.
    for (int k = 0; k + 1 < d.report.anchorCount; ++k)
    {
        EXPECT_LT(d.report.anchorFrequencies[(size_t)k], d.report.anchorFrequencies[(size_t)k + 1]);
        EXPECT_LE(std::abs(d.report.anchorTargets[(size_t)k + 1] - d.report.anchorTargets[(size_t)k]), 10.0);
        if (d.report.anchorFrequencies[(size_t)k] >= 6000.0)
        {
            EXPECT_EQ(d.report.anchorTargets[(size_t)k], 72.0);
        }
    }
}

TEST(ShelfCascadeDesign, CascadeFollowsTheAbsorptionCurve)
{
    // Unsaturated anchors end within a couple of dB of their targets (the corrections bring the error
    // down), and the realised response of the written sections equals the report's last column.
    for (const AirSettings& settings :
         {AirSettings{0.31071383f, twentyCelsius, 0.7f, 1.0f}, AirSettings{0.4f, 0.2f, 0.3f, 1.0f},
          AirSettings{0.5f, 0.9f, 0.1f, 0.7f}, AirSettings{0.25f, 0.5f, 0.9f, 1.0f}})
    {
        const auto d = design(settings);
        double initialError = 0.0, finalError = 0.0;
        for (int k = 0; k < d.report.anchorCount; ++k)
        {
            const double hz = d.report.anchorFrequencies[(size_t)k];
            const double realised = cascadeLossDb(d.sections, hz, 48000.0);
            // The report's column at correctionIterations must be the loss of the sections
            // actually written, to 1e-9 dB.
            EXPECT_NEAR(realised, d.report.realized[correctionIterations][(size_t)k], 1e-9);
            // Saturated anchors are excluded from the fit and from both error sums.
            if (d.report.anchorSaturated[(size_t)k])
                continue;
            EXPECT_NEAR(realised, d.report.anchorTargets[(size_t)k], 2.5) << hz << " Hz";
            initialError += std::abs(d.report.realized[0][(size_t)k] - d.report.anchorTargets[(size_t)k]);
            finalError += std::abs(realised - d.report.anchorTargets[(size_t)k]);
        }
        // Summed absolute error after the corrections must be below that of the first realisation.
        EXPECT_LT(finalError, initialError);
    }
}

TEST(ShelfCascadeDesign, CorrectionPassMovesTheGainsByTheLimitedErrors)
{
    // Targets 10, 20, 30 dB on three anchors; gains start at -10, -10, 0. Errors are realised minus
    // target, limited to +-12 dB; a saturated anchor repeats the error below it (the first one: none);
    // gain k moves by error k minus error k-1.
    struct Case
    {
        const char* description;
        bool saturated[3];
        double realized[3];
        double expectedGains[3];
    };
    // Worked through for "plain errors": errors 2, -2, 0 give gains -10 + 2 = -8, -10 + (-2 - 2) =
    // -14 and 0 + (0 + 2) = 2. For "limited to +12 dB" the first error 20 becomes 12, so -10 + 12
    // = 2 and -10 + (0 - 12) = -22.
    const Case cases[] = {
        {"plain errors", {false, false, false}, {12.0, 18.0, 30.0}, {-8.0, -14.0, 2.0}},
        {"saturated first anchor", {true, false, false}, {50.0, 18.0, 30.0}, {-10.0, -12.0, 2.0}},
        {"run of saturated anchors", {false, true, true}, {12.0, 99.0, 99.0}, {-8.0, -10.0, 0.0}},
        {"limited to +12 dB", {false, false, false}, {30.0, 20.0, 30.0}, {2.0, -22.0, 0.0}},
        {"saturated copies the limited error",
         {false, true, false},
         {-10.0, 99.0, 30.0},
         {-22.0, -10.0, 12.0}},
    };
    const double targets[] = {10.0, 20.0, 30.0};
    for (const auto& c : cases)
    {
        double gains[] = {-10.0, -10.0, 0.0};
        correctShelfGains(targets, c.saturated, c.realized, 3, gains);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(gains[k], c.expectedGains[k]) << c.description << ", gain " << k;
    }
}

TEST(ShelfCascadeDesign, LimitsHoldForEverySetting)
{
    // The grid includes distances and temperatures outside 0 to 1 and rates from 22050 to 192000
    // Hz; ASSERT stops at the first non-finite coefficient.
    for (float distance : {0.0f, 0.05f, 0.2f, 0.5f, 0.75f, 1.0f, 1.2f})
        for (float temperature : {-0.1f, 0.0f, 0.5f, 1.0f})
            for (float humidity : {0.0f, 0.05f, 0.5f, 1.0f})
                for (double rate : {22050.0, 44100.0, 192000.0})
                {
                    const auto d = design({distance, temperature, humidity, 1.0f}, rate);
                    EXPECT_GE(d.report.anchorCount, baseAnchorCount);
                    EXPECT_LE(d.report.anchorCount, maxAnchors);
                    EXPECT_LE(d.report.sectionCount, sectionsPerChannel);
                    for (const auto& s : d.sections)
                        ASSERT_TRUE(std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) &&
                                    std::isfinite(s.a1) && std::isfinite(s.a2));
                }
}

TEST(ShelfCascadeDesign, LargeStepsAreSharedAndSmallOnesSkipped)
{
    const double hz[] = {1000.0, 4000.0, 8000.0, 12000.0};
    const double gains[] = {-40.0, 0.4, -0.5, 0.0};
    Cascade sections;
    const int built = buildShelves(hz, gains, 4, 48000.0, sections);
    ASSERT_EQ(built, 4); // three shelves of -13.33 dB, none for 0.4 dB, one of -0.5 dB
    // A -40 dB step is split into three equal shelves whose corner is the geometric mean of its
    // anchors, sqrt(1000 * 4000) = 2000 Hz; a 0.4 dB step builds none while a 0.5 dB step builds
    // one.
    const auto third = makeHighShelf(-40.0 / 3.0, 2000.0, 48000.0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sections[(size_t)i].b0, third.b0);
        EXPECT_EQ(sections[(size_t)i].a2, third.a2);
    }
    const auto small = makeHighShelf(-0.5, std::sqrt(8000.0 * 12000.0), 48000.0);
    EXPECT_EQ(sections[3].b1, small.b1);

    // A shelf reaches its gain well above the corner and leaves the lows alone.
    Cascade single;
    single[0] = third;
    // Measured at 20 Hz the shelf is flat to 0.01 dB, and at 23 kHz it is within 0.1 dB of 40 / 3
    // = 13.33 dB.
    EXPECT_NEAR(cascadeLossDb(single, 20.0, 48000.0), 0.0, 0.01);
    EXPECT_NEAR(cascadeLossDb(single, 23000.0, 48000.0), 40.0 / 3.0, 0.1);

    // Never more than 32 sections.
    const double hugeGains[] = {-200.0, -200.0, -200.0, 0.0};
    // Three -200 dB steps would need more sections than a channel has, so the count stops at
    // sectionsPerChannel.
    EXPECT_EQ(buildShelves(hz, hugeGains, 4, 48000.0, sections), sectionsPerChannel);
}

TEST(ShelfCascadeDesign, CornersStayBetween20HzAnd045TimesTheRate)
{
    // 0.45 * 22050 = 9922.5, so a 12 kHz corner gives the very coefficients of 9922.5 Hz, and 5 Hz
    // those of 20 Hz: the corner is limited before the coefficients are worked out.
    const auto high = makeHighShelf(-6.0, 12000.0, 22050.0);
    const auto limited = makeHighShelf(-6.0, 9922.5, 22050.0);
    EXPECT_EQ(high.b0, limited.b0);
    EXPECT_EQ(high.a1, limited.a1);
    const auto low = makeHighShelf(-6.0, 5.0, 48000.0);
    const auto twenty = makeHighShelf(-6.0, 20.0, 48000.0);
    EXPECT_EQ(low.b2, twenty.b2);
}

TEST(ShelfCascadeDesign, ProbeTextHasTheFixedLayout)
{
    // The probe window accepts 0.495 and 0.5 but not 0.489 or 0.511.
    EXPECT_TRUE(isProbeDistance(0.5f));
    EXPECT_TRUE(isProbeDistance(0.495f));
    EXPECT_FALSE(isProbeDistance(0.489f));
    EXPECT_FALSE(isProbeDistance(0.511f));

    const auto d = design({0.5f, twentyCelsius, 0.7f, 1.0f});
    char buffer[probeBufferSize];
    formatProbeHeader(d.report, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\n=== Iterative Correction Probe: Distance=0.5 (R2d adaptive anchors: 19) ===\n"
                         "anchor_Hz   target(-A_k)   realized_iter0   realized_iter1   realized_iter2   "
                         "realized_iter3   realized_iter4\n");

    formatProbeRows(d.report, buffer, sizeof buffer);
    const auto rows = lines(buffer);
    ASSERT_EQ(rows.size(), 19u);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), 8u + 15u + 5u * 19u) << row;
    EXPECT_EQ(rows.front().substr(0, 23), "   100.0           -0.6");
    EXPECT_EQ(rows.back().substr(0, 23), " 18000.0          -72.0");
}

TEST(ShelfCascadeDesign, FullyDryProbePrintsZeroEverywhere)
{
    const auto d = design({0.5f, twentyCelsius, 0.7f, 0.0f});
    char buffer[probeBufferSize];
    formatProbeRows(d.report, buffer, sizeof buffer);
    const auto rows = lines(buffer);
    // A fully dry design keeps only its base anchors, twelve rows here.
    ASSERT_EQ(rows.size(), 12u);
    for (const auto& row : rows)
    {
        const std::string values = row.substr(8);
        // Zero targets and losses print as 0.0 with no minus sign, right-aligned in the same 15-
        // and 19-character columns.
        std::string expected = "   " + std::string(9, ' ') + "0.0";
        for (int column = 0; column < 5; ++column)
            expected += "   " + std::string(13, ' ') + "0.0";
        EXPECT_EQ(values, expected) << row;
    }
}

TEST(ShelfCascadeDesign, ProbeFormattingNeverOverrunsItsBuffer)
{
    const auto d = design({0.5f, twentyCelsius, 0.7f, 1.0f});
    char small[40];
    std::memset(small, 'x', sizeof small);
    // Given 30 bytes, at most 29 characters plus the terminator are written and byte 30 stays
    // untouched; the returned count excludes the terminator.
    const auto written = formatProbeRows(d.report, small, 30);
    EXPECT_LE(written, 29u);
    EXPECT_EQ(small[written], '\0');
    EXPECT_EQ(small[30], 'x');
}
} // namespace

namespace
{
// Largest relative difference between two designs' coefficients.
double largestRelativeDifference(const Cascade& one, const Cascade& other)
{
    double largest = 0.0;
    for (int k = 0; k < sectionsPerChannel; ++k)
    {
        const auto& a = one[(size_t)k];
        const auto& b = other[(size_t)k];
        for (const auto& [x, y] : {std::pair{a.b0, b.b0}, std::pair{a.b1, b.b1}, std::pair{a.b2, b.b2},
                                   std::pair{a.a1, b.a1}, std::pair{a.a2, b.a2}})
            if (x != y)
                largest = std::max(largest, std::abs(x - y) / std::max(std::abs(x), std::abs(y)));
    }
    return largest;
}

double largestRelativeDifference(const AirSettings& settings, double rate, int& builtDifference)
{
    Cascade simd, scalar;
    const int builtSimd = designShelfCascade(settings, rate, simd);
    const int builtScalar = designShelfCascadeScalar(settings, rate, scalar);
    // builtDifference keeps the largest difference in section counts seen across all calls.
    builtDifference = std::max(builtDifference, std::abs(builtSimd - builtScalar));
    return largestRelativeDifference(simd, scalar);
}

// The settings' corners, the probe window and around it, and random settings.
std::vector<AirSettings> settingsTable()
{
    std::vector<AirSettings> table;
    // The four bits of corner set each setting to 0 or 1: corner 5 (0101) is distance 1,
    // temperature 0, humidity 1, dry/wet 0.
    for (int corner = 0; corner < 16; ++corner) // every corner of the four settings
        table.push_back({(float)(corner & 1), (float)((corner >> 1) & 1), (float)((corner >> 2) & 1),
                         (float)((corner >> 3) & 1)});
    // 201 distances from 0.48 to 0.52 in steps of 0.0002, across the probe window.
    for (int i = 0; i <= 200; ++i) // the probe window and around it
        table.push_back({0.48f + 0.0002f * i, twentyCelsius, 0.7f, 1.0f});
    // A fixed seed keeps the 10000 random settings the same on each run, 10217 settings in all.
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 10000; ++i)
        table.push_back({unit(random), unit(random), unit(random), unit(random)});
    return table;
}
} // namespace

TEST(ShelfCascadeDesign, SimdDesignAgreesWithTheScalarDesign)
{
    const auto table = settingsTable();
    for (const auto& target : availableSimdTargets())
    {
        useSimdTarget(target.id);
        for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        {
            double largest = 0.0;
            int builtDifference = 0;
            for (const auto& settings : table)
                largest = std::max(largest, largestRelativeDifference(settings, rate, builtDifference));
            std::printf("  %-7s %6.0f Hz: largest relative coefficient difference %.3g over %zu settings\n",
                        target.name, rate, largest, table.size());
            // Section counts must match exactly on every target and rate; coefficients may differ
            // by at most 1e-9 relative.
            EXPECT_EQ(builtDifference, 0) << target.name << " " << rate;
            EXPECT_LE(largest, 1.0e-9) << target.name << " " << rate;
        }
    }
    useSimdTarget(0);
}

TEST(ShelfCascadeDesign, SimdDesignPrintsTheSameProbe)
{
    for (int i = 0; i <= 100; ++i)
    {
        // Distances from 0.49 to 0.51: the probe text must match character for character, so any
        // rounding difference that reaches a printed digit fails.
        const AirSettings settings{0.49f + 0.0002f * i, twentyCelsius, 0.7f, 1.0f};
        DesignReport simd, scalar;
        Cascade sections;
        designShelfCascade(settings, 48000.0, sections, &simd);
        designShelfCascadeScalar(settings, 48000.0, sections, &scalar);
        std::array<char, probeBufferSize> a{}, b{};
        formatProbeHeader(simd, a.data(), a.size());
        formatProbeHeader(scalar, b.data(), b.size());
        ASSERT_STREQ(a.data(), b.data());
        formatProbeRows(simd, a.data(), a.size());
        formatProbeRows(scalar, b.data(), b.size());
        ASSERT_STREQ(a.data(), b.data()) << settings.distance;
    }
}

namespace
{
bool sameReport(const DesignReport& a, const DesignReport& b)
{
    // Reports match only when the counts and every per-anchor and per-iteration field compare
    // equal.
    return a.anchorCount == b.anchorCount && a.sectionCount == b.sectionCount &&
           a.anchorFrequencies == b.anchorFrequencies && a.anchorTargets == b.anchorTargets &&
           a.anchorSaturated == b.anchorSaturated && a.shelfGains == b.shelfGains && a.realized == b.realized;
}
} // namespace

// A design that reuses the band absorption of earlier designs at the same temperature and humidity gives
// the same coefficients, layout and report bit for bit: through a sweep of the distance and the dry/wet,
// with the air and the rate changing now and then (the cache starts again), on every instruction set, and
// past the cache's capacity.
TEST(ShelfCascadeDesign, ADesignFromTheCacheIsTheDesignBitForBit)
{
    for (const auto& target : availableSimdTargets())
    {
        useSimdTarget(target.id);
        // missesBefore subtracts earlier misses, so each rate is judged on its own misses.
        DesignCache cache; // kept across rates too
        std::int64_t missesBefore = 0;
        for (const double rate : {44100.0, 192000.0})
        {
            std::mt19937 random(22);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            AirSettings settings{0.0f, twentyCelsius, 0.7f, 1.0f};
            int differing = 0;
            std::int64_t anchors = 0;
            for (int i = 0; i < 3000; ++i)
            {
                // The distance sweeps 0 to 0.999 three times; every seventh design takes a random
                // dry/wet, and every 500th draws new temperature and humidity with the dry/wet
                // back at 1.
                settings.distance = std::fmod(0.001f * (float)i, 1.0f);
                settings.dryWet = i % 7 == 0 ? unit(random) : 1.0f;
                if (i % 500 == 499)
                    settings = {settings.distance, unit(random), unit(random), 1.0f};
                Cascade plain, cached;
                DesignReport plainReport, cachedReport;
                CascadeLayout plainLayout, cachedLayout;
                designShelfCascade(settings, rate, plain, &plainReport, &plainLayout);
                designShelfCascade(settings, rate, cached, &cachedReport, &cachedLayout, &cache);
                // memcmp compares the whole cascades' bytes; the layouts are compared both whole
                // and by their gainDb.
                const bool same = std::memcmp(&plain, &cached, sizeof plain) == 0 &&
                                  plainLayout == cachedLayout && plainLayout.gainDb == cachedLayout.gainDb &&
                                  sameReport(plainReport, cachedReport);
                differing += same ? 0 : 1;
                anchors += plainReport.anchorCount;
            }
            EXPECT_EQ(differing, 0) << target.name << " " << rate;
            // Most anchors come from the cache.
            EXPECT_LT(cache.misses() - missesBefore, anchors / 10) << target.name << " " << rate;
            missesBefore = cache.misses();
        }
    }
    useSimdTarget(0);
}

// The designs made while the settings move blend each anchor's loss with fewer calls of the maths
// library: the same layout as the exact design and coefficients within 1e-9 relative, over the corners of
// the settings, fully wet, fully dry and in between, every instruction set and rate, every other design
// with the cache.
TEST(ShelfCascadeDesign, ADesignWhileMovingKeepsTheLayoutAndTheCoefficientsOfTheExactDesign)
{
    const auto table = settingsTable();
    for (const auto& target : availableSimdTargets())
    {
        useSimdTarget(target.id);
        for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        {
            DesignCache cache;
            double largest = 0.0;
            int otherLayouts = 0;
            for (size_t i = 0; i < table.size(); ++i)
            {
                const auto& settings = table[i];
                Cascade exact, moving;
                CascadeLayout exactLayout, movingLayout;
                // The exact design: no report, no cache, default arithmetic.
                designShelfCascade(settings, rate, exact, nullptr, &exactLayout);
                // Every other design without the cache.
                const bool cached = i % 2 == 0;
                designShelfCascade(settings, rate, moving, nullptr, &movingLayout, cached ? &cache : nullptr,
                                   DesignArithmetic::whileMoving);
                // A layout must match the exact design's exactly; only the coefficients may drift,
                // by up to 1e-9 relative.
                otherLayouts += exactLayout == movingLayout ? 0 : 1;
                largest = std::max(largest, largestRelativeDifference(exact, moving));
            }
            std::printf("  %-7s %6.0f Hz: largest relative coefficient difference while moving %.3g over %zu "
                        "settings\n",
                        target.name, rate, largest, table.size());
            EXPECT_EQ(otherLayouts, 0) << target.name << " " << rate;
            EXPECT_LE(largest, 1.0e-9) << target.name << " " << rate;
        }
    }
    useSimdTarget(0);
}

// Far away, whole vectors of a band's points reach the loss limit and their power is worked out once: the
// band sums are the plain path's bit for bit, on every instruction set, near and far, in any air.
TEST(ShelfCascadeDesign, BandSumsAtTheLossLimitAreThePlainSumsBitForBit)
{
    using namespace skelland::dsp::maths;
    // A band spans bandHalfWidthPoints points on each side of its centre point.
    constexpr int bandPoints = 2 * skelland::air::bandHalfWidthPoints + 1;
    int differing = 0, wholly = 0, partly = 0, cases = 0;
    for (const auto& target : availableSimdTargets())
    {
        useSimdTarget(target.id);
        for (const AirSettings settings :
             {AirSettings{0.3f, 0.0f, 0.1f, 1.0f}, AirSettings{0.3f, twentyCelsius, 0.7f, 1.0f},
              AirSettings{0.3f, 1.0f, 1.0f, 1.0f}})
        {
            const auto air = skelland::air::makeAtmosphere(settings);
            for (const double hz : {100.0, 800.0, 3000.0, 6000.0, 10000.0, 14000.0, 18000.0})
            {
                BandAbsorption band;
                bandAbsorption(air, hz, band);
                for (const float metres : {1.0f, 30.0f, 300.0f, 500.0f, 700.0f, 850.0f, 1000.0f, 1200.0f,
                                           1500.0f, 2000.0f, 2500.0f, 4000.0f, 7000.0f, 32186.9f})
                {
                    const auto fast = bandSumsAt(band, metres);
                    const auto plain = bandSumsAtEveryPoint(band, metres);
                    // Both sums must match the every-point path's bytes, not just be close.
                    differing +=
                        std::memcmp(&fast.weightedPower, &plain.weightedPower, sizeof(double)) == 0 &&
                                std::memcmp(&fast.weights, &plain.weights, sizeof(double)) == 0
                            ? 0
                            : 1;
                    int atTheLimit = 0, weighed = 0;
                    // Only points with a non-zero weight count; a band is wholly at the limit when
                    // every one of them reaches perPointLossLimitDb at this distance, partly when
                    // some but not all do.
                    for (int i = 0; i < bandPoints; ++i)
                        if (band.weight[i] != 0.0)
                        {
                            ++weighed;
                            atTheLimit +=
                                band.dbPerMetre[i] * metres >= skelland::air::perPointLossLimitDb ? 1 : 0;
                        }
                    wholly += atTheLimit == weighed ? 1 : 0;
                    partly += atTheLimit > 0 && atTheLimit < weighed ? 1 : 0;
                    ++cases;
                }
            }
        }
    }
    useSimdTarget(0);
    EXPECT_EQ(differing, 0);
    // Bands wholly at the limit in a good share of the cases, and on every instruction set a band only
    // partly there (whose vectors take the shortcut only where every point has reached the limit).
    EXPECT_GT(wholly, cases / 10);
    EXPECT_GE(partly, (int)availableSimdTargets().size());
    std::printf("  %d bands, %d wholly and %d partly at the loss limit\n", cases, wholly, partly);
}
