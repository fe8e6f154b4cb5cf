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

// The difference of two lengths bends both ways: it is sampled from a grid at least this fine, anchored
// at whole steps so that a longer source adds keys after a shorter one's without moving them.
constexpr double coarsestStepSeconds = 0.05;
// Halvings of one step at most (a step of 0.05 s halved 40 times is 5e-14 s).
constexpr int deepestHalving = 40;

using Curve = std::function<double(double)>;

// Appends keys after (t0, f0) up to and including (t1, f1), halving the step until the curve at a
// quarter, half and three quarters of it lies within half the tolerance of the straight line. Where the
// curve bends one way only (as hypot(x, h) of a straight x does), the line then stays within the
// tolerance everywhere; the quarters catch a curve that bends both ways about the middle.
void appendKeys(const Curve& curve, double t0, double f0, double t1, double f1, int depth,
                std::vector<DistanceKey>& keys)
{
    const double middle = 0.5 * (t0 + t1), atMiddle = curve(middle);
    const auto offLine = [&](double fraction, double value)
    {
        return std::abs(value - (f0 + (f1 - f0) * fraction)) > 0.5 * pathKeyToleranceMetres;
    };
    const bool bends = offLine(0.5, atMiddle) || offLine(0.25, curve(t0 + 0.25 * (t1 - t0))) ||
                       offLine(0.75, curve(t0 + 0.75 * (t1 - t0)));
    if (depth < deepestHalving && bends)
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

// The grid a path difference is sampled from over [first, last]: whole steps, `times` (the keys of a
// drawn path, a pass-by's closest approach and the times about it), and the ends.
std::vector<double> differenceGrid(double first, double last, std::vector<double> times)
{
    std::vector<double> grid{first, last};
    for (double step = std::ceil(first / coarsestStepSeconds); step * coarsestStepSeconds < last; ++step)
        grid.push_back(step * coarsestStepSeconds);
    for (const double t : times)
        if (t > first && t < last)
            grid.push_back(t);
    std::sort(grid.begin(), grid.end());
    // A whole step a rounding away from a key (6 * 0.05 against 0.3) would make a step of 1e-17 s, whose
    // slope is the curve's rounding divided by nothing: only one of them stays.
    std::vector<double> apart;
    for (const double t : grid)
        if (apart.empty() || t - apart.back() > 1e-9 * std::max(1.0, std::abs(t)))
            apart.push_back(t);
    if (apart.back() < last)
        apart.back() = last;
    return apart;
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
    // Sampled while the source sends (to the next whole step), held beyond.
    const double until = coarsestStepSeconds * std::max(1.0, std::ceil(untilSeconds / coarsestStepSeconds));
    if (horizontal.getKind() == Trajectory::Kind::keys)
    {
        const auto& keys = horizontal.getKeys();
        const double first = keys.front().seconds;
        return sampled(
            difference,
            differenceGrid(first, std::max(first + coarsestStepSeconds, std::min(keys.back().seconds, until)),
                           keyTimes(horizontal)));
    }
    // A pass-by bends most about its closest approach, over the time it takes to pass the nearer of the
    // two paths' closest distances: times closer and closer to it join the grid.
    const double closestAt = horizontal.passClosestSeconds(), speed = horizontal.passSpeed();
    std::vector<double> times{closestAt};
    const double bend = std::hypot(horizontal.passClosestMetres(), sourceHeight - listenerHeight) / speed;
    for (double offset = bend / 8.0; offset > 0.0 && offset < coarsestStepSeconds; offset *= 2.0)
    {
        times.push_back(closestAt - offset);
        times.push_back(closestAt + offset);
    }
    return sampled(difference, differenceGrid(0.0, until, times));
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

skelland::ground::Geometry reflectedGeometryAt(const Trajectory& horizontal,
                                               const skelland::propagation::Propagation& timing,
                                               const Ground& ground, double seconds)
{
    const double tau = timing.arrivalAt(std::max(0.0, seconds)).tau;
    return {horizontal.distance(tau), ground.sourceHeight, ground.listenerHeight};
}
} // namespace skelland::render
