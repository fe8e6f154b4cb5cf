#pragma once

#include "Fourier.h"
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
// and `extraDelay` samples more (a fraction of one: the filter's latency) and tapered by a Kaiser window.
// `length` a power of two.
std::vector<float> designReflectionFilter(double rate, double speedOfSound, const Geometry& geometry,
                                          double flowResistivity, int length, double extraDelay = 0.0);

// The same, made again and again at one rate and length: the window and the transform are kept between
// designs (the renderer redesigns as the source moves).
class ReflectionFilterDesigner
{
public:
    ReflectionFilterDesigner(double rate, int length);
    void design(double speedOfSound, const Geometry& geometry, double flowResistivity, double extraDelay,
                std::vector<float>& taps);

private:
    double rate;
    int length;
    std::vector<double> window;
    dsp::FourierTransform fourier;
    std::vector<Complex> spectrum;
};
} // namespace skelland::ground
