#include "RenderOptions.h"

#include "processor/Parameters.h"

#include <cmath>

namespace skelland::render
{
namespace
{
namespace params = skelland::params;

constexpr double metresPerFoot = 0.3048;
constexpr double feetPerMile = 5280.0;

// Splits "300m" into 300 and "m"; false if the text does not start with a number.
bool splitNumberAndUnit(const juce::String& text, double& number, juce::String& unit)
{
    const auto trimmed = text.trim();
    int end = 0;
    while (end < trimmed.length() && juce::String("+-0123456789.eE").containsChar(trimmed[end]))
    {
        // An 'e' only belongs to the number when digits follow (so "1e3" but not "5 dB").
        if ((trimmed[end] == 'e' || trimmed[end] == 'E') &&
            !(end + 1 < trimmed.length() && juce::String("+-0123456789").containsChar(trimmed[end + 1])))
            break;
        ++end;
    }
    const auto numberText = trimmed.substring(0, end);
    if (numberText.isEmpty() || !numberText.containsAnyOf("0123456789"))
        return false;
    char* parsedEnd = nullptr;
    const auto utf8 = numberText.toStdString();
    number = std::strtod(utf8.c_str(), &parsedEnd);
    if (parsedEnd != utf8.c_str() + utf8.size() || !std::isfinite(number))
        return false;
    unit = trimmed.substring(end).trim().toLowerCase();
    return true;
}

std::optional<float> normalisedIfInRange(double x, const juce::String& text, const juce::String& range,
                                         juce::String& error)
{
    // A hair of tolerance so that the end points typed by hand are accepted.
    if (!(x >= -1.0e-6 && x <= 1.0 + 1.0e-6))
    {
        error = "'" + text + "' is outside the range " + range;
        return std::nullopt;
    }
    return (float)juce::jlimit(0.0, 1.0, x);
}
} // namespace

std::optional<float> parseParameterValue(const std::string& id, const juce::String& text, juce::String& error)
{
    double number = 0.0;
    juce::String unit;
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
        if (feet < 0.0)
            return normalisedIfInRange(-1.0, text, "0 to 105600 ft (32186.9 m)", error);
        return normalisedIfInRange(std::pow(feet / params::maxDistanceFeet, 0.25), text,
                                   "0 to 105600 ft (32186.9 m)", error);
    }
    if (id == params::temperatureId)
    {
        double fahrenheit = 0.0;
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
        return normalisedIfInRange(number / 100.0, text, "0 to 100 %", error);
    }
    if (id == params::distanceAttId)
    {
        if (unit != "db")
        {
            error = "use dB per doubling of distance for '" + text + "'";
            return std::nullopt;
        }
        if (number < 0.0)
            return normalisedIfInRange(-1.0, text, "0 to 18 dB", error);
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
    error = "unknown parameter";
    return std::nullopt;
}

ParseResult parseRenderArguments(const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    auto fail = [](const juce::String& message)
    {
        return ParseResult{std::nullopt, message};
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        auto nextValue = [&](juce::String& value)
        {
            if (i + 1 >= arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };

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

        bool matched = false;
        for (const auto& option : parameterOptions)
        {
            if (argument != option.flag)
                continue;
            matched = true;
            juce::String value, error;
            if (!nextValue(value))
                return fail(argument + " needs a value");
            const auto parsed = parseParameterValue(option.id, value, error);
            if (!parsed)
                return fail(argument + ": " + error);
            options.parameters[option.id] = *parsed;
        }
        if (matched)
            continue;

        juce::String value;
        if (argument == "--block-size" || argument == "--rate" || argument == "--bits" ||
            argument == "--generate" || argument == "--response")
        {
            if (!nextValue(value))
                return fail(argument + " needs a value");
        }
        else if (argument.startsWith("-") && argument.length() > 1)
            return fail("unknown option " + argument);

        if (argument == "--response")
            options.responsePath = value;
        else if (argument == "--block-size")
        {
            options.blockSize = value.getIntValue();
            if (!value.containsOnly("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
                return fail("--block-size must be a whole number from 1 to 65536");
        }
        else if (argument == "--rate")
        {
            options.sampleRate = value.getDoubleValue();
            if (!(options.sampleRate >= minSampleRate && options.sampleRate <= maxSampleRate))
                return fail("--rate must lie between " + juce::String((int)minSampleRate) + " and " +
                            juce::String((int)maxSampleRate) + " Hz");
        }
        else if (argument == "--bits")
        {
            options.bitsPerSample = value.getIntValue();
            if (value != "16" && value != "24" && value != "32")
                return fail("--bits must be 16, 24 or 32 (float)");
        }
        else if (argument == "--generate")
        {
            options.generateSeconds = value.getDoubleValue();
            if (!(options.generateSeconds > 0.0 && options.generateSeconds <= 3600.0))
                return fail("--generate takes a length in seconds, up to 3600");
        }
        else
            positional.add(argument);
    }

    const int expectedFiles = options.generateSeconds > 0.0 ? 1 : 2;
    if (positional.size() == 0 && options.responsePath.isNotEmpty())
        return {options, {}}; // only the response plot
    if (positional.size() != expectedFiles)
        return fail(options.generateSeconds > 0.0 ? "give one output file with --generate"
                                                  : "give an input and an output file");
    if (expectedFiles == 2)
    {
        options.inputPath = positional[0];
        options.outputPath = positional[1];
    }
    else
        options.outputPath = positional[0];
    return {options, {}};
}

juce::String usageText()
{
    return "Usage: skelland-render [options] INPUT.wav OUTPUT.wav\n"
           "       skelland-render [options] --generate SECONDS OUTPUT.wav\n"
           "       skelland-render [options] --response RESPONSE.png\n"
           "\n"
           "Processes a WAV file through Skelland, exactly as the plug-in does.\n"
           "\n"
           "Parameters (a bare number is the normalised 0..1 value):\n"
           "  --distance VALUE      300m, 2.5km, 984ft, 1mi (0 to 105600 ft)      default 300 m\n"
           "  --temperature VALUE   20C or 68F (-30 to 50 C)                      default 20 C\n"
           "  --humidity VALUE      70% (0 to 100 %)                              default 70 %\n"
           "  --distance-att VALUE  6dB, level loss per doubling (0 to 18 dB)     default 0 dB\n"
           "  --dry-wet VALUE       100% (0 to 100 %)                             default 100 %\n"
           "  --gain VALUE          -3dB (-inf to +20 dB)                         default 0 dB\n"
           "\n"
           "Other options:\n"
           "  --block-size N        samples per processing block (default 512)\n"
           "  --rate HZ             sample rate of --generate and --response (default 48000)\n"
           "  --bits 16|24|32       output sample format, 32 = float (default 24)\n"
           "  --generate SECONDS    process pink noise instead of an input file\n"
           "  --response FILE.png   also draw the frequency response: target and realised cascade\n"
           "  --probe               show the processor's diagnostic table, printed at every filter\n"
           "                        design while the distance lies between about 1.86 and 2.18 km\n"
           "                        (hidden otherwise)\n"
           "  -q, --quiet           no progress bar\n"
           "\n"
           "Input: WAV, 8 to 32-bit integer or 32/64-bit float, mono or stereo, 8 to 384 kHz.\n"
           "Output: written to a new file beside it, read back, and only then put in its place.\n"
           "A new file gets the permissions the umask allows; a replaced file keeps its permissions\n"
           "and owner, and one with other names (hard links) is overwritten in place, as cp does;\n"
           "a symbolic link is written through to its target. A read-only output is refused.\n"
           "Exit status: 0 written; 1 refused or failed (nothing written); 2 bad arguments;\n"
           "3 written, but samples that were not finite numbers were replaced by silence.\n";
}
} // namespace skelland::render
