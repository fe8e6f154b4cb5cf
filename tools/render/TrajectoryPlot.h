#pragma once

#include "dsp/GroundReflection.h"
#include "dsp/Propagation.h"
#include "RenderOptions.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// The trajectory of a render as the listener gets it, over the listener's time.
namespace skelland::render
{
// The frequencies whose absorption the picture follows.
inline constexpr std::array<double, 4> plottedAbsorptionHz{1000.0, 4000.0, 8000.0, 16000.0};

struct TrajectoryCurves
{
    std::vector<double> seconds;    // listener time
    std::vector<double> metres;     // the distance from which what is heard then was sent
    std::vector<double> delay;      // how long it travelled (s)
    std::vector<double> pitchRatio; // heard / sent frequency
    std::vector<double> levelDb;    // level loss for the distance and the output gain, dB (0 = unchanged)
    // Loss (dB, positive = cut) the processor's cascade realises at each plotted frequency; NaN at or
    // above the Nyquist frequency.
    std::array<std::vector<double>, plottedAbsorptionHz.size()> absorptionDb;
    // Over the ground (empty without): how much later than the direct path the reflected sound heard then
    // arrives ((R2 - R1) / c when it was sent, in ms), the first dip of the two paths' sum (Hz; NaN where
    // none lies below the Nyquist frequency; the first above 10 Hz) and where a rigid ground puts it,
    // c / (2 (R2 - R1)) (NaN above the Nyquist frequency).
    std::vector<double> reflectionLagMs, firstDipHz, rigidDipHz;
};

// The lowest frequency at which the sum of the two paths dips (a local minimum of its level), found on a
// grid of 0.5 % steps from 10 Hz; NaN if none lies below `highestHz`.
double firstDipHz(double speedOfSound, const skelland::ground::Geometry& geometry, double flowResistivity,
                  double highestHz);

// `points` samples of the listener's time from 0 to `seconds`; `options` and `propagation` those of the
// (direct) path. With the ground, `withGround` is the options as given (their trajectory the horizontal
// distance) and `sentSeconds` how long the source sends.
TrajectoryCurves computeTrajectoryCurves(const RenderOptions& options,
                                         const skelland::propagation::Propagation& propagation, double rate,
                                         double seconds, int points,
                                         const RenderOptions* withGround = nullptr, double sentSeconds = 0.0);

// The picture (1000 x 900): four panels over the listener's time, in the style of the response plot; with
// the ground two more panels, the reflected path's lag and the first dip (1000 x 1284). `sentSeconds` is how
// long the source sends (0: not known); the listener hears it from the first arrival to the last, and the
// time outside is shaded.
juce::Image drawTrajectoryPlot(const RenderOptions& options,
                               const skelland::propagation::Propagation& propagation, double rate,
                               double seconds, double sentSeconds, const RenderOptions* withGround = nullptr);
} // namespace skelland::render
