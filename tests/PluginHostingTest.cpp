// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a host would; or those
// that SKELLAND_VST3_BUNDLE and SKELLAND_LV2_BUNDLE name (the package test points them into a package).
#include "HostedPlugins.h"
#include "processor/Lv2ControlPorts.h"
#include "TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace
{
using namespace skelland::testing;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// JUCE's LV2 host loads its default folders before any other, and lilv keeps the first bundle it finds
// for a URI: a copy in ~/.lv2 (scripts/run.sh puts one there) would stand in for the bundle under test.
// The user's folder is hidden while the host reads its defaults.
std::unique_ptr<juce::AudioPluginFormat> makeLv2FormatWithoutUserFolder()
{
    const char* home = std::getenv("HOME");
    const std::optional<std::string> savedHome =
        home != nullptr ? std::optional<std::string>(home) : std::nullopt;
    setenv("HOME", "/nonexistent", 1);
    auto format = std::make_unique<juce::LV2PluginFormat>();
    if (savedHome)
        setenv("HOME", savedHome->c_str(), 1);
    else
        unsetenv("HOME");
    return format;
}

bool isSameFile(const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                       error);
}

// A Skelland LV2 bundle in a system folder (an installed package) that JUCE's host would load instead of
// the bundle under test; none when there is none.
std::optional<juce::File> systemLv2BundleShadowing(const juce::File& bundleUnderTest)
{
    for (const char* folder :
         {"/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2"})
        for (const auto& bundle :
             juce::File(folder).findChildFiles(juce::File::findDirectories, false, "*.lv2"))
            if (bundle.getChildFile("manifest.ttl").loadFileAsString().contains(lv2Uri) &&
                !isSameFile(bundle, bundleUnderTest))
                return bundle;
    return std::nullopt;
}

// Whether this process has mapped the file, by its resolved path, as the loader does for a library.
bool isMappedIntoThisProcess(const juce::File& file)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical(file.getFullPathName().toStdString(), error);
    if (error)
        return false;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= resolved.native().size() &&
            line.compare(line.size() - resolved.native().size(), std::string::npos, resolved.native()) == 0)
            return true;
    return false;
}

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    std::function<juce::String(juce::AudioPluginFormat&)> identifier;
};

const Format formats[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
     [](juce::AudioPluginFormat&)
     {
         return vst3Bundle().getFullPathName();
     }},
    {"LV2", makeLv2FormatWithoutUserFolder,
     [](juce::AudioPluginFormat& format)
     {
         format.searchPathsForPlugins(
             juce::FileSearchPath(lv2Bundle().getParentDirectory().getFullPathName()), false, false);
         return juce::String(lv2Uri);
     }},
};

void PrintTo(const Format& format, std::ostream* os)
{
    *os << format.name;
}

class PluginHosting : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (!isVst3())
            if (const auto shadowing = systemLv2BundleShadowing(lv2Bundle()))
                GTEST_SKIP() << "the installed " << shadowing->getFullPathName()
                             << " comes first for JUCE's LV2 host: remove it to test "
                             << lv2Bundle().getFullPathName();
        format = GetParam().make();
        const auto identifier = GetParam().identifier(*format);
        format->findAllTypesForFile(descriptions, identifier);
        ASSERT_EQ(descriptions.size(), 1) << "no plug-in found at " << identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(*descriptions[0], rate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    bool isVst3() const { return juce::String(GetParam().name) == "VST3"; }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

TEST_P(PluginHosting, IdentityAsTheHostSeesIt)
{
    const auto& d = *descriptions[0];
    EXPECT_EQ(d.name, "Skelland");
    EXPECT_EQ(d.manufacturerName, "Brantock");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
    if (isVst3()) // JUCE's LV2 host reads neither version nor category
    {
        EXPECT_EQ(d.version, SKELLAND_VERSION);
        EXPECT_EQ(d.category, "Fx");
    }
}

// The host runs the binary of the bundle under test, not another copy of the plug-in.
TEST_P(PluginHosting, RunsTheBinaryOfTheBundleUnderTest)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto binary = isVst3() ? vst3Binary() : lv2Binary();
    ASSERT_TRUE(binary.existsAsFile())
        << "no binary in " << (isVst3() ? vst3Bundle() : lv2Bundle()).getFullPathName();
    EXPECT_TRUE(isMappedIntoThisProcess(binary)) << binary.getFullPathName() << " is not the binary loaded";
}

