// The ground's maths against a plain complex-arithmetic evaluation (the error function by its power
// series near the origin and by Laplace's continued fraction far from it), against the closed forms on
// the axes, and against the formulas of the two-ray model: the rigid ground's comb, the doubling far away,
// and every ground reflecting fully at grazing incidence and very low frequency.
#include "dsp/GroundReflection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
using namespace skelland::ground;
using LongComplex = std::complex<long double>;

constexpr long double pi = 3.141592653589793238462643383279502884L;
constexpr double soundSpeed = 343.0;

// w(z) = exp(-z^2) (1 + erf(i z)), erf by its power series. Its terms reach exp(|z|^2) and the result
// exp(-Re z^2) of them: precise where 2 (Im z)^2 is small (near the real axis), and for |z| <= 8.
LongComplex faddeevaBySeries(LongComplex z)
{
    const LongComplex iz = LongComplex(0.0L, 1.0L) * z;
    LongComplex term = iz, sum = iz; // (-1)^n (iz)^(2n+1) / n!, divided by 2n + 1 in the sum
    for (int n = 1; n < 400; ++n)
    {
        term *= -iz * iz / (long double)n;
        sum += term / (long double)(2 * n + 1);
    }
    const LongComplex erf = 2.0L / std::sqrt(pi) * sum;
    return std::exp(-z * z) * (1.0L + erf);
}

// Laplace's continued fraction w(z) = (i / sqrt(pi)) / (z - (1/2) / (z - 1 / (z - (3/2) / (z - ...))));
// for Im z >= 0, quick away from the real axis and far from the origin.
LongComplex faddeevaByFraction(LongComplex z)
{
    LongComplex tail = z;
    for (int n = 2000; n >= 1; --n)
        tail = z - ((long double)n / 2.0L) / tail;
    return LongComplex(0.0L, 1.0L) / std::sqrt(pi) / tail;
}

LongComplex plainFaddeeva(LongComplex z)
{
    if (std::abs(z.imag()) <= 2.0L && std::abs(z) <= 8.0L)
        return faddeevaBySeries(z);
    if (z.imag() >= 0.0L)
        return faddeevaByFraction(z);
    return 2.0L * std::exp(-z * z) - faddeevaByFraction(-z);
}

double relativeError(Complex value, LongComplex expected)
{
    return (double)(std::abs(LongComplex(value) - expected) / std::abs(expected));
}

TEST(GroundReflection, FaddeevaEqualsThePlainEvaluationAndTheClosedFormsOnTheAxes)
{
    double worst = 0.0;
    for (const double re : {-30.0, -6.0, -3.1, -1.0, -0.2, 0.0, 0.3, 1.7, 3.9, 4.2, 8.0, 50.0, 700.0})
        for (const double im : {-3.0, -1.2, -0.4, -0.01, 0.0, 0.01, 0.5, 2.0, 3.5, 6.0, 40.0, 900.0})
        {
            const Complex z(re, im);
            // exp(-z^2) overflows far down the lower half plane and grows without use there: the ground's
            // numerical distances keep Re(z^2) >= 0.
            if (im < 0.0 && (re * re - im * im) < 0.0)
                continue;
            const double error = relativeError(faddeeva(z), plainFaddeeva(LongComplex(z)));
            worst = std::max(worst, error);
            EXPECT_LT(error, 1e-12) << "z = " << re << (im < 0 ? " - " : " + ") << std::abs(im) << "i";
        }
    // Imaginary axis: w(iy) = exp(y^2) erfc(y); real axis: Re w(x) = exp(-x^2).
    for (const double y : {0.001, 0.1, 1.0, 2.5, 5.0, 9.0, 25.0})
        EXPECT_NEAR(faddeeva({0.0, y}).real() / (std::exp(y * y) * std::erfc(y)), 1.0, 1e-12) << "y " << y;
    for (const double x : {0.0, 0.5, 1.0, 2.0, 4.0, 5.5})
        EXPECT_NEAR(faddeeva({x, 0.0}).real(), std::exp(-x * x), 1e-13) << "x " << x;
    EXPECT_LT(std::abs(faddeeva(0.0) - 1.0), 1e-13);
    std::printf("[ ground   ] Faddeeva function: worst relative error %.2g against the plain evaluation\n",
                worst);
}

