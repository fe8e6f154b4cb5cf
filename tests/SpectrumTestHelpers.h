#pragma once

// Measuring tones: a windowed power spectrum, the purity of a tone in it, and a pitch from zero crossings.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace skelland::testing
{
inline constexpr double pi = 3.14159265358979323846;

// In-place iterative radix-2 FFT; the size must be a power of two.
inline void fourierTransform(std::vector<std::complex<double>>& data)
{
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (size_t span = 2; span <= n; span <<= 1)
    {
        const double angle = -2.0 * pi / (double)span;
        for (size_t start = 0; start < n; start += span)
            for (size_t k = 0; k < span / 2; ++k)
            {
                const std::complex<double> twiddle = std::polar(1.0, angle * (double)k);
                const auto even = data[start + k];
                const auto odd = data[start + k + span / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + span / 2] = even - odd;
            }
    }
}

inline double besselI0(double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > 1.0e-17 * sum; ++k)
    {
        term *= 0.25 * x * x / ((double)k * (double)k);
        sum += term;
    }
    return sum;
}

// The power spectrum (dB, bins 0 .. size / 2) of `size` samples from `start`, under a Kaiser window of
// beta 20: its side lobes lie about 190 dB down, its main lobe reaches 6.5 bins either side. With
// `windowed` below `size`, only that many samples are taken and windowed, padded with zeros to `size`.
inline std::vector<double> powerSpectrumDb(const float* samples, size_t start, size_t size,
                                           size_t windowed = 0)
{
    constexpr double beta = 20.0;
    if (windowed == 0 || windowed > size)
        windowed = size;
    std::vector<std::complex<double>> data(size);
    const double peak = besselI0(beta);
    for (size_t i = 0; i < windowed; ++i)
    {
        const double edge = 2.0 * (double)i / (double)(windowed - 1) - 1.0;
        data[i] = samples[start + i] * besselI0(beta * std::sqrt(std::max(0.0, 1.0 - edge * edge))) / peak;
    }
    fourierTransform(data);
    std::vector<double> db(size / 2 + 1);
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = 10.0 * std::log10(std::norm(data[k]) + 1.0e-300);
    return db;
}

// A tone's purity in a spectrum: how far (dB) the strongest bin more than `guardHz` from the tone lies
// below the tone's peak, and the tone's frequency (the peak, refined by a parabola through the dB of its
// neighbours).
struct ToneInSpectrum
{
    double hz = 0.0;
    double purityDb = 0.0;
};

inline ToneInSpectrum measureTone(const std::vector<double>& db, double rate, double guardHz)
{
    const size_t size = (db.size() - 1) * 2;
    const double binHz = rate / (double)size;
    size_t peak = 1;
    for (size_t k = 1; k + 1 < db.size(); ++k)
        if (db[k] > db[peak])
            peak = k;
    const double left = db[peak - 1], middle = db[peak], right = db[peak + 1];
    const double offset = 0.5 * (left - right) / (left - 2.0 * middle + right);
    ToneInSpectrum tone;
    tone.hz = ((double)peak + offset) * binHz;
    double strongest = -1.0e300;
    for (size_t k = 0; k < db.size(); ++k)
        if (std::abs((double)k * binHz - tone.hz) > guardHz)
            strongest = std::max(strongest, db[k]);
    tone.purityDb = middle - strongest;
    return tone;
}

// The energy more than `guardHz` from a tone against the energy within it (dB, negative): what a listener
// hears besides the tone, summed over the whole band rather than its strongest bin.
inline double energyBeyondDb(const std::vector<double>& db, double rate, double toneHz, double guardHz)
{
    const size_t size = (db.size() - 1) * 2;
    const double binHz = rate / (double)size;
    double within = 0.0, beyond = 0.0;
    for (size_t k = 0; k < db.size(); ++k)
        (std::abs((double)k * binHz - toneHz) > guardHz ? beyond : within) += std::pow(10.0, db[k] / 10.0);
    return 10.0 * std::log10(beyond / within + 1.0e-300);
}

// The pitch of a clean tone over samples [from, to): rising zero crossings located by linear
// interpolation, counted over the time between the first and the last.
inline double zeroCrossingHz(const float* samples, size_t from, size_t to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const double at = (double)(i - 1) + samples[i - 1] / (double)(samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// A sine at 48 kHz with raised-cosine fades of 10 ms at both ends, so that its own edges do not click.
inline std::vector<float> fadedTone(double hz, double seconds, float level = 0.5f)
{
    constexpr double rate = 48000.0;
    std::vector<float> samples((size_t)(seconds * rate));
    const double fade = 0.01 * rate;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double edge = std::min((double)i, (double)(samples.size() - 1 - i));
        const double gain = edge < fade ? 0.5 - 0.5 * std::cos(pi * edge / fade) : 1.0;
        samples[i] = level * (float)(gain * std::sin(2.0 * pi * hz * (double)i / rate));
    }
    return samples;
}

// The largest second difference |x[i-1] - 2 x[i] + x[i+1]|: a click shows as a jump in it.
inline double largestSecondDifference(const float* samples, size_t count)
{
    double largest = 0.0;
    for (size_t i = 1; i + 1 < count; ++i)
        largest = std::max(largest, std::abs((double)samples[i - 1] - 2.0 * samples[i] + samples[i + 1]));
    return largest;
}
} // namespace skelland::testing
