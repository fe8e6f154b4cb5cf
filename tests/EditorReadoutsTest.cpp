// The window's arithmetic, without a window: accent colour, texts, listener geometry, pointer mapping,
// location matching and the levels and timings of the propagation field.
#include "editor/EditorReadouts.h"
#include "editor/EditorPalette.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
using namespace skelland::editor;
using skelland::locations::locationPresets;
using skelland::locations::presetCount;

// Prints a colour as its display string with the alpha included, so a failed accent-colour check
// shows both colours in a readable form.
std::string hex(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}

// Takes the largest absolute difference over the four 8-bit channels, so each tolerance below
// counts levels in the worst channel; for example, 0xff5fb7ff against 0xff5fb6ff gives 1.
int largestChannelDifference(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                     std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue())});
}

// The normalised temperature of a Fahrenheit value, as a host would store it.
float temperatureValueForFahrenheit(float fahrenheit)
{
    // Maps -22 F to 0 and 122 F to 1, so 73 F becomes 95/144, about 0.66, and 100 F becomes
    // 122/144, which the temperature readout shows as 37.8 C.
    return (fahrenheit + 22.0f) / 144.0f;
}
} // namespace

TEST(ColourAtAlpha, BytesAreKeptAndComputedAlphasAreRoundedAndClamped)
{
    const juce::Colour colour(0xff5fb7ff);
    EXPECT_EQ(withAlphaByte(colour, 0x24).getARGB(), 0x245fb7ffu);
    EXPECT_EQ(withAlphaByte(juce::Colour(0x105fb7ff), 0xe6).getARGB(), 0xe65fb7ffu); // not multiplied

    struct Case
    {
        float alpha;
        int byte;
    };
    const Case cases[] = {
        {-0.5f, 0},
        {0.0f, 0},
        {0.008f, 2},
        {0.032f, 8},
        {0.16f, 0x29},
        {0.5f, 128},
        {0.92f, 0xeb},
        {0.999f, 255},
        {1.0f, 255},
        {7.0f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(alphaByteFor(c.alpha), c.byte);
        // The expected word is the byte shifted into the top eight bits over the colour's
        // unchanged RGB, so withComputedAlpha may change only the alpha.
        EXPECT_EQ(withComputedAlpha(colour, c.alpha).getARGB(), ((juce::uint32)c.byte << 24) | 0x5fb7ffu);
    }
}

// The temperature value spans -30 C at 0 to 50 C at 1, so 0.525 is 12 C. One blend runs from -30
// to 12 C (42 degrees) and another from 12 to 50 C (38 degrees). So 20 C lies 8/38 of the way into
// the warm blend, and -10 C lies 20/42 into the cold one. The meeting point gets one level of
// tolerance for rounding.
TEST(AccentColour, AnchorsAndDefault)
{
    struct Case
    {
        float temperature;
        juce::Colour expected;
        int tolerance;
    };
    const Case cases[] = {
        {0.0f, juce::Colour(0xff5fb7ff), 0},   // -30 C
        {1.0f, juce::Colour(0xffff7044), 0},   // 50 C
        {-0.5f, juce::Colour(0xff5fb7ff), 0},  // clamped
        {1.5f, juce::Colour(0xffff7044), 0},   // clamped
        {0.525f, juce::Colour(0xffcae7e0), 1}, // 12 C, where the two blends meet
        {0.625f, juce::Colour(0xffcae7e0).interpolatedWith(juce::Colour(0xffff7044), 8.0f / 38.0f),
         0}, // 20 C
        {0.25f, juce::Colour(0xff5fb7ff).interpolatedWith(juce::Colour(0xffcae7e0), 20.0f / 42.0f),
         0}, // -10 C
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.temperature);
        EXPECT_LE(largestChannelDifference(accentColourFor(c.temperature), c.expected), c.tolerance)
            << hex(accentColourFor(c.temperature)) << " vs " << hex(c.expected);
        // Every accent colour must be fully opaque, clamped ends included.
        EXPECT_TRUE(accentColourFor(c.temperature).isOpaque());
    }
}