// Miki refitted Delany and Bazley's measurements: where both were fitted the two impedances agree; at
// every frequency his stays passive (real part above 1, the reactance of a porous ground's stiffness).
TEST(GroundReflection, MikisImpedanceAgreesWithDelanyAndBazleyWhereBothWereFitted)
{
    double worst = 0.0;
    for (double ratio = 8.0; ratio <= 800.0; ratio *= 1.25) // f / sigma, sigma in kPa s / m^2
    {
        const Complex delanyBazley(1.0 + 9.08 * std::pow(ratio, -0.75), 11.9 * std::pow(ratio, -0.73));
        const double difference =
            std::abs(mikiImpedance(ratio * 200.0, 200.0) - delanyBazley) / std::abs(delanyBazley);
        worst = std::max(worst, difference);
        EXPECT_LT(difference, 0.15) << "f / sigma " << ratio;
    }
    std::printf(
        "[ ground   ] Miki against Delany and Bazley over 8 < f / sigma < 800: at most %.1f %% apart\n",
        100.0 * worst);
    for (double ratio = 1e-4; ratio <= 1e5; ratio *= 10.0)
    {
        const auto z = mikiImpedance(ratio, 1.0);
        EXPECT_GT(z.real(), 1.0) << ratio;
        EXPECT_GT(z.imag(), 0.0) << ratio;
    }
}

// A passive ground reflects less than it receives, the harder the more; far away at steep incidence
// the spherical wave meets the ground as a plane one (F -> 0, Q -> Rp); at 0 Hz every ground reflects
// fully, and a negative frequency mirrors a positive one.
TEST(GroundReflection, ReflectionIsPassiveAndTendsToThePlaneWaveOneFarAndSteep)
{
    for (const double f : {20.0, 250.0, 4000.0, 20000.0})
    {
        double previous = 0.0;
        for (const auto& ground : groundClasses)
        {
            const auto z = mikiImpedance(f, ground.flowResistivity);
            for (const double cosTheta : {0.0, 0.01, 0.3, 1.0})
                EXPECT_LT(std::abs(planeWaveReflection(z, cosTheta)), 1.0 + 1e-12)
                    << ground.name << ", " << f << " Hz, cos " << cosTheta;
            const double normal = std::abs(planeWaveReflection(z, 1.0));
            EXPECT_GT(normal, previous) << ground.name << ", " << f << " Hz";
            previous = normal;
        }
    }

    const Geometry steep{1.0, 50.0, 50.0};
    for (const auto& ground : groundClasses)
    {
        const auto rp =
            planeWaveReflection(mikiImpedance(10000.0, ground.flowResistivity), steep.cosIncidence());
        const auto q = sphericalReflection(10000.0, soundSpeed, steep, ground.flowResistivity);
        EXPECT_LT(std::abs(q - rp), 1e-3) << ground.name;
        const Geometry g{20.0, 1.5, 1.5};
        EXPECT_EQ(sphericalReflection(0.0, soundSpeed, g, ground.flowResistivity), Complex(1.0, 0.0))
            << ground.name;
        EXPECT_EQ(sphericalReflection(-300.0, soundSpeed, g, ground.flowResistivity),
                  std::conj(sphericalReflection(300.0, soundSpeed, g, ground.flowResistivity)))
            << ground.name;
    }
}

// As a filter's response the reflected path lags the direct one by (R2 - R1) / c: over rigid ground
// exactly, over grass with the slowly turning phase of Q added.
TEST(GroundReflection, TheTransferDelaysTheReflectedPathAsAFilterDoes)
{
    const Geometry g{20.0, 1.5, 1.5};
    const double lag = (g.reflected() - g.direct()) / soundSpeed;
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    for (const double f : {50.0, 766.0, 5000.0})
    {
        const auto reflected = groundTransfer(f, soundSpeed, g, *flowResistivityOf("rigid")) - 1.0;
        const auto expected = (g.direct() / g.reflected()) * std::polar(1.0, -twoPi * f * lag);
        EXPECT_LT(std::abs(reflected - expected), 1e-12) << f << " Hz";
    }
    for (const auto* name : {"grass", "asphalt"})
    {
        const double sigma = *flowResistivityOf(name), f = 5000.0, step = 1.0;
        const auto a = groundTransfer(f, soundSpeed, g, sigma) - 1.0;
        const auto b = groundTransfer(f + step, soundSpeed, g, sigma) - 1.0;
        const double groupDelay = -std::arg(b / a) / (twoPi * step);
        std::printf(
            "[ ground   ] %-10s reflected path's group delay at 5 kHz %.4f ms ((R2 - R1) / c = %.4f ms)\n",
            name, 1000.0 * groupDelay, 1000.0 * lag);
        EXPECT_NEAR(groupDelay / lag, 1.0, 0.05) << name;
    }
}

