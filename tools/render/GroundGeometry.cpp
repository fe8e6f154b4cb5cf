#include "GroundGeometry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace skelland::render
{
namespace
{
using skelland::propagation::DistanceKey;
using skelland::propagation::Trajectory;

// The difference of two lengths bends both ways: it is sampled from a grid at least this fine.
constexpr double coarsestStepSeconds = 0.05;
// Halvings of one step at most (a step of 0.05 s halved 40 times is 5e-14 s).
constexpr int deepestHalving = 40;

using Curve = std::function<double(double)>;

// Appends keys after (t0, f0) up to and including (t1, f1), halving the step until the curve's middle
// lies within the tolerance of the straight line. Where the curve bends one way only (as hypot(x, h) of a
// straight x does), the line then stays within twice the tolerance everywhere.
void appendKeys(const Curve& curve, double t0, double f0, double t1, double f1, int depth,
                std::vector<DistanceKey>& keys)
{
    const double middle = 0.5 * (t0 + t1), atMiddle = curve(middle);
    if (depth < deepestHalving && std::abs(atMiddle - 0.5 * (f0 + f1)) > 0.5 * pathKeyToleranceMetres)
    {
        appendKeys(curve, t0, f0, middle, atMiddle, depth + 1, keys);
        appendKeys(curve, middle, atMiddle, t1, f1, depth + 1, keys);
    }
    else
        keys.push_back({t1, f1});
}

// The curve sampled as keys at every time of `grid` (ascending) and between them where it bends.
Trajectory sampled(const Curve& curve, const std::vector<double>& grid)
{
    std::vector<DistanceKey> keys{{grid.front(), curve(grid.front())}};
    for (size_t k = 1; k < grid.size(); ++k)
        appendKeys(curve, grid[k - 1], keys.back().metres, grid[k], curve(grid[k]), 0, keys);
    return Trajectory::keyed(std::move(keys));
}

// The times of a drawn trajectory's keys.
std::vector<double> keyTimes(const Trajectory& trajectory)
{
    std::vector<double> times;
    for (const auto& key : trajectory.getKeys())
        times.push_back(key.seconds);
    return times;
}

// `grid` with steps no longer than coarsestStepSeconds.
std::vector<double> refined(const std::vector<double>& grid)
{
    std::vector<double> fine{grid.front()};
    for (size_t k = 1; k < grid.size(); ++k)
    {
        const int steps = std::max(1, (int)std::ceil((grid[k] - grid[k - 1]) / coarsestStepSeconds));
        for (int s = 1; s < steps; ++s)
            fine.push_back(grid[k - 1] + (grid[k] - grid[k - 1]) * s / steps);
        fine.push_back(grid[k]);
    }
    return fine;
}
} // namespace

Trajectory raisedTrajectory(const Trajectory& horizontal, double height)
{
    if (horizontal.getKind() == Trajectory::Kind::passBy)
        return Trajectory::passBy(horizontal.passSpeed(), std::hypot(horizontal.passClosestMetres(), height),
                                  horizontal.passClosestSeconds());
    if (horizontal.isHeld() || height == 0.0)
    {
        auto keys = horizontal.getKeys();
        for (auto& key : keys)
            key.metres = std::hypot(key.metres, height);
        return Trajectory::keyed(std::move(keys));
    }
    return sampled([&](double tau) { return std::hypot(horizontal.distance(tau), height); },
                   keyTimes(horizontal));
}

Trajectory pathDifference(const Trajectory& horizontal, double sourceHeight, double listenerHeight,
                          double untilSeconds)
{
    const auto difference = [&](double tau)
    {
        const double x = horizontal.distance(tau);
        return std::hypot(x, sourceHeight + listenerHeight) - std::hypot(x, sourceHeight - listenerHeight);
    };
    if (horizontal.isHeld())
        return Trajectory::held(difference(0.0));
    const auto grid = horizontal.getKind() == Trajectory::Kind::passBy
                          ? std::vector<double>{0.0, std::max(untilSeconds, coarsestStepSeconds)}
                          : keyTimes(horizontal);
    return sampled(difference, refined(grid));
}

ReflectedPath reflectedPathOf(const RenderOptions& options, double sourceSeconds)
{
    const auto& ground = *options.ground;
    const auto horizontal = trajectoryOf(options);
    auto lengths = raisedTrajectory(horizontal, ground.sourceHeight + ground.listenerHeight);
    auto timing = options.propagation
                      ? lengths
                      : pathDifference(horizontal, ground.sourceHeight, ground.listenerHeight, sourceSeconds);
    return {std::move(lengths), std::move(timing)};
}
} // namespace skelland::render
