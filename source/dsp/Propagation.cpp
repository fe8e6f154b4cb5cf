/*
 * Relates what a moving source sends to what a resting listener hears. A Trajectory gives distance
 * either from keys, interpolated linearly, or from a straight pass-by line. Propagation takes one
 * with a speed of sound and, in its constructor, precomputes what inverting t = tau + d(tau) / c
 * needs. For keys that is each key's arrival time and each segment's speed and pitch ratio; for a
 * pass-by it is the squared constants. arrivalAt then finds tau by a binary search and a linear
 * solve, or by a closed form plus one Newton step.
 */
#include "Propagation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace skelland::propagation
{
namespace
{
constexpr double speedAtZeroCelsius = 331.3;
constexpr double zeroCelsiusInKelvin = 273.15;
} // namespace

double speedOfSound(double celsius) noexcept
{
    // At 20 degrees Celsius this gives 331.3 * sqrt(1.0732), about 343.2 m/s.
    return speedAtZeroCelsius * std::sqrt(1.0 + celsius / zeroCelsiusInKelvin);
}

Trajectory Trajectory::held(double metres)
{
    return keyed({{0.0, metres}});
}

Trajectory Trajectory::keyed(std::vector<DistanceKey> keys)
{
    Trajectory trajectory;
    trajectory.kind = Kind::keys;
    trajectory.keys = std::move(keys);
    // An empty list becomes one key at 0 m, so keys.front() and keys.back() are valid for every
    // keyed trajectory.
    if (trajectory.keys.empty())
        trajectory.keys.push_back({0.0, 0.0});
    return trajectory;
}

Trajectory Trajectory::passBy(double speed, double closestMetres, double closestSeconds)
{
    Trajectory trajectory;
    trajectory.kind = Kind::passBy;
    trajectory.speed = speed;
    trajectory.closestMetres = closestMetres;
    trajectory.closestSeconds = closestSeconds;
    return trajectory;
}

int Trajectory::segmentAt(double tau) const noexcept
{
    // The last key at or before tau.
    const auto after = std::upper_bound(keys.begin(), keys.end(), tau,
                                        [](double t, const DistanceKey& key) { return t < key.seconds; });
    // upper_bound returns the first key strictly after tau. With keys at 0, 2 and 5 s, tau = 2
    // gives segment 1, tau = -1 gives -1, and tau = 7 gives 2.
    return (int)(after - keys.begin()) - 1;
}

double Trajectory::distance(double tau) const noexcept
{
    if (kind == Kind::passBy)
    {
        const double along = speed * (tau - closestSeconds);
        return std::sqrt(closestMetres * closestMetres + along * along);
    }
    const int segment = segmentAt(tau);
    if (segment < 0)
        return keys.front().metres;
    if (segment + 1 >= (int)keys.size())
        return keys.back().metres;
    const auto& from = keys[(size_t)segment];
    const auto& to = keys[(size_t)segment + 1];
    // This interpolation divides by the gap between the two key times, so it relies on keys in
    // strictly ascending time.
    return from.metres + (to.metres - from.metres) * ((tau - from.seconds) / (to.seconds - from.seconds));
}

double Trajectory::radialSpeed(double tau) const noexcept
{
    if (kind == Kind::passBy)
    {
        const double d = distance(tau);
        // This is the derivative of sqrt(C^2 + v^2 u^2), which is v^2 u / d. It is zero at the
        // closest approach, and 0 is returned where d is 0.
        return d > 0.0 ? speed * speed * (tau - closestSeconds) / d : 0.0;
    }
    const int segment = segmentAt(tau);
    if (segment < 0 || segment + 1 >= (int)keys.size())
        return 0.0;
    const auto& from = keys[(size_t)segment];
    const auto& to = keys[(size_t)segment + 1];
    return (to.metres - from.metres) / (to.seconds - from.seconds);
}

double Trajectory::fastestRadialSpeed() const noexcept
{
    if (kind == Kind::passBy)
        return speed;
    double fastest = 0.0;
    for (size_t k = 1; k < keys.size(); ++k)
        fastest = std::max(fastest, std::abs((keys[k].metres - keys[k - 1].metres) /
                                             (keys[k].seconds - keys[k - 1].seconds)));
    return fastest;
}

double Trajectory::motionEndSeconds() const noexcept
{
    if (kind == Kind::passBy)
        return 2.0 * closestSeconds;
    return keys.size() > 1 ? keys.back().seconds : 0.0;
}

Propagation::Propagation(Trajectory trajectory, double speedOfSound)
    : path(std::move(trajectory)), slowness(speedOfSound > 0.0 ? 1.0 / speedOfSound : 0.0)
{
    if (path.getKind() == Trajectory::Kind::passBy)
    {
        passSpeedSquared = path.passSpeed() * path.passSpeed();
        passClosestSquared = path.passClosestMetres() * path.passClosestMetres();
        // This is positive only while the line speed is below the speed of sound, and the closed
        // form in arrivalAt divides by it.
        passShrink = 1.0 - slowness * slowness * passSpeedSquared;
        return;
    }
    const auto& keys = path.getKeys();
    for (size_t k = 0; k < keys.size(); ++k)
    {
        keyArrivals.push_back(keys[k].seconds + keys[k].metres * slowness);
        if (k + 1 < keys.size())
        {
            // radialSpeed at a key's own time picks the segment starting there, so this is segment
            // k's slope.
            const double speed = path.radialSpeed(keys[k].seconds);
            segmentSpeeds.push_back(speed);
            // Example: approaching at 34.3 m/s with c = 343 m/s gives 1 / (1 - 0.1), about 1.111.
            segmentPitchRatios.push_back(1.0 / (1.0 + speed * slowness));
        }
    }
}

double Propagation::arrivalTime(double tau) const noexcept
{
    return tau + path.distance(tau) * slowness;
}

Propagation::Arrival Propagation::arrivalAt(double t) const noexcept
{
    if (!propagates())
        return {t, 0.0, 1.0, std::numeric_limits<double>::infinity()};
    if (path.getKind() == Trajectory::Kind::keys)
    {
        // Arrivals grow with the sending time, so the keys' arrivals find the segment; in it d is linear.
        const auto& keys = path.getKeys();
        const int segment =
            (int)(std::upper_bound(keyArrivals.begin(), keyArrivals.end(), t) - keyArrivals.begin()) - 1;
        if (segment < 0)
        {
            const double travel = keys.front().metres * slowness;
            // Before the first key the distance is held, so the travel time stays fixed until the
            // first key's own arrival.
            return {t - travel, travel, 1.0, keyArrivals.front()};
        }
        if (segment + 1 >= (int)keys.size())
        {
            const double travel = keys.back().metres * slowness;
            return {t - travel, travel, 1.0, std::numeric_limits<double>::infinity()};
        }
        const auto& from = keys[(size_t)segment];
        const double speed = segmentSpeeds[(size_t)segment];
        const double ratio = segmentPitchRatios[(size_t)segment];
        // Within a segment, t - arrival_k = dtau (1 + speed / c), so dtau is that difference times
        // the ratio. Example with c = 340: from 100 m at 0 s, closing at 10 m/s, the arrival is
        // 0.2941 s and the ratio 1.0303. At t = 1.2941, tau is 1.0303 and the travel time 0.2638
        // s, which add back to t.
        const double sinceKey = (t - keyArrivals[(size_t)segment]) * ratio;
        return {from.seconds + sinceKey, (from.metres + speed * sinceKey) * slowness, ratio,
                speed == 0.0 ? keyArrivals[(size_t)segment + 1] : t};
    }

    // Pass-by: with u = tau - T and a = t - T, (a - u) = q sqrt(C^2 + v^2 u^2) is a quadratic in u whose
    // root with a - u >= 0 is u = (a - q sqrt(v^2 a^2 + (1 - q^2 v^2) C^2)) / (1 - q^2 v^2). One Newton
    // step then takes off the rounding of the closed form.
    const double q = slowness;
    const double a = t - path.passClosestSeconds();
    // The root taken with minus gives a - u >= 0, so the sound is heard after it is sent.
    const double u =
        (a - q * std::sqrt(passSpeedSquared * a * a + passShrink * passClosestSquared)) / passShrink;
    const double distance = std::sqrt(passClosestSquared + passSpeedSquared * u * u);
    const double radialSpeed = distance > 0.0 ? passSpeedSquared * u / distance : 0.0;
    const double ratio = 1.0 / (1.0 + radialSpeed * q);
    // The Newton residual is u + d(u) q - a, and its slope 1 + d' q is 1 / ratio, so the step is
    // -residual * ratio. The travel time at 505 follows that step to first order.
    const double correction = -(u + distance * q - a) * ratio;
    return {path.passClosestSeconds() + u + correction, (distance + radialSpeed * correction) * q, ratio, t};
}

double Propagation::pitchRatio(double tau) const noexcept
{
    return 1.0 / (1.0 + path.radialSpeed(tau) * slowness);
}

double Propagation::highestPitchRatio() const noexcept
{
    // Taken at the fastest approach: at 95 % of the speed of sound this gives 1 / 0.05 = 20.
    return 1.0 / (1.0 - path.fastestRadialSpeed() * slowness);
}
} // namespace skelland::propagation
