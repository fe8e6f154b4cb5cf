/*
 * Runs uniformly partitioned overlap-save convolution: setFilter or makeFilter turns taps into one
 * spectrum per partition, push transforms each new input block together with the block before into
 * a ring slot, and convolve sums the partition-by-input products and inverse-transforms them.
 * process is push followed by convolve with the stored filter.
 */
#include "BlockConvolver.h"

#include <algorithm>

namespace skelland::dsp
{
// partitions rounds up and is at least one: block 256 with 1000 taps gives 4 partitions, each a
// 512-point spectrum.
BlockConvolver::BlockConvolver(int blockSize, int filterLength)
    : block(blockSize), partitions(std::max(1, (filterLength + blockSize - 1) / blockSize)),
      fourier((size_t)(2 * blockSize)), filterSpectra((size_t)partitions, Spectrum((size_t)(2 * blockSize))),
      inputSpectra((size_t)partitions, Spectrum((size_t)(2 * blockSize))), previousInput((size_t)blockSize),
      sum((size_t)(2 * blockSize))
{
}

void BlockConvolver::makeFilter(const float* taps, int count, Filter& spectra)
{
    spectra.resize((size_t)partitions);
    for (int p = 0; p < partitions; ++p)
    {
        auto& spectrum = spectra[(size_t)p];
        // Each partition's taps fill the first half and the second half stays zero, the padding
        // overlap-save needs.
        spectrum.assign((size_t)(2 * block), std::complex<double>());
        for (int n = 0; n < block; ++n)
        {
            const int tap = p * block + n;
            if (tap < count)
                spectrum[(size_t)n] = taps[tap];
        }
        fourier.transform(spectrum.data(), false);
    }
}

void BlockConvolver::setFilter(const float* taps, int count)
{
    makeFilter(taps, count, filterSpectra);
}

void BlockConvolver::process(const float* first, const float* second, float* firstOut, float* secondOut)
{
    push(first, second);
    convolve(filterSpectra, firstOut, secondOut);
}

void BlockConvolver::push(const float* first, const float* second)
{
    // This block's spectrum, of the block before it followed by it; the second channel as the
    // imaginary part.
    newest = (newest + 1) % partitions;
    auto& spectrum = inputSpectra[(size_t)newest];
    for (int n = 0; n < block; ++n)
    {
        spectrum[(size_t)n] = previousInput[(size_t)n];
        previousInput[(size_t)n] = {first[n], second != nullptr ? second[n] : 0.0f};
        spectrum[(size_t)(block + n)] = previousInput[(size_t)n];
    }
    fourier.transform(spectrum.data(), false);
}

void BlockConvolver::convolve(const Filter& filter, float* firstOut, float* secondOut)
{
    // Partition p meets the input of p blocks ago; the plain complex product (std::complex's mends
    // infinities by a library call).
    std::fill(sum.begin(), sum.end(), std::complex<double>());
    for (int p = 0; p < partitions; ++p)
    {
        // Adding partitions keeps the index non-negative: with 4 partitions and newest = 1, p = 3
        // reads slot 2.
        const auto& x = inputSpectra[(size_t)((newest - p + partitions) % partitions)];
        const auto& h = filter[(size_t)p];
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += std::complex<double>(x[k].real() * h[k].real() - x[k].imag() * h[k].imag(),
                                           x[k].real() * h[k].imag() + x[k].imag() * h[k].real());
    }
    fourier.transform(sum.data(), true);
    // The second half is free of the circular wrap-around (overlap-save).
    const double scale = 1.0 / (2.0 * block);
    for (int n = 0; n < block; ++n)
    {
        // The first half holds wrapped-around terms and is dropped; the scale divides by the
        // 2·block transform length.
        const auto value = sum[(size_t)(block + n)] * scale;
        firstOut[n] = (float)value.real();
        if (secondOut != nullptr)
            secondOut[n] = (float)value.imag();
    }
}
} // namespace skelland::dsp
