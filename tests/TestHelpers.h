/*
 * Shared helpers for the processor tests: they set and read parameters through parameterState,
 * build deterministic test buffers, predict the processor's parameter smoothing, feed a buffer
 * through processBlock in fixed-size blocks and measure RMS in decibels.
 */
#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace skelland::testing
{
inline void setParameter(MorvaneAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameterState.getParameter(id);
    // setValueNotifyingHost takes a normalised 0..1 value, so callers pass the parameter's
    // normalised position, not its real-world value.
    parameter->setValueNotifyingHost(value);
}

inline void setParameters(MorvaneAudioProcessor& processor, const std::map<std::string, float>& values)
{
    for (const auto& [id, value] : values)
        setParameter(processor, id.c_str(), value);
}

inline float parameterValue(MorvaneAudioProcessor& processor, const char* id)
{
    return processor.parameterState.getParameter(id)->getValue();
}

// What the processor's smoother gives, sample by sample, in the `samples` after its target moves from
// `from` to `to`: a 20 ms linear ramp, then the target.
inline std::vector<float> smoothedRamp(float from, float to, int samples, double sampleRate)
{
    constexpr double rampSeconds = 0.02; // the processor's smoothing time
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    smoother.reset(sampleRate, rampSeconds);
    smoother.setCurrentAndTargetValue(from);
    smoother.setTargetValue(to);
    std::vector<float> values((size_t)samples);
    // The first getNextValue already steps away from `from`. At 48 kHz the ramp is 960 steps, so
    // going from 0 to 1 the values run 1/960, 2/960 and onward, reach 1 at index 959 and then
    // hold.
    for (auto& value : values)
        value = smoother.getNextValue();
    return values;
}

// A deterministic test signal: a few sines and a little noise, at the given level.
inline juce::AudioBuffer<float> makeTestSignal(int channels, int samples, double sampleRate,
                                               float level = 0.25f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    // Seeded once per call, so every call gives the same samples; the sequence runs on from one
    // channel to the next, so each channel's noise differs.
    juce::Random random(1234);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / sampleRate;
            const double tone =
                std::sin(2 * juce::MathConstants<double>::pi * 440.0 * t) +
                0.5 * std::sin(2 * juce::MathConstants<double>::pi * (3000.0 + 500.0 * c) * t) +
                0.25 * std::sin(2 * juce::MathConstants<double>::pi * 9000.0 * t);
            // Peaks stay within 0.975 times level: the sines sum to at most 1.75, halved to 0.875,
            // plus at most 0.1 of noise.
            buffer.setSample(c, i, level * (float)(0.5 * tone + 0.1 * (random.nextFloat() * 2.0f - 1.0f)));
        }
    return buffer;
}

inline juce::AudioBuffer<float> makeSine(int channels, int samples, double sampleRate, double hz,
                                         float level = 0.5f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(
                c, i, level * (float)std::sin(2 * juce::MathConstants<double>::pi * hz * i / sampleRate));
    return buffer;
}

// Processes `buffer` in place in blocks of `blockSize` samples.
inline void processInBlocks(MorvaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = std::min(blockSize, buffer.getNumSamples() - start);
        // The block refers to the buffer's own memory from `start`, so processing writes straight
        // into `buffer`. For example, 1000 samples in blocks of 256 go through as 256, 256, 256
        // and 232.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       length);
        processor.processBlock(block, midi);
    }
}

inline double rmsDb(const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    // Silence gives the -400 dB floor rather than JUCE's default of -100 dB.
    return juce::Decibels::gainToDecibels((double)buffer.getRMSLevel(channel, start, length), -400.0);
}
} // namespace skelland::testing
