// Renders the Skelland window of a real processor to a PNG, headless: any parameter values, location,
// units, hover state and animation time.
#include "EditorSnapshot.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "RenderOptions.h"

#include <iostream>
#include <map>
#include <optional>
#include <string>

namespace
{
namespace params = skelland::params;

// Everything parseArguments reads from the command line; the defaults leave the processor as
// created, at time 0 and scale 1.
struct SnapshotOptions
{
    juce::String outputPath;
    std::map<std::string, float> parameters; // ID -> normalised value
    int locationItem = 0;                    // menu item 1..17, 0 = leave the menu alone
    bool imperial = false;
    bool hover = false;
    double seconds = 0.0;
    float scale = 1.0f;
    bool showHelp = false;
};

// Printed to stdout for --help and to stderr after any parse error.
const char* usage = R"(Usage: skelland-snapshot OUTPUT.png [options]

Paints the Skelland window (640 x 800) of a real processor into a PNG, without a display.

  --location ITEM        choose a location as a user would: its menu item 1..17 (1 = Matterhorn
                         reference, 8 = Death Valley) or its terrain id ("death-valley"); this sets
                         the temperature and humidity, which the options below may then override
  --distance VALUE       e.g. 300m, 2km, 984ft, 1.5mi
  --temperature VALUE    e.g. 20C, 68F
  --humidity VALUE       e.g. 70%
  --distance-att VALUE   e.g. 6dB (per doubling of distance)
  --dry-wet VALUE        e.g. 100%
  --gain VALUE           e.g. 0dB, +6dB, -inf
  --imperial             show feet, miles and Fahrenheit (the unit toggle pressed once)
  --hover                show the listener as if the pointer rested on it
  --time SECONDS         animation time (terrain drift, pulse, ring); default 0
  --scale FACTOR         device pixels per window pixel, as on a HiDPI screen (1 to 4, e.g. 1.25,
                         1.5, 2); the PNG is 640 x 800 times the factor; default 1
  --help                 this text

A parameter value without a unit is the normalised 0..1 value. Unset parameters keep their defaults.
)";

// Walks the arguments once; an option that takes a value consumes the next argument through
// needValue. The first error stops parsing, returning nullopt with the message in error. --help
// returns at once, before the output path is required, so it works alone, and arguments after it
// are not looked at.
std::optional<SnapshotOptions> parseArguments(const juce::StringArray& arguments, juce::String& error)
{
    SnapshotOptions options;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Advances the loop index so the value is not seen again as an argument; at the last
        // argument it sets the error instead.
        const auto needValue = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };

        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
            return options;
        }
        if (argument == "--imperial")
        {
            options.imperial = true;
            continue;
        }
        if (argument == "--hover")
        {
            options.hover = true;
            continue;
        }
        if (argument == "--time")
        {
            const auto value = needValue();
            if (!value)
                return std::nullopt;
            // Only digits and dots, with at least one digit, so a sign or an exponent ('-1',
            // '1e3') and a lone '.' are refused.
            if (!value->containsAnyOf("0123456789") || !value->containsOnly("0123456789.") ||
                value->getDoubleValue() < 0.0)
            {
                error = "--time needs a number of seconds, not '" + *value + "'";
                return std::nullopt;
            }
            options.seconds = value->getDoubleValue();
            continue;
        }
        if (argument == "--scale")
        {
            const auto value = needValue();
            if (!value)
                return std::nullopt;
            const double factor = value->getDoubleValue();
            // Same form as --time, with a range of 1 to 4 inclusive: 1.25 passes, 0.5 and 5 fail.
            if (!value->containsAnyOf("0123456789") || !value->containsOnly("0123456789.") || factor < 1.0 ||
                factor > 4.0)
            {
                error = "--scale needs a factor from 1 to 4, not '" + *value + "'";
                return std::nullopt;
            }
            options.scale = (float)factor;
            continue;
        }
        if (argument == "--location")
        {
            const auto value = needValue();
            if (!value)
                return std::nullopt;
            // Gives the menu item number for either spelling, or nothing if the value names no
            // location.
            const auto item = skelland::render::parseLocation(*value);
            if (!item)
            {
                error = "unknown location '" + *value + "' (use a menu item 1..17 or a terrain id)";
                return std::nullopt;
            }
            options.locationItem = *item;
            continue;
        }

        bool matched = false;
        // Every option is compared with the argument; matched records whether any flag equalled
        // it.
        for (const auto& option : skelland::render::parameterOptions)
            if (argument == option.flag)
            {
                const auto value = needValue();
                if (!value)
                    return std::nullopt;
                juce::String parameterError;
                const auto parsed = skelland::render::parseParameterValue(option.id, *value, parameterError);
                if (!parsed)
                {
                    error = argument + ": " + parameterError;
                    return std::nullopt;
                }
                // A later flag for the same parameter overwrites the value stored by an earlier
                // one.
                options.parameters[option.id] = *parsed;
                matched = true;
            }
        if (matched)
            continue;

        // Any other argument starting with '-' is refused, so the output path cannot begin with
        // '-'.
        if (argument.startsWith("-"))
        {
            error = "unknown option " + argument;
            return std::nullopt;
        }
        // Exactly one positional argument is taken as the output path.
        if (options.outputPath.isNotEmpty())
        {
            error = "more than one output file given";
            return std::nullopt;
        }
        options.outputPath = argument;
    }

    // Checked after the loop, so the path may come before or after the options.
    if (options.outputPath.isEmpty())
    {
        error = "no output file given";
        return std::nullopt;
    }
    return options;
}