// JUCE's LV2 host sets a control port linearly over the port's range (the plug-in's units): the value
// of its hosted parameter that carries our parameter's value x, and the x the plug-in then gets.
float lv2HostedValue(int port, float x)
{
    const juce::NormalisableRange<float> range(skelland::lv2::portMinimum(port),
                                               skelland::lv2::portMaximum(port));
    return range.convertTo0to1(skelland::lv2::portValueFor(port, x));
}

float lv2Received(int port, float hosted)
{
    const juce::NormalisableRange<float> range(skelland::lv2::portMinimum(port),
                                               skelland::lv2::portMaximum(port));
    return skelland::lv2::normalisedFor(port, range.convertFrom0to1(hosted));
}

// The test signal through the hosted plug-in and the local processor, both prepared, in `blocks` blocks:
// what the hosted one gave, and what the local one gave.
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>
playBoth(juce::AudioPluginInstance& hosted, MorvaneAudioProcessor& local, int blocks)
{
    auto expected = makeTestSignal(2, blocks * blockSize, rate);
    auto actual = expected;
    processInBlocks(local, expected, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < actual.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(actual.getArrayOfWritePointers(), 2, start, blockSize);
        hosted.processBlock(block, midi);
    }
    hosted.releaseResources();
    return {std::move(actual), std::move(expected)};
}

TEST_P(PluginHosting, SixParametersWithTheirDefaults)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    struct Expected
    {
        float value;
        const char* text;
    };
    const Expected expected[] = {{0.31071383f, "984.3 ft"}, {0.625f, "68.0 F"}, {0.7f, "70.0 %"},
                                 {0.0f, "0.0 dB"},          {1.0f, "100.0 %"},  {0.56233484f, "0.0 dB"}};
    for (int i = 0; i < 6; ++i)
    {
        auto* parameter = findParameter(*instance, parameterNames[i]);
        ASSERT_NE(parameter, nullptr) << parameterNames[i];
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_NEAR(parameter->getValue(),
                    isVst3() ? expected[i].value : lv2HostedValue(i, expected[i].value), 1e-6f)
            << parameterNames[i];
        if (isVst3()) // LV2 has no way to ask a plug-in for its value texts
        {
            EXPECT_EQ(parameter->getCurrentValueAsText(), expected[i].text) << parameterNames[i];
        }
    }
    if (isVst3())
    {
        EXPECT_EQ(findParameter(*instance, "Temperature")->getText(0.0f, 100), "-22.0 F");
        EXPECT_EQ(findParameter(*instance, "Gain")->getText(0.0f, 100), "-inf dB");
    }
}

