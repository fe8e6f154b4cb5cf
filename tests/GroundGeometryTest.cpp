// The lengths of the two paths over the ground along a motion: exact where they can be, and sampled as
// keys that stay within their tolerance of the curve where they bend.
#include "GroundGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
using skelland::propagation::Trajectory;
using skelland::render::pathKeyToleranceMetres;

TEST(GroundGeometry, SampledLengthsStayWithinTheirToleranceOfTheCurve)
{
    const auto drawn = Trajectory::keyed({{0.0, 200.0}, {10.0, 5.0}, {10.5, 5.0}, {20.0, 300.0}});
    const auto passing = Trajectory::passBy(40.0, 25.0, 3.0);
    // Fast and near, at an odd time: its bump is narrower than the coarsest step.
    const auto grazing = Trajectory::passBy(100.0, 1.0, 3.0123456);
    const auto difference = [](const Trajectory& horizontal, double sourceUp = 10.0, double listenerUp = 1.5)
    {
        return [&horizontal, sourceUp, listenerUp](double tau)
        {
            const double x = horizontal.distance(tau);
            return std::hypot(x, sourceUp + listenerUp) - std::hypot(x, sourceUp - listenerUp);
        };
    };
    const struct
    {
        const char* name;
        Trajectory sampled;
        std::function<double(double)> exact;
        double from, to;
    } cases[] = {
        {"a drawn path raised 8.5 m", skelland::render::raisedTrajectory(drawn, 8.5),
         [&](double tau) { return std::hypot(drawn.distance(tau), 8.5); }, -1.0, 21.0},
        {"a drawn path's difference", skelland::render::pathDifference(drawn, 10.0, 1.5, 21.0),
         difference(drawn), -1.0, 21.0},
        {"a pass-by's difference", skelland::render::pathDifference(passing, 10.0, 1.5, 6.0),
         difference(passing), 0.0, 6.0},
        {"a fast pass-by's difference at 1 m", skelland::render::pathDifference(grazing, 1.5, 1.5, 6.0),
         difference(grazing, 1.5, 1.5), 0.0, 6.0},
    };
    for (const auto& c : cases)
    {
        double worst = 0.0;
        constexpr int points = 200000;
        for (int i = 0; i <= points; ++i)
        {
            const double tau = c.from + (c.to - c.from) * i / points;
            worst = std::max(worst, std::abs(c.sampled.distance(tau) - c.exact(tau)));
        }
        std::printf("[ ground   ] %s: %zu keys, within %.2g m of the curve\n", c.name,
                    c.sampled.getKeys().size(), worst);
        EXPECT_LE(worst, pathKeyToleranceMetres) << c.name;
    }
}

// Keys are made only while the source sends, and the same ones for a longer source.
TEST(GroundGeometry, TheDifferenceIsSampledWhileTheSourceSends)
{
    const auto slow = Trajectory::keyed({{0.0, 10.0}, {1.0e6, 20.0}});
    EXPECT_LT(skelland::render::pathDifference(slow, 1.5, 1.5, 10.0).getKeys().size(), 1000u);
    // Keys on whole steps of the grid, one a rounding off (6 * 0.05 against 0.3): no step is shorter
    // than a rounding, and none moves faster than the distance does.
    const auto fast = Trajectory::keyed({{0.0, 176.86}, {0.3, 217.67}, {0.8, 65.51}});
    const auto lead = skelland::render::pathDifference(fast, 11.15, 3.18, 1.0);
    const auto& keys = lead.getKeys();
    for (size_t k = 1; k < keys.size(); ++k)
    {
        const double step = keys[k].seconds - keys[k - 1].seconds;
        EXPECT_GT(step, 1e-9) << keys[k].seconds;
        EXPECT_LT(std::abs(keys[k].metres - keys[k - 1].metres) / step, (217.67 - 65.51) / 0.5)
            << keys[k].seconds;
    }
    const auto passing = Trajectory::passBy(40.0, 25.0, 3.0);
    const auto shorter = skelland::render::pathDifference(passing, 10.0, 1.5, 4.01);
    const auto longer = skelland::render::pathDifference(passing, 10.0, 1.5, 6.0);
    for (double tau = 0.0; tau < 4.01; tau += 0.001)
        EXPECT_EQ(shorter.distance(tau), longer.distance(tau)) << tau;
}

TEST(GroundGeometry, HeldDistancesAndPassBysStayExact)
{
    const auto passing = skelland::render::raisedTrajectory(Trajectory::passBy(40.0, 25.0, 3.0), 8.5);
    ASSERT_EQ(passing.getKind(), Trajectory::Kind::passBy);
    for (const double tau : {-5.0, 0.0, 2.9, 3.0, 3.3, 100.0})
        EXPECT_NEAR(passing.distance(tau), std::hypot(std::hypot(25.0, 40.0 * (tau - 3.0)), 8.5),
                    1e-12 * passing.distance(tau))
            << tau;
    const auto held = skelland::render::raisedTrajectory(Trajectory::held(20.0), 0.0);
    EXPECT_TRUE(held.isHeld());
    EXPECT_EQ(held.distance(1.0), 20.0);
    const auto lead = skelland::render::pathDifference(Trajectory::held(20.0), 1.5, 1.5, 10.0);
    EXPECT_TRUE(lead.isHeld());
    EXPECT_DOUBLE_EQ(lead.distance(0.0), std::hypot(20.0, 3.0) - 20.0);
}
} // namespace
