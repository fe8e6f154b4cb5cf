#pragma once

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
};

// `points` samples of the listener's time from 0 to `seconds`.
TrajectoryCurves computeTrajectoryCurves(const RenderOptions& options,
                                         const skelland::propagation::Propagation& propagation, double rate,
                                         double seconds, int points);

// The picture (1000 x 900): four panels over the listener's time, in the style of the response plot.
// `sentSeconds` is how long the source sends (0: not known); the listener hears it from the first
// arrival to the last, and the time outside is shaded.
juce::Image drawTrajectoryPlot(const RenderOptions& options,
                               const skelland::propagation::Propagation& propagation, double rate,
                               double seconds, double sentSeconds);
} // namespace skelland::render