// The steps of 0.001 are 0.08 C each, so a jump of more than two levels between neighbours points
// to a break, such as where the two blends meet at 12 C.
TEST(AccentColour, IsContinuousFromColdToHot)
{
    auto previous = accentColourFor(0.0f);
    for (int step = 1; step <= 1000; ++step)
    {
        const float t = (float)step / 1000.0f;
        const auto colour = accentColourFor(t);
        EXPECT_LE(largestChannelDifference(colour, previous), 2) << "at " << t;
        previous = colour;
    }
    // Warmer is redder, colder is bluer.
    EXPECT_LT(accentColourFor(0.2f).getRed(), accentColourFor(0.5f).getRed());
    EXPECT_LT(accentColourFor(0.6f).getBlue(), accentColourFor(0.4f).getBlue());
}

// The cases fit feet = 105600 * distance^4 with the distance clamped to 0..1. So 1.0 gives 105600
// ft, which is 20.0 mi or 32.2 km. The default gives about 984 ft, or 300 m, and -1 and 2 read as
// 0 and 1.
TEST(StageDistanceReadout, MetricAndImperialFromTheDistanceValue)
{
    struct Case
    {
        float distance;
        const char *metric, *metricUnit, *imperial, *imperialUnit;
    };
    const Case cases[] = {
        {0.31071383f, "300", "m", "984", "ft"}, // the default
        {0.5f, "2.0", "km", "1.2", "mi"},       // 2011.68 m; 6600 ft = 1.25 mi, a tie to the even digit
        {1.0f, "32.2", "km", "20.0", "mi"},     {0.0f, "0", "m", "0", "ft"},
        {-1.0f, "0", "m", "0", "ft"},           {2.0f, "32.2", "km", "20.0", "mi"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.distance);
        const auto metric = distanceReadout(c.distance, true);
        const auto imperial = distanceReadout(c.distance, false);
        EXPECT_EQ(metric.number, c.metric);
        EXPECT_EQ(metric.unit, c.metricUnit);
        EXPECT_EQ(imperial.number, c.imperial);
        EXPECT_EQ(imperial.unit, c.imperialUnit);
    }
}

// Starting from the quotient, this nudges by one ulp toward whichever side the product falls short
// of, for at most eight steps. The 1000 m case then really converts to exactly 1000.0f, and the
// assertion stops the test if no such value was reached.
TEST(StageDistanceReadout, RoundingAndUnitEdges)
{
    // The feet value whose metric value is exactly 1000 m in single precision.
    float feetForOneKilometre = 1000.0f / 0.3048f;
    for (int i = 0; i < 8 && feetForOneKilometre * 0.3048f != 1000.0f; ++i)
        feetForOneKilometre =
            std::nextafter(feetForOneKilometre, feetForOneKilometre * 0.3048f < 1000.0f ? 1.0e9f : 0.0f);
    ASSERT_EQ(feetForOneKilometre * 0.3048f, 1000.0f);

    struct Case
    {
        float feet;
        bool metric;
        const char *number, *unit;
    };
    // The unit comes from the unrounded length and the number is rounded afterwards. So 999.6 m
    // reads "1000 m", while exactly 1000 m switches to "1.0 km". For miles, 6600 * 1.01 = 6666 ft
    // = 1.2625 mi, which reads "1.3".
    const Case cases[] = {
        {999.6f / 0.3048f, true, "1000", "m"},    // [999.5, 1000) m rounds up, stays "m"
        {999.4f / 0.3048f, true, "999", "m"},     //
        {feetForOneKilometre, true, "1.0", "km"}, // exactly 1000 m
        {std::nextafter(feetForOneKilometre, 0.0f), true, "1000", "m"}, //
        {5280.0f, false, "1.0", "mi"},                                  // exactly one mile
        {5279.6f, false, "5280", "ft"},                                 // rounds up, stays "ft"
        {5279.4f, false, "5279", "ft"},                                 //
        {2.5f, false, "3", "ft"},                                       // halves away from zero
        {0.5f, false, "1", "ft"},                                       //
        {0.49f, false, "0", "ft"},                                      //
        {6600.0f * 1.01f, false, "1.3", "mi"},                          //
        {2011.68f / 0.3048f, true, "2.0", "km"},                        // 2.01168 km
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.feet) + (c.metric ? " metric" : " imperial"));
        const auto readout = distanceReadoutForFeet(c.feet, c.metric);
        EXPECT_EQ(readout.number, c.number);
        EXPECT_EQ(readout.unit, c.unit);
    }
}

