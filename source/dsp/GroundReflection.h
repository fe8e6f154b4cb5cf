#pragma once

#include <complex>
#include <optional>
#include <string_view>

// Sound reflected by the ground outdoors: the two-ray model with the spherical-wave reflection
// coefficient of a locally reacting ground. The ground's normalised surface impedance follows Miki's
// one-parameter model (flow resistivity alone), his refit of Delany and Bazley's measurements in a form
// that stays physically possible (positive-real) at every frequency. Both were fitted for 0.01 <
// rho0 f / sigma < 1 (about 8 < f / sigma < 800 in the units here); the harder grounds (gravel, asphalt,
// water) spend most or all of the audio band below that range, where Miki's form extrapolates sanely
// and Delany and Bazley's does not.
//
// The physics uses the time convention exp(-i omega t) of the outdoor-sound literature (a path of length R
// contributes exp(+i k R) / R); `groundTransfer` gives the result as a filter's frequency response
// (exp(-i omega t) conjugated: a delay tau is exp(-i omega tau)). Lengths in metres, frequencies in Hz,
// flow resistivities in kPa s / m^2.
namespace skelland::ground
{
using Complex = std::complex<double>;

// A named ground class of outdoor propagation and its flow resistivity.
struct GroundClass
{
    std::string_view name;
    double flowResistivity;
};

inline constexpr GroundClass groundClasses[] = {
    {"snow", 12.5},   {"forest", 31.5},   {"soft-grass", 80.0}, {"grass", 200.0},
    {"field", 500.0}, {"gravel", 2000.0}, {"asphalt", 20000.0}, {"water", 200000.0},
};
// A ground that reflects everything (Q = 1): "rigid".
inline constexpr std::string_view rigidGroundName = "rigid";

// The flow resistivity of a named class; infinity for "rigid"; nothing for an unknown name.
std::optional<double> flowResistivityOf(std::string_view name) noexcept;

// Miki's normalised surface impedance Z = 1 + 5.50 (f / sigma)^-0.632 + 8.43 i (f / sigma)^-0.632.
Complex mikiImpedance(double frequency, double flowResistivity) noexcept;

// The Faddeeva function w(z) = exp(-z^2) erfc(-i z), anywhere in the complex plane where exp(-z^2)
// does not overflow (Weideman's rational approximation with 32 terms in the upper half plane, relative
// error below 1e-12; w(z) = 2 exp(-z^2) - w(-z) in the lower one).
Complex faddeeva(Complex z) noexcept;

// The boundary loss factor F(w) = 1 + i sqrt(pi) w exp(-w^2) erfc(-i w) of the numerical distance w.
Complex boundaryLossFactor(Complex numericalDistance) noexcept;

// Source and listener above flat ground, `horizontal` apart.
struct Geometry
{
    double horizontal = 0.0;
    double sourceHeight = 0.0;
    double listenerHeight = 0.0;

    double direct() const noexcept;    // R1
    double reflected() const noexcept; // R2, by the image source below the ground
    // cos(theta), theta the angle of incidence from the normal at the point of reflection
    double cosIncidence() const noexcept;
};

// The plane-wave reflection coefficient Rp = (Z cos(theta) - 1) / (Z cos(theta) + 1).
Complex planeWaveReflection(Complex impedance, double cosIncidence) noexcept;

// The spherical-wave reflection coefficient Q = Rp + (1 - Rp) F(w), with the numerical distance
// w = (1 + i) / 2 sqrt(k R2) (cos(theta) + 1 / Z), k = 2 pi f / c. 1 over rigid ground (infinite
// flow resistivity) and at 0 Hz (its limit); at a negative frequency the conjugate of that at -f, as
// for any real signal.
Complex sphericalReflection(double frequency, double speedOfSound, const Geometry& geometry,
                            double flowResistivity) noexcept;

// The sound at the listener over ground relative to the direct path alone, as a filter's response:
// 1 + conj(Q) (R1 / R2) exp(-i omega (R2 - R1) / c).
Complex groundTransfer(double frequency, double speedOfSound, const Geometry& geometry,
                       double flowResistivity) noexcept;
} // namespace skelland::ground