TEST(GroundReflection, NamesAndTheRigidGround)
{
    EXPECT_EQ(flowResistivityOf("grass"), 200.0);
    EXPECT_EQ(flowResistivityOf("snow"), 12.5);
    EXPECT_EQ(flowResistivityOf("water"), 200000.0);
    EXPECT_TRUE(std::isinf(*flowResistivityOf("rigid")));
    EXPECT_FALSE(flowResistivityOf("lava").has_value());
    EXPECT_FALSE(flowResistivityOf("").has_value());
    for (const double f : {20.0, 766.0, 20000.0})
        EXPECT_EQ(sphericalReflection(f, soundSpeed, {20.0, 1.5, 1.5}, *flowResistivityOf("rigid")),
                  Complex(1.0, 0.0));
}

double levelDb(Complex transfer)
{
    return 20.0 * std::log10(std::abs(transfer));
}

// The frequency of the deepest point of the response between `low` and `high`, found on a fine grid.
double deepestBetween(double low, double high, const Geometry& g, double sigma)
{
    double best = low, bestLevel = std::numeric_limits<double>::infinity();
    for (double f = low; f <= high; f += 0.01)
    {
        const double level = std::abs(groundTransfer(f, soundSpeed, g, sigma));
        if (level < bestLevel)
        {
            bestLevel = level;
            best = f;
        }
    }
    return best;
}

TEST(GroundReflection, RigidGroundCombHasItsFirstDipWhereThePathsDifferByHalfAWavelength)
{
    const Geometry g{20.0, 1.5, 1.5};
    const double rigid = *flowResistivityOf("rigid");
    const double expected = soundSpeed / (2.0 * (g.reflected() - g.direct()));
    const double dip = deepestBetween(100.0, 1200.0, g, rigid);
    const double depth = levelDb(groundTransfer(dip, soundSpeed, g, rigid));
    std::printf(
        "[ ground   ] rigid, 1.5 m and 1.5 m, 20 m apart: first dip at %.1f Hz (c / (2 dR) = %.1f Hz), "
        "%.1f dB\n",
        dip, expected, depth);
    EXPECT_NEAR(dip / expected, 1.0, 0.01);
    EXPECT_LE(depth, -30.0);
}

TEST(GroundReflection, FarAwayAndAtVeryLowFrequenciesThePathsAdd)
{
    // Over rigid ground far from the source: the reflected path doubles the pressure.
    const Geometry far{1000.0, 1.5, 1.5};
    const double gain = levelDb(groundTransfer(20.0, soundSpeed, far, *flowResistivityOf("rigid")));
    std::printf("[ ground   ] rigid, 1000 m, 20 Hz: %+.3f dB (6.02 dB)\n", gain);
    EXPECT_NEAR(gain, 20.0 * std::log10(2.0), 0.2);

    // Over any ground at grazing incidence, Q tends to 1 as the frequency falls.
    const Geometry grazing{500.0, 0.5, 0.5};
    for (const auto& ground : groundClasses)
    {
        const double atOneHz =
            std::abs(1.0 - sphericalReflection(1.0, soundSpeed, grazing, ground.flowResistivity));
        const double atTenthHz =
            std::abs(1.0 - sphericalReflection(0.1, soundSpeed, grazing, ground.flowResistivity));
        std::printf("[ ground   ] %-10s grazing over 500 m: |1 - Q| %.3g at 1 Hz, %.3g at 0.1 Hz\n",
                    std::string(ground.name).c_str(), atOneHz, atTenthHz);
        EXPECT_LT(atTenthHz, atOneHz) << ground.name;
        EXPECT_LT(atTenthHz, 0.05) << ground.name;
    }
}

TEST(GroundReflection, SoftGroundsMakeTheirDipBetweenAFewHundredHertz)
{
    // Source and listener 1.5 m up, 50 m apart: the ground dip of grass and snow.
    const Geometry g{50.0, 1.5, 1.5};
    for (const auto* name : {"snow", "soft-grass", "grass"})
    {
        const double sigma = *flowResistivityOf(name);
        const double dip = deepestBetween(50.0, 2000.0, g, sigma);
        const double depth = levelDb(groundTransfer(dip, soundSpeed, g, sigma));
        std::printf("[ ground   ] %-10s 1.5 m and 1.5 m, 50 m apart: ground dip at %.0f Hz, %.1f dB\n", name,
                    dip, depth);
        EXPECT_GE(dip, 100.0) << name;
        EXPECT_LE(dip, 1000.0) << name;
        EXPECT_LE(depth, -8.0) << name;
    }
}
} // namespace