// Temperature reads -30 + 80 * value C, so 0.625 gives 20.0 C or 68.0 F, and values above 1 clamp
// to 50 C. The distanceAtt readout is 18 * value^2 dB, so 0.5 gives 4.5 dB. A gain of 0 reads
// "-inf dB".
TEST(ColumnReadouts, FiveColumnTexts)
{
    struct Case
    {
        const char* column;
        float value;
        bool metric;
        const char* expected;
    };
    const Case cases[] = {
        {"temperature", 0.625f, true, "20.0 C"},
        {"temperature", 0.625f, false, "68.0 F"},
        {"temperature", 0.0f, true, "-30.0 C"},
        {"temperature", 0.0f, false, "-22.0 F"},
        {"temperature", 1.0f, true, "50.0 C"},
        {"temperature", 1.0f, false, "122.0 F"},
        {"temperature", 1.7f, true, "50.0 C"},
        {"temperature", temperatureValueForFahrenheit(100.0f), true, "37.8 C"},
        {"humidity", 0.7f, true, "70.0 %"},
        {"humidity", 0.21f, true, "21.0 %"},
        {"humidity", -1.0f, true, "0.0 %"},
        {"distanceAtt", 0.0f, true, "0.0 dB"},
        {"distanceAtt", 0.5f, true, "4.5 dB"},
        {"distanceAtt", 1.0f, true, "18.0 dB"},
        {"dryWet", 1.0f, true, "100.0 %"},
        {"dryWet", 0.333f, true, "33.3 %"},
        {"gain", 0.56233484f, true, "0.0 dB"},
        {"gain", 0.0f, true, "-inf dB"},
        {"gain", 1.0f, true, "20.0 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.value));
        const std::string column = c.column;
        juce::String text;
        // The column name picks the readout function, and any name not listed falls through to the
        // gain readout.
        if (column == "temperature")
            text = temperatureReadout(c.value, c.metric);
        else if (column == "humidity")
            text = humidityReadout(c.value);
        else if (column == "distanceAtt")
            text = distanceAttReadout(c.value);
        else if (column == "dryWet")
            text = dryWetReadout(c.value);
        else
            text = gainReadout(c.value);
        EXPECT_EQ(text, c.expected);
    }
}

// x is 170 + 390 * distance, and y is 360 - 198 * distance, moved by 0.34 px per degree away from
// 10 C. For the defaults, x = 170 + 390 * 0.3107 = 291.18. Also y = 298.48 - 0.34 * 10 = 295.08,
// since 20 C is ten degrees above 10 C and warmer air moves the listener up.
TEST(ListenerGeometry, PositionFollowsDistanceAndTemperature)
{
    struct Case
    {
        float distance, temperature, x, y;
    };
    const Case cases[] = {
        {0.31071383f, 0.625f, 291.18f, 295.08f}, // defaults: 20 C
        {0.5f, 0.5f, 365.0f, 261.0f},            // 10 C: no temperature shift
        {0.5f, 0.0f, 365.0f, 274.6f},            // -30 C: 13.6 px lower
        {0.5f, 1.0f, 365.0f, 247.4f},            // 50 C: 13.6 px higher
        {0.0f, 0.5f, 170.0f, 360.0f},            //
        {1.0f, 0.5f, 560.0f, 162.0f},            //
        {1.5f, 0.5f, 560.0f, 162.0f},            // clamped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.distance) + ", " + std::to_string(c.temperature));
        const auto p = listenerPosition(c.distance, c.temperature);
        EXPECT_NEAR(p.x, c.x, 0.005f);
        EXPECT_NEAR(p.y, c.y, 0.005f);
    }
}

// This is the inverse of the x mapping, (x - 170) / 390, clamped to [0.12, 0.98]. So 287 gives
// 117/390 = 0.3, and both 189.5 (0.05) and 640 (about 1.21) are clamped.
TEST(ListenerGeometry, DragMappingIsClampedToTheReachableRange)
{
    struct Case
    {
        float x, value;
    };
    const Case cases[] = {
        {365.0f, 0.5f},  {287.0f, 0.3f},  {0.0f, 0.12f},    {189.5f, 0.12f},  {216.8f, 0.12f},
        {552.2f, 0.98f}, {640.0f, 0.98f}, {-500.0f, 0.12f}, {2000.0f, 0.98f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(distanceValueForPointerX(c.x), c.value);
    }
}

// A hit is a distance of at most 25 px, edge included. The offset (15, 20) is exactly 25 px away,
// while 286.5 is 25.5 px below the listener and misses.
TEST(ListenerGeometry, HitRadiusAndStageEdge)
{
    const juce::Point<float> listener(365.0f, 261.0f);
    struct Case
    {
        juce::Point<float> pointer;
        bool hit;
    };
    const Case cases[] = {
        {{365.0f, 261.0f}, true}, {{380.0f, 281.0f}, true},   // exactly 25 px (15, 20)
        {{390.0f, 261.0f}, true}, {{390.01f, 261.0f}, false}, // 25.01 px
        {{365.0f, 236.0f}, true}, {{340.0f, 261.0f}, true},   {{365.0f, 286.5f}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pointer.toString());
        EXPECT_EQ(pointerHitsListener(c.pointer, listener), c.hit);
    }
    // Only the stage (y < 580) can be hit, whatever the distance.
    EXPECT_TRUE(pointerHitsListener({100.0f, 579.9f}, {100.0f, 570.0f}));
    EXPECT_FALSE(pointerHitsListener({100.0f, 580.0f}, {100.0f, 570.0f}));
    EXPECT_FALSE(pointerHitsListener({100.0f, 590.0f}, {100.0f, 590.0f}));
}

// A row matches when both values lie within the tolerance: 0.0014 off still matches and 0.0016 off
// does not, and no match returns -1. Death Valley and Sahara share a temperature, so only humidity
// separates them.
TEST(LocationMatching, ParametersSelectTheirLocationWithinTheTolerance)
{
    struct Case
    {
        float temperature, humidity;
        int row;
    };
    const Case cases[] = {
        {0.625f, 0.7f, 0},                                  // defaults: the reference
        {temperatureValueForFahrenheit(73.0f), 0.70f, 10},  // Los Angeles
        {temperatureValueForFahrenheit(73.0f), 0.48f, 5},   // Beijing
        {2.0f / 144.0f, 0.01f, 4},                          // Antarctica
        {0.625f + 0.0014f, 0.7f - 0.0014f, 0},              // just inside
        {0.625f + 0.0016f, 0.7f, -1},                       // 0.0016 away: custom
        {0.625f + 0.002f, 0.7f, -1},                        // 0.002 away: custom
        {0.625f, 0.7f + 0.002f, -1},                        //
        {temperatureValueForFahrenheit(100.0f), 0.21f, 7},  // Death Valley
        {temperatureValueForFahrenheit(100.0f), 0.35f, 15}, // Sahara: same air temperature
        {0.5f, 0.5f, -1},                                   //
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.temperature) + ", " + std::to_string(c.humidity));
        EXPECT_EQ(findMatchingLocationRow(c.temperature, c.humidity), c.row);
    }
}

