#pragma once

#include <vector>

// The time sound takes through the air from a moving source to a listener at rest, and the Doppler shift
// that follows from it. A trajectory gives the distance between source and listener over the source's own
// clock (tau, seconds); what the source sends at tau reaches the listener at t = tau + d(tau) / c. All
// times are in seconds, distances in metres, speeds in metres per second.
namespace skelland::propagation
{
// The speed of sound in air at `celsius`: 331.3 * sqrt(1 + T / 273.15) m/s.
double speedOfSound(double celsius) noexcept;

// The closest a pass-by may come: nearer, its distance and radial speed lose their precision (the square
// of a closest distance of 1e-200 m is 0, and the radial speed at the closest approach 0 / 0).
inline constexpr double minClosestMetres = 0.01;
// The highest pitch ratio rendered faithfully, that of an approach at 95 % of the speed of sound: the
// band-limiting kernel widens as much, and so does its cost per sample.
inline constexpr double maxPitchRatio = 20.0;

// One key of a drawn trajectory: the distance at a time of the source's clock.
struct DistanceKey
{
    double seconds = 0.0;
    double metres = 0.0;
};

// The distance between source and listener over the source's clock: held, drawn as keys (linear between
// them, held outside them), or a pass-by (a straight line at constant speed that passes the listener at its
// closest distance at a given time).
class Trajectory
{
public:
    static Trajectory held(double metres);
    // Keys in strictly ascending time order (the caller checks), at least one.
    static Trajectory keyed(std::vector<DistanceKey> keys);
    static Trajectory passBy(double speed, double closestMetres, double closestSeconds);

    double distance(double tau) const noexcept;
    // d'(tau), the radial speed (negative while approaching); between two keys that of the later segment.
    double radialSpeed(double tau) const noexcept;
    // The largest |d'| anywhere.
    double fastestRadialSpeed() const noexcept;
    // Where the motion ends: the last key, or twice the pass-by's closest time (as far beyond as before);
    // 0 for a held distance.
    double motionEndSeconds() const noexcept;
    bool isHeld() const noexcept { return kind == Kind::keys && keys.size() == 1; }

    enum class Kind
    {
        keys,
        passBy
    };
    Kind getKind() const noexcept { return kind; }
    const std::vector<DistanceKey>& getKeys() const noexcept { return keys; }
    // The pass-by's speed along its line, closest distance and time of closest approach.
    double passSpeed() const noexcept { return speed; }
    double passClosestMetres() const noexcept { return closestMetres; }
    double passClosestSeconds() const noexcept { return closestSeconds; }

private:
    Kind kind = Kind::keys;
    std::vector<DistanceKey> keys;                                 // kind == keys
    double speed = 0.0, closestMetres = 0.0, closestSeconds = 0.0; // kind == passBy

    // The segment that holds tau: -1 before the first key, keys.size() - 1 from the last on.
    int segmentAt(double tau) const noexcept;
};

// The trajectory as the listener hears it, with sound travelling at `speedOfSound` (0: no propagation, the
// sound arrives as it is sent). The radial speed must stay below the speed of sound everywhere, so that the
// arrival time grows with the sending time and each listener time has exactly one sending time.
class Propagation
{
public:
    Propagation(Trajectory trajectory, double speedOfSound);

    const Trajectory& trajectory() const noexcept { return path; }
    bool propagates() const noexcept { return slowness > 0.0; }
    double speedOfSound() const noexcept { return propagates() ? 1.0 / slowness : 0.0; }

    // t = tau + d(tau) / c.
    double arrivalTime(double tau) const noexcept;
    // d(tau) / c: how long what is sent at tau travels.
    double travelTime(double tau) const noexcept { return path.distance(tau) * slowness; }
    // What the listener hears at time t: the sending time tau that arrives then (the inverse of the above,
    // exact to rounding), how long it travelled, its pitch ratio (below), and until when (listener time)
    // the travel time stays exactly as it is (t itself where it moves).
    struct Arrival
    {
        double tau = 0.0;
        double travelTime = 0.0;
        double pitchRatio = 1.0;
        double steadyUntil = 0.0;
    };
    Arrival arrivalAt(double t) const noexcept;
    double emissionTime(double t) const noexcept { return arrivalAt(t).tau; }
    // How much faster the listener's copy runs than the source's at sending time tau: dtau/dt =
    // 1 / (1 + d'(tau) / c). A tone of f Hz sent at tau is heard at f times this.
    double pitchRatio(double tau) const noexcept;
    // The largest pitch ratio anywhere (that of the fastest approach).
    double highestPitchRatio() const noexcept;

private:
    Trajectory path;
    double slowness; // 1 / c, seconds per metre
    // Keyed trajectories: every key's arrival time, and of every segment from a key to the next its
    // radial speed and 1 / (1 + d' / c).
    std::vector<double> keyArrivals;
    std::vector<double> segmentSpeeds, segmentPitchRatios;
    // Pass-bys: v^2, C^2 and 1 - v^2 / c^2.
    double passSpeedSquared = 0.0, passClosestSquared = 0.0, passShrink = 1.0;
};
} // namespace skelland::propagation
