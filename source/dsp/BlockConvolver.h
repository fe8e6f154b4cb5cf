#pragma once

#include "Fourier.h"

#include <complex>
#include <vector>

// A long FIR applied block by block through the frequency domain: the filter cut into partitions of the
// block's length, each convolved by transforms of twice that length (overlap-save), their spectra summed
// against the spectra of as many past input blocks. Two channels go through it at once, as the real and
// imaginary parts of one complex signal (the filter is real, so they stay apart). For the renderer's
// offline paths: it allocates when made and when given a filter, never while it processes.
namespace skelland::dsp
{
class BlockConvolver
{
public:
    using Spectrum = std::vector<std::complex<double>>;
    // A filter as the convolver applies it: the spectra of its partitions.
    using Filter = std::vector<Spectrum>;

    // `blockSize` a power of two; the filter's length is rounded up to whole blocks.
    BlockConvolver(int blockSize, int filterLength);

    // The taps (`count` of them, at most the filter's length; missing ones are zero) as a filter, into
    // `filter` (which keeps its storage when it had the right size).
    void makeFilter(const float* taps, int count, Filter& filter);

    // The filter process() applies. The input heard so far stays: a new filter acts on the next block.
    void setFilter(const float* taps, int count);

    // One block of each channel: out[n] = sum over k of taps[k] in[n - k], the input continuing the
    // earlier blocks. `second` and `secondOut` may be null (one channel); an output may be its input.
    void process(const float* first, const float* second, float* firstOut, float* secondOut);

    // The same in two steps, so that one block of input may go through several filters: take the next
    // block in, then give it (with the blocks before) through `filter`, as often as wanted.
    void push(const float* first, const float* second);
    void convolve(const Filter& filter, float* firstOut, float* secondOut);

    int blockSize() const noexcept { return block; }

private:
    int block;
    int partitions;
    FourierTransform fourier;
    Filter filterSpectra;               // per partition, 2 * block bins
    std::vector<Spectrum> inputSpectra; // the last `partitions` input blocks' spectra, a ring
    int newest = 0;
    std::vector<std::complex<double>> previousInput; // the block before, for the overlap
    Spectrum sum;
};
} // namespace skelland::dsp
