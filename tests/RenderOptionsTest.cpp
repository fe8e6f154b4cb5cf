/*
 * Unit tests for the render command line: `parseParameterValue` turns one typed value with its
 * unit into the value a parameter stores, and `parseRenderArguments` turns a whole argument list
 * into a `ParseResult` holding either options or an error text. Each value test parses, then
 * formats the result back with the parameter's own text function, so a case passes only if parsing
 * and display agree on the scale. Later tests feed parsed options into `trajectoryOf`,
 * `speedOfSoundFor`, `hasMovingSource` and `renderJobs`.
 */
#include "RenderOptions.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <tuple>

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
    // Each case mixes unit spellings for one parameter: metres, miles and kilometres all come back
    // in feet (300 m / 0.3048 = 984.25, shown as 984.3 ft), Celsius comes back in Fahrenheit, and
    // lower-case "c" is accepted. A bare number for distance gives 6600.0 ft, so it is not read as
    // feet.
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
        // ASSERT stops the test at the first failed parse, since the lines below dereference the
        // value.
        ASSERT_TRUE(value.has_value()) << c.id << " " << c.text << ": " << error;
        juce::String shown;
        const std::string id = c.id;
        // The id picks which text function formats the value; any id not listed falls through to
        // `gainText`, which takes no second argument.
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
    // Refusals cover three kinds: values past a parameter's range (40 km, 60 C, 19 dB), units the
    // parameter does not take (K, parsecs), and text that is not a number or lacks a unit ("loud",
    // a gain of "1.5" with no dB, trailing "x"). "1e999m" is beyond what a double holds.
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
        // Every refusal must also leave a message in `error`, not only an empty result.
        EXPECT_TRUE(error.isNotEmpty());
    }
}

TEST(RenderOptions, CommandLines)
{
    // `fromTokens` with an empty quote set splits on each space, so each value must be a single
    // token. Only --distance and --gain become entries in `parameters`; block size, bits and -q go
    // to their own fields.
    const auto good = parseRenderArguments(juce::StringArray::fromTokens(
        "in.wav out.wav --distance 1km --gain -6dB --block-size 64 --bits 32 -q", " ", ""));
    ASSERT_TRUE(good.options.has_value()) << good.error;
    EXPECT_EQ(good.options->inputPath, "in.wav");
    EXPECT_EQ(good.options->outputPath, "out.wav");
    EXPECT_EQ(good.options->blockSize, 64);
    EXPECT_EQ(good.options->bitsPerSample, 32);
    EXPECT_TRUE(good.options->quiet);
    EXPECT_EQ(good.options->parameters.size(), 2u);

    // With --generate the sole positional argument is taken as the output path, since no input
    // file is read.
    const auto generated =
        parseRenderArguments(juce::StringArray::fromTokens("--generate 3 --rate 96000 o.wav", " ", ""));
    ASSERT_TRUE(generated.options.has_value()) << generated.error;
    EXPECT_EQ(generated.options->sampleRate, 96000.0);
    EXPECT_EQ(generated.options->outputPath, "o.wav");

    // --response alone is a valid command and leaves the output path empty.
    const auto plotOnly = parseRenderArguments(juce::StringArray::fromTokens("--response r.png", " ", ""));
    ASSERT_TRUE(plotOnly.options.has_value());
    EXPECT_TRUE(plotOnly.options->outputPath.isEmpty());

    // Each line breaks one rule: too few or too many paths, a block size of zero, an unsupported
    // bit depth, a sample rate too low, an unknown flag, a flag missing its value, and a humidity
    // past 100 %.
    for (const char* bad :
         {"in.wav", "in.wav out.wav extra.wav", "in.wav out.wav --block-size 0", "in.wav out.wav --bits 12",
          "in.wav out.wav --rate 10", "in.wav out.wav --loud", "in.wav out.wav --distance",
          "in.wav out.wav --humidity 101%",
          // Runs of digits longer than an int holds (JUCE's number reader overflows
          // on them: the sanitizer build stops there).
          "--generate 1 --rate 66666666666666666666666 o.wav", "--generate 66666666666666666666666 o.wav",
          "in.wav out.wav --block-size 66666666666666666666666",
          "in.wav out.wav --location 66666666666666666666666"})
    {
        const auto result = parseRenderArguments(juce::StringArray::fromTokens(bad, " ", ""));
        EXPECT_FALSE(result.options.has_value()) << bad;
        EXPECT_TRUE(result.error.isNotEmpty()) << bad;
    }
}
} // namespace

