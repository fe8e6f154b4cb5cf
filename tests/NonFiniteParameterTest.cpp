// Values that are not numbers, from the host, typed text or the window, and absurd sample rates: the
// parameters keep their values, and nothing downstream (filter design, smoothers, drawing) sees them.
#include "EditorTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using skelland::testing::makeTestSignal;
using skelland::testing::parameterValue;
using skelland::testing::processInBlocks;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr const char* ids[] = {"distance", "temperature", "humidity", "distanceAtt", "dryWet", "gain"};

// Scans every sample of every channel and returns false at the first NaN or infinity.
bool isFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(channel, i)))
                return false;
    return true;
}

TEST(NonFiniteParameters, NotANumberFromAnywhereKeepsTheCurrentValue)
{
    MorvaneAudioProcessor processor;
    for (auto* id : ids)
    {
        auto* parameter = processor.parameterState.getParameter(id);
        // 0.375 is none of the six defaults and neither range end, so a NaN that reset the
        // parameter or clamped it to an end would show up in the checks below.
        parameter->setValueNotifyingHost(0.375f);

        parameter->setValue(nan); // as a host's wrapper does, after its own clamping let it through
        EXPECT_EQ(parameter->getValue(), 0.375f) << id;
        parameter->setValueNotifyingHost(-nan); // as the window does
        EXPECT_EQ(parameter->getValue(), 0.375f) << id;
        EXPECT_EQ(parameter->getValueForText("nan"), 0.375f) << id; // typed into a host
        // The raw value that processing reads must also still hold 0.375, not only the parameter
        // object.
        EXPECT_EQ(*processor.parameterState.getRawParameterValue(id), 0.375f) << id;
        // The value text shown to a host must not spell NaN in any case.
        EXPECT_FALSE(parameter->getCurrentValueAsText().containsIgnoreCase("nan")) << id;

        // Infinities are values outside the range like any other: clamped.
        parameter->setValueNotifyingHost(inf);
        EXPECT_EQ(parameter->getValue(), 1.0f) << id;
        parameter->setValueNotifyingHost(-inf);
        EXPECT_EQ(parameter->getValue(), 0.0f) << id;
    }
}

TEST(NonFiniteParameters, AudioStaysFiniteWhileTheHostSendsNotANumber)
{
    MorvaneAudioProcessor processor;
    // Prepared once at 48 kHz for 256-sample blocks, before any block is processed.
    processor.prepareToPlay(48000.0, 256);
    auto signal = makeTestSignal(2, 48000, 48000.0);
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += 256)
    {
        // Values flip every block: the block starting at 0 gets NaN, at 256 gets 0.5, at 512 NaN
        // again, so NaN arrives both after a real value and after another NaN.
        for (auto* parameter : processor.getParameters())
            parameter->setValue(start % 512 == 0 ? nan : 0.5f);
        // Refers to the signal's own channels from `start` on, so each block is processed in
        // place; std::min shortens a final block when the length is not a multiple of 256.
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), 2, start,
                                       std::min(256, signal.getNumSamples() - start));
        processor.processBlock(block, midi);
    }
    EXPECT_TRUE(isFinite(signal));
    // The RMS over 24000 samples from sample 24000 must stay above 0.001, so the finiteness check
    // cannot pass by the output falling silent.
    EXPECT_GT(signal.getRMSLevel(0, 24000, 24000), 0.001f);
}

TEST(NonFiniteParameters, TheWindowShowsNothingOfNotANumber)
{
    MorvaneAudioProcessor processor;
    MorvaneAudioProcessorEditor editor(processor);
    // Both paints come after a tick at the same set animation time, so a pixel that differs can
    // only come from the NaN values.
    editor.setAnimationTimeOverride(2.0);
    skelland::testing::tick(editor);
    const auto before = skelland::testing::paintEditor(editor);

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(nan); // the attached sliders hear of it at once
    skelland::testing::tick(editor);
    const auto after = skelland::testing::paintEditor(editor);

    // Counts every differing pixel; a single one fails the test.
    ASSERT_EQ(before.getBounds(), after.getBounds());
    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt(x, y) != after.getPixelAt(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(NonFiniteParameters, AbsurdSampleRatesFallBackToTheDefault)
{
    // Zero, negative, NaN, both infinities and too-large rates, each in a fresh processor: 768001
    // is one above 768000, the largest rate the second loop keeps.
    for (double rate : {0.0, -48000.0, (double)nan, (double)inf, -(double)inf, 1.0e9, 768001.0})
    {
        MorvaneAudioProcessor processor;
        processor.prepareToPlay(rate, 256);
        // Each bad rate must be replaced by 48000, and audio processed afterwards must stay
        // finite.
        EXPECT_EQ(processor.getCurrentSampleRate(), 48000.0) << rate;
        auto signal = makeTestSignal(2, 4096, 48000.0);
        processInBlocks(processor, signal, 256);
        EXPECT_TRUE(isFinite(signal)) << rate;
    }
    // Rates in range, from 8000 up to 768000, are kept exactly as given.
    for (double rate : {8000.0, 44100.0, 192000.0, 768000.0})
    {
        MorvaneAudioProcessor processor;
        processor.prepareToPlay(rate, 256);
        EXPECT_EQ(processor.getCurrentSampleRate(), rate);
    }
}
} // namespace