TEST(LocationMatching, EveryLocationMatchesItselfAndNoOther)
{
    for (int row = 0; row < presetCount; ++row)
    {
        SCOPED_TRACE(locationPresets[row].name);
        const float t = presetTemperatureValue(locationPresets[row]);
        const float h = presetHumidityValue(locationPresets[row]);
        // The stored preset values must be the same float expressions as the Fahrenheit and
        // percent fields, bit for bit, or a preset could miss its own row.
        EXPECT_EQ(t, (locationPresets[row].temperatureF + 22.0f) / 144.0f);
        EXPECT_EQ(h, locationPresets[row].humidityPercent / 100.0f);
        EXPECT_EQ(findMatchingLocationRow(t, h), row);

        // Far enough from every other row (twice the tolerance in one value) that no point matches two rows.
        for (int other = 0; other < presetCount; ++other)
        {
            if (other == row)
                continue;
            // Each row matches within the tolerance in both values. Two rows' matching areas can
            // then only overlap if both values are closer than twice the tolerance, so being that
            // far apart in one value is enough.
            EXPECT_TRUE(
                std::abs(t - presetTemperatureValue(locationPresets[other])) >= 2 * locationMatchTolerance ||
                std::abs(h - presetHumidityValue(locationPresets[other])) >= 2 * locationMatchTolerance)
                << "too close to " << locationPresets[other].name;
        }
    }
}

