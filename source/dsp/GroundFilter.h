#pragma once

#include "GroundReflection.h"

#include <vector>

// The reflected path's filter: an FIR whose response follows the spherical-wave reflection coefficient
// of the ground, conj(Q(f)) as a filter's response, at every frequency up to half the sample rate.
namespace skelland::ground
{
// Taps at `rate`: a power of two of at least a third of a second, which resolves how Q turns towards 1 at
// the lowest frequencies near grazing incidence over soft ground far away.
int reflectionFilterLength(double rate) noexcept;

// Q sampled at `length` frequencies, brought to time by an inverse transform, delayed by half the length
// (the filter's latency, `length / 2` samples) and tapered by a Kaiser window. `length` a power of two.
std::vector<float> designReflectionFilter(double rate, double speedOfSound, const Geometry& geometry,
                                          double flowResistivity, int length);

// In-place radix-2 transform of a power-of-two size: forward (exp(-i ...)) or inverse (exp(+i ...),
// unscaled).
void fourierTransform(std::vector<Complex>& data, bool inverse);
} // namespace skelland::ground
