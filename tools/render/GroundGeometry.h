#pragma once

#include "dsp/GroundReflection.h"
#include "dsp/Propagation.h"
#include "RenderOptions.h"

// The lengths of the two paths over the ground along a source's motion. The trajectory a render is given
// is the horizontal distance x(tau) between source and listener; the direct path is hypot(x, hs - hl)
// long, the reflected one (from the source's image beneath the ground) hypot(x, hs + hl).
namespace skelland::render
{
// Straight lines between the keys of a sampled path stay this close to the curve (30 ns of sound).
inline constexpr double pathKeyToleranceMetres = 1e-5;

// The trajectory of hypot(x(tau), height). A held distance and a pass-by stay exact (a pass-by's closest
// distance rises as much); between the keys of a drawn one the length curves, so it is sampled as keys
// (more of them where it bends) and held outside them, as the drawn one is.
skelland::propagation::Trajectory raisedTrajectory(const skelland::propagation::Trajectory& horizontal,
                                                   double height);

// The reflected path's length less the direct path's over the source's clock: held, or sampled as keys
// while the source sends (from 0, or a drawn path's first key, to `untilSeconds`, a drawn path's last key
// if that comes first) and held beyond.
skelland::propagation::Trajectory pathDifference(const skelland::propagation::Trajectory& horizontal,
                                                 double sourceHeight, double listenerHeight,
                                                 double untilSeconds);

// The reflected path over the source's clock: its length, and the trajectory that times it (its length
// with --propagation; without, its lead over the direct path, which then arrives as it is sent).
// `options` as given, the ground set; `sourceSeconds` how long the source sends.
struct ReflectedPath
{
    skelland::propagation::Trajectory lengths;
    skelland::propagation::Trajectory timing;
};
ReflectedPath reflectedPathOf(const RenderOptions& options, double sourceSeconds);

// Where source and listener stood when the reflected sound heard at listener time `seconds` (from 0 on)
// was sent: `timing` the reflected path's (its ReflectedPath timing), `horizontal` the distance given.
skelland::ground::Geometry reflectedGeometryAt(const skelland::propagation::Trajectory& horizontal,
                                               const skelland::propagation::Propagation& timing,
                                               const Ground& ground, double seconds);
} // namespace skelland::render
