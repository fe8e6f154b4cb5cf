/*
 * Pins down the exact value texts and the declared shape of the processor's six parameters. A
 * parameterised suite runs each TextCase through getText, covering values in range, out of range
 * and at rounding edges. The ParameterSet tests then check order, IDs, names, the linear 0 to 1
 * range and the defaults against expectedParameters. They also check how typed text is read, and
 * that gain text agrees with the static formatGainText.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One parameter ID, a normalised value and the exact text it must produce.
struct TextCase
{
    const char* id;
    float value;
    const char* expected;
};

// A temperature value just below 0 F: -22 + 144 x lies in (-0.05, 0).
float justBelowZeroFahrenheit()
{
    // 22/144 is the value for exactly 0 F; one float step toward zero gives a slightly smaller x,
    // and the expected text keeps its minus sign as "-0.0 F".
    return std::nextafter(22.0f / 144.0f, 0.0f);
}

// Lets googletest print a case readably when it fails.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.id << " " << c.value << " -> " << c.expected;
}

class ParameterTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ParameterTextTest, ValueTextIsExact)
{
    MorvaneAudioProcessor processor;
    const auto& c = GetParam();
    auto* parameter = processor.parameterState.getParameter(c.id);
    // Fails this case alone if an ID is not found, before the pointer is used.
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->getText(c.value, 0).toStdString(), c.expected) << c.id << " at " << c.value;
    // The maximum-length argument is ignored.
    EXPECT_EQ(parameter->getText(c.value, 2).toStdString(), c.expected);
}

// Expected texts follow 105600·x⁴ ft (0.25 → 412.5), -22 + 144x F (0.625 → 68), 18·x² dB (0.5 →
// 4.5) and 20 + 80·log10(x) dB (0.5 → -4.08, shown as -4.1; 0.1 → -60). Values beyond either end
// show the end's text, and gain at or below 0 is "-inf dB". Gain near zero shows "0.0" with no
// minus sign, unlike temperature's "-0.0 F".
INSTANTIATE_TEST_SUITE_P(
    AllParameters, ParameterTextTest,
    ::testing::Values(TextCase{"distance", 0.0f, "0.0 ft"}, TextCase{"distance", 0.25f, "412.5 ft"},
                      TextCase{"distance", 0.5f, "6600.0 ft"}, TextCase{"distance", 1.0f, "105600.0 ft"},
                      TextCase{"distance", 0.31071383f, "984.3 ft"},
                      TextCase{"distance", 1.5f, "105600.0 ft"}, TextCase{"distance", -0.5f, "0.0 ft"},
                      TextCase{"temperature", 0.0f, "-22.0 F"}, TextCase{"temperature", 1.0f, "122.0 F"},
                      TextCase{"temperature", 0.625f, "68.0 F"},
                      TextCase{"temperature", justBelowZeroFahrenheit(), "-0.0 F"},
                      TextCase{"humidity", 0.7f, "70.0 %"}, TextCase{"humidity", 0.0f, "0.0 %"},
                      TextCase{"humidity", 0.0025f, "0.2 %"}, // exactly 0.25: ties go to the even digit
                      TextCase{"dryWet", 0.0075f, "0.8 %"},   // exactly 0.75
                      TextCase{"dryWet", 1.0f, "100.0 %"}, TextCase{"dryWet", 0.0f, "0.0 %"},
                      TextCase{"distanceAtt", 0.0f, "0.0 dB"}, TextCase{"distanceAtt", 0.5f, "4.5 dB"},
                      TextCase{"distanceAtt", 1.0f, "18.0 dB"}, TextCase{"gain", 1.0f, "20.0 dB"},
                      TextCase{"gain", 0.5f, "-4.1 dB"}, TextCase{"gain", 0.1f, "-60.0 dB"},
                      TextCase{"gain", 0.0f, "-inf dB"}, TextCase{"gain", -0.2f, "-inf dB"},
                      TextCase{"gain", 0.56233484f, "0.0 dB"}, TextCase{"gain", 1.5f, "20.0 dB"},
                      TextCase{"gain", 0.5623f, "0.0 dB"},    // about -0.003 dB
                      TextCase{"gain", 0.5624f, "0.0 dB"},    // about +0.004 dB
                      TextCase{"gain", 0.5614f, "-0.1 dB"})); // about -0.06 dB: no zero rule
} // namespace

namespace
{
struct ParameterInfo
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* defaultText;
};

// In host order, with each default given both as the normalised value and as the text it must
// display.
constexpr ParameterInfo expectedParameters[] = {
    {"distance", "Distance", 0.31071383f, "984.3 ft"},
    {"temperature", "Temperature", 0.625f, "68.0 F"},
    {"humidity", "Humidity", 0.7f, "70.0 %"},
    {"distanceAtt", "Distance Att", 0.0f, "0.0 dB"},
    {"dryWet", "Dry/Wet", 1.0f, "100.0 %"},
    {"gain", "Gain", 0.56233484f, "0.0 dB"},
};

TEST(ParameterSet, SixParametersInOrderWithExactDefaults)
{
    MorvaneAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& expected = expectedParameters[i];
        // Every parameter must be an AudioParameterFloat, or the checks below cannot read its
        // range.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), expected.id);
        EXPECT_EQ(parameter->getVersionHint(), 1);
        EXPECT_EQ(parameter->getName(100), expected.name);
        // The label is empty, because units appear only inside the value text.
        EXPECT_EQ(parameter->getLabel(), "");
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // A plain 0 to 1 range with no step and skew 1, so hosts see normalised values unchanged
        // and each unit mapping lives in the text.
        EXPECT_EQ(parameter->range.start, 0.0f);
        EXPECT_EQ(parameter->range.end, 1.0f);
        EXPECT_EQ(parameter->range.interval, 0.0f);
        EXPECT_EQ(parameter->range.skew, 1.0f);
        // Defaults are compared exactly, not within a tolerance.
        EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(parameter)->getDefaultValue(),
                  expected.defaultValue)
            << expected.id;
        // A fresh processor must already hold each default as its current value.
        EXPECT_EQ(parameter->get(), expected.defaultValue) << expected.id;
        EXPECT_EQ(parameter->getCurrentValueAsText(), expected.defaultText);
    }
}

// Typed text is taken as a plain normalised number and then clamped: "300 ft" gives 300, which
// clamps to 1; "-3" clamps to 0; and "0.25" stays 0.25 within float tolerance.
TEST(ParameterSet, TypedTextIsReadAsAPlainClampedNumber)
{
    MorvaneAudioProcessor processor;
    auto* distance = processor.parameterState.getParameter("distance");
    EXPECT_EQ(distance->getValueForText("300 ft"), 1.0f); // not 300 feet
    EXPECT_FLOAT_EQ(distance->getValueForText("0.25"), 0.25f);
    EXPECT_EQ(distance->getValueForText("-3"), 0.0f);
}

TEST(ParameterSet, GainTextIsSharedWithTheStaticFormatter)
{
    MorvaneAudioProcessor processor;
    auto* gain = processor.parameterState.getParameter("gain");
    // Across the whole range, including 0 ("-inf dB"), the 0 dB default and 1, the static
    // formatter and the gain parameter must produce the same text.
    for (float x : {0.0f, 0.1f, 0.5f, 0.56233484f, 0.8f, 1.0f})
        EXPECT_EQ(MorvaneAudioProcessor::formatGainText(x), gain->getText(x, 0));
}
} // namespace