// Index 17 and -1 both fall back to "Terrain unavailable" with an empty source line. The custom
// text always puts "Custom / " before the label.
TEST(LocationMatching, LabelsAndTheCustomText)
{
    struct Case
    {
        int index;
        const char *label, *custom;
        bool hasSourceLine;
    };
    const Case cases[] = {
        {0, "Matterhorn / Zermatt", "Custom / Matterhorn / Zermatt", true},
        {7, "Telescope Peak", "Custom / Telescope Peak", true},
        {16, "Mount Fuji", "Custom / Mount Fuji", true},
        {17, "Terrain unavailable", "Custom / Terrain unavailable", false},
        {-1, "Terrain unavailable", "Custom / Terrain unavailable", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(terrainLabelFor(c.index), c.label);
        EXPECT_EQ(customLocationText(c.index), c.custom);
        EXPECT_EQ(sourceLineFor(c.index).isNotEmpty(), c.hasSourceLine);
        if (c.hasSourceLine)
        {
            // A row with a source line must show that preset's own line, not just some non-empty
            // text.
            EXPECT_EQ(sourceLineFor(c.index), locationPresets[c.index].sourceLine);
        }
    }
}

// At the default 300 m, 18 dB per doubling loses about 18 * log2(300), roughly 148 dB, which is
// past -100 dB and so silent. With the floor below, the receiver reads 0.08 and the path 0.16. The
// last case is 105600 * 0.1^4 = 10.56 ft, or about 3.2 m, at sqrt(6/18) for 6 dB per doubling.
TEST(PropagationField, LevelsAndWidth)
{
    using namespace skelland::params;
    struct Case
    {
        const char* what;
        float distance, humidity, distanceAtt, dryWet, gain;
        float receiverLevel, pathStrength, pathWidth;
    };
    const Case cases[] = {
        {"defaults", defaultDistance, 0.7f, 0.0f, 1.0f, defaultGain, 1.0f, 1.0f, 2.28f},
        {"18 dB per doubling at 300 m", defaultDistance, 0.7f, 1.0f, 1.0f, defaultGain, 0.08f, 0.16f, 2.28f},
        {"no distance: no loss", 0.0f, 0.7f, 1.0f, 1.0f, defaultGain, 1.0f, 1.0f, 2.28f},
        {"silent output", defaultDistance, 0.0f, 0.0f, 1.0f, 0.0f, 0.08f, 0.16f, 1.3f},
        {"+20 dB widens the path by 1 px", defaultDistance, 1.0f, 0.0f, 1.0f, 1.0f, 1.25f, 1.0f, 3.7f},
        {"fully dry", defaultDistance, 0.7f, 0.0f, 0.0f, defaultGain, 1.0f, 0.35f, 2.28f},
        {"6 dB per doubling over 3.2 m", 0.1f, 0.0f, std::sqrt(6.0f / 18.0f), 1.0f, defaultGain,
         std::pow(10.0f, -6.0f * std::log2(10.56f * 0.3048f) / 20.0f),
         std::pow(10.0f, -6.0f * std::log2(10.56f * 0.3048f) / 20.0f), 1.3f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto levels = fieldLevels(c.distance, c.humidity, c.distanceAtt, c.dryWet, c.gain);
        // The receiver level never drops below 0.08, so each expected level is raised to that
        // floor.
        EXPECT_NEAR(levels.receiverLevel, std::max(c.receiverLevel, 0.08f), 1.0e-3f);
        EXPECT_NEAR(levels.pathStrength, c.pathStrength, 1.0e-3f);
        EXPECT_NEAR(levels.pathWidth, c.pathWidth, 1.0e-4f);
    }
}

// The drift repeats every 32 s, since 0 s and 32 s give the same offset.
TEST(PropagationField, DriftPulseAndRingFollowTheClock)
{
    struct DriftCase
    {
        double seconds;
        float dx, dy;
    };
    const DriftCase drifts[] = {
        {0.0, 4.0f, 2.5f}, {8.0, -1.5f, 8.0f}, {16.0, -7.0f, 2.5f}, {32.0, 4.0f, 2.5f}};
    for (const auto& c : drifts)
    {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(terrainDrift(c.seconds).x, c.dx, 1.0e-4f);
        EXPECT_NEAR(terrainDrift(c.seconds).y, c.dy, 1.0e-4f);
    }

    // A 200 px path: one cycle lasts (200 + 96) / 24 s.
    struct PulseCase
    {
        double seconds;
        float dryWet, start, end, intensity;
        bool visible;
    };
    // The 96 px window moves at 24 px/s. Its intensity ramps over 48 px, so 24 px on the path
    // gives 0.5. At 12.35 s the cycle of 296/24, about 12.333 s, has restarted, and 0.0167 s later
    // the window has covered 0.4 px. The intensity scales with dry/wet, and less than 1 px on the
    // path hides the pulse.
    const PulseCase pulses[] = {
        {0.0, 1.0f, 0.0f, 0.0f, 0.0f, false},                 // the window has not reached the path
        {1.0, 1.0f, 0.0f, 24.0f, 0.5f, true},                 // growing in at the source
        {2.0, 1.0f, 0.0f, 48.0f, 1.0f, true},                 //
        {6.0, 1.0f, 48.0f, 144.0f, 1.0f, true},               // the whole 96 px window on the path
        {272.0 / 24.0, 1.0f, 176.0f, 200.0f, 0.5f, true},     // fading out at the listener
        {12.32, 1.0f, 199.68f, 200.0f, 0.32f / 48.0f, false}, // less than 1 px left on the path
        {12.35, 1.0f, 0.0f, 0.4f, 0.4f / 48.0f, false},       // the next cycle starts
        {6.0, 0.0f, 48.0f, 144.0f, 0.0f, false},              // fully dry: no pulse
        {6.0, 0.5f, 48.0f, 144.0f, 0.5f, true},               //
    };
    for (const auto& c : pulses)
    {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, dry/wet " + std::to_string(c.dryWet));
        const auto pulse = pulseWindow(200.0f, c.seconds, c.dryWet, 1.0f);
        EXPECT_EQ(pulse.visible, c.visible);
        EXPECT_NEAR(pulse.start, c.start, 1.0e-3f);
        EXPECT_NEAR(pulse.end, c.end, 1.0e-3f);
        EXPECT_NEAR(pulse.intensity, c.intensity, 1.0e-3f);
    }
    // A weak path still shows a pulse of at least 0.26 of the full intensity.
    EXPECT_NEAR(pulseWindow(200.0f, 6.0, 1.0f, 0.16f).intensity, 0.26f, 1.0e-6f);

    // The ring phase repeats every 2.8 s, so 1.4 s is half a turn, and three periods plus 0.7 s is
    // a quarter.
    EXPECT_FLOAT_EQ(listenerRingPhase(0.0), 0.0f);
    EXPECT_NEAR(listenerRingPhase(1.4), 0.5f, 1.0e-6f);
    EXPECT_NEAR(listenerRingPhase(2.8 * 3 + 0.7), 0.25f, 1.0e-5f);
}
