#pragma once

#include "dsp/CascadeRunner.h"
#include "dsp/DesignCache.h"
#include "dsp/ShelfCascadeDesign.h"
#include "processor/ProbeOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

using BiquadSection = skelland::dsp::BiquadSection;

// The air-propagation effect: six parameters, the fitted shelf cascade per channel, distance loss and
// output gain, and the saved state.
class MorvaneAudioProcessor : public juce::AudioProcessor, private juce::ValueTree::Listener
{
public:
    MorvaneAudioProcessor();
    ~MorvaneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Forgets the sound played so far (filter states, a fade in progress) and lets the smoothers jump to
    // the current values: hosts call it when playback stops or the plug-in is activated again.
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::String formatGainText(float value);
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Designs the shelf cascade for the given normalised settings and puts it in both channels' sections at
    // once (no crossfade).
    void updateFilterCoefficients(float distance, float temperature, float humidity, float dryWet);

    // Read-only views for tools and tests: both channels' sections (coefficients and states) as of the end
    // of the last call.
    const std::array<skelland::dsp::Cascade, 2>& getFilterSections() const noexcept { return filterSections; }
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    bool isCrossfadingCascades() const noexcept { return cascadeRunner.isCrossfading(); }
    // The distance loss of every sample of the last piece of the last call (at most maxPieceSamples).
    const double* getLastPieceDistanceLosses() const noexcept { return pieceDistanceGain.data(); }

    // For tests and benchmarks: run the cascades sample by sample instead of as a SIMD wavefront (the same
    // output, bit for bit).
    void setCascadePath(skelland::dsp::CascadeRunner::Path path) noexcept { cascadeRunner.setPath(path); }
    // Prints the diagnostic tables still queued, on the calling thread (never the audio thread), waiting
    // for the stream as long as it takes: an offline renderer calls it between blocks so that none is
    // dropped, after handing the printing over with printProbeTablesOnlyWhenAsked before it plays.
    void writePendingProbeTables();
    void printProbeTablesOnlyWhenAsked() { probeChannel.printOnlyWhenAsked(); }

    // For benchmarks: design with the scalar maths throughout (within 1e-9 of the SIMD design).
    void setScalarDesign(bool scalar) noexcept { scalarDesign = scalar; }

    juce::AudioProcessorValueTreeState parameterState;

private:
    void processPiece(float* left, float* right, int count) noexcept;
    // The distance loss of every sample of the piece, from pieceDistance and pieceDistanceAtt.
    void fillDistanceGains(int count) noexcept;
    // Designs for the settings into `event`; false when they equal the last design's (nothing changes).
    // `arithmetic`: whileMoving for settings on the way between held values (the smoothers have not
    // reached them); a design the probe prints is always exact.
    bool designInto(skelland::dsp::DesignEvent& event, const skelland::air::AirSettings& settings,
                    skelland::dsp::DesignArithmetic arithmetic) noexcept;
    void publishSections() noexcept;
    void keepParametersMissingFrom(juce::ValueTree& tree);
    // The parameter values reach the state tree on the message thread (a host's automation within half
    // a second): the probe's writer is told when the distance moves to or through its range.
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void lookForProbeTables();

    static constexpr int numParameters = 6;
    static constexpr int redesignInterval = 63; // samples between two filter designs
    static constexpr int maxPieceSamples = skelland::dsp::CascadeRunner::maxSamplesPerCall;
    static constexpr int maxDesignsPerPiece = maxPieceSamples / redesignInterval + 2;
    static constexpr double smoothingSeconds = 0.02;

    // The six parameters' current values, in parameter order.
    std::array<float, numParameters> readParameters() const noexcept;

    std::array<skelland::dsp::Cascade, 2> filterSections{};
    skelland::dsp::CascadeRunner cascadeRunner;
    skelland::dsp::Cascade designedSections{};
    // The band absorption of the anchors at the current temperature and humidity, for designs that move
    // only the distance or the dry/wet.
    skelland::dsp::DesignCache designCache;
    std::array<skelland::dsp::DesignEvent, maxDesignsPerPiece> pieceDesigns{};
    // Per sample of a piece: the smoothed distance and loss per doubling, the distance loss and the output
    // gain.
    std::array<float, maxPieceSamples> pieceDistance{}, pieceDistanceAtt{};
    std::array<double, maxPieceSamples> pieceDistanceGain{};
    std::array<float, maxPieceSamples> pieceOutputGain{};

    std::atomic<float>* rawDistance = nullptr;
    std::atomic<float>* rawTemperature = nullptr;
    std::atomic<float>* rawHumidity = nullptr;
    std::atomic<float>* rawDistanceAtt = nullptr;
    std::atomic<float>* rawDryWet = nullptr;
    std::atomic<float>* rawGain = nullptr;

    // Smoothed copies of the six parameters, in parameter order.
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numParameters> smoothers;

    double currentSampleRate = 48000.0;
    int coefficientUpdateCounter = 0;

    // The settings of the last design; an identical request rebuilds the same cascade and is skipped.
    skelland::air::AirSettings lastDesignSettings{};
    double lastDesignSampleRate = 0.0;
    bool hasDesign = false;
    bool lastDesignExact = true;
    bool scalarDesign = false;

    // The distance loss at rest (at the smoothers' targets) and the output gain, worked out again only when
    // their inputs change.
    float lastDistanceForLoss = -1.0f, lastDistanceAttForLoss = -1.0f;
    double restingDistanceGain = 1.0;
    float lastGainForOutput = -1.0f;
    float outputGain = 1.0f;

    // Hosts that restore a project between prepareToPlay and the first block: start from the restored
    // values instead of ramping to them.
    std::atomic<bool> awaitingFirstBlock{false};
    std::atomic<bool> stateRestoredBeforeFirstBlock{false};

    // The diagnostic table of designs at the middle of the distance range goes to a writer thread.
    skelland::dsp::DesignReport probeReport;
    skelland::probe::ProbeChannel probeChannel;
    std::atomic<float> distanceLookedAt{-1.0f}; // the distance the writer was last told about

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorvaneAudioProcessor)
};
