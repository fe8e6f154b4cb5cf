#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace skelland::dsp
{
// A radix-2 transform of one power-of-two size, its twiddle factors and bit-reversed order computed once.
class FourierTransform
{
public:
    explicit FourierTransform(size_t size);

    size_t size() const noexcept { return reversed.size(); }
    // In place: forward (exp(-i ...)) or inverse (exp(+i ...), unscaled). `data` holds size() values.
    void transform(std::complex<double>* data, bool inverse) const noexcept;

private:
    std::vector<std::complex<double>> twiddles; // exp(-2 pi i k / size), k < size / 2
    std::vector<size_t> reversed;               // each index's bit-reversed partner
};

// The same for a vector of any power-of-two size, set up anew at each call.
void fourierTransform(std::vector<std::complex<double>>& data, bool inverse);
} // namespace skelland::dsp
