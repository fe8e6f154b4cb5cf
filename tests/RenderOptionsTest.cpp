#include "RenderOptions.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

namespace
{
using skelland::render::parseParameterValue;
using skelland::render::parseRenderArguments;

struct ValueCase
{
    const char* id;
    const char* text;
    const char* shownAs; // the parameter's own text for the parsed value
};

TEST(RenderOptions, PhysicalUnitsMapToTheParameterScale)
{
    const ValueCase cases[] = {
        {"distance", "300m", "984.3 ft"},    {"distance", "984.3ft", "984.3 ft"},
        {"distance", "20mi", "105600.0 ft"}, {"distance", "2 km", "6561.7 ft"},
        {"distance", "0ft", "0.0 ft"},       {"distance", "0.5", "6600.0 ft"},
        {"temperature", "20C", "68.0 F"},    {"temperature", "68F", "68.0 F"},
        {"temperature", "-30c", "-22.0 F"},  {"temperature", "50C", "122.0 F"},
        {"humidity", "70%", "70.0 %"},       {"humidity", "0 %", "0.0 %"},
        {"dryWet", "35%", "35.0 %"},         {"distanceAtt", "6dB", "6.0 dB"},
        {"distanceAtt", "18 dB", "18.0 dB"}, {"gain", "-3dB", "-3.0 dB"},
        {"gain", "+20dB", "20.0 dB"},        {"gain", "-inf", "-inf dB"},
        {"gain", "0dB", "0.0 dB"},           {"gain", "-60 dB", "-60.0 dB"},
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const auto value = parseParameterValue(c.id, c.text, error);
        ASSERT_TRUE(value.has_value()) << c.id << " " << c.text << ": " << error;
        juce::String shown;
        const std::string id = c.id;
        if (id == "distance")
            shown = skelland::params::distanceText(*value, 0);
        else if (id == "temperature")
            shown = skelland::params::temperatureText(*value, 0);
        else if (id == "humidity")
            shown = skelland::params::humidityText(*value, 0);
        else if (id == "dryWet")
            shown = skelland::params::dryWetText(*value, 0);
        else if (id == "distanceAtt")
            shown = skelland::params::distanceAttText(*value, 0);
        else
            shown = skelland::params::gainText(*value);
        EXPECT_EQ(shown, c.shownAs) << c.id << " " << c.text;
    }
}

TEST(RenderOptions, OutOfRangeAndMalformedValuesAreRefused)
{
    const std::pair<const char*, const char*> refused[] = {
        {"distance", "40km"},    {"distance", "-1m"},    {"distance", "3 parsecs"}, {"temperature", "60C"},
        {"temperature", "20K"},  {"humidity", "120%"},   {"humidity", "0.7%x"},     {"dryWet", "-5%"},
        {"distanceAtt", "19dB"}, {"gain", "21dB"},       {"gain", "loud"},          {"gain", "1.5"},
        {"distance", ""},        {"distance", "1e999m"},
    };
    for (const auto& [id, text] : refused)
    {
        juce::String error;
        EXPECT_FALSE(parseParameterValue(id, text, error).has_value()) << id << " " << text;
        EXPECT_TRUE(error.isNotEmpty());
    }
}

TEST(RenderOptions, CommandLines)
{
    const auto good = parseRenderArguments(juce::StringArray::fromTokens(
        "in.wav out.wav --distance 1km --gain -6dB --block-size 64 --bits 32 -q", " ", ""));
    ASSERT_TRUE(good.options.has_value()) << good.error;
    EXPECT_EQ(good.options->inputPath, "in.wav");
    EXPECT_EQ(good.options->outputPath, "out.wav");
    EXPECT_EQ(good.options->blockSize, 64);
    EXPECT_EQ(good.options->bitsPerSample, 32);
    EXPECT_TRUE(good.options->quiet);
    EXPECT_EQ(good.options->parameters.size(), 2u);

    const auto generated =
        parseRenderArguments(juce::StringArray::fromTokens("--generate 3 --rate 96000 o.wav", " ", ""));
    ASSERT_TRUE(generated.options.has_value()) << generated.error;
    EXPECT_EQ(generated.options->sampleRate, 96000.0);
    EXPECT_EQ(generated.options->outputPath, "o.wav");

    const auto plotOnly = parseRenderArguments(juce::StringArray::fromTokens("--response r.png", " ", ""));
    ASSERT_TRUE(plotOnly.options.has_value());
    EXPECT_TRUE(plotOnly.options->outputPath.isEmpty());

    for (const char* bad : {"in.wav", "in.wav out.wav extra.wav", "in.wav out.wav --block-size 0",
                            "in.wav out.wav --bits 12", "in.wav out.wav --rate 10", "in.wav out.wav --loud",
                            "in.wav out.wav --distance", "in.wav out.wav --humidity 101%"})
    {
        const auto result = parseRenderArguments(juce::StringArray::fromTokens(bad, " ", ""));
        EXPECT_FALSE(result.options.has_value()) << bad;
        EXPECT_TRUE(result.error.isNotEmpty()) << bad;
    }
}
} // namespace
