// The built LV2 bundle in a plain host made with liblilv, the library LV2 hosts load plug-ins with (no
// JUCE on this side). The host reads the parameters from the plug-in's patch:Set messages, as Ardour
// does, checks that activate() resets the sound, and that run() allocates nothing and calls the system
// never, with the host's messages in the same call and the plug-in's window open where a display is.
#include "AllocationCounter.h"
#include "SanitizerBuild.h"
#include "SystemCallCounter.h"
#include "X11ParentWindow.h"

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* pluginUri = "urn:brantock:skelland";
constexpr double sampleRate = 48000.0;
constexpr std::uint32_t blockSize = 512;
constexpr std::size_t atomCapacity = 16384;

const std::map<std::string, float> defaults{{"distance", 0.31071383f}, {"temperature", 0.625f},
                                            {"humidity", 0.7f},        {"distanceAtt", 0.0f},
                                            {"dryWet", 1.0f},          {"gain", 0.56233484f}};

// The build's bundle, or the one SKELLAND_LV2_BUNDLE names (the package test points it into a package).
std::string bundleDirectory()
{
    const char* named = std::getenv("SKELLAND_LV2_BUNDLE");
    return named != nullptr && *named != 0 ? named : SKELLAND_LV2_BINARY_DIR;
}

// The host's URI map, shared by every instance.
class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back(uri);
        return ids[uri] = (LV2_URID)uris.size();
    }
    const char* unmap(LV2_URID id) const
    {
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri)
                            {
                                return ((UridMap*)h)->map(uri);
                            }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id)
                                {
                                    return ((UridMap*)h)->unmap(id);
                                }};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

