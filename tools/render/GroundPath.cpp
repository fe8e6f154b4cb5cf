#include "GroundPath.h"

#include "dsp/GroundFilter.h"
#include "dsp/ShelfCascadeDesign.h"
#include "processor/Parameters.h"

#include <cmath>
#include <complex>

namespace skelland::render
{
namespace
{
namespace params = skelland::params;
// Samples the reflection filter works in at a time: its lookahead grows by as much.
constexpr int reflectionBlock = 4096;
constexpr double pi = 3.14159265358979323846;

ground::Geometry geometryOf(const RenderOptions& options)
{
    return {distanceMetres(parameterOrDefault(options, params::distanceId, params::defaultDistance)),
            options.ground->sourceHeight, options.ground->listenerHeight};
}

// The reflection's lag behind the direct path, in samples.
double lagSamples(const RenderOptions& options, double rate)
{
    const auto geometry = geometryOf(options);
    return (geometry.reflected() - geometry.direct()) / speedOfSoundFor(options) * rate;
}
} // namespace

int reflectionArrivesLater(const RenderOptions& options, double rate)
{
    return options.ground ? (int)std::floor(lagSamples(options, rate)) : 0;
}

namespace
{
// A designed cascade's response at `hz`: the product of its sections' at z = exp(i omega).
std::complex<double> cascadeResponse(const dsp::Cascade& sections, double hz, double rate)
{
    const auto z = std::polar(1.0, -2.0 * pi * hz / rate); // z^-1
    std::complex<double> response = 1.0;
    for (const auto& s : sections)
        response *= (s.b0 + z * (s.b1 + z * s.b2)) / (1.0 + z * (s.a1 + z * s.a2));
    return response;
}

dsp::Cascade cascadeAt(const RenderOptions& options, double metres, double rate)
{
    const air::AirSettings settings{
        distanceParameterValue(metres),
        parameterOrDefault(options, params::temperatureId, params::defaultTemperature),
        parameterOrDefault(options, params::humidityId, params::defaultHumidity),
        parameterOrDefault(options, params::dryWetId, params::defaultDryWet)};
    dsp::Cascade cascade;
    dsp::designShelfCascade(settings, rate, cascade);
    return cascade;
}
} // namespace

std::vector<double> responseWithGroundDb(const RenderOptions& options, double rate,
                                         const std::vector<double>& hz)
{
    const auto geometry = geometryOf(options);
    const double r1 = geometry.direct(), r2 = geometry.reflected(), c = speedOfSoundFor(options);
    const auto direct = cascadeAt(options, r1, rate), reflected = cascadeAt(options, r2, rate);
    std::vector<double> db;
    db.reserve(hz.size());
    for (const double f : hz)
    {
        const auto sum =
            cascadeResponse(direct, f, rate) +
            (r1 / r2) * cascadeResponse(reflected, f, rate) *
                std::conj(ground::sphericalReflection(f, c, geometry, options.ground->flowResistivity)) *
                std::polar(1.0, -2.0 * pi * f * (r2 - r1) / c);
        db.push_back(20.0 * std::log10(std::abs(sum)));
    }
    return db;
}

int groundPathLatency(double rate)
{
    return reflectionBlock + ground::reflectionFilterLength(rate) / 2;
}

float GroundPath::Delay::push(float sample) noexcept
{
    if (ring.empty())
        return sample;
    const float out = ring[position];
    ring[position] = sample;
    if (++position == ring.size())
        position = 0;
    return out;
}

GroundPath::GroundPath(const RenderOptions& options, const RenderOptions& direct,
                       const propagation::Propagation& propagation, int channels, double rate,
                       int firstSounding)
    : channelCount(channels), convolverBlock(reflectionBlock)
{
    const auto geometry = geometryOf(options);
    const double r1 = geometry.direct(), r2 = geometry.reflected();

    // The reflected path's air at its own length; the direct path's distance loss applies to both.
    reflectedOptions = options;
    reflectedOptions.ground.reset();
    // With --probe the reflected path's processor shows its tables too: hiding them would hide the
    // process's standard error, the direct path's tables with it.
    reflectedOptions.parameters[params::distanceId] = distanceParameterValue(r2);
    reflectedOptions.parameters[params::distanceAttId] = 0.0f;
    reflected =
        std::make_unique<RenderProcessor>(reflectedOptions, propagation, channels, rate, firstSounding);
    gain = (float)(r1 / r2 *
                   params::distanceGain(
                       parameterOrDefault(direct, params::distanceId, params::defaultDistance),
                       parameterOrDefault(direct, params::distanceAttId, params::defaultDistanceAtt)));

    const double laterSamples = lagSamples(options, rate);
    reflectionDelay = reflectionArrivesLater(options, rate);
    const int length = ground::reflectionFilterLength(rate);
    const auto taps = ground::designReflectionFilter(rate, speedOfSoundFor(options), geometry,
                                                     options.ground->flowResistivity, length,
                                                     laterSamples - reflectionDelay);
    lookahead = groundPathLatency(rate);

    convolver = std::make_unique<dsp::BlockConvolver>(convolverBlock, length);
    convolver->setFilter(taps.data(), length);
    for (int ch = 0; ch < channels; ++ch)
    {
        pendingIn.emplace_back((size_t)convolverBlock, 0.0f);
        convolved.emplace_back((size_t)convolverBlock, 0.0f);
        directDelays.push_back({std::vector<float>((size_t)lookahead, 0.0f)});
        reflectionDelays.push_back({std::vector<float>((size_t)reflectionDelay, 0.0f)});
        scratch.emplace_back((size_t)reflected->blockSize(), 0.0f);
        scratchPointers.push_back(scratch.back().data());
    }
}

void GroundPath::process(float* const* direct, const float* const* heard, int count, int start, bool sounding)
{
    jassert(count <= reflected->blockSize());
    auto& path = scratchPointers;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        std::copy(heard[ch], heard[ch] + count, scratch[(size_t)ch].begin());
    }
    if (sounding)
        reflected->process(path.data(), count, start);

    for (int n = 0; n < count; ++n)
    {
        for (int ch = 0; ch < channelCount; ++ch)
        {
            // The convolver's block in and out: what leaves is a block behind what enters.
            const auto c = (size_t)ch;
            pendingIn[c][(size_t)filled] = gain * path[c][n];
            const float reflection = reflectionDelays[c].push(convolved[c][(size_t)filled]);
            direct[ch][n] = directDelays[c].push(direct[ch][n]) + reflection;
        }
        if (++filled == convolverBlock)
        {
            const bool stereo = channelCount > 1;
            convolver->process(pendingIn[0].data(), stereo ? pendingIn[1].data() : nullptr,
                               convolved[0].data(), stereo ? convolved[1].data() : nullptr);
            filled = 0;
        }
    }
}
} // namespace skelland::render
