#pragma once

// The distance loss of a run of samples while the distance or its loss per doubling moves: the same
// arithmetic as params::distanceGain up to its logarithm and power, which come from Highway's vector maths
// (within 1e-14 relative of the C library's). No loss per doubling is exactly 1 and silence exactly 0, as
// there.
namespace skelland::params
{
void distanceGainsWhileMoving(const float* distance, const float* distanceAtt, double* gains,
                              int count) noexcept;
} // namespace skelland::params
