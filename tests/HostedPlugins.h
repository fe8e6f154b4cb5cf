#pragma once

// The built VST3 and LV2 bundles, loaded through JUCE's own plug-in hosting as a host would.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace skelland::testing
{
inline constexpr const char* lv2Uri = "urn:brantock:skelland";

// The build's bundles, or those that SKELLAND_VST3_BUNDLE and SKELLAND_LV2_BUNDLE name (the package
// test points them into an unpacked or an installed package).
inline juce::File bundleNamedBy(const char* variable, const juce::File& builtBundle)
{
    const char* path = std::getenv(variable);
    return path != nullptr && *path != 0 ? juce::File(path) : builtBundle;
}

inline juce::File vst3Bundle()
{
    // <bundle>/Contents/<architecture>/Skelland.so
    return bundleNamedBy("SKELLAND_VST3_BUNDLE",
                         juce::File(SKELLAND_VST3_BINARY_DIR).getParentDirectory().getParentDirectory());
}

inline juce::File vst3Binary()
{
    const auto architecture = juce::File(SKELLAND_VST3_BINARY_DIR).getFileName(); // e.g. x86_64-linux
    return vst3Bundle().getChildFile("Contents").getChildFile(architecture).getChildFile("Skelland.so");
}

inline juce::File lv2Bundle()
{
    return bundleNamedBy("SKELLAND_LV2_BUNDLE", juce::File(SKELLAND_LV2_BINARY_DIR));
}

inline juce::File lv2Binary()
{
    const auto binaries = lv2Bundle().findChildFiles(juce::File::findFiles, false, "*.so");
    return binaries.size() == 1 ? binaries[0] : juce::File();
}

// Hosts list the parameters in their own order (LV2 by symbol, with a bypass first): find them by name.
inline juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance,
                                                    const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

inline const char* const parameterNames[] = {"Distance",     "Temperature", "Humidity",
                                             "Distance Att", "Dry/Wet",     "Gain"};

// Loads the plug-in in `bundle` with `format`; null (and `error` says why) when it cannot.
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::AudioPluginFormat& format,
                                                             const juce::String& identifier, double rate,
                                                             int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile(descriptions, identifier);
    if (descriptions.size() != 1)
    {
        error = "no plug-in found at " + identifier;
        return nullptr;
    }
    return format.createInstanceFromDescription(*descriptions[0], rate, blockSize, error);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3(double rate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    return loadPlugin(format, vst3Bundle().getFullPathName(), rate, blockSize, error);
}
} // namespace skelland::testing
