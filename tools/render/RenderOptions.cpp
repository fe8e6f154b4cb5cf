/*
 * Turns the renderer's command line into RenderOptions and converts between typed units and the
 * processor's normalised 0..1 parameter values. Small parsers split a text into a number and a
 * lower-cased unit, then convert it or refuse it with a message. parseRenderArguments walks the
 * arguments once to fill the options, then checks them as a whole: location air, reflected path
 * length, which option sets the distance, speeds against the speed of sound, and file counts.
 * renderJobs expands a distance batch into one option set per distance. trajectoryOf and
 * withTrajectory translate between options and a propagation Trajectory.
 */
#include "RenderOptions.h"

#include "dsp/GroundReflection.h"
#include "editor/LocationPresets.h"
#include "GroundGeometry.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace skelland::render
{
namespace
{
namespace params = skelland::params;

constexpr double metresPerFoot = 0.3048;

// The decimal number a text starts with (0 where it starts with none), read as
// juce::String::getDoubleValue reads it but safe for any number of digits (JUCE's reader overflows an int
// on a long run of them) and independent of the locale.
double leadingNumber(const juce::String& text)
{
    // A single leading '+' is dropped because std::from_chars accepts a '-' but no '+'.
    auto digits = text.trimStart().toStdString();
    if (!digits.empty() && digits.front() == '+')
        digits.erase(0, 1);
    double value = 0.0;
    // When nothing parses, or the value is out of range, from_chars leaves value untouched, so the
    // result is 0 and "1e400" reads as 0.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The same for a whole number, limited to the range of an int.
int leadingWholeNumber(const juce::String& text)
{
    // strtol skips leading blanks, stops at the first non-digit and saturates on overflow, so
    // "99999999999" ends up as the largest int.
    const long value = std::strtol(text.toStdString().c_str(), nullptr, 10);
    return (int)std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
constexpr double feetPerMile = 5280.0;

// Splits "300m" into 300 and "m"; false if the text does not start with a number.
bool splitNumberAndUnit(const juce::String& text, double& number, juce::String& unit)
{
    const auto trimmed = text.trim();
    int end = 0;
    // Only the characters a number can hold are scanned; "300m" stops at 'm' with end 3, and "300
    // m" stops at the blank.
    while (end < trimmed.length() && juce::String("+-0123456789.eE").containsChar(trimmed[end]))
    {
        // An 'e' only belongs to the number when digits follow (so "1e3" but not "5 dB").
        if ((trimmed[end] == 'e' || trimmed[end] == 'E') &&
            !(end + 1 < trimmed.length() && juce::String("+-0123456789").containsChar(trimmed[end + 1])))
            break;
        ++end;
    }
    const auto numberText = trimmed.substring(0, end);
    // A digit is required, so a lone "+", "-" or "." is not a number.
    if (numberText.isEmpty() || !numberText.containsAnyOf("0123456789"))
        return false;
    char* parsedEnd = nullptr;
    const auto utf8 = numberText.toStdString();
    number = std::strtod(utf8.c_str(), &parsedEnd);
    // The whole scanned text must be consumed, so "1-2m" and "1.5.2m" fail; "1e999" overflows to
    // infinity and is refused.
    if (parsedEnd != utf8.c_str() + utf8.size() || !std::isfinite(number))
        return false;
    // The unit is lower-cased and trimmed, which lets "2 KM", "2km" and "2Km" all give "km" and
    // lets callers compare against lower-case units such as "db".
    unit = trimmed.substring(end).trim().toLowerCase();
    return true;
}

// Checks a normalised value against [0, 1] and writes the message with the range text the caller
// gives; a NaN fails the test as well.
std::optional<float> normalisedIfInRange(double x, const juce::String& text, const juce::String& range,
                                         juce::String& error)
{
    // A hair of tolerance so that the end points typed by hand are accepted.
    if (!(x >= -1.0e-6 && x <= 1.0 + 1.0e-6))
    {
        error = "'" + text + "' is outside the range " + range;
        return std::nullopt;
    }
    // Clamps the tolerated overshoot, so 1.0000005 becomes exactly 1.
    return (float)juce::jlimit(0.0, 1.0, x);
}

// A distance with its unit, in feet; nullopt with a message when it is malformed or outside the range.
std::optional<double> parsePhysicalDistanceFeet(double number, const juce::String& unit,
                                                const juce::String& text, juce::String& error)
{
    // The unit arrives already lower-cased, so "FT" and "Mi" are accepted.
    double feet = 0.0;
    if (unit == "ft")
        feet = number;
    else if (unit == "m")
        feet = number / metresPerFoot;
    else if (unit == "km")
        feet = 1000.0 * number / metresPerFoot;
    else if (unit == "mi")
        feet = number * feetPerMile;
    else
    {
        error = "unknown distance unit in '" + text + "' (use m, km, ft or mi)";
        return std::nullopt;
    }
    // The distance is checked on the parameter's own scale, the fourth root of its share of the
    // maximum; a sixteenth of maxDistanceFeet gives 0.5. A negative distance maps to -1 so that it
    // fails with the range message.
    const double normalised = feet < 0.0 ? -1.0 : std::pow(feet / params::maxDistanceFeet, 0.25);
    if (!normalisedIfInRange(normalised, text, "0 to 105600 ft (32186.9 m)", error))
        return std::nullopt;
    // Returns feet, not the normalised value, clamped so the tolerated overshoot beyond the
    // maximum cannot reach callers.
    return juce::jlimit(0.0, (double)params::maxDistanceFeet, feet);
}

// --heights SOURCE,LISTENER: two lengths with their units, above 0 and at most maxGroundHeight.
std::optional<std::pair<double, double>> parseHeights(const juce::String& text, juce::String& error)
{
    // Exactly two comma-separated items are required, and each needs its own unit.
    const auto items = juce::StringArray::fromTokens(text, ",", "");
    if (items.size() != 2)
    {
        error = "'" + text + "' is not SOURCE,LISTENER (1.5m,1.5m)";
        return std::nullopt;
    }
    double heights[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        double number = 0.0;
        juce::String unit;
        if (!splitNumberAndUnit(items[i], number, unit))
        {
            error = "'" + items[i].trim() + "' is not a number";
            return std::nullopt;
        }
        if (unit.isEmpty())
        {
            error = "'" + items[i].trim() + "' needs its unit (m, km, ft or mi)";
            return std::nullopt;
        }
        // Zero, negative and NaN heights are refused before any unit conversion.
        if (!(number > 0.0))
        {
            error = "the height '" + items[i].trim() + "' must lie above the ground (above 0)";
            return std::nullopt;
        }
        const auto feet = parsePhysicalDistanceFeet(number, unit, items[i].trim(), error);
        if (!feet)
            return std::nullopt;
        // The height goes through feet and back to metres: "10ft" gives 3.048 m and "1.5m" gives
        // 1.5 m again.
        heights[i] = *feet * metresPerFoot;
        // The tiny relative tolerance lets a height typed exactly at maxGroundHeight survive the
        // round trip through feet.
        if (heights[i] > maxGroundHeight * (1.0 + 1e-12))
        {
            error = "the height '" + items[i].trim() + "' is above " + juce::String((int)maxGroundHeight) +
                    " m, where the flat ground's model ends";
            return std::nullopt;
        }
    }
    return std::pair{heights[0], heights[1]};
}

// --ground NAME or a flow resistivity (350kPa·s/m², 350kPa.s/m2, 350kPa).
std::optional<double> parseGround(const juce::String& text, juce::String& error)
{
    // A ground name is tried first, trimmed and lower-cased; only when no name matches is the text
    // read as a flow resistivity.
    if (const auto named = skelland::ground::flowResistivityOf(text.trim().toLowerCase().toStdString()))
        return named;
    double number = 0.0;
    juce::String unit;
    const bool isNumber = splitNumberAndUnit(text, number, unit);
    // Blanks are removed from the unit, so "350 kPa . s/m2" matches "kpa.s/m2".
    const auto compactUnit = unit.removeCharacters(" ");
    // Spellings of kPa·s/m², compared after lower-casing; the number is returned as typed in these
    // units and is not converted.
    const juce::StringArray units{juce::CharPointer_UTF8("kpa\xc2\xb7s/m\xc2\xb2"),
                                  juce::CharPointer_UTF8("kpa\xc2\xb7s/m2"),
                                  "kpa.s/m2",
                                  "kpa*s/m2",
                                  "kpa*s/m^2",
                                  "kpas/m2",
                                  "kpas/m^2",
                                  "kpa"};
    // Both a non-number and a number with an unlisted unit get the message that lists every named
    // ground.
    if (!isNumber || !units.contains(compactUnit))
    {
        juce::String names;
        for (const auto& ground : skelland::ground::groundClasses)
            names += juce::String(ground.name.data(), ground.name.size()) + ", ";
        error = "unknown ground '" + text + "' (use " + names +
                "rigid, or a flow resistivity such as 350kPa.s/m2)";
        return std::nullopt;
    }
    // A zero, negative or NaN resistivity is refused.
    if (!(number > 0.0))
    {
        error = "the flow resistivity '" + text + "' must lie above 0";
        return std::nullopt;
    }
    return number;
}
} // namespace

// Parses a distance into metres; a bare number is the normalised parameter value, so 0.5 means a
// sixteenth of the maximum distance.
std::optional<double> parseDistanceMetres(const juce::String& text, juce::String& error)
{
    double number = 0.0;
    juce::String unit;
    if (!splitNumberAndUnit(text, number, unit))
    {
        error = "'" + text + "' is not a number";
        return std::nullopt;
    }
    if (unit.isEmpty())
    {
        const auto value =
            normalisedIfInRange(number, text, "0 to 1 (a value without a unit is normalised)", error);
        if (!value)
            return std::nullopt;
        return distanceMetres(*value);
    }
    const auto feet = parsePhysicalDistanceFeet(number, unit, text, error);
    if (!feet)
        return std::nullopt;
    return *feet * metresPerFoot;
}

// Inverse of distanceMetres: metres to feet, then the fourth root of the share of maxDistanceFeet;
// negative distances give 0 and anything beyond the maximum gives 1.
float distanceParameterValue(double metres) noexcept
{
    const double feet = metres / metresPerFoot;
    return (float)juce::jlimit(0.0, 1.0, std::pow(std::max(0.0, feet) / params::maxDistanceFeet, 0.25));
}

double distanceMetres(float value) noexcept
{
    const double x = juce::jlimit(0.0f, 1.0f, value);
    // Raising to the fourth power gives the near range most of the parameter's travel: 0.5 is 1/16
    // of the maximum, 0.25 is 1/256.
    return x * x * x * x * params::maxDistanceFeet * metresPerFoot;
}

double temperatureCelsius(float value) noexcept
{
    // The normalised value maps linearly onto Fahrenheit between temperatureOffsetF and
    // temperatureOffsetF + temperatureSpanF, and is then converted to Celsius; 68 F gives 20 C.
    const double fahrenheit =
        params::temperatureOffsetF + (double)params::temperatureSpanF * juce::jlimit(0.0f, 1.0f, value);
    return (fahrenheit - 32.0) * 5.0 / 9.0;
}

std::optional<int> parseLocation(const juce::String& text)
{
    // An all-digit text is a 1-based menu item up to presetCount; "0", a too large number, or one
    // beyond int's range (clamped to the largest int) is refused.
    if (text.containsOnly("0123456789") && text.isNotEmpty())
    {
        const int item = leadingWholeNumber(text);
        if (item >= 1 && item <= skelland::locations::presetCount)
            return item;
        return std::nullopt;
    }
    // Any other text must equal a terrain asset id exactly, case included, and gives its row plus
    // one, the same 1-based numbering as a digit item.
    for (int row = 0; row < TerrainAssets::assetCount; ++row)
        if (text == TerrainAssets::assets[row].id)
            return row + 1;
    return std::nullopt;
}

// Parses the value of the parameter id from a typed text. A bare number is taken as normalised for
// any id, and each id accepts only its own units.
std::optional<float> parseParameterValue(const std::string& id, const juce::String& text, juce::String& error)
{
    double number = 0.0;
    juce::String unit;
    // Handled before the split because "-inf" holds no digit, so splitNumberAndUnit would refuse
    // it; gain 0 is silence.
    if (id == params::gainId && text.trim().equalsIgnoreCase("-inf"))
        return 0.0f;
    if (!splitNumberAndUnit(text, number, unit))
    {
        error = "'" + text + "' is not a number";
        return std::nullopt;
    }
    if (unit.isEmpty())
        return normalisedIfInRange(number, text, "0 to 1 (a value without a unit is normalised)", error);

    if (id == params::distanceId)
    {
        const auto feet = parsePhysicalDistanceFeet(number, unit, text, error);
        if (!feet)
            return std::nullopt;
        // The same fourth-root mapping as distanceParameterValue, applied to feet.
        return (float)juce::jlimit(0.0, 1.0, std::pow(*feet / params::maxDistanceFeet, 0.25));
    }
    if (id == params::temperatureId)
    {
        double fahrenheit = 0.0;
        // Units are already lower-cased, so "20C" and "20c" both work; 20 C becomes 68 F before
        // normalising.
        if (unit == "c")
            fahrenheit = number * 9.0 / 5.0 + 32.0;
        else if (unit == "f")
            fahrenheit = number;
        else
        {
            error = "unknown temperature unit in '" + text + "' (use C or F)";
            return std::nullopt;
        }
        return normalisedIfInRange((fahrenheit - params::temperatureOffsetF) / params::temperatureSpanF, text,
                                   "-30 to 50 C (-22 to 122 F)", error);
    }
    if (id == params::humidityId || id == params::dryWetId)
    {
        if (unit != "%")
        {
            error = "use a percentage for '" + text + "'";
            return std::nullopt;
        }
        // A percentage maps straight onto 0..1: "70%" gives 0.7.
        return normalisedIfInRange(number / 100.0, text, "0 to 100 %", error);
    }
    if (id == params::distanceAttId)
    {
        if (unit != "db")
        {
            error = "use dB per doubling of distance for '" + text + "'";
            return std::nullopt;
        }
        // A negative loss is mapped to -1 so that it fails with the range message; sqrt of a
        // negative would give NaN.
        if (number < 0.0)
            return normalisedIfInRange(-1.0, text, "0 to 18 dB", error);
        // Square-root scale: a quarter of maxDistanceAttDb gives 0.5.
        return normalisedIfInRange(std::sqrt(number / params::maxDistanceAttDb), text, "0 to 18 dB", error);
    }
    if (id == params::gainId)
    {
        if (unit != "db")
        {
            error = "use dB for '" + text + "'";
            return std::nullopt;
        }
        // dB = 20 + 80 log10(x)
        return normalisedIfInRange(std::pow(10.0, (number - 20.0) / 80.0), text, "-inf to +20 dB", error);
    }
    // Reached only for an id this function has no branch for, and only when a unit was given.
    error = "unknown parameter";
    return std::nullopt;
}

namespace
{
// "2s" or "500ms", in seconds.
std::optional<double> parseSeconds(const juce::String& text, juce::String& error)
{
    // "500ms" gives 0.5; negative times pass here and are left to the callers to check.
    double number = 0.0;
    juce::String unit;
    if (!splitNumberAndUnit(text, number, unit))
    {
        error = "'" + text + "' is not a time";
        return std::nullopt;
    }
    if (unit == "s")
        return number;
    if (unit == "ms")
        return number / 1000.0;
    error = "give the time '" + text + "' in s or ms";
    return std::nullopt;
}

// "40m/s", "144km/h" or "90mph", in metres per second.
std::optional<double> parseSpeed(const juce::String& text, juce::String& error)
{
    // 144 km/h gives 40 m/s, and 90 mph gives 90 · 1609.344 / 3600 ≈ 40.23 m/s.
    constexpr double metresPerMile = 1609.344;
    double number = 0.0;
    juce::String unit;
    if (!splitNumberAndUnit(text, number, unit))
    {
        error = "'" + text + "' is not a speed";
        return std::nullopt;
    }
    if (unit == "m/s")
        return number;
    if (unit == "km/h")
        return number / 3.6;
    if (unit == "mph")
        return number * metresPerMile / 3600.0;
    error = "give the speed '" + text + "' in m/s, km/h or mph";
    return std::nullopt;
}

// Splits on commas and trims each item, so "0s=2km, 10s=20m" yields "0s=2km" and "10s=20m".
juce::StringArray commaSeparated(const juce::String& text)
{
    juce::StringArray items;
    items.addTokens(text, ",", "");
    items.trim();
    return items;
}

// "0s=2km, 10s=20m, 20s=2km": distance keys in strictly ascending time order from 0 s on.
std::optional<std::vector<skelland::propagation::DistanceKey>> parsePath(const juce::String& text,
                                                                         juce::String& error)
{
    // "0s=2km, 10s=20m" gives the keys (0, 2000) and (10, 20). The distance may also be a bare
    // normalised value, as with --distance.
    std::vector<skelland::propagation::DistanceKey> keys;
    for (const auto& item : commaSeparated(text))
    {
        if (!item.containsChar('='))
        {
            error = "'" + item + "' is not TIME=DISTANCE (as in 10s=20m)";
            return std::nullopt;
        }
        // The time is parsed before the distance, so when both are malformed the time's message is
        // the one reported.
        const auto seconds = parseSeconds(item.upToFirstOccurrenceOf("=", false, false), error);
        if (!seconds)
            return std::nullopt;
        const auto metres = parseDistanceMetres(item.fromFirstOccurrenceOf("=", false, false), error);
        if (!metres)
            return std::nullopt;
        if (*seconds < 0.0)
        {
            error = "the key '" + item + "' lies before the start (times count from 0 s)";
            return std::nullopt;
        }
        // Strictly after: two keys at the same time are refused. This also keeps every segment's
        // duration above 0 for the speed check in checkSpeeds.
        if (!keys.empty() && !(*seconds > keys.back().seconds))
        {
            error = "the keys are out of time order: '" + item + "' does not come after " +
                    juce::String(keys.back().seconds) + " s";
            return std::nullopt;
        }
        keys.push_back({*seconds, *metres});
    }
    // A text that yields no keys is refused, so a keyed trajectory always has at least one key.
    if (keys.empty())
    {
        error = "no keys given (as in \"0s=2km, 10s=20m\")";
        return std::nullopt;
    }
    return keys;
}

// "40m/s,25m,5s": speed, closest distance and its time.
std::optional<PassBy> parsePassBy(const juce::String& text, juce::String& error)
{
    const auto items = commaSeparated(text);
    if (items.size() != 3)
    {
        error = "give SPEED,CLOSEST,TIME (as in 40m/s,25m,5s)";
        return std::nullopt;
    }
    // All three parts are parsed before their ranges are checked, so a malformed part is reported
    // ahead of an out-of-range one.
    const auto speed = parseSpeed(items[0], error);
    if (!speed)
        return std::nullopt;
    const auto closest = parseDistanceMetres(items[1], error);
    if (!closest)
        return std::nullopt;
    const auto time = parseSeconds(items[2], error);
    if (!time)
        return std::nullopt;
    if (!(*speed > 0.0))
    {
        error = "the speed must be above 0 (not '" + items[0] + "')";
        return std::nullopt;
    }
    if (!(*closest > 0.0))
    {
        error = "the closest distance must be above 0 (not '" + items[1] +
                "'): the source would pass through the listener";
        return std::nullopt;
    }
    // Applies even though the parsed distance is already above 0, since minClosestMetres is a
    // further lower limit.
    if (*closest < skelland::propagation::minClosestMetres)
    {
        error = "'" + items[1] + "' is below the smallest closest distance, " +
                juce::String(skelland::propagation::minClosestMetres) +
                " m (nearer, the distance and its rate of change lose their precision)";
        return std::nullopt;
    }
    return PassBy{*speed, *closest, *time};
}

juce::String metresPerSecondText(double speed)
{
    return juce::String(speed, 1) + " m/s";
}

// The speed of sound is the limit of any motion the model carries: faster, sound sent later would
// arrive earlier.
juce::String checkSpeeds(const RenderOptions& options)
{
    // Returns an empty text when every motion is within limits, otherwise the message for the
    // first motion that breaks one. c is taken at the options' temperature, or the default
    // temperature.
    const double c = speedOfSoundFor(options);
    const auto limit = "the speed of sound (" + metresPerSecondText(c) + " at " +
                       juce::String(temperatureCelsius(parameterOrDefault(options, params::temperatureId,
                                                                          params::defaultTemperature)),
                                    1) +
                       " C)";
    // With --propagation an approach at v raises the pitch 1 / (1 - v / c) times, at most maxPitchRatio.
    const double fastestApproach = c * (1.0 - 1.0 / skelland::propagation::maxPitchRatio);
    const auto pitchLimit = [&](double speed)
    {
        return " raises the pitch " + juce::String(1.0 / (1.0 - speed / c), 1) +
               " times, above the pitch ratio of " + juce::String(skelland::propagation::maxPitchRatio) +
               " rendered (at most " + metresPerSecondText(fastestApproach) + " towards the listener, " +
               juce::String(100.0 * fastestApproach / c) + " % of " + limit + ")";
    };
    // A pass-by at or above c is refused even without --propagation or --ground.
    if (options.passBy && options.passBy->metresPerSecond >= c)
        return "--pass-by: the speed " + metresPerSecondText(options.passBy->metresPerSecond) +
               " is at or above " + limit;
    // Over the ground the reflection is timed by the sound's travel even without --propagation (by its
    // lead over the direct path, which moves almost as fast as the distance near the listener).
    const bool timed = options.propagation || options.ground.has_value();
    // The pitch limit for a pass-by applies only when the motion is timed by propagation or by the
    // ground.
    if (options.passBy && timed && options.passBy->metresPerSecond > fastestApproach)
        return "--pass-by: the approach at " + metresPerSecondText(options.passBy->metresPerSecond) +
               pitchLimit(options.passBy->metresPerSecond);
    if (timed)
        for (size_t k = 1; k < options.pathKeys.size(); ++k)
        {
            const auto& from = options.pathKeys[k - 1];
            const auto& to = options.pathKeys[k];
            // The duration is above 0 because parsePath keeps keys strictly ascending; 0s=2km to
            // 10s=20m gives 1980 / 10 = 198 m/s.
            const double speed = std::abs(to.metres - from.metres) / (to.seconds - from.seconds);
            const auto stretch = "--path: from " + juce::String(from.seconds) + " s to " +
                                 juce::String(to.seconds) + " s the distance changes at " +
                                 metresPerSecondText(speed);
            if (speed >= c)
                return stretch + ", at or above " + limit;
            // Only a segment that approaches is held to the pitch limit here; with --propagation,
            // a receding segment may go up to c.
            if (to.metres < from.metres && speed > fastestApproach)
                return stretch + " towards the listener, which" + pitchLimit(speed);
            // Without --propagation the reflection's lead over the direct path shrinks as the source
            // recedes, near the listener almost as fast.
            if (!options.propagation && speed > fastestApproach)
                return stretch +
                       " away from the listener: over the ground the reflection's lead then "
                       "shrinks almost as fast, which" +
                       pitchLimit(speed);
        }
    return {};
}
} // namespace

ParseResult parseRenderArguments(const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    int locationItem = 0;
    // Builds the failing result: no options, only the message.
    auto fail = [](const juce::String& message)
    {
        return ParseResult{std::nullopt, message};
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // nextValue consumes the following argument by advancing i, so the loop does not treat the
        // value as an argument of its own; at the end it returns false.
        auto nextValue = [&](juce::String& value)
        {
            if (i + 1 >= arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };

        // Help returns at once: the arguments after it and every check below are skipped.
        if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
            return {options, {}};
        }
        if (argument == "-q" || argument == "--quiet")
        {
            options.quiet = true;
            continue;
        }
        if (argument == "--probe")
        {
            options.showProbe = true;
            continue;
        }
        if (argument == "--propagation")
        {
            options.propagation = true;
            continue;
        }

        juce::String value, error;
        if (argument == "--distance")
        {
            // One distance, or a batch: one render per distance.
            if (!nextValue(value))
                return fail(argument + " needs a value");
            // Cleared so that a repeated --distance replaces the earlier batch instead of adding
            // to it.
            options.batch.clear();
            for (const auto& item : commaSeparated(value))
            {
                const auto parsed = parseParameterValue(params::distanceId, item, error);
                if (!parsed)
                    return fail(argument + ": " + error);
                // The text is kept without blanks; it is the name substituted for the placeholder
                // and the key of the duplicate check, while value is the normalised distance.
                options.batch.push_back({item.removeCharacters(" \t"), *parsed});
            }
            if (options.batch.empty())
                return fail(argument + " needs a value");
            // The first distance becomes the parameter for a single render; renderJobs sets each
            // job's own distance.
            options.parameters[params::distanceId] = options.batch.front().value;
            continue;
        }

        bool matched = false;
        // Every parameter flag in parameterOptions takes one value; a later repeat of a flag
        // overwrites the earlier one.
        for (const auto& option : parameterOptions)
        {
            if (argument != option.flag)
                continue;
            matched = true;
            if (!nextValue(value))
                return fail(argument + " needs a value");
            const auto parsed = parseParameterValue(option.id, value, error);
            if (!parsed)
                return fail(argument + ": " + error);
            options.parameters[option.id] = *parsed;
        }
        if (matched)
            continue;

        // These options consume the next argument as their value, even when that argument starts
        // with '-'.
        if (argument == "--block-size" || argument == "--rate" || argument == "--bits" ||
            argument == "--generate" || argument == "--response" || argument == "--plot" ||
            argument == "--path" || argument == "--pass-by" || argument == "--location" ||
            argument == "--ground" || argument == "--heights")
        {
            if (!nextValue(value))
                return fail(argument + " needs a value");
        }
        else if (argument.startsWith("-") && argument.length() > 1)
            return fail("unknown option " + argument);

        if (argument == "--response")
            options.responsePath = value;
        else if (argument == "--plot")
            options.plotPath = value;
        else if (argument == "--path")
        {
            const auto keys = parsePath(value, error);
            if (!keys)
                return fail("--path: " + error);
            options.pathKeys = *keys;
        }
        else if (argument == "--pass-by")
        {
            const auto passBy = parsePassBy(value, error);
            if (!passBy)
                return fail("--pass-by: " + error);
            options.passBy = *passBy;
        }
        else if (argument == "--ground")
        {
            const auto sigma = parseGround(value, error);
            if (!sigma)
                return fail("--ground: " + error);
            // An earlier --heights keeps its heights; otherwise both default to
            // defaultGroundHeight.
            const auto heights = options.ground
                                     ? std::pair{options.ground->sourceHeight, options.ground->listenerHeight}
                                     : std::pair{defaultGroundHeight, defaultGroundHeight};
            options.ground = Ground{value.trim(), *sigma, heights.first, heights.second};
        }
        else if (argument == "--heights")
        {
            const auto heights = parseHeights(value, error);
            if (!heights)
                return fail("--heights: " + error);
            // --heights given before --ground makes a Ground with no name; a later --ground fills
            // the name and keeps the heights, and without one the check after the loop fails.
            if (!options.ground)
                options.ground = Ground{};
            options.ground->sourceHeight = heights->first;
            options.ground->listenerHeight = heights->second;
        }
        else if (argument == "--location")
        {
            const auto item = parseLocation(value);
            if (!item)
                return fail("unknown location '" + value + "' (use a menu item 1..17 or a terrain id)");
            // Only recorded here; it is applied after the loop so that --temperature and
            // --humidity win wherever they appear on the line.
            locationItem = *item;
        }
        else if (argument == "--block-size")
        {
            // The digit-only check also refuses "+64", " 64" and "64k", although
            // leadingWholeNumber would read a number from each.
            options.blockSize = leadingWholeNumber(value);
            if (!value.containsOnly("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
                return fail("--block-size must be a whole number from 1 to 65536");
        }
        else if (argument == "--rate")
        {
            // Only the leading number is read, so "48000Hz" is taken as 48000; text with no number
            // reads as 0 and fails the range check.
            options.sampleRate = leadingNumber(value);
            if (!(options.sampleRate >= minSampleRate && options.sampleRate <= maxSampleRate))
                return fail("--rate must lie between " + juce::String((int)minSampleRate) + " and " +
                            juce::String((int)maxSampleRate) + " Hz");
        }
        else if (argument == "--bits")
        {
            options.bitsPerSample = leadingWholeNumber(value);
            // The value must be exactly one of the three texts, so "024" is refused.
            if (value != "16" && value != "24" && value != "32")
                return fail("--bits must be 16, 24 or 32 (float)");
        }
        else if (argument == "--generate")
        {
            // Only the leading number is read, so "10s" is taken as 10 seconds.
            options.generateSeconds = leadingNumber(value);
            if (!(options.generateSeconds > 0.0 && options.generateSeconds <= 3600.0))
                return fail("--generate takes a length in seconds, up to 3600");
        }
        else
            positional.add(argument);
    }

    // A location sets the air as the window's menu does; --temperature and --humidity then adjust it.
    if (locationItem > 0)
    {
        const auto& preset = skelland::locations::locationPresets[locationItem - 1];
        // emplace leaves an existing entry alone, so an explicit --temperature or --humidity
        // overrides the preset's air.
        options.parameters.emplace(params::temperatureId, (preset.temperatureF - params::temperatureOffsetF) /
                                                              params::temperatureSpanF);
        options.parameters.emplace(params::humidityId, preset.humidityPercent / 100.0f);
    }

    // A name is empty only when --heights was given without --ground.
    if (options.ground && options.ground->name.isEmpty())
        return fail("--heights places source and listener above a ground: give it with --ground");
    if (options.ground)
    {
        // The reflected path goes through the processor at its length, within the distance's range (a
        // drawn path's longest is at one of its keys; a pass-by runs off the range as its direct path does).
        std::vector<double> horizontal;
        // Every horizontal distance the render can use: each batch distance, each path key, the
        // pass-by's closest distance, or else the default distance.
        for (const auto& item : options.batch)
            horizontal.push_back(distanceMetres(item.value));
        for (const auto& key : options.pathKeys)
            horizontal.push_back(key.metres);
        if (options.passBy)
            horizontal.push_back(options.passBy->closestMetres);
        if (horizontal.empty())
            horizontal.push_back(distanceMetres(params::defaultDistance));
        const double maxMetres = params::maxDistanceFeet * metresPerFoot;
        for (const double metres : horizontal)
        {
            // The reflection is modelled as coming from the source mirrored below the ground: at
            // 300 m horizontal with both heights at 1.5 m it is sqrt(300² + 3²) ≈ 300.015 m.
            const double reflected =
                std::hypot(metres, options.ground->sourceHeight + options.ground->listenerHeight);
            if (reflected > maxMetres)
                return fail("--ground: the reflected path (" + juce::String(reflected, 1) +
                            " m) would be longer than the distance's range (" + juce::String(maxMetres, 1) +
                            " m)");
        }
    }

    const bool distanceGiven = !options.batch.empty();
    // Exactly one of --distance, --path and --pass-by may set the distance; giving none holds the
    // Distance parameter.
    if (!options.pathKeys.empty() && options.passBy)
        return fail("give either --path or --pass-by, not both");
    if (distanceGiven && !options.pathKeys.empty())
        return fail("--path and --distance both set the distance: give one of them");
    if (distanceGiven && options.passBy)
        return fail("--pass-by and --distance both set the distance: give one of them");
    // Runs after all options are known, since its limits depend on the temperature, --propagation
    // and --ground together.
    if (const auto tooFast = checkSpeeds(options); tooFast.isNotEmpty())
        return fail(tooFast);

    // --generate replaces the input file, so only the output is expected.
    const int expectedFiles = options.generateSeconds > 0.0 ? 1 : 2;
    // With no file arguments, a response or plot path alone is a valid run that writes only
    // pictures.
    const bool picturesOnly =
        positional.size() == 0 && (options.responsePath.isNotEmpty() || options.plotPath.isNotEmpty());
    if (!picturesOnly && positional.size() != expectedFiles)
        return fail(options.generateSeconds > 0.0 ? "give one output file with --generate"
                                                  : "give an input and an output file");
    if (!picturesOnly && expectedFiles == 2)
    {
        options.inputPath = positional[0];
        options.outputPath = positional[1];
    }
    else if (!picturesOnly)
        options.outputPath = positional[0];

    // A batch writes one file per distance: each name must say where the distance goes.
    if (options.batch.size() > 1)
    {
        // The check is skipped for empty paths, so a picture that was not asked for needs no
        // placeholder.
        for (const auto& [path, what] :
             {std::pair{options.outputPath, "the output"}, std::pair{options.responsePath, "--response"},
              std::pair{options.plotPath, "--plot"}})
            if (path.isNotEmpty() && !path.contains(distancePlaceholder))
                return fail(juce::String("several distances write several files: ") + what + " name '" +
                            path + "' needs " + distancePlaceholder + " where the distance goes");
        // Compared on the blank-stripped text, so "10m" and "10 m" clash, while "10m" and "0.01km"
        // name the same distance but different files and pass.
        for (size_t a = 0; a < options.batch.size(); ++a)
            for (size_t b = 0; b < a; ++b)
                if (options.batch[a].text == options.batch[b].text)
                    return fail("--distance: " + options.batch[a].text + " is given twice");
    }
    return {options, {}};
}

std::vector<RenderOptions> renderJobs(const RenderOptions& options)
{
    // Without a batch, the options are returned as the only job, unchanged.
    if (options.batch.empty())
        return {options};
    std::vector<RenderOptions> jobs;
    for (const auto& distance : options.batch)
    {
        // Each job is a full copy holding one batch entry, its distance as the parameter, and file
        // names with the placeholder replaced by that entry's text.
        auto job = options;
        job.batch = {distance};
        job.parameters[params::distanceId] = distance.value;
        for (auto* path : {&job.outputPath, &job.responsePath, &job.plotPath})
            *path = path->replace(distancePlaceholder, distance.text);
        jobs.push_back(job);
    }
    return jobs;
}

skelland::propagation::Trajectory trajectoryOf(const RenderOptions& options)
{
    using skelland::propagation::Trajectory;
    // A drawn path takes precedence over a pass-by; parseRenderArguments refuses both together, so
    // the order matters only for options built elsewhere.
    if (!options.pathKeys.empty())
        return Trajectory::keyed(options.pathKeys);
    if (options.passBy)
        return Trajectory::passBy(options.passBy->metresPerSecond, options.passBy->closestMetres,
                                  options.passBy->closestSeconds);
    // With no motion, the source holds the Distance parameter, or the default distance.
    return Trajectory::held(
        distanceMetres(parameterOrDefault(options, params::distanceId, params::defaultDistance)));
}

double speedOfSoundFor(const RenderOptions& options)
{
    return skelland::propagation::speedOfSound(
        temperatureCelsius(parameterOrDefault(options, params::temperatureId, params::defaultTemperature)));
}

bool hasTrajectory(const RenderOptions& options)
{
    return !options.pathKeys.empty() || options.passBy.has_value();
}

bool hasMovingSource(const RenderOptions& options)
{
    // A single path key counts as a trajectory for hasTrajectory but not as a moving source.
    return options.pathKeys.size() > 1 || options.passBy.has_value();
}

float parameterOrDefault(const RenderOptions& options, const char* id, float fallback)
{
    const auto found = options.parameters.find(id);
    return found != options.parameters.end() ? found->second : fallback;
}

RenderOptions withTrajectory(const RenderOptions& options,
                             const skelland::propagation::Trajectory& trajectory)
{
    // Writes a trajectory back in the form the options already use: the pass-by's closest
    // distance, the path's keys, or, for a held source, the normalised parameter of the distance
    // at time 0. The other pass-by fields are kept.
    auto changed = options;
    if (options.passBy)
        changed.passBy->closestMetres = trajectory.passClosestMetres();
    else if (!options.pathKeys.empty())
        changed.pathKeys = trajectory.getKeys();
    else
        changed.parameters[params::distanceId] = distanceParameterValue(trajectory.distance(0.0));
    return changed;
}

RenderOptions raisedPathOptions(const RenderOptions& options, double height)
{
    // Goes from options to Trajectory, through raisedTrajectory, and back through withTrajectory,
    // so the result keeps the options' kind of motion.
    return withTrajectory(options, raisedTrajectory(trajectoryOf(options), height));
}

RenderOptions directPathOptions(const RenderOptions& options)
{
    if (!options.ground)
        return options;
    return raisedPathOptions(options, options.ground->sourceHeight - options.ground->listenerHeight);
}

juce::String usageText()
{
    // The text is a fixed literal and reads none of the constants the parsers use, so changing a
    // range, default or limit means editing it here too.
    return "Usage: skelland-render [options] INPUT.wav OUTPUT.wav\n"
           "       skelland-render [options] --generate SECONDS OUTPUT.wav\n"
           "       skelland-render [options] --response RESPONSE.png\n"
           "       skelland-render [options] --plot TRAJECTORY.png\n"
           "\n"
           "Processes a WAV file through Skelland, exactly as the plug-in does.\n"
           "\n"
           "Parameters (a bare number is the normalised 0..1 value):\n"
           "  --distance VALUE      300m, 2.5km, 984ft, 1mi (0 to 105600 ft)      default 300 m\n"
           "  --distance V1,V2,...  one render per distance: the output names hold {distance}, which\n"
           "                        becomes each distance as written (out-{distance}.wav: out-10m.wav)\n"
           "  --temperature VALUE   20C or 68F (-30 to 50 C)                      default 20 C\n"
           "  --humidity VALUE      70% (0 to 100 %)                              default 70 %\n"
           "  --distance-att VALUE  6dB, level loss per doubling (0 to 18 dB)     default 0 dB\n"
           "  --dry-wet VALUE       100% (0 to 100 %)                             default 100 %\n"
           "  --gain VALUE          -3dB (-inf to +20 dB)                         default 0 dB\n"
           "  --location ITEM       the air of a location of the window's menu: its item 1..17 or its\n"
           "                        terrain id (death-valley); --temperature and --humidity adjust it\n"
           "\n"
           "A moving source (instead of --distance):\n"
           "  --path \"0s=2km, 10s=20m, 20s=2km\"\n"
           "                        the distance at times of the source's own clock (s or ms), linear\n"
           "                        between the keys and held outside them\n"
           "  --pass-by SPEED,CLOSEST,TIME\n"
           "                        a source on a straight line at SPEED (m/s, km/h or mph) that passes\n"
           "                        the listener at CLOSEST distance at TIME (40m/s,25m,5s);\n"
           "                        CLOSEST at least 0.01 m\n"
           "  The processor's Distance follows it as host automation does (set every 64 samples,\n"
           "  smoothed and redesigned without clicks); beyond 32.2 km it holds there.\n"
           "  --propagation         the sound also takes distance / c to arrive, c = 331.3 sqrt(1 +\n"
           "                        T / 273.15) m/s at the air temperature T (C): what the source sends\n"
           "                        at tau is heard at tau + d(tau) / c, filtered for d(tau), so a moving\n"
           "                        source is Doppler-shifted. The output runs until the last sample\n"
           "                        sent has arrived and is silent before the first arrives. An\n"
           "                        approach may raise the pitch at most 20 times (95 % of c).\n"
           "  --plot FILE.png       draw the trajectory as the listener gets it over time: distance,\n"
           "                        delay, pitch ratio, level and the absorption at 1, 4, 8, 16 kHz\n"
           "                        (with --ground, also the reflected path's lag and the first dip)\n"
           "\n"
           "The ground:\n"
           "  --ground TYPE         the listener also hears the sound the ground reflects: snow,\n"
           "                        forest, soft-grass, grass, field, gravel, asphalt, water, rigid,\n"
           "                        or a flow resistivity (350kPa.s/m2); --distance, --path or\n"
           "                        --pass-by is then the horizontal distance, and the reflected path\n"
           "                        arrives later, weaker by R1 / R2, with its own air absorption,\n"
           "                        filtered by the ground, and moves with the source on its own\n"
           "                        (a motion over the ground keeps to the speeds --propagation allows)\n"
           "  --heights S,L         the source's and listener's heights above the ground (above 0, up\n"
           "                        to 1000 m)                                     default 1.5m,1.5m\n"
           "\n"
           "Other options:\n"
           "  --block-size N        samples per processing block (default 512; at most 64 while the\n"
           "                        source moves)\n"
           "  --rate HZ             sample rate of --generate, --response and --plot (default 48000)\n"
           "  --bits 16|24|32       output sample format, 32 = float (default 24)\n"
           "  --generate SECONDS    process pink noise instead of an input file\n"
           "  --response FILE.png   also draw the frequency response: target and realised cascade\n"
           "                        (with --path or --pass-by, at the distance the motion starts from;\n"
           "                        with --ground, also both paths together)\n"
           "  --probe               show the processor's diagnostic table, printed once for each new\n"
           "                        table of a filter design while the distance lies between about\n"
           "                        1.86 and 2.18 km (hidden otherwise)\n"
           "  -q, --quiet           no progress bar\n"
           "\n"
           "Input: WAV (RIFF or RF64), 8 to 32-bit integer or 32/64-bit float, mono or stereo,\n"
           "8 to 384 kHz; outputs of 4 GiB and more are written as RF64. Files of any length are\n"
           "rendered block by block in bounded memory (about 9 MB at the default block size), with\n"
           "or without --propagation.\n"
           "Output: tried before any work (a file is made beside it and removed), then written to a\n"
           "new file beside it, read back, and only then put in its place.\n"
           "A new file gets the permissions the umask allows; a replaced file keeps its permissions\n"
           "and owner, and one with other names (hard links) is overwritten in place, as cp does;\n"
           "a symbolic link is written through to its target. A read-only output is refused.\n"
           "Exit status: 0 written; 1 refused or failed (nothing written; of several distances, the\n"
           "files written before a failure stay); 2 bad arguments, or a motion the model cannot\n"
           "carry; 3 written, but samples that were not finite numbers were replaced by silence.\n";
}
} // namespace skelland::render
