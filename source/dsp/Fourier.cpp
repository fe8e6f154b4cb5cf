/*
 * A radix-2 in-place FFT: the constructor tabulates the twiddles and the bit-reversal permutation
 * for one size, and transform reorders the data, then runs butterflies of doubling span.
 */
#include "Fourier.h"

#include <cmath>
#include <utility>

namespace skelland::dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The plain product: std::complex's operator* also mends infinities and NaNs by a library call, which
// finite transforms never need and which costs several times the arithmetic.
inline std::complex<double> multiply(std::complex<double> a, std::complex<double> b) noexcept
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
} // namespace

FourierTransform::FourierTransform(size_t size) : twiddles(size / 2), reversed(size)
{
    for (size_t k = 0; k < twiddles.size(); ++k)
        twiddles[k] = std::polar(1.0, -2.0 * pi * (double)k / (double)size);
    // For size 8, i = 1 gives 4 and i = 3 gives 6: j is incremented from the top bit down, the
    // carry moving rightward.
    for (size_t i = 1, j = 0; i < size; ++i)
    {
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        reversed[i] = j;
    }
}

void FourierTransform::transform(std::complex<double>* data, bool inverse) const noexcept
{
    const size_t n = reversed.size();
    // Swapping only when i is below its partner exchanges each pair once.
    for (size_t i = 1; i < n; ++i)
        if (i < reversed[i])
            std::swap(data[i], data[reversed[i]]);
    for (size_t span = 2; span <= n; span <<= 1)
    {
        const size_t half = span / 2, stride = n / span;
        for (size_t start = 0; start < n; start += span)
            for (size_t k = 0; k < half; ++k)
            {
                // stride = n / span picks exp(-2 pi i k / span) from the one table.
                auto twiddle = twiddles[k * stride];
                // Conjugating gives the inverse's positive-exponent twiddles.
                if (inverse)
                    twiddle = std::conj(twiddle);
                const auto even = data[start + k];
                const auto odd = multiply(data[start + k + half], twiddle);
                data[start + k] = even + odd;
                data[start + k + half] = even - odd;
            }
    }
}

void fourierTransform(std::vector<std::complex<double>>& data, bool inverse)
{
    // Sizes 0 and 1 are left unchanged, since their transform is the identity.
    if (data.size() > 1)
        FourierTransform(data.size()).transform(data.data(), inverse);
}
} // namespace skelland::dsp
