#pragma once

// The distance loss of the samples of a piece while the distance or its loss per doubling moves. The
// samples on the way take the same arithmetic as params::distanceGain up to its logarithm and power, which
// come from Highway's vector maths (within 1e-14 relative of the C library's; no loss per doubling is
// exactly 1 and a distance that is not a number 0, as there, and below -100 dB it is silence too, but
// within about 1e-14 dB of that threshold the two maths may fall on different sides of it). Each sample's
// loss depends on its own values alone, not on where it falls in a vector or a piece.
namespace skelland::params
{
void distanceGainsWhileMoving(const float* distance, const float* distanceAtt, int count,
                              double* gains) noexcept;

// The loss of every sample of a piece: those at rest (whose values are `restingDistance` and
// `restingDistanceAtt`) take `restingGain`, the loss their caller worked out once with the C library's
// maths; those on the way, distanceGainsWhileMoving. So the loss at rest is the same bit for bit however
// the sound is cut into pieces.
void distanceGainsOfPiece(const float* distance, const float* distanceAtt, int count, float restingDistance,
                          float restingDistanceAtt, double restingGain, double* gains) noexcept;
} // namespace skelland::params
