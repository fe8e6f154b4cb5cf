/*
 * Builds the FIR filter for the ground-reflected path. A ReflectionFilterDesigner fixes the rate
 * and length and works out its Kaiser window once. Each design samples conj(Q) on bins 0 to
 * length/2, mirrors them into a conjugate-symmetric spectrum, transforms that in place and windows
 * the real parts into the taps. designReflectionFilter makes a throwaway designer for a single
 * design.
 */
#include "GroundFilter.h"

#include <algorithm>
#include <cmath>

namespace skelland::ground
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double minimumSeconds = 1.0 / 3.0;
constexpr double kaiserBeta = 6.0;

// Sums the power series of I0: each term is the previous one times x^2 / (4 k^2), and the loop
// stops once a term falls below 1e-17 of the running sum. At x = 0 it returns 1 after one pass.
double besselI0(double x) noexcept
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k)
    {
        term *= 0.25 * x * x / ((double)k * (double)k);
        sum += term;
    }
    return sum;
}
} // namespace

// Doubles from 1 until the length reaches rate / 3: at 48000 Hz the target is 16000, so the result
// is 16384.
int reflectionFilterLength(double rate) noexcept
{
    int length = 1;
    while (length < minimumSeconds * rate)
        length *= 2;
    return length;
}

ReflectionFilterDesigner::ReflectionFilterDesigner(double sampleRate, int filterLength)
    : rate(sampleRate), length(filterLength), window((size_t)filterLength), fourier((size_t)filterLength),
      spectrum((size_t)filterLength)
{
    const int half = length / 2;
    const double norm = besselI0(kaiserBeta);
    for (int n = 0; n < length; ++n)
    {
        // x runs from -1 at n = 0 to just under 1, so the window peaks at n = half, where the
        // half-length delay places the centre of the response.
        const double x = (double)(n - half) / half;
        window[(size_t)n] = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
    }
}

void ReflectionFilterDesigner::design(double speedOfSound, const Geometry& geometry, double flowResistivity,
                                      double extraDelay, std::vector<float>& taps)
{
    const int half = length / 2;
    // Only bins 0 to half are computed; each bin strictly between them also fills its mirror with
    // the conjugate, so the transform gives a real response. Bin k lies at k * rate / length Hz,
    // which is about 2.93 Hz at 48000 Hz and 16384 taps.
    for (int k = 0; k <= half; ++k)
    {
        // conj(Q) as a response, delayed by half the length: (-1)^k.
        auto value =
            std::conj(sphericalReflection(k * rate / length, speedOfSound, geometry, flowResistivity));
        // A delay of extraDelay samples is applied as a linear phase of -2 pi k extraDelay /
        // length radians at bin k.
        if (extraDelay != 0.0)
            value *= std::polar(1.0, -2.0 * pi * k * extraDelay / length);
        if (k == half)
            value = value.real(); // a real filter's response at half the rate
        if (k % 2 == 1)
            value = -value;
        spectrum[(size_t)k] = value;
        if (k > 0 && k < half)
            spectrum[(size_t)(length - k)] = std::conj(value);
    }
    fourier.transform(spectrum.data(), true);

    taps.resize((size_t)length);
    for (int n = 0; n < length; ++n)
        taps[(size_t)n] = (float)(spectrum[(size_t)n].real() / length * window[(size_t)n]);
}

std::vector<float> designReflectionFilter(double rate, double speedOfSound, const Geometry& geometry,
                                          double flowResistivity, int length, double extraDelay)
{
    std::vector<float> taps;
    ReflectionFilterDesigner(rate, length).design(speedOfSound, geometry, flowResistivity, extraDelay, taps);
    return taps;
}
} // namespace skelland::ground
