#include "GroundPath.h"

#include "dsp/GroundFilter.h"
#include "dsp/ShelfCascadeDesign.h"
#include "GroundGeometry.h"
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

int groundPathLength(const RenderOptions& options, int sourceSamples, double rate)
{
    const propagation::Propagation timing(reflectedPathOf(options, sourceSamples / rate).timing,
                                          speedOfSoundFor(options));
    return dsp::ListenerWarp(timing, rate, sourceSamples).outputLength();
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

GroundPath::GroundPath(const RenderOptions& renderOptions, std::unique_ptr<SignalSource> signalSource)
    : options(renderOptions), rate(signalSource->sampleRate()), speedOfSound(speedOfSoundFor(renderOptions)),
      channelCount(signalSource->channels()), horizontal(trajectoryOf(renderOptions)),
      source(std::move(signalSource)), convolverBlock(reflectionBlock),
      filterLength(ground::reflectionFilterLength(rate)), lookahead(groundPathLatency(rate))
{
    // With propagation the reflection takes R2 / c to arrive; without, it keeps its lead over the direct
    // path, which arrives as it is sent.
    auto path = reflectedPathOf(options, source->length() / rate);
    lengths = std::move(path.lengths);
    timing.emplace(std::move(path.timing), speedOfSound);
    // The reflected path's air at its own length; the direct path's distance loss applies to both (in
    // the weight).
    reflectedOptions = withTrajectory(options, lengths);
    reflectedOptions.ground.reset();
    reflectedOptions.parameters[params::distanceAttId] = 0.0f;
    listener = std::make_unique<ListenerSignal>(*source, *timing);
    // With --probe the reflected path's processor shows its tables too: hiding them would hide the
    // process's standard error, the direct path's tables with it.
    reflected = std::make_unique<RenderProcessor>(reflectedOptions, *timing, lengths, channelCount, rate,
                                                  listener->firstSoundingSample());

    convolver = std::make_unique<dsp::BlockConvolver>(convolverBlock, filterLength);
    designer = std::make_unique<ground::ReflectionFilterDesigner>(rate, filterLength);
    const auto startGeometry = geometryAt(-0.5 * filterLength / rate);
    designFilter(startGeometry, filter);
    filterHorizontal = startGeometry.horizontal;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        pendingIn.emplace_back((size_t)convolverBlock, 0.0f);
        convolved.emplace_back((size_t)convolverBlock, 0.0f);
        crossfadeTarget.emplace_back((size_t)convolverBlock, 0.0f);
        directDelays.push_back({std::vector<float>((size_t)lookahead, 0.0f)});
        scratch.emplace_back((size_t)reflected->blockSize(), 0.0f);
        scratchPointers.push_back(scratch.back().data());
    }
}

ground::Geometry GroundPath::geometryAt(double seconds) const
{
    return reflectedGeometryAt(horizontal, *timing, *options.ground, seconds);
}

float GroundPath::weightAt(int sample) const
{
    const auto geometry = geometryAt(sample / rate);
    const double r1 = geometry.direct(), r2 = geometry.reflected();
    return (float)(r1 / r2 *
                   params::distanceGain(
                       distanceParameterValue(r1),
                       parameterOrDefault(options, params::distanceAttId, params::defaultDistanceAtt)));
}

void GroundPath::designFilter(const ground::Geometry& geometry, dsp::BlockConvolver::Filter& into)
{
    designer->design(speedOfSound, geometry, options.ground->flowResistivity, 0.0, taps);
    convolver->makeFilter(taps.data(), (int)taps.size(), into);
}

void GroundPath::runProcessor(int count, int start)
{
    // The processor's blocks start at the reflection's first sounding sample and end with its signal.
    const int first = listener->firstSoundingSample(), size = reflected->blockSize();
    const int end = std::min(start + count, listener->length());
    for (int at = std::max(start, first); at < end;)
    {
        const int blockEnd =
            (int)std::min<juce::int64>(end, first + ((juce::int64)(at - first) / size + 1) * size);
        float* block[2] = {};
        for (int ch = 0; ch < channelCount; ++ch)
            block[ch] = scratchPointers[(size_t)ch] + (at - start);
        reflected->process(block, blockEnd - at, at);
        at = blockEnd;
    }
}

bool GroundPath::process(float* const* direct, int count, int start, juce::String& error)
{
    jassert(count <= reflected->blockSize());
    if (count <= 0)
        return true;
    // The reflected listener's block, silent once the reflection of the last sample has arrived.
    const int available = juce::jlimit(0, count, listener->length() - start);
    if (available > 0 && !listener->read(scratchPointers.data(), available, error))
        return false;
    for (int ch = 0; ch < channelCount; ++ch)
        std::fill(scratch[(size_t)ch].begin() + available, scratch[(size_t)ch].begin() + count, 0.0f);
    runProcessor(count, start);

    // The weight moves in a straight line across the block (it holds where nothing moves).
    // (this block's start is the last block's end: its weight is known)
    const float weightFrom = start == weightKnownAt ? weightKnown : weightAt(start);
    weightKnownAt = start + count;
    weightKnown = weightAt(weightKnownAt);
    const float weightStep = (weightKnown - weightFrom) / (float)count;
    for (int n = 0; n < count; ++n)
    {
        const float weight = weightFrom + weightStep * (float)n;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            // The convolver's block in and out: what leaves is a block behind what enters.
            const auto c = (size_t)ch;
            pendingIn[c][(size_t)filled] = weight * scratch[c][(size_t)n];
            direct[ch][n] = directDelays[c].push(direct[ch][n]) + convolved[c][(size_t)filled];
        }
        if (++filled == convolverBlock)
        {
            convolveBlock();
            filled = 0;
        }
    }
    return true;
}

void GroundPath::convolveBlock()
{
    const bool stereo = channelCount > 1;
    convolver->push(pendingIn[0].data(), stereo ? pendingIn[1].data() : nullptr);
    convolver->convolve(filter, convolved[0].data(), stereo ? convolved[1].data() : nullptr);
    ++blocksDone;

    // The block out holds the sound heard half the filter earlier: its end there decides the next design.
    const auto geometry = geometryAt(((double)blocksDone * convolverBlock - filterLength / 2) / rate);
    if (geometry.horizontal == filterHorizontal)
        return;
    designFilter(geometry, nextFilter);
    convolver->convolve(nextFilter, crossfadeTarget[0].data(), stereo ? crossfadeTarget[1].data() : nullptr);
    for (int ch = 0; ch < channelCount; ++ch)
        for (int n = 0; n < convolverBlock; ++n)
        {
            const auto c = (size_t)ch, i = (size_t)n;
            convolved[c][i] +=
                (crossfadeTarget[c][i] - convolved[c][i]) * (float)(n + 1) / (float)convolverBlock;
        }
    std::swap(filter, nextFilter);
    filterHorizontal = geometry.horizontal;
}
} // namespace skelland::render
