#pragma once

#include "dsp/Propagation.h"
#include "processor/Parameters.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Heights above the ground: ears and most sources stand about 1.5 m up; the flat-ground model holds up to
// the heights of towers and low flights.
inline constexpr double defaultGroundHeight = 1.5;
inline constexpr double maxGroundHeight = 1000.0;

// Where {distance} stands in an output name, the distance of a batch render goes.
inline constexpr const char* distancePlaceholder = "{distance}";

// One distance of a batch (--distance 10m,100m,1km): the text as given and the parameter value.
struct BatchDistance
{
    juce::String text;
    float value = 0.0f;
};

// A source moving on a straight line past the listener (--pass-by).
struct PassBy
{
    double metresPerSecond = 0.0;
    double closestMetres = 0.0;
    double closestSeconds = 0.0;
};

// The ground beneath source and listener (--ground, --heights): its flow resistivity in kPa s / m^2
// (infinite for a rigid ground) and the heights above it in metres.
struct Ground
{
    juce::String name; // as given
    double flowResistivity = 0.0;
    double sourceHeight = defaultGroundHeight;
    double listenerHeight = defaultGroundHeight;
};

struct RenderOptions
{
    juce::String inputPath;           // WAV to process (empty with --generate)
    juce::String outputPath;          // WAV to write
    juce::String responsePath;        // PNG of the frequency response, optional
    juce::String plotPath;            // PNG of the trajectory as the listener gets it, optional
    std::vector<BatchDistance> batch; // two or more: one render per distance
    std::vector<skelland::propagation::DistanceKey> pathKeys; // --path, in metres and seconds
    std::optional<PassBy> passBy;
    std::optional<Ground> ground;            // the reflected path over the ground beside the direct one
    bool propagation = false;                // the sound takes d / c to arrive (and so is Doppler-shifted)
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

// A distance as --distance takes it ("300m", "2.5km", "984ft", "1mi", or a bare 0..1 value), in metres,
// within the parameter's range.
std::optional<double> parseDistanceMetres(const juce::String& text, juce::String& error);
// The distance parameter's value for a distance in metres (limited to its range).
float distanceParameterValue(double metres) noexcept;
// The distance a parameter value stands for, in metres.
double distanceMetres(float value) noexcept;
// The air temperature a parameter value stands for, in degrees Celsius.
double temperatureCelsius(float value) noexcept;

// A location of the window's menu: its item 1..17 or its terrain id ("death-valley").
std::optional<int> parseLocation(const juce::String& text);

// The renders a command line asks for: one per distance of a batch, each with its distance set and
// {distance} in its output names replaced by the distance as given; otherwise the options as they are.
std::vector<RenderOptions> renderJobs(const RenderOptions& options);

// The distance over the source's clock: --path, --pass-by, or the distance parameter held.
skelland::propagation::Trajectory trajectoryOf(const RenderOptions& options);
// The speed of sound at the options' temperature.
double speedOfSoundFor(const RenderOptions& options);
// Whether the distance comes from --path or --pass-by rather than the Distance parameter.
bool hasTrajectory(const RenderOptions& options);
// Whether the distance moves (--path with two or more keys, or --pass-by).
bool hasMovingSource(const RenderOptions& options);

// A parameter's normalised value as the options set it, or `fallback`.
float parameterOrDefault(const RenderOptions& options, const char* id, float fallback);

// The options with `trajectory` in place of their distance; it is of their own kind (held, drawn or
// passing by at the same speed and time).
RenderOptions withTrajectory(const RenderOptions& options,
                             const skelland::propagation::Trajectory& trajectory);
// The options with their distance raised by `height` along the trajectory: hypot(distance, height), held,
// drawn (sampled as keys) or passing by.
RenderOptions raisedPathOptions(const RenderOptions& options, double height);
// With --ground, the options of the direct path: the distance given is the horizontal one, and the
// direct path's length follows from it and the heights. Without, the options as they are.
RenderOptions directPathOptions(const RenderOptions& options);

juce::String usageText();
} // namespace skelland::render
