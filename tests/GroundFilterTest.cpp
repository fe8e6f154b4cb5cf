// The reflected path's filter: its transform against a plain sum, and its response (measured with the
// tests' own transform, finely zero-padded) against the reflection coefficient it follows, over every
// ground, near grazing and far away, where Q turns fastest.
#include "dsp/GroundFilter.h"
#include "dsp/Fourier.h"
#include "SpectrumTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
using namespace skelland::ground;
// Shared by the filter's design and by the expected coefficient, so both describe the same air and
// any mismatch comes from the filter alone.
constexpr double soundSpeed = 343.0;

// The direct sum is O(n^2), so it checks the fast transform's sign convention and lack of scaling.
// Forward uses exp(-2 pi i j k / n), inverse uses exp(+...), and neither divides by n. The size 1
// must come back unchanged. The seeded generator makes every run draw the same data.
TEST(GroundFilter, TransformEqualsThePlainSumBothWays)
{
    std::mt19937 random(5);
    std::normal_distribution<double> value;
    for (const size_t n : {1u, 2u, 8u, 64u, 1024u})
    {
        std::vector<Complex> data(n);
        for (auto& v : data)
            v = {value(random), value(random)};
        for (const bool inverse : {false, true})
        {
            auto transformed = data;
            skelland::dsp::fourierTransform(transformed, inverse);
            double worst = 0.0;
            for (size_t k = 0; k < n; ++k)
            {
                Complex sum = 0.0;
                // Reducing j * k modulo n keeps each angle within one turn. At n = 1024, j * k
                // reaches about 1e6, and the reduction stops that large product from costing the
                // reference's phase its precision.
                for (size_t j = 0; j < n; ++j)
                    sum += data[j] * std::polar(1.0, (inverse ? 2.0 : -2.0) * skelland::testing::pi *
                                                         (double)(j * k % n) / (double)n);
                worst = std::max(worst, std::abs(transformed[k] - sum));
            }
            // Rounding accumulates over the n terms of each output, so the bound scales with n:
            // 1e-11 at n = 1, about 1e-8 at n = 1024.
            EXPECT_LT(worst, 1e-11 * (double)n) << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST(GroundFilter, RigidGroundIsADelayedImpulse)
{
    // Rigid ground reflects with coefficient 1 at every frequency, so the filter must be only its
    // latency: one unit tap at length / 2, every other tap zero.
    for (const double rate : {8000.0, 48000.0})
    {
        const int length = reflectionFilterLength(rate);
        EXPECT_GE(length, rate / 3.0);
        // Holds only for powers of two: 16384 & 16383 is 0, while 12000 & 11999 is not. Zero would
        // also pass, but the check above rules it out.
        EXPECT_EQ(length & (length - 1), 0);
        const auto taps =
            designReflectionFilter(rate, soundSpeed, {20.0, 1.5, 1.5}, *flowResistivityOf("rigid"), length);
        for (int n = 0; n < length; ++n)
            ASSERT_NEAR(taps[(size_t)n], n == length / 2 ? 1.0f : 0.0f, 1e-6f) << "tap " << n;
    }
}

// The fraction of a sample the reflection arrives later than a whole number of them: over rigid ground
// the filter is then that fractional delay, its phase delay half its length plus the fraction.
TEST(GroundFilter, AFractionOfASampleMoreDelaysTheWholeBand)
{
    const int length = reflectionFilterLength(48000.0);
    for (const double fraction : {0.0, 0.29, 0.5, 0.93})
    {
        const auto taps = designReflectionFilter(48000.0, soundSpeed, {20.0, 1.5, 1.5},
                                                 *flowResistivityOf("rigid"), length, fraction);
        for (const double hz : {100.0, 1000.0, 10000.0})
        {
            std::complex<double> response = 0.0;
            const double omega = 2.0 * skelland::testing::pi * hz / 48000.0;
            // Phases are measured from tap length / 2, so that latency drops out and -arg / omega
            // leaves just the requested fraction of a sample.
            for (int n = 0; n < length; ++n)
                response += (double)taps[(size_t)n] * std::polar(1.0, -omega * (n - length / 2));
            EXPECT_NEAR(-std::arg(response) / omega, fraction, 1e-3) << fraction << ", " << hz << " Hz";
            // A pure fractional delay keeps unit gain across the band, so the magnitude stays at 1
            // from 100 Hz to 10 kHz.
            EXPECT_NEAR(std::abs(response), 1.0, 1e-3) << fraction << ", " << hz << " Hz";
        }
    }
}

TEST(GroundFilter, ResponseFollowsTheReflectionCoefficientWithinHalfADecibel)
{
    const struct
    {
        const char* what;
        Geometry geometry;
    } cases[] = {
        {"1.5 m and 1.5 m, 20 m apart", {20.0, 1.5, 1.5}},
        {"10 m and 1.5 m, 25 m apart", {25.0, 10.0, 1.5}},
        {"grazing, 0.5 m and 1.5 m, 2 km apart", {2000.0, 0.5, 1.5}},
        {"grazing, 1 m and 2 m, 10 km apart", {10000.0, 1.0, 2.0}},
    };
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        const int length = reflectionFilterLength(rate);
        // At 48 kHz, with length a power of two of at least 16000, the bins fall at most about
        // 0.75 Hz apart.
        const int padded = 4 * length; // bins a quarter of the filter's resolution apart
        // Stays clear of the band's top edge at low rates: 0.45 * 44100 = 19845 Hz, so 20 kHz is
        // never reached there.
        const double highest = std::min(20000.0, 0.45 * rate);
        double worstDb = 0.0, worstComplex = 0.0;
        for (const auto& ground : groundClasses)
            for (const auto& c : cases)
            {
                const auto taps =
                    designReflectionFilter(rate, soundSpeed, c.geometry, ground.flowResistivity, length);
                std::vector<std::complex<double>> spectrum((size_t)padded);
                for (int n = 0; n < length; ++n)
                    spectrum[(size_t)n] = taps[(size_t)n];
                skelland::testing::fourierTransform(spectrum);
                // Starts at the first bin at or above 20 Hz, ceil(20 * padded / rate), and steps
                // bin by bin up to the highest frequency.
                for (int k = (int)std::ceil(20.0 * padded / rate); k * rate / padded <= highest; ++k)
                {
                    const double f = k * rate / padded;
                    // The filter's latency taken out: half its length.
                    const auto response = spectrum[(size_t)k] * std::polar(1.0, 2.0 * skelland::testing::pi *
                                                                                    f * (length / 2) / rate);
                    const auto expected =
                        std::conj(sphericalReflection(f, soundSpeed, c.geometry, ground.flowResistivity));
                    // The complex distance bounds level and phase together, and unlike decibels it
                    // stays meaningful near Q's zeros, so it is checked at every bin.
                    const double complexError = std::abs(response - expected);
                    worstComplex = std::max(worstComplex, complexError);
                    // In decibels where Q is not near one of its zeros (there any level is a few hundredths).
                    if (std::abs(expected) >= 0.1)
                    {
                        const double db =
                            std::abs(20.0 * std::log10(std::abs(response) / std::abs(expected)));
                        worstDb = std::max(worstDb, db);
                        ASSERT_LT(db, 0.5) << ground.name << ", " << c.what << ", " << f << " Hz, " << rate;
                    }
                    // Stops at the first bin out of bound, so a failing design reports one ground,
                    // geometry, frequency and rate, not thousands.
                    ASSERT_LT(complexError, 0.1)
                        << ground.name << ", " << c.what << ", " << f << " Hz, " << rate;
                }
            }
        // Reports the worst over all grounds and geometries at this rate, since worstDb and
        // worstComplex are reset only per rate.
        std::printf(
            "[ ground   ] reflection filter, %d taps at %.1f kHz: within %.2f dB of Q from 20 Hz to %.0f "
            "Hz (where |Q| >= 0.1), |H - Q| <= %.3f\n",
            length, rate / 1000.0, worstDb, highest, worstComplex);
    }
}
} // namespace