bool writePng(const juce::Image& image, const juce::File& file, juce::String& error)
{
    // Deleted first because a JUCE FileOutputStream opened on an existing file appends to it
    // rather than replacing it.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

// Exit codes: 2 for bad arguments, 1 when no Skelland editor is made or the PNG cannot be written,
// 0 otherwise. Arguments are parsed before JUCE is initialised, so help and errors need no GUI
// setup.
int main(int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    juce::String error;
    const auto options = parseArguments(arguments, error);
    if (!options)
    {
        std::cerr << "skelland-snapshot: " << error << "\n\n" << usage;
        return 2;
    }
    if (options->showHelp)
    {
        std::cout << usage;
        return 0;
    }

    // Declared before the processor and editor, so it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditor());
    // created keeps ownership; editor is only a typed pointer for the calls a plain
    // AudioProcessorEditor lacks.
    auto* editor = dynamic_cast<MorvaneAudioProcessorEditor*>(created.get());
    if (editor == nullptr)
    {
        std::cerr << "skelland-snapshot: the processor made no Skelland editor\n";
        return 1;
    }

    // In the order a user would: pick the location, then adjust the sliders.
    if (options->locationItem > 0)
        editor->getLocationBox().setSelectedId(options->locationItem, juce::sendNotificationSync);
    // setValueNotifyingHost takes the normalised 0..1 value the parser produced; an ID the state
    // does not know is skipped without an error.
    for (const auto& [id, value] : options->parameters)
        if (auto* parameter = processor.parameterState.getParameter(id))
            parameter->setValueNotifyingHost(value);
    // Calls the button's handler directly, as one press would; onClick is a std::function, so
    // calling it while empty would throw std::bad_function_call.
    if (options->imperial)
        editor->getUnitToggleButton().onClick();

    // Time and hover are set before the single tick below, so that tick already runs with them.
    editor->setAnimationTimeOverride(options->seconds);
    editor->setListenerHovered(options->hover);
    editor->advanceFrame(); // one tick: the menu, the accent colour and the clock follow the settings

    // Painted with alpha and converted to RGB, so the PNG has no alpha channel; at scale 1.5 a 640
    // x 800 window gives a 960 x 1200 image.
    const auto image = skelland::snapshot::paintComponent(*editor, juce::Image::ARGB, options->scale)
                           .convertedToFormat(juce::Image::RGB);
    // A relative path given on the command line is resolved against the working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options->outputPath);
    if (!writePng(image, file, error))
    {
        std::cerr << "skelland-snapshot: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << file.getFullPathName() << "\n";
    return 0;
}
