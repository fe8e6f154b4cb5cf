/*
 * Computes how flat porous ground reflects a spherical wave. Miki's impedance, taken from
 * frequency and flow resistivity, gives the plane-wave coefficient. A numerical distance taken
 * from the geometry gives the boundary loss factor, which is found through a Faddeeva function
 * built from Weideman's rational approximation. The two combine into Q, and groundTransfer adds
 * that delayed, scaled reflected path to the direct one.
 */
#include "GroundReflection.h"

#include <array>
#include <cmath>
#include <limits>

namespace skelland::ground
{
namespace
{
constexpr double pi = 3.14159265358979323846;
const double sqrtPi = std::sqrt(pi);
constexpr Complex i{0.0, 1.0};

// Miki's fit for a locally reacting porous ground, flow resistivity in kPa s / m^2.
constexpr double mikiReal = 5.50, mikiImaginary = 8.43, mikiExponent = -0.632;

// Weideman's approximation: w(z) = 2 p(Z) / (L - i z)^2 + 1 / (sqrt(pi) (L - i z)) with
// Z = (L + i z) / (L - i z) and p a polynomial of degree N - 1 whose coefficients are the cosine
// transform of exp(-t^2) (L^2 + t^2) sampled at t = L tan(theta / 2) (J.A.C. Weideman, "Computation of
// the complex error function", SIAM J. Numer. Anal. 31, 1994).
constexpr int weidemanTerms = 32;

struct Weideman
{
    double scale;                                   // L
    std::array<double, weidemanTerms> coefficients; // of Z^0 .. Z^(N-1)
};

Weideman makeWeideman()
{
    // The cosine sum runs over 2m - 1 points. k stops one short of ±m because tan(pi / 2) would be
    // infinite there, and dividing by 2m normalises the sum. With 32 terms, L = sqrt(32 / sqrt 2),
    // about 4.757.
    constexpr int m = 2 * weidemanTerms;
    Weideman w{};
    w.scale = std::sqrt(weidemanTerms / std::sqrt(2.0));
    const double l2 = w.scale * w.scale;
    for (int n = 1; n <= weidemanTerms; ++n)
    {
        double sum = 0.0;
        for (int k = -m + 1; k <= m - 1; ++k)
        {
            const double t = w.scale * std::tan(0.5 * k * pi / m);
            sum += std::exp(-t * t) * (l2 + t * t) * std::cos(pi * k * n / m);
        }
        w.coefficients[(size_t)(n - 1)] = sum / (2.0 * m);
    }
    return w;
}

Complex faddeevaUpper(Complex z) noexcept
{
    // Built on the first call only, so later calls just evaluate the polynomial.
    static const Weideman weideman = makeWeideman();
    const Complex denominator = weideman.scale - i * z;
    const Complex zz = (weideman.scale + i * z) / denominator;
    Complex p = 0.0;
    // Horner's rule, starting from the highest power of Z.
    for (int n = weidemanTerms - 1; n >= 0; --n)
        p = p * zz + weideman.coefficients[(size_t)n];
    return 2.0 * p / (denominator * denominator) + 1.0 / (sqrtPi * denominator);
}
} // namespace

std::optional<double> flowResistivityOf(std::string_view name) noexcept
{
    // "rigid" is checked before the table and maps to infinity, which sphericalReflection turns
    // into Q = 1. In the table, the first matching name wins.
    if (name == rigidGroundName)
        return std::numeric_limits<double>::infinity();
    for (const auto& ground : groundClasses)
        if (ground.name == name)
            return ground.flowResistivity;
    return std::nullopt;
}

Complex mikiImpedance(double frequency, double flowResistivity) noexcept
{
    // Example: at 1000 Hz and 200 kPa s / m^2 the ratio is 5, and 5^-0.632 is about 0.362, so Z is
    // about 2.99 + 3.05i. A frequency of 0 would give an infinite power; sphericalReflection
    // returns before calling this.
    const double x = std::pow(frequency / flowResistivity, mikiExponent);
    return {1.0 + mikiReal * x, mikiImaginary * x};
}

Complex faddeeva(Complex z) noexcept
{
    if (z.imag() >= 0.0)
        return faddeevaUpper(z);
    // In the lower half plane this uses w(z) = 2 exp(-z^2) - w(-z), so faddeevaUpper only ever
    // sees arguments with a non-negative imaginary part.
    return 2.0 * std::exp(-z * z) - faddeevaUpper(-z);
}

Complex boundaryLossFactor(Complex w) noexcept
{
    return 1.0 + i * sqrtPi * w * faddeeva(w);
}

double Geometry::direct() const noexcept
{
    return std::hypot(horizontal, sourceHeight - listenerHeight);
}

double Geometry::reflected() const noexcept
{
    // The image source lies sourceHeight below the ground. With both heights at 1 m and 10 m
    // apart, R2 = hypot(10, 2), about 10.198, and cosIncidence is 2 / 10.198, about 0.196.
    return std::hypot(horizontal, sourceHeight + listenerHeight);
}

double Geometry::cosIncidence() const noexcept
{
    return (sourceHeight + listenerHeight) / reflected();
}

Complex planeWaveReflection(Complex impedance, double cosIncidence) noexcept
{
    // At grazing incidence (cos = 0) this gives -1 for any impedance.
    return (impedance * cosIncidence - 1.0) / (impedance * cosIncidence + 1.0);
}

Complex sphericalReflection(double frequency, double speedOfSound, const Geometry& geometry,
                            double flowResistivity) noexcept
{
    if (std::isinf(flowResistivity) || frequency == 0.0)
        return 1.0;
    if (frequency < 0.0)
        return std::conj(sphericalReflection(-frequency, speedOfSound, geometry, flowResistivity));
    const Complex impedance = mikiImpedance(frequency, flowResistivity);
    const double cosTheta = geometry.cosIncidence();
    const Complex rp = planeWaveReflection(impedance, cosTheta);
    const double k = 2.0 * pi * frequency / speedOfSound;
    const Complex w =
        0.5 * Complex(1.0, 1.0) * std::sqrt(k * geometry.reflected()) * (cosTheta + 1.0 / impedance);
    return rp + (1.0 - rp) * boundaryLossFactor(w);
}

Complex groundTransfer(double frequency, double speedOfSound, const Geometry& geometry,
                       double flowResistivity) noexcept
{
    const double r1 = geometry.direct(), r2 = geometry.reflected();
    const double omega = 2.0 * pi * frequency;
    const Complex q = sphericalReflection(frequency, speedOfSound, geometry, flowResistivity);
    // At 0 Hz, Q = 1 and the phase term is 1, so the transfer is 1 + R1 / R2. For the example
    // heights, that is 1 + 10 / 10.198, about 1.98.
    return 1.0 + std::conj(q) * (r1 / r2) * std::exp(-i * omega * (r2 - r1) / speedOfSound);
}
} // namespace skelland::ground
