#pragma once

#include "processor/Parameters.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

// Command line of the offline renderer: parameters in physical units as a user thinks of them.
namespace skelland::render
{
// The command-line option of each parameter.
struct ParameterOption
{
    const char* flag;
    const char* id;
};

inline constexpr ParameterOption parameterOptions[] = {
    {"--distance", skelland::params::distanceId}, {"--temperature", skelland::params::temperatureId},
    {"--humidity", skelland::params::humidityId}, {"--distance-att", skelland::params::distanceAttId},
    {"--dry-wet", skelland::params::dryWetId},    {"--gain", skelland::params::gainId},
};

// The sample rates the renderer works at, for --rate and for input files alike.
inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 384000.0;

struct RenderOptions
{
    juce::String inputPath;                  // WAV to process (empty with --generate)
    juce::String outputPath;                 // WAV to write
    juce::String responsePath;               // PNG of the frequency response, optional
    double generateSeconds = 0.0;            // > 0: process generated pink noise instead of a file
    std::map<std::string, float> parameters; // parameter ID -> normalised value
    int blockSize = 512;
    double sampleRate = 48000.0; // for generated input and the response plot
    int bitsPerSample = 24;      // 16, 24, or 32 (float)
    bool quiet = false;
    bool showProbe = false; // let the processor's diagnostic table through to the standard error stream
    bool showHelp = false;
};

struct ParseResult
{
    std::optional<RenderOptions> options;
    juce::String error;
};

// Reads the arguments (without the program name). A value with a unit is physical ("300m", "984ft",
// "20C", "68F", "70%", "6dB", "-inf"); a bare number is the normalised 0..1 value.
ParseResult parseRenderArguments(const juce::StringArray& arguments);

// One parameter's value text to its normalised value, or an error message.
std::optional<float> parseParameterValue(const std::string& parameterId, const juce::String& text,
                                         juce::String& error);

juce::String usageText();
} // namespace skelland::render