class Lv2Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        world = lilv_world_new();
        const std::string bundle = "file://" + bundleDirectory() + "/";
        LilvNode* bundleUri = lilv_new_uri(world, bundle.c_str());
        lilv_world_load_bundle(world, bundleUri);
        lilv_node_free(bundleUri);
        LilvNode* uri = lilv_new_uri(world, pluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    static void TearDownTestSuite() { lilv_world_free(world); }

    void SetUp() override { ASSERT_NE(plugin, nullptr) << "the bundle in " << bundleDirectory(); }

    // One instance with its ports connected to buffers of this host.
    struct Instance
    {
        LilvInstance* lilv = nullptr;
        std::vector<std::vector<float>> audioIn, audioOut;
        alignas(8) std::uint8_t input[atomCapacity]{}, output[atomCapacity]{};
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
        ~Instance()
        {
            if (lilv != nullptr)
                lilv_instance_free(lilv);
        }
    };

    std::unique_ptr<Instance> instantiate()
    {
        auto instance = std::make_unique<Instance>();
        instance->lilv = lilv_plugin_instantiate(plugin, sampleRate, features.data());
        if (instance->lilv == nullptr)
            return nullptr;
        instance->audioIn.assign(2, std::vector<float>(blockSize));
        instance->audioOut.assign(2, std::vector<float>(blockSize));
        auto connect = [&](const char* symbol, void* buffer)
        {
            LilvNode* name = lilv_new_string(world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
            lilv_node_free(name);
            ASSERT_NE(port, nullptr) << symbol;
            lilv_instance_connect_port(instance->lilv, lilv_port_get_index(plugin, port), buffer);
        };
        connect("audio_in_1", instance->audioIn[0].data());
        connect("audio_in_2", instance->audioIn[1].data());
        connect("audio_out_1", instance->audioOut[0].data());
        connect("audio_out_2", instance->audioOut[1].data());
        connect("in", instance->input);
        connect("out", instance->output);
        connect("latency", &instance->latency);
        connect("freeWheeling", &instance->freeWheeling);
        connect("enabled", &instance->enabled);
        return instance;
    }

    // Messages for one run: each writes one object into the input sequence.
    using Message = std::function<void(LV2_Atom_Forge&)>;

    Message patchGet(const char* parameter = nullptr)
    {
        return [this, parameter](LV2_Atom_Forge& forge)
        {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &frame, 0, urid(LV2_PATCH__Get));
            if (parameter != nullptr)
            {
                lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
                lv2_atom_forge_urid(&forge, urid(propertyUri(parameter).c_str()));
            }
            lv2_atom_forge_pop(&forge, &frame);
        };
    }

    Message patchSet(const char* parameter, float value)
    {
        return [this, parameter, value](LV2_Atom_Forge& forge)
        {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &frame, 0, urid(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urid(propertyUri(parameter).c_str()));
            lv2_atom_forge_key(&forge, urid(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &frame);
        };
    }

    // Runs one block with the given messages; returns the values the plug-in announced with patch:Set,
    // by parameter id.
    std::map<std::string, float> run(Instance& instance, const std::vector<Message>& messages = {})
    {
        prepareRun(instance, messages);
        lilv_instance_run(instance.lilv, blockSize);
        return announcedValues(instance);
    }

    // The host's side of a run: the input sequence holds the messages, the output sequence is empty.
    void prepareRun(Instance& instance, const std::vector<Message>& messages)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &uridMap.mapFeature);
        lv2_atom_forge_set_buffer(&forge, instance.input, sizeof instance.input);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& message : messages)
            message(forge);
        lv2_atom_forge_pop(&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(instance.output);
        out->atom.type = urid(LV2_ATOM__Chunk);
        out->atom.size = (std::uint32_t)(sizeof instance.output - sizeof(LV2_Atom));
    }

    std::map<std::string, float> announcedValues(Instance& instance)
    {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(instance.output);
        std::map<std::string, float> announced;
        LV2_ATOM_SEQUENCE_FOREACH(out, event)
        {
            if (event->body.type != urid(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != urid(LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, urid(LV2_PATCH__property), &property, urid(LV2_PATCH__value), &value,
                                0);
            if (property == nullptr || value == nullptr || property->type != urid(LV2_ATOM__URID) ||
                value->type != urid(LV2_ATOM__Float))
                continue;
            const std::string uri = uridMap.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            announced[uri.substr(std::strlen(pluginUri) + 1)] =
                reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        }
        return announced;
    }

    static std::string propertyUri(const char* parameter) { return std::string(pluginUri) + ":" + parameter; }
    LV2_URID urid(const char* uri) { return uridMap.map(uri); }

    static LilvWorld* world;
    static const LilvPlugin* plugin;
    UridMap uridMap;
    std::int32_t maxBlock = blockSize;
    LV2_Options_Option options[2]{{LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength),
                                   sizeof(std::int32_t), urid(LV2_ATOM__Int), &maxBlock},
                                  {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &uridMap.mapFeature};
    LV2_Feature unmapFeature{LV2_URID__unmap, &uridMap.unmapFeature};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features{&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature,
                                             nullptr};
};

LilvWorld* Lv2Host::world = nullptr;
const LilvPlugin* Lv2Host::plugin = nullptr;

void expectValues(const std::map<std::string, float>& announced, const std::map<std::string, float>& expected)
{
    EXPECT_EQ(announced.size(), expected.size());
    for (const auto& [id, value] : expected)
    {
        const auto found = announced.find(id);
        ASSERT_NE(found, announced.end()) << id << " was not announced";
        EXPECT_NEAR(found->second, value, 1e-6f) << id;
    }
}

TEST_F(Lv2Host, ValuesAreAnnouncedAfterInstantiationAndAnsweredToPatchGet)
{
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    lilv_instance_activate(instance->lilv);

    // Once after instantiation, unasked; then nothing until asked.
    expectValues(run(*instance), defaults);
    EXPECT_TRUE(run(*instance).empty());

    // patch:Get for everything, and for one property.
    expectValues(run(*instance, {patchGet()}), defaults);
    expectValues(run(*instance, {patchGet("humidity")}), {{"humidity", 0.7f}});

    // A value the host sets is what a later patch:Get reads.
    EXPECT_TRUE(run(*instance, {patchSet("distance", 0.42f)}).empty());
    auto expected = defaults;
    expected["distance"] = 0.42f;
    expectValues(run(*instance, {patchGet()}), expected);
    lilv_instance_deactivate(instance->lilv);
}

TEST_F(Lv2Host, ARestoredStateIsAnnouncedByAFreshInstance)
{
    const std::map<std::string, float> chosen{{"distance", 0.45f}, {"temperature", 0.1f},
                                              {"humidity", 0.33f}, {"distanceAtt", 0.6f},
                                              {"dryWet", 0.25f},   {"gain", 0.9f}};
    auto source = instantiate();
    ASSERT_NE(source, nullptr);
    lilv_instance_activate(source->lilv);
    std::vector<Message> sets;
    for (const auto& [id, value] : chosen)
        sets.push_back(patchSet(id.c_str(), value));
    run(*source, sets);

    LilvState* state = lilv_state_new_from_instance(
        plugin, source->lilv, &uridMap.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [](const char*, void*, std::uint32_t* size, std::uint32_t* type) -> const void*
        {
            *size = 0;
            *type = 0;
            return nullptr;
        },
        nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    ASSERT_NE(state, nullptr);

    auto restored = instantiate();
    ASSERT_NE(restored, nullptr);
    lilv_instance_activate(restored->lilv);
    expectValues(run(*restored), defaults); // announced after instantiation
    lilv_state_restore(state, restored->lilv, nullptr, nullptr, 0, features.data());
    expectValues(run(*restored), chosen); // and again after the restore
    lilv_state_free(state);
}

TEST_F(Lv2Host, ActivateForgetsTheSoundBefore)
{
    // A loud burst through the default 300 m of air, then silence: the filter rings on unless the host
    // deactivates and activates the plug-in in between (Ardour does so after every export).
    auto peakOfSilenceAfterBurst = [&](bool reactivate)
    {
        auto instance = instantiate();
        EXPECT_NE(instance, nullptr);
        lilv_instance_activate(instance->lilv);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        for (int block = 0; block < 20; ++block)
        {
            for (auto& channel : instance->audioIn)
                for (auto& sample : channel)
                    sample = noise(random);
            run(*instance);
        }
        if (reactivate)
        {
            lilv_instance_deactivate(instance->lilv);
            lilv_instance_activate(instance->lilv);
        }
        float peak = 0.0f;
        for (auto& channel : instance->audioIn)
            std::fill(channel.begin(), channel.end(), 0.0f);
        for (int block = 0; block < 4; ++block)
        {
            run(*instance);
            for (const auto& channel : instance->audioOut)
                for (float sample : channel)
                    peak = std::max(peak, std::abs(sample));
        }
        lilv_instance_deactivate(instance->lilv);
        return peak;
    };
    EXPECT_GT(peakOfSilenceAfterBurst(false), 1e-3f); // the tail is there to be forgotten
    EXPECT_EQ(peakOfSilenceAfterBurst(true), 0.0f);   // exact zeros after activate
}

// The plug-in's window, as a host opens it: the bundle's UI in an X window of the host's, with access
// to the instance, and its idle callback called on the host's UI thread. JUCE's LV2 window needs a
// parent window, so it opens only where there is a display.
class PluginWindow
{
public:
    PluginWindow(const LilvPlugin* plugin, LilvInstance* instance, LV2_URID_Map* map)
    {
        if (!parent.exists())
            return;
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        LILV_FOREACH(uis, i, uis)
        {
            const LilvUI* ui = lilv_uis_get(uis, i);
            char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
            char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
            library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
            auto* entry =
                library != nullptr ? (LV2UI_DescriptorFunction)dlsym(library, "lv2ui_descriptor") : nullptr;
            descriptor = entry != nullptr ? entry(0) : nullptr;
            if (descriptor != nullptr)
            {
                const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(instance)};
                const LV2_Feature parentFeature{LV2_UI__parent, (void*)parent.id()};
                const LV2_Feature mapFeature{LV2_URID__map, map};
                const LV2_Feature* features[] = {&instanceAccess, &parentFeature, &mapFeature, nullptr};
                LV2UI_Widget widget = nullptr;
                handle = descriptor->instantiate(
                    descriptor, pluginUri, bundle,
                    [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget,
                    features);
                if (descriptor->extension_data != nullptr)
                    idleInterface =
                        (const LV2UI_Idle_Interface*)descriptor->extension_data(LV2_UI__idleInterface);
            }
            lilv_free(binary);
            lilv_free(bundle);
            break;
        }
        lilv_uis_free(uis);
    }

    ~PluginWindow()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
        if (library != nullptr)
            dlclose(library);
    }

    bool hasDisplay() const { return parent.exists(); }
    bool isOpen() const { return handle != nullptr; }

    // What a host's UI thread does between two looks at its own events.
    void idle()
    {
        if (idleInterface != nullptr)
            idleInterface->idle(handle);
    }

private:
    X11ParentWindow parent;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
};

// run() is the plug-in's audio callback: with the host's automation of all six parameters arriving as
// patch:Set messages in the same call, it allocates nothing and makes no system call, while its window
// is open (where a display is: CTest runs this test once more on a virtual one).
TEST_F(Lv2Host, RunAllocatesNothingAndCallsTheSystemNever)
{
    using skelland::testing::ScopedAllocationCount;
    using skelland::testing::SystemCallCounter;
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    lilv_instance_activate(instance->lilv);
    run(*instance); // the values announced after instantiation

    PluginWindow window(plugin, instance->lilv, &uridMap.mapFeature);
    if (window.hasDisplay())
    {
        ASSERT_TRUE(window.isOpen()) << "the plug-in's window did not open on the display";
    }

    const char* ids[] = {"distance", "temperature", "humidity", "distanceAtt", "dryWet", "gain"};
    for (const char* id : ids) // every URI mapped before counting: the host's map allocates
        urid(propertyUri(id).c_str());

    constexpr int blocks = 300;
    std::size_t allocations = 0, systemCalls = 0;
    std::array<long, SystemCallCounter::keptCalls> firstCalls{};
    bool counted = false;
    std::atomic<bool> finished{false};
    std::thread audio(
        [&]
        {
            counted = SystemCallCounter::installOnThisThread();
            SystemCallCounter::resetCount();
            auto automationAt = [&](int block)
            {
                std::vector<Message> automation;
                for (int p = 0; p < 6; ++p)
                    automation.push_back(
                        patchSet(ids[p], 0.2f + 0.6f * (float)((block * (p + 1)) % blocks) / blocks));
                return automation;
            };
#if SKELLAND_SANITIZED
            // The sanitizer build's type checks look each new pair of types up once, with a pipe and a
            // write; a host's audio thread has been through these calls before.
            prepareRun(*instance, automationAt(blocks - 1));
            lilv_instance_run(instance->lilv, blockSize);
#endif
            for (int block = 0; block < blocks; ++block)
            {
                prepareRun(*instance, automationAt(block));
                {
                    const ScopedAllocationCount counting;
                    SystemCallCounter::setCounting(true);
                    lilv_instance_run(instance->lilv, blockSize);
                    SystemCallCounter::setCounting(false);
                    allocations += counting.count();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the window gets to look
            }
            systemCalls = SystemCallCounter::count();
            firstCalls = SystemCallCounter::firstCalls();
            finished.store(true);
        });
    while (!finished.load())
    {
        window.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    window.idle();

    std::printf(
        "[ figures  ] %d run() calls with 6 patch:Set each, window %s: %zu allocations, %zu system calls\n",
        blocks, window.isOpen() ? "open" : "closed (no display)", allocations, systemCalls);
    ASSERT_TRUE(counted);
    EXPECT_EQ(allocations, 0u);
    std::string numbers;
    for (std::size_t i = 0; i < std::min(systemCalls, firstCalls.size()); ++i)
        numbers += " " + std::to_string(firstCalls[i]);
    EXPECT_EQ(systemCalls, 0u) << "first system call numbers:" << numbers;
    lilv_instance_deactivate(instance->lilv);
}
} // namespace