TEST_P(PluginHosting, AcceptsOnlyMatchingMonoOrStereo)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    auto layout = [](juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(instance->checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(instance->checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_FALSE(instance->checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
    EXPECT_FALSE(instance->checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
    if (isVst3())
    {
        EXPECT_TRUE(instance->checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    }
}

TEST_P(PluginHosting, StateRoundTripBetweenTwoInstances)
{
    auto first = load();
    auto second = load();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // An LV2 host hands parameter changes to the plug-in, and reads them back, while processing (and
    // JUCE's makes a new instance from its state in prepareToPlay, so values are set after it).
    auto playOneBlock =
        [](juce::AudioPluginInstance& instance, const std::function<void()>& whilePlaying = {})
    {
        instance.prepareToPlay(rate, blockSize);
        if (whilePlaying)
            whilePlaying();
        juce::AudioBuffer<float> silence(2, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock(silence, midi);
        instance.releaseResources();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    };
    float values[] = {0.8f, 0.1f, 0.33f, 0.6f, 0.25f, 0.9f};
    playOneBlock(*first,
                 [&]
                 {
                     for (int i = 0; i < 6; ++i)
                     {
                         if (!isVst3())
                             values[i] = lv2HostedValue(i, values[i]);
                         findParameter(*first, parameterNames[i])->setValueNotifyingHost(values[i]);
                     }
                 });

    juce::MemoryBlock state;
    first->getStateInformation(state);
    second->setStateInformation(state.getData(), (int)state.getSize());
    playOneBlock(*second);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(findParameter(*second, parameterNames[i])->getValue(), values[i], 1e-6f)
            << parameterNames[i];
}

TEST_P(PluginHosting, OutputEqualsTheInProcessProcessor)
{
    const std::map<std::string, float> settings[] = {
        {},
        {{"distance", 0.45f}, {"temperature", 0.9f}, {"humidity", 0.2f}},
        {{"distance", 0.2f}, {"distanceAtt", 0.5f}, {"dryWet", 0.6f}, {"gain", 0.7f}},
    };
    const char* ids[] = {"distance", "temperature", "humidity", "distanceAtt", "dryWet", "gain"};

    for (const auto& values : settings)
    {
        auto hosted = load();
        ASSERT_NE(hosted, nullptr);
        MorvaneAudioProcessor local;
        // Set before playing: the VST3 takes them at prepareToPlay, the LV2 plug-in in its first run()
        // after activation (JUCE's LV2 host makes its instance anew in prepareToPlay, so after that).
        hosted->setRateAndBufferSizeDetails(rate, blockSize);
        if (!isVst3())
            hosted->prepareToPlay(rate, blockSize);
        for (int i = 0; i < 6; ++i)
        {
            const auto found = values.find(ids[i]);
            if (found == values.end())
                continue;
            // The same value: the normalised one through the VST3; through LV2 the port value that
            // carries it, and locally what the plug-in makes of that port value.
            const float hostedValue = isVst3() ? found->second : lv2HostedValue(i, found->second);
            findParameter(*hosted, parameterNames[i])->setValueNotifyingHost(hostedValue);
            setParameter(local, ids[i], isVst3() ? found->second : lv2Received(i, hostedValue));
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        if (isVst3())
            hosted->prepareToPlay(rate, blockSize);
        local.prepareToPlay(rate, blockSize);

        const auto [actual, expected] = playBoth(*hosted, local, 8);
        int mismatches = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                mismatches += actual.getSample(channel, i) != expected.getSample(channel, i) ? 1 : 0;
        EXPECT_EQ(mismatches, 0);
    }
}

// The LV2 ports carry the plug-in's units: a port value in feet, Fahrenheit, percent or dB sounds as the
// processor does at the normalised value worked out here from the units' own definitions (not from the
// plug-in's table), within the rounding of single precision.
TEST_P(PluginHosting, Lv2PortValuesAreInThePlugInsUnits)
{
    if (isVst3())
        GTEST_SKIP() << "the VST3 carries normalised values";
    struct Case
    {
        const char* id;
        const char* name;
        float portValue, portMinimum, portMaximum;
        double normalised;
    };
    const Case cases[] = {
        {"distance", "Distance", 3280.84f, 1.0f, 105600.0f, std::pow(3280.84 / 105600.0, 0.25)}, // 1 km
        {"temperature", "Temperature", 68.0f, -22.0f, 122.0f, (68.0 + 22.0) / 144.0},            // 20 C
        {"humidity", "Humidity", 35.0f, 0.0f, 100.0f, 0.35},
        {"distanceAtt", "Distance Att", 6.0f, 0.0f, 18.0f, std::sqrt(6.0 / 18.0)},
        {"dryWet", "Dry/Wet", 50.0f, 0.0f, 100.0f, 0.5},
        {"gain", "Gain", -12.0f, -100.0f, 20.0f, std::pow(10.0, (-12.0 - 20.0) / 80.0)},
        {"gain", "Gain", -100.0f, -100.0f, 20.0f, 0.0}, // silence, as -inf dB
    };
    for (const auto& c : cases)
    {
        auto hosted = load();
        ASSERT_NE(hosted, nullptr);
        MorvaneAudioProcessor local;
        setParameter(local, c.id, (float)c.normalised);
        hosted->setRateAndBufferSizeDetails(rate, blockSize);
        hosted->prepareToPlay(rate, blockSize);
        // JUCE's LV2 host sets the port linearly over its range.
        findParameter(*hosted, c.name)
            ->setValueNotifyingHost((c.portValue - c.portMinimum) / (c.portMaximum - c.portMinimum));
        local.prepareToPlay(rate, blockSize);

        const auto [actual, expected] = playBoth(*hosted, local, 4);
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                largest = std::max(largest,
                                   std::abs(actual.getSample(channel, i) - expected.getSample(channel, i)));
        EXPECT_LT(largest, 1e-5f) << c.name << " at " << c.portValue;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginHosting, ::testing::ValuesIn(formats),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A host that stops playback tells the plug-in (VST3: setProcessing(false), then true when it starts
// again, while the plug-in stays active): the next silence is silent, without the tail of the sound
// before.
TEST(Vst3Host, PlaybackStoppedAndStartedForgetsTheSoundBefore)
{
    auto peakOfSilenceAfterBurst = [](bool stopAndStart)
    {
        juce::String error;
        auto instance = loadVst3(rate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        instance->prepareToPlay(rate, blockSize);
        juce::MidiBuffer midi;
        juce::Random random(7);
        juce::AudioBuffer<float> audio(2, blockSize);
        for (int block = 0; block < 40; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    audio.setSample(c, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));
            instance->processBlock(audio, midi);
        }
        if (stopAndStart)
        {
            // IAudioProcessor's interface ID, spelled out to avoid linking the SDK's ID table.
            const Steinberg::TUID audioProcessorId =
                INLINE_UID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
            struct ComponentOf : juce::ExtensionsVisitor
            {
                void visitVST3Client(const VST3Client& client) override
                {
                    component = client.getIComponentPtr();
                }
                Steinberg::Vst::IComponent* component = nullptr;
            } visitor;
            instance->getExtensions(visitor);
            auto* component = visitor.component;
            Steinberg::Vst::IAudioProcessor* processor = nullptr;
            EXPECT_EQ(component->queryInterface(audioProcessorId, (void**)&processor), Steinberg::kResultOk);
            processor->setProcessing(false);
            processor->setProcessing(true);
            processor->release();
        }
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            audio.clear();
            instance->processBlock(audio, midi);
            for (int c = 0; c < 2; ++c)
                peak = std::max(peak, audio.getMagnitude(c, 0, blockSize));
        }
        instance->releaseResources();
        return peak;
    };
    EXPECT_GT(peakOfSilenceAfterBurst(false), 1e-3f); // the tail is there to be forgotten
    EXPECT_EQ(peakOfSilenceAfterBurst(true), 0.0f);
}

// The VST3 factory's own identity, read straight from the module.
TEST(Vst3Factory, ReportsVendorCategoryAndSdkVersion)
{
    const auto binary = vst3Binary();
    juce::DynamicLibrary library;
    ASSERT_TRUE(library.open(binary.getFullPathName())) << binary.getFullPathName();

    using ModuleEntry = bool (*)(void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto entry = (ModuleEntry)library.getFunction("ModuleEntry");
    auto exit = (ModuleExit)library.getFunction("ModuleExit");
    auto getFactory = (GetFactory)library.getFunction("GetPluginFactory");
    ASSERT_TRUE(entry != nullptr && exit != nullptr && getFactory != nullptr);
    ASSERT_TRUE(entry(library.getNativeHandle()));

    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Brantock");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, Steinberg::PFactoryInfo::kUnicode);

    // IPluginFactory2's interface ID, spelled out to avoid linking the SDK's ID table.
    const Steinberg::TUID factory2Id = INLINE_UID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(factory2Id, (void**)&factory2), Steinberg::kResultOk);

    int audioClasses = 0;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ(factory2->getClassInfo2(i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ(classInfo.name, "Skelland");
        EXPECT_STREQ(classInfo.vendor, "Brantock");
        EXPECT_STREQ(classInfo.version, SKELLAND_VERSION);
        EXPECT_STREQ(classInfo.sdkVersion, "VST 3.7.12");
        EXPECT_EQ(classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
        if (juce::String(classInfo.category) == "Audio Module Class")
        {
            ++audioClasses;
            EXPECT_STREQ(classInfo.subCategories, "Fx");
            EXPECT_EQ(classInfo.classFlags, 0u);
        }
    }
    EXPECT_EQ(audioClasses, 1);
    factory2->release();
    factory->release();
    exit();
}
} // namespace
