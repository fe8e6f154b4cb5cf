/*
 * Checks the air-absorption model: the dB loss that computeAnchorAttenuation gives for an
 * atmosphere built from normalised distance, temperature, humidity and dry/wet settings at one
 * frequency. Every case goes through loss(), which builds the atmosphere with makeAtmosphere and
 * returns the loss, handing back the saturation flag when asked. The tests compare it with
 * reference losses and the pure-tone table, and check zero distance, fully dry settings, the cap,
 * out-of-range settings, and growth with frequency and distance.
 */
#include "dsp/AirAbsorption.h"

#include <gtest/gtest.h>

namespace
{
using skelland::air::AirSettings;
using skelland::air::computeAnchorAttenuation;
using skelland::air::makeAtmosphere;

constexpr float defaultDistance = 0.31071383f; // 300 m
constexpr float twentyCelsius = 0.625f;
// The default attenuation cap in dB: a band loss beyond it comes back as 72 and sets the
// saturation flag.
constexpr double cap = 72.0;

// Returns the capped loss at hz and, if saturated is given, whether the band loss was saturated; a
// huge capDb such as 1.0e9 exposes the uncapped band loss.
double loss(const AirSettings& settings, double hz, bool* saturated = nullptr, double capDb = cap)
{
    bool flag = false;
    const double result = computeAnchorAttenuation(makeAtmosphere(settings), capDb, hz, flag);
    if (saturated != nullptr)
        *saturated = flag;
    return result;
}

struct LossCase
{
    double hz;
    double expectedDb;
};

TEST(AirAbsorption, DefaultSettingsMatchTheReferenceLosses)
{
    const AirSettings defaults{defaultDistance, twentyCelsius, 0.7f, 1.0f};
    for (const auto& c :
         {LossCase{100.0, 0.10}, LossCase{1000.0, 1.49}, LossCase{4000.0, 6.92}, LossCase{8000.0, 23.27}})
    {
        // Starts true so that EXPECT_FALSE proves loss() wrote false rather than leaving the value
        // alone.
        bool saturated = true;
        EXPECT_NEAR(loss(defaults, c.hz, &saturated), c.expectedDb, 0.006) << c.hz << " Hz";
        EXPECT_FALSE(saturated);
    }

    bool saturated = false;
    // The uncapped band loss at 18 kHz is about 104.4 dB, so with the 72 dB cap the next call
    // gives exactly 72 and reports saturation.
    EXPECT_NEAR(loss(defaults, 18000.0, nullptr, 1.0e9), 104.4, 0.05); // band loss before the cap
    EXPECT_DOUBLE_EQ(loss(defaults, 18000.0, &saturated), 72.0);
    EXPECT_TRUE(saturated);
}

TEST(AirAbsorption, PureToneCoefficientAgreesWithTheIsoTable)
{
    // 20 C, 70 % relative humidity, 101.325 kPa.
    const auto air = makeAtmosphere({defaultDistance, twentyCelsius, 0.7f, 1.0f});
    // dB per metre times 1000 gives dB per kilometre, the unit of the compared table values.
    EXPECT_NEAR(skelland::air::absorptionDbPerMetre(air, 1000.0) * 1000.0, 4.98, 0.02);
    EXPECT_NEAR(skelland::air::absorptionDbPerMetre(air, 8000.0) * 1000.0, 77.6, 0.2);
}

TEST(AirAbsorption, NoDistanceOrFullyDryMeansNoLoss)
{
    // At zero distance the loss is zero and nothing saturates, whatever the dry/wet mix.
    for (double hz : {100.0, 1000.0, 8000.0, 18000.0})
        for (float dryWet : {0.0f, 0.5f, 1.0f})
        {
            bool saturated = true;
            EXPECT_EQ(loss({0.0f, twentyCelsius, 0.7f, dryWet}, hz, &saturated), 0.0);
            EXPECT_FALSE(saturated);
        }

    // Fully dry: no loss, but saturation is still reported from the band loss.
    for (double hz : {100.0, 2000.0, 18000.0})
    {
        bool saturated = false;
        EXPECT_EQ(loss({1.0f, twentyCelsius, 0.7f, 0.0f}, hz, &saturated), 0.0);
        EXPECT_EQ(saturated, hz >= 2000.0) << hz;
    }
}

TEST(AirAbsorption, SaturatedBandsAreCappedAndBlendedWithTheDryPath)
{
    // At the largest distance every band point from about 1.1 kHz up is limited to 140 dB.
    bool saturated = false;
    EXPECT_NEAR(loss({1.0f, twentyCelsius, 0.7f, 1.0f}, 2000.0, &saturated, 1.0e9), 140.0, 1e-9);
    // With the default 72 dB cap the 140 dB band point comes back as exactly 72.
    EXPECT_EQ(loss({1.0f, twentyCelsius, 0.7f, 1.0f}, 2000.0, &saturated), 72.0);
    EXPECT_TRUE(saturated);

    // Half dry: the dry half keeps the blend at about 6.02 dB.
    EXPECT_NEAR(loss({1.0f, twentyCelsius, 0.7f, 0.5f}, 8000.0, &saturated), 6.02, 0.01);
    EXPECT_TRUE(saturated);
}

TEST(AirAbsorption, OutOfRangeSettingsBehaveLikeTheNearestEnd)
{
    const std::pair<AirSettings, AirSettings> equivalents[] = {
        {{0.5f, -1.0f, 0.7f, 1.0f}, {0.5f, 0.0f, 0.7f, 1.0f}},
        {{0.5f, 2.0f, 0.7f, 1.0f}, {0.5f, 1.0f, 0.7f, 1.0f}},
        {{0.5f, 0.6f, -0.3f, 1.0f}, {0.5f, 0.6f, 0.0f, 1.0f}},
        {{0.5f, 0.6f, 1.3f, 1.0f}, {0.5f, 0.6f, 1.0f, 1.0f}},
        {{1.5f, 0.6f, 0.5f, 1.0f}, {1.0f, 0.6f, 0.5f, 1.0f}},
        {{0.3f, 0.6f, 0.5f, 1.5f}, {0.3f, 0.6f, 0.5f, 1.0f}},
    };
    // Exact equality: an out-of-range setting must give bit for bit the loss of its nearest
    // in-range value at each of the three frequencies.
    for (const auto& [outside, nearest] : equivalents)
        for (double hz : {200.0, 3000.0, 12000.0})
            EXPECT_EQ(loss(outside, hz), loss(nearest, hz));

    // The temperature setting's ends 0 and 1 map to 243.15 K and 323.15 K; distance 1 maps to
    // 32186.88 m.
    EXPECT_NEAR(makeAtmosphere({0.0f, 0.0f, 0.0f, 1.0f}).kelvin, 243.15, 1e-4); // -30 C
    EXPECT_NEAR(makeAtmosphere({0.0f, 1.0f, 0.0f, 1.0f}).kelvin, 323.15, 1e-4); // 50 C
    EXPECT_NEAR(makeAtmosphere({1.0f, 0.0f, 0.0f, 1.0f}).distanceMetres, 32186.88, 0.01);
}

TEST(AirAbsorption, LossGrowsWithFrequencyAndDistance)
{
    // Starts at -1 so the strict greater-than holds for the first loss, even if it is zero.
    double previous = -1.0;
    for (double hz : {100.0, 400.0, 1500.0, 6000.0, 12000.0})
    {
        const double current = loss({0.3f, 0.5f, 0.4f, 1.0f}, hz);
        EXPECT_GT(current, previous) << hz;
        previous = current;
    }
    // At 4 kHz the shorter distance setting, 0.2 against 0.3, must lose less.
    EXPECT_LT(loss({0.2f, 0.5f, 0.4f, 1.0f}, 4000.0), loss({0.3f, 0.5f, 0.4f, 1.0f}, 4000.0));
}
} // namespace