namespace
{
using skelland::render::parseRenderArguments;

// Takes a `StringArray`, so the tests below can pass a braced list of arguments, one per element,
// with spaces kept inside one argument.
skelland::render::ParseResult parse(const juce::StringArray& arguments)
{
    return parseRenderArguments(arguments);
}

TEST(RenderOptions, TrajectoriesInTheUnitsOfTheirOptions)
{
    // Keys pair a time with a distance, each in its own units: 20500 ms is 20.5 s, and 1.5 mi is
    // 1.5 × 1609.344 = 2414.016 m.
    const auto path =
        parse({"in.wav", "out.wav", "--path", "0s=2km, 10s=20m, 20500ms=1.5mi", "--propagation"});
    ASSERT_TRUE(path.options.has_value()) << path.error;
    const auto& keys = path.options->pathKeys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].seconds, 0.0);
    EXPECT_NEAR(keys[0].metres, 2000.0, 1.0e-9);
    EXPECT_EQ(keys[1].seconds, 10.0);
    EXPECT_NEAR(keys[1].metres, 20.0, 1.0e-9);
    EXPECT_EQ(keys[2].seconds, 20.5);
    EXPECT_NEAR(keys[2].metres, 1.5 * 1609.344, 1.0e-6);
    EXPECT_TRUE(path.options->propagation);
    EXPECT_TRUE(skelland::render::hasMovingSource(*path.options));

    // 144 km/h and 89.48 mph are both 40 m/s.
    for (const char* speed : {"40m/s", "144km/h", "89.4775mph"})
    {
        // Wrapping `speed` in `juce::String` lets `+` append the closest distance and time, since
        // two C strings cannot be added.
        const auto passBy = parse({"in.wav", "out.wav", "--pass-by", juce::String(speed) + ",82ft,5s"});
        ASSERT_TRUE(passBy.options.has_value()) << speed << ": " << passBy.error;
        EXPECT_NEAR(passBy.options->passBy->metresPerSecond, 40.0, 1.0e-4) << speed;
        // The closest distance of 82 ft is stored in metres, 82 × 0.3048 = 24.9936.
        EXPECT_NEAR(passBy.options->passBy->closestMetres, 82.0 * 0.3048, 1.0e-9);
        EXPECT_EQ(passBy.options->passBy->closestSeconds, 5.0);
    }

    // A held distance is the trajectory of a plain render; the speed of sound follows the temperature.
    const auto held = parse({"in.wav", "out.wav", "--distance", "343.2m", "--temperature", "-30C"});
    ASSERT_TRUE(held.options.has_value()) << held.error;
    EXPECT_TRUE(skelland::render::trajectoryOf(*held.options).isHeld());
    // The expected speed of sound is the value for -30 C, not for the 20 C used in other tests, so
    // the temperature option must reach `speedOfSoundFor`.
    EXPECT_NEAR(skelland::render::trajectoryOf(*held.options).distance(0.0), 343.2, 1.0e-3);
    EXPECT_NEAR(skelland::render::speedOfSoundFor(*held.options), 312.5777, 1.0e-4);
    EXPECT_FALSE(skelland::render::hasMovingSource(*held.options));
}

TEST(RenderOptions, ALocationSetsTheAirThatTemperatureAndHumidityAdjust)
{
    // The location fills in temperature and humidity without any --temperature or --humidity
    // given.
    const auto deathValley = parse({"in.wav", "out.wav", "--location", "death-valley"});
    ASSERT_TRUE(deathValley.options.has_value()) << deathValley.error;
    EXPECT_EQ(skelland::params::temperatureText(deathValley.options->parameters.at("temperature"), 0),
              "100.0 F");
    EXPECT_EQ(skelland::params::humidityText(deathValley.options->parameters.at("humidity"), 0), "21.0 %");

    // Given before or after the location, --temperature wins; the humidity stays the location's.
    for (const auto& arguments :
         {juce::StringArray{"in.wav", "out.wav", "--temperature", "0C", "--location", "8"},
          juce::StringArray{"in.wav", "out.wav", "--location", "8", "--temperature", "0C"}})
    {
        const auto adjusted = parse(arguments);
        ASSERT_TRUE(adjusted.options.has_value()) << adjusted.error;
        EXPECT_EQ(skelland::params::temperatureText(adjusted.options->parameters.at("temperature"), 0),
                  "32.0 F");
        EXPECT_EQ(skelland::params::humidityText(adjusted.options->parameters.at("humidity"), 0), "21.0 %");
    }
    // Location "8" is accepted above but "18" is refused, as is an unknown name.
    EXPECT_FALSE(parse({"in.wav", "out.wav", "--location", "18"}).options.has_value());
    EXPECT_FALSE(parse({"in.wav", "out.wav", "--location", "atlantis"}).options.has_value());
}

TEST(RenderOptions, SeveralDistancesMakeOneJobEach)
{
    // A comma-separated distance list makes one job per distance; spaces after a comma or before a
    // unit are allowed.
    const auto batch = parse({"in.wav", "out/{distance}-voice.wav", "--distance", "10m, 100 m,1km",
                              "--response", "r{distance}.png"});
    ASSERT_TRUE(batch.options.has_value()) << batch.error;
    const auto jobs = skelland::render::renderJobs(*batch.options);
    ASSERT_EQ(jobs.size(), 3u);
    // `{distance}` is replaced by the distance as typed with its spaces dropped ("100 m" gives
    // "100m"), in both the output and response paths, while the stored value is in feet (1 km
    // gives 3280.8 ft).
    const std::tuple<const char*, const char*, const char*> expected[] = {
        {"out/10m-voice.wav", "r10m.png", "32.8 ft"},
        {"out/100m-voice.wav", "r100m.png", "328.1 ft"},
        {"out/1km-voice.wav", "r1km.png", "3280.8 ft"},
    };
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& [output, response, distance] = expected[i];
        EXPECT_EQ(jobs[i].outputPath, output);
        EXPECT_EQ(jobs[i].responsePath, response);
        // Every job shares the one input path.
        EXPECT_EQ(jobs[i].inputPath, "in.wav");
        EXPECT_EQ(skelland::params::distanceText(jobs[i].parameters.at("distance"), 0), distance);
    }

    // One distance: a name with {distance} gets it too; without, the name is kept.
    const auto single = parse({"in.wav", "out-{distance}.wav", "--distance", "2km"});
    ASSERT_TRUE(single.options.has_value()) << single.error;
    EXPECT_EQ(skelland::render::renderJobs(*single.options).front().outputPath, "out-2km.wav");
    // With no --distance given, there is still exactly one job, and its output path is kept as
    // given.
    const auto plain = parse({"in.wav", "out.wav"});
    ASSERT_TRUE(plain.options.has_value()) << plain.error;
    ASSERT_EQ(skelland::render::renderJobs(*plain.options).size(), 1u);
    EXPECT_EQ(skelland::render::renderJobs(*plain.options).front().outputPath, "out.wav");
}
} // namespace
