/*
 * Checks the processor's fixed outward behaviour: which bus layouts it accepts, its name, MIDI and
 * program answers, its default buses, its filter sections before prepareToPlay, and the editor's
 * size. Each test builds its own processor, so no state passes from one test to the next.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One row of the layout table: the input and output bus sets offered, and whether
// checkBusesLayoutSupported should accept them.
struct LayoutCase
{
    const char* description;
    Set input;
    Set output;
    bool accepted;
};

// Lets gtest name a failing parameter by its description instead of printing the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.description;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutTest, OnlyMatchingMonoOrStereoIsAccepted)
{
    MorvaneAudioProcessor processor;
    const auto& c = GetParam();
    // Each layout has exactly one input and one output bus, matching the bus counts the processor
    // reports.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(c.input);
    layout.outputBuses.add(c.output);
    EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted) << c.description;
}

// Only equal mono or stereo on both sides is accepted; mixed widths, surround layouts and a
// disabled bus on either side are refused.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(LayoutCase{"mono/mono", Set::mono(), Set::mono(), true},
                      LayoutCase{"stereo/stereo", Set::stereo(), Set::stereo(), true},
                      LayoutCase{"mono/stereo", Set::mono(), Set::stereo(), false},
                      LayoutCase{"stereo/mono", Set::stereo(), Set::mono(), false},
                      LayoutCase{"5.1/5.1", Set::create5point1(), Set::create5point1(), false},
                      LayoutCase{"quad/quad", Set::quadraphonic(), Set::quadraphonic(), false},
                      LayoutCase{"stereo/disabled", Set::stereo(), Set::disabled(), false},
                      LayoutCase{"disabled/stereo", Set::disabled(), Set::stereo(), false}));

TEST(ProcessorShell, IdentityProgramsAndMidi)
{
    MorvaneAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Skelland");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());

    EXPECT_EQ(processor.getNumPrograms(), 1);
    // Out-of-range and negative indices are tried too: each leaves the current program at 0 and
    // has an empty name.
    for (int index : {0, 1, -1, 7})
    {
        EXPECT_EQ(processor.getProgramName(index), "");
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), 0);
    }
    // Renaming has no effect: the single program's name stays empty.
    processor.changeProgramName(0, "renamed");
    EXPECT_EQ(processor.getProgramName(0), "");
}

TEST(ProcessorShell, BusesAreNamedStereoInputAndOutput)
{
    MorvaneAudioProcessor processor;
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabled());
}

TEST(ProcessorShell, BeforePrepareEverySectionPassesAudio)
{
    MorvaneAudioProcessor processor;
    // Before prepareToPlay the processor reports 48 kHz, and every section of every channel is an
    // identity with both state values at zero.
    EXPECT_EQ(processor.getCurrentSampleRate(), 48000.0);
    for (const auto& channel : processor.getFilterSections())
        for (const auto& section : channel)
        {
            EXPECT_TRUE(section.isIdentity());
            EXPECT_EQ(section.s1, 0.0);
            EXPECT_EQ(section.s2, 0.0);
        }
}

TEST(ProcessorShell, EditorOpensAtFixedSize)
{
    MorvaneAudioProcessor processor;
    // The editor is declared after the processor, so the unique_ptr deletes it before the
    // processor is destroyed.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_EQ(editor->getHeight(), 800);
}
} // namespace
