/*
 * A mono or stereo effect whose six parameters are read atomically at the start of each block,
 * smoothed per sample, and turned into a shelf-cascade design, a distance gain and an output gain.
 * processBlock splits the buffer into pieces of at most maxPieceSamples. For each piece,
 * processPiece first works out every sample's settings and any design events, then runs
 * cascadeRunner through those events and applies the two gains. prepareToPlay and reset make the
 * smoothers jump to the current values. The awaitingFirstBlock and stateRestoredBeforeFirstBlock
 * flags let a state restored before the first block take effect at once instead of gliding there.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "processor/DistanceGains.h"
#include "processor/Parameters.h"
#include "processor/StateLoading.h"
#include "processor/UnitParameter.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace params = skelland::params;
using skelland::dsp::DesignArithmetic;

// The type of the parameter state tree; setStateInformation also hands this type to
// parseStateBlock when restoring.
constexpr const char* stateTreeType = "Morvane";
constexpr double defaultSampleRate = 48000.0;
// Converted to samples in prepareToPlay: at 48 kHz, lround(0.01 * 48000) = 480 samples.
constexpr double warmUpSeconds = 0.01; // input that warms up a cascade with a new layout
// A new shelf layout's change of response spread over this long; its spectrum then stays within a few Hz
// of the sound it changes.
constexpr double layoutFadeSeconds = 0.2;
constexpr double maxSampleRate = 768000.0; // the highest rate audio interfaces offer

// Zero, negative, non-finite and absurdly high rates fall back to the default.
bool isUsableSampleRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 && sampleRate <= maxSampleRate; // NaN fails both tests
}

// A null pointer, which getRawParameterValue yields for an unknown id, reads as 0.
float loadAcquire(const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load(std::memory_order_acquire) : 0.0f;
}

std::unique_ptr<juce::AudioParameterFloat> makeParameter(const char* id, const char* name, float defaultValue,
                                                         std::function<juce::String(float, int)> toText)
{
    return std::make_unique<UnitParameter>(
        id, name, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(std::move(toText)));
}

// Output gain: +20 dB at 1, 0 dB at 0.5623413, silence at or below -100 dB.
float computeOutputGain(float gain) noexcept
{
    // Worked through: g = 1 gives 80·0 + 20 = 20 dB and a factor of 10; g = 0.5623413 gives log10
    // ≈ -0.25, so 0 dB and a factor of 1; with the -100 dB floor, -100 = 80·log10(g) + 20 at g ≈
    // 0.0316, and anything at or below that is 0.
    const float g = params::clampUnit(gain);
    if (g <= 0.0f)
        return 0.0f;
    const float levelDb = std::fma(80.0f, std::log10(g), 20.0f);
    if (!std::isfinite(levelDb) || levelDb <= (float)params::silenceThresholdDb)
        return 0.0f;
    return std::pow(10.0f, 0.05f * levelDb);
}

} // namespace

// Caches the raw atomic pointers that readParameters loads on the audio thread, and listens to the
// state tree so that any property change looks for probe tables.
MorvaneAudioProcessor::MorvaneAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState(*this, nullptr, juce::Identifier(stateTreeType), createParameterLayout())
{
    rawDistance = parameterState.getRawParameterValue(params::distanceId);
    rawTemperature = parameterState.getRawParameterValue(params::temperatureId);
    rawHumidity = parameterState.getRawParameterValue(params::humidityId);
    rawDistanceAtt = parameterState.getRawParameterValue(params::distanceAttId);
    rawDryWet = parameterState.getRawParameterValue(params::dryWetId);
    rawGain = parameterState.getRawParameterValue(params::gainId);
    probeChannel.followDistance(rawDistance);
    parameterState.state.addListener(this);
}

MorvaneAudioProcessor::~MorvaneAudioProcessor()
{
    // Removed here so that no callback reaches a processor that is being destroyed.
    parameterState.state.removeListener(this);
}

// Parameter order matters: readParameters and the smoother indices assume distance 0, temperature
// 1, humidity 2, distance att 3, dry/wet 4, gain 5.
juce::AudioProcessorValueTreeState::ParameterLayout MorvaneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeParameter(params::distanceId, "Distance", params::defaultDistance, params::distanceText));
    layout.add(makeParameter(params::temperatureId, "Temperature", params::defaultTemperature,
                             params::temperatureText));
    layout.add(makeParameter(params::humidityId, "Humidity", params::defaultHumidity, params::humidityText));
    layout.add(makeParameter(params::distanceAttId, "Distance Att", params::defaultDistanceAtt,
                             params::distanceAttText));
    layout.add(makeParameter(params::dryWetId, "Dry/Wet", params::defaultDryWet, params::dryWetText));
    // The gain text goes through formatGainText, so the static function and the parameter show the
    // same text.
    layout.add(makeParameter(params::gainId, "Gain", params::defaultGain,
                             [](float value, int) { return formatGainText(value); }));
    return layout;
}

juce::String MorvaneAudioProcessor::formatGainText(float value)
{
    return params::gainText(value);
}

const juce::String MorvaneAudioProcessor::getName() const
{
    return "Skelland";
}

void MorvaneAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // Every length derived below uses this rate, so an unusable host rate cannot yield zero or
    // absurd sample counts.
    currentSampleRate = isUsableSampleRate(sampleRate) ? sampleRate : defaultSampleRate;

    const auto values = readParameters();
    // Current and target values are set together, so playback starts at the parameters without a
    // glide.
    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        smoothers[i].reset(currentSampleRate, smoothingSeconds);
        smoothers[i].setCurrentAndTargetValue(values[i]);
    }

    // At 48 kHz, warm-up is 480 samples and the layout fade lround(0.2 * 48000) = 9600 samples.
    cascadeRunner.setWarmUpSamples((int)std::lround(warmUpSeconds * currentSampleRate));
    cascadeRunner.setLayoutFade((int)std::lround(layoutFadeSeconds * currentSampleRate), currentSampleRate);
    cascadeRunner.reset();
    // The exact design for the current values is adopted at once. With the counter at 0 the first
    // sample checks again, but designInto finds the settings unchanged and exact and adds no
    // event.
    updateFilterCoefficients(values[0], values[1], values[2], values[4]);
    coefficientUpdateCounter = 0;
    lookForProbeTables();

    // Cleared before awaitingFirstBlock is set, so only a setStateInformation that arrives after
    // this call can mark a restore.
    stateRestoredBeforeFirstBlock.store(false);
    awaitingFirstBlock.store(true);
}

void MorvaneAudioProcessor::releaseResources() {}

// Jumps the smoothers to the parameters rather than gliding. The zero counter makes the next
// sample check for a design.
void MorvaneAudioProcessor::reset()
{
    const auto values = readParameters();
    for (size_t i = 0; i < smoothers.size(); ++i)
        smoothers[i].setCurrentAndTargetValue(values[i]);
    // The next sample designs for these values, and that design takes over at once: nothing is left
    // to fade from.
    cascadeRunner.reset();
    coefficientUpdateCounter = 0;
}

// Each value is an acquire load; the array order matches the smoother indices.
std::array<float, MorvaneAudioProcessor::numParameters> MorvaneAudioProcessor::readParameters() const noexcept
{
    return {loadAcquire(rawDistance),    loadAcquire(rawTemperature), loadAcquire(rawHumidity),
            loadAcquire(rawDistanceAtt), loadAcquire(rawDryWet),      loadAcquire(rawGain)};
}

void MorvaneAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto targets = readParameters();

    // exchange consumes both flags, so only the first block after prepareToPlay can act on them.
    // Smoothers jump only when a restore came in between; otherwise they glide toward the new
    // targets.
    const bool firstBlock = awaitingFirstBlock.exchange(false);
    const bool restoredBeforeFirstBlock = stateRestoredBeforeFirstBlock.exchange(false);
    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        if (firstBlock && restoredBeforeFirstBlock)
            smoothers[i].setCurrentAndTargetValue(targets[i]);
        else
            smoothers[i].setTargetValue(targets[i]);
    }

    const int bufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    // Output channels with no matching input are silenced rather than left holding whatever the
    // host put there.
    for (int channel = ins; channel < std::min(outs, bufferChannels); ++channel)
        buffer.clear(channel, 0, numSamples);

    // filterSections.size() also limits the count. With one channel right stays null; with none,
    // left is null and processPiece only adopts designs.
    const int filteredChannels = std::min({ins, outs, bufferChannels, (int)filterSections.size()});
    float* left = filteredChannels >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* right = filteredChannels >= 2 ? buffer.getWritePointer(1) : nullptr;

    // A block of N samples becomes ceil(N / maxPieceSamples) pieces, the last holding the
    // remainder, so the per-sample arrays never need more than maxPieceSamples entries.
    for (int start = 0; start < numSamples; start += maxPieceSamples)
        processPiece(left != nullptr ? left + start : nullptr, right != nullptr ? right + start : nullptr,
                     std::min(maxPieceSamples, numSamples - start));
    // After the whole block, each channel's cascade sections are copied into filterSections.
    publishSections();
}

void MorvaneAudioProcessor::processPiece(float* left, float* right, int count) noexcept
{
    // First the settings of every sample: smoothing, the designs due and the two gains.
    int designs = 0;
    for (int i = 0; i < count; ++i)
    {
        const float distance = smoothers[0].getNextValue();
        const float temperature = smoothers[1].getNextValue();
        const float humidity = smoothers[2].getNextValue();
        const float distanceAtt = smoothers[3].getNextValue();
        const float dryWet = smoothers[4].getNextValue();
        const float gain = smoothers[5].getNextValue();

        // The counter is reset to 1 after each check and post-incremented, so checks fall on
        // sample 0 and then every redesignInterval samples: after a check at sample i, the counter
        // returns redesignInterval at sample i + redesignInterval.
        const int counter = coefficientUpdateCounter++;
        if (counter == 0 || counter >= redesignInterval)
        {
            // Each check adds at most one event, so the number of events is bounded by the number
            // of checks in the piece.
            auto& event = pieceDesigns[(size_t)designs];
            // On the way between held settings the design may take the faster arithmetic; at rest, the
            // exact one.
            const bool onTheWay =
                distance != smoothers[0].getTargetValue() || temperature != smoothers[1].getTargetValue() ||
                humidity != smoothers[2].getTargetValue() || dryWet != smoothers[4].getTargetValue();
            // True only when new coefficients were written; event.sample is the index within the
            // piece from which the cascade uses them.
            if (designInto(event, {distance, temperature, humidity, dryWet},
                           onTheWay ? DesignArithmetic::whileMoving : DesignArithmetic::exact))
            {
                event.sample = i;
                ++designs;
            }
            coefficientUpdateCounter = 1;
        }

        // log10 and pow run only while the smoothed gain is changing; at rest the cached factor is
        // reused.
        if (gain != lastGainForOutput)
        {
            outputGain = computeOutputGain(gain);
            lastGainForOutput = gain;
        }
        pieceDistance[(size_t)i] = distance;
        pieceDistanceAtt[(size_t)i] = distanceAtt;
        pieceOutputGain[(size_t)i] = outputGain;
    }

    // Then the audio: both cascades, each design from its sample on, then the gains.
    if (left == nullptr)
    {
        // With no audio channel the designs are still adopted in order, the last one winning, so
        // the cascade matches the settings once audio returns.
        for (int d = 0; d < designs; ++d)
            cascadeRunner.adopt(pieceDesigns[(size_t)d].coefficients, pieceDesigns[(size_t)d].layout);
        return;
    }
    cascadeRunner.process(left, right, count, pieceDesigns.data(), designs);
    fillDistanceGains(count);
    // right is null for mono, and only the left channel is scaled.
    for (float* channel : {left, right})
        if (channel != nullptr)
            for (int i = 0; i < count; ++i)
                channel[i] = static_cast<float>(pieceOutputGain[(size_t)i] *
                                                (pieceDistanceGain[(size_t)i] * channel[i]));
}

// The resting loss is cached and recomputed only when the target distance or distance att changes;
// distanceGainsOfPiece receives both the per-sample values and that cached gain.
void MorvaneAudioProcessor::fillDistanceGains(int count) noexcept
{
    // The loss at rest is worked out once, with the C library's maths, as it always was; only the
    // samples on the way to it take the vector maths.
    const float distance = smoothers[0].getTargetValue(), distanceAtt = smoothers[3].getTargetValue();
    if (distance != lastDistanceForLoss || distanceAtt != lastDistanceAttForLoss)
    {
        restingDistanceGain = params::distanceGain(distance, distanceAtt);
        lastDistanceForLoss = distance;
        lastDistanceAttForLoss = distanceAtt;
    }
    params::distanceGainsOfPiece(pieceDistance.data(), pieceDistanceAtt.data(), count, distance, distanceAtt,
                                 restingDistanceGain, pieceDistanceGain.data());
}

// Skips a design when nothing changed and either the last one was exact or only a moving design is
// asked for. Traced: a whileMoving design at settings S sets lastDesignExact false; when the
// smoothers settle on S, onTheWay is false, exact is requested, and S is designed again.
bool MorvaneAudioProcessor::designInto(skelland::dsp::DesignEvent& event,
                                       const skelland::air::AirSettings& settings,
                                       DesignArithmetic arithmetic) noexcept
{
    const bool unchanged = hasDesign && currentSampleRate == lastDesignSampleRate &&
                           settings.distance == lastDesignSettings.distance &&
                           settings.temperature == lastDesignSettings.temperature &&
                           settings.humidity == lastDesignSettings.humidity &&
                           settings.dryWet == lastDesignSettings.dryWet;
    // The design is deterministic: the same settings give the same cascade (and table). One made on the
    // way is made again exactly when the settings come to rest there.
    if (unchanged && (lastDesignExact || arithmetic == DesignArithmetic::whileMoving))
        return false;

    // At a probe distance the report is filled and posted to probeChannel after the design.
    const bool probing = skelland::dsp::isProbeDistance(settings.distance);
    auto* report = probing ? &probeReport : nullptr;
    // Every design the probe prints takes the exact arithmetic, so the table reads as it always has.
    if (probing)
        arithmetic = DesignArithmetic::exact;
    // The scalar path ignores the arithmetic and the design cache, and counts as exact below.
    const int built =
        scalarDesign ? skelland::dsp::designShelfCascadeScalar(settings, currentSampleRate, designedSections,
                                                               report, &event.layout)
                     : skelland::dsp::designShelfCascade(settings, currentSampleRate, designedSections,
                                                         report, &event.layout, &designCache, arithmetic);
    if (probing)
        probeChannel.post(probeReport);
    // Only the first `built` sections are taken.
    event.coefficients.assign(designedSections, built);

    lastDesignSettings = settings;
    lastDesignSampleRate = currentSampleRate;
    lastDesignExact = scalarDesign || arithmetic == DesignArithmetic::exact;
    hasDesign = true;
    return true;
}

// Designs exactly and adopts at once, without a fade event, then publishes the sections.
void MorvaneAudioProcessor::updateFilterCoefficients(float distance, float temperature, float humidity,
                                                     float dryWet)
{
    if (designInto(pieceDesigns[0], {distance, temperature, humidity, dryWet}, DesignArithmetic::exact))
        cascadeRunner.adopt(pieceDesigns[0].coefficients, pieceDesigns[0].layout);
    publishSections();
}

void MorvaneAudioProcessor::publishSections() noexcept
{
    for (int channel = 0; channel < 2; ++channel)
        cascadeRunner.cascade().copyChannelTo(channel, filterSections[(size_t)channel]);
}

void MorvaneAudioProcessor::writePendingProbeTables()
{
    probeChannel.writePending();
}

// Any property change anywhere in the state tree triggers the look, not just a distance change.
void MorvaneAudioProcessor::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    lookForProbeTables();
}

// distanceLookedAt is swapped for the current distance. A negative previous value counts as
// nothing looked at yet, so the current distance is passed as both the old and the new value.
void MorvaneAudioProcessor::lookForProbeTables()
{
    const float distance = loadAcquire(rawDistance);
    const float before = distanceLookedAt.exchange(distance);
    probeChannel.lookForTables(before < 0.0f ? distance : before, distance);
}

double MorvaneAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool MorvaneAudioProcessor::acceptsMidi() const
{
    return false;
}
bool MorvaneAudioProcessor::producesMidi() const
{
    return false;
}
bool MorvaneAudioProcessor::isMidiEffect() const
{
    return false;
}

// A new editor on each call; JUCE hands ownership to the caller.
juce::AudioProcessorEditor* MorvaneAudioProcessor::createEditor()
{
    return new MorvaneAudioProcessorEditor(*this);
}
bool MorvaneAudioProcessor::hasEditor() const
{
    return true;
}

// There is one program only; the program calls below do nothing.
int MorvaneAudioProcessor::getNumPrograms()
{
    return 1;
}
int MorvaneAudioProcessor::getCurrentProgram()
{
    return 0;
}
void MorvaneAudioProcessor::setCurrentProgram(int) {}
const juce::String MorvaneAudioProcessor::getProgramName(int)
{
    return {};
}
void MorvaneAudioProcessor::changeProgramName(int, const juce::String&) {}

void MorvaneAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = parameterState.copyState(); // flushes pending values under the state's lock
    // If createXml yields nothing, destData is left untouched.
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void MorvaneAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A block that does not parse into a tree of this type is ignored, and every parameter keeps
    // its value.
    auto tree =
        skelland::state::parseStateBlock(data, sizeInBytes, parameterState.state.getType().toString());
    if (!tree.isValid())
        return;

    // Each non-finite value is replaced by the parameter's current value in real units. An id with
    // no parameter returns false, and that value is not replaced by this callback.
    skelland::state::replaceNonFiniteValues(tree,
                                            [this](const juce::String& id, double& current)
                                            {
                                                auto* parameter = parameterState.getParameter(id);
                                                if (parameter == nullptr)
                                                    return false;
                                                current = parameter->convertFrom0to1(parameter->getValue());
                                                return true;
                                            });
    // Runs before replaceState, so the appended children are in place when the tree is applied.
    keepParametersMissingFrom(tree);
    parameterState.replaceState(tree);
    lookForProbeTables();

    // Marks a restore made between prepareToPlay and the first block, so that block jumps the
    // smoothers to the restored values.
    if (awaitingFirstBlock.load())
        stateRestoredBeforeFirstBlock.store(true);
}

void MorvaneAudioProcessor::keepParametersMissingFrom(juce::ValueTree& tree)
{
    // A parameter the loaded tree does not mention keeps its current value: give it a child holding that
    // value (the parameter tree alone would reset it to its default).
    static const juce::Identifier parameterType{"PARAM"}, idProperty{"id"}, valueProperty{"value"};
    // Each parameter scans every child; a match needs both the PARAM type and the same id. The
    // value written back is in real units, through convertFrom0to1.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        bool present = false;
        for (const auto& child : tree)
            present = present || (child.hasType(parameterType) &&
                                  child.getProperty(idProperty).toString() == ranged->getParameterID());
        if (present)
            continue;
        juce::ValueTree child(parameterType);
        child.setProperty(idProperty, ranged->getParameterID(), nullptr);
        child.setProperty(valueProperty, ranged->convertFrom0to1(ranged->getValue()), nullptr);
        tree.appendChild(child, nullptr);
    }
}

// Accepts only mono or stereo output with an identical input; stereo in and mono out, for example,
// is refused.
bool MorvaneAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

// The factory JUCE calls to create the plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvaneAudioProcessor();
}
