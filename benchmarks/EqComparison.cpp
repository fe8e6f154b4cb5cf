// What Skelland costs beside a parametric EQ, both as LV2 plug-ins in one plain host (liblilv, no JUCE):
// LSP Para Equalizer x32 Stereo with its 32 bands active (64 double-precision sections, a SIMD EQ's
// floor), held, against Skelland held at its defaults and with its distance swept continuously (a saw
// over 0.12 to 0.98 of the range every 20 s, a new value at every block). The same 180 s of stereo noise
// at 48 kHz in blocks of 512 goes through each; the cost is the process's CPU time for the whole run (the
// plug-ins' own threads included), less the host's own (the same run with no plug-in), the fastest of a
// few runs. Prints each as a multiple of the EQ, measured in the same run. A second Skelland bundle (an
// earlier build) given as SKELLAND_BEFORE_LV2 is measured beside it. LSP is LV2 only;
// benchmarks/eq-comparison.sh installs it (Debian's lsp-plugins-lv2).
//   skelland_eq_comparison [seconds, default 180] [runs, default 3]
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr std::size_t atomCapacity = 8192;
constexpr const char* skellandUri = "urn:brantock:skelland";
constexpr const char* equalizerUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x32_stereo";
constexpr int equalizerBands = 32;

// The sweep: normalised distance 0.12 to 0.98 every 20 s, as feet on the port (105600 ft x^4).
constexpr double sweepFrom = 0.12, sweepTo = 0.98, sweepSeconds = 20.0, maxDistanceFeet = 105600.0;

class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        return ids[uri] = (LV2_URID)(ids.size() + 1);
    }
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle handle, const char* uri)
                         {
                             return static_cast<UridMap*>(handle)->map(uri);
                         }};

private:
    std::map<std::string, LV2_URID> ids;
};

// One plug-in instance with every port connected to a buffer of this host: audio ports in order, control
// inputs at their defaults, atom sequences empty.
class Plugin
{
public:
    Plugin(LilvWorld* lilvWorld, const LilvPlugin* lilvPlugin, const LV2_Feature* const* features)
        : world(lilvWorld), plugin(lilvPlugin)
    {
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        if (instance == nullptr)
            return;
        const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
        controls.assign(ports, 0.0f);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        atoms.assign(ports, std::vector<std::uint64_t>(atomCapacity / sizeof(std::uint64_t)));
        LilvNode* audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        for (std::uint32_t index = 0; index < ports; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio))
            {
                auto& channels = isInput ? audioIn : audioOut;
                channels.emplace_back(blockSize, 0.0f);
                lilv_instance_connect_port(instance, index, channels.back().data());
            }
            else if (lilv_port_is_a(plugin, port, control))
            {
                controls[index] = std::isnan(defaults[index]) ? 0.0f : defaults[index];
                lilv_instance_connect_port(instance, index, &controls[index]);
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                atomInputs.emplace_back(index, isInput);
                lilv_instance_connect_port(instance, index, atoms[index].data());
            }
        }
        for (LilvNode* node : {audio, control, input, atom})
            lilv_node_free(node);
        lilv_instance_activate(instance);
    }
    ~Plugin()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool valid() const { return instance != nullptr && audioIn.size() == 2 && audioOut.size() == 2; }

    float* control(const char* symbol)
    {
        LilvNode* name = lilv_new_string(world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
        lilv_node_free(name);
        return port != nullptr ? &controls[lilv_port_get_index(plugin, port)] : nullptr;
    }

    // The host's side of one block: the input audio, empty sequences in, room for the plug-in's out.
    void prepare(const float* left, const float* right, LV2_URID chunk, LV2_URID sequence)
    {
        std::copy_n(left, blockSize, audioIn[0].begin());
        std::copy_n(right, blockSize, audioIn[1].begin());
        for (const auto& [index, isInput] : atomInputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(atoms[index].data());
            if (isInput)
            {
                atom->atom.type = sequence;
                atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
                atom->body.unit = 0;
                atom->body.pad = 0;
            }
            else
            {
                atom->atom.type = chunk;
                atom->atom.size = (std::uint32_t)(atomCapacity - sizeof(LV2_Atom));
            }
        }
    }

    void run() { lilv_instance_run(instance, blockSize); }

private:
    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    std::vector<std::vector<std::uint64_t>> atoms;
    std::vector<std::pair<std::uint32_t, bool>> atomInputs;
};

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1.0e-9 * (double)now.tv_nsec;
}

struct Noise
{
    std::vector<float> left, right;
};

Noise makeNoise(double seconds)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    Noise noise;
    const auto samples = (std::size_t)(seconds * sampleRate) / blockSize * blockSize;
    noise.left.resize(samples);
    noise.right.resize(samples);
    for (std::size_t i = 0; i < samples; ++i)
    {
        noise.left[i] = uniform(random);
        noise.right[i] = uniform(random);
    }
    return noise;
}

// CPU seconds of one pass over the noise; `beforeBlock` sets the block's controls, `plugin` may be null
// (the host's own work).
double pass(Plugin* plugin, const Noise& noise, const std::function<void(int)>& beforeBlock, UridMap& map)
{
    const LV2_URID chunk = map.map(LV2_ATOM__Chunk), sequence = map.map(LV2_ATOM__Sequence);
    std::vector<float> scratch(2 * blockSize);
    const int blocks = (int)(noise.left.size() / blockSize);
    const double start = processSeconds();
    for (int block = 0; block < blocks; ++block)
    {
        beforeBlock(block);
        const float* left = noise.left.data() + (std::size_t)block * blockSize;
        const float* right = noise.right.data() + (std::size_t)block * blockSize;
        if (plugin != nullptr)
        {
            plugin->prepare(left, right, chunk, sequence);
            plugin->run();
        }
        else
        {
            std::copy_n(left, blockSize, scratch.begin());
            std::copy_n(right, blockSize, scratch.begin() + blockSize);
        }
    }
    return processSeconds() - start;
}
struct WorldDeleter
{
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
using WorldPtr = std::unique_ptr<LilvWorld, WorldDeleter>;

const LilvPlugin* pluginIn(LilvWorld* world, const char* uri)
{
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return found;
}

// Skelland from one bundle directory.
const LilvPlugin* loadBundle(LilvWorld* world, const std::string& directory)
{
    LilvNode* node = lilv_new_file_uri(world, nullptr, (directory + "/").c_str());
    lilv_world_load_bundle(world, node);
    lilv_node_free(node);
    return pluginIn(world, skellandUri);
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // The EQ from the system's LV2 path; each Skelland bundle in a world of its own, so that an installed
    // copy with the same URI is never the one measured.
    const WorldPtr equalizerWorld(lilv_world_new());
    lilv_world_load_all(equalizerWorld.get());
    const LilvPlugin* equalizer = pluginIn(equalizerWorld.get(), equalizerUri);
    const WorldPtr skellandWorld(lilv_world_new());
    const LilvPlugin* skelland = loadBundle(skellandWorld.get(), SKELLAND_LV2_BINARY_DIR);
    const char* beforeBundle = std::getenv("SKELLAND_BEFORE_LV2");
    const WorldPtr beforeWorld(lilv_world_new());
    const LilvPlugin* before =
        beforeBundle != nullptr && *beforeBundle != 0 ? loadBundle(beforeWorld.get(), beforeBundle) : nullptr;
    if (skelland == nullptr || equalizer == nullptr ||
        (beforeBundle != nullptr && *beforeBundle != 0 && before == nullptr))
    {
        std::fprintf(stderr, "%s\n",
                     equalizer == nullptr
                         ? "LSP Para Equalizer x32 Stereo not found (install Debian's lsp-plugins-lv2)"
                         : "no Skelland in the bundle given");
        return 1;
    }

    UridMap map;
    std::int32_t maxBlock = blockSize;
    LV2_Options_Option options[2]{{LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__maxBlockLength),
                                   sizeof(std::int32_t), map.map(LV2_ATOM__Int), &maxBlock},
                                  {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &map.feature};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    const Noise noise = makeNoise(seconds);
    // Skelland's diagnostic table, printed while the sweep passes 2 km, goes nowhere (its writing still
    // counts).
    std::fflush(stderr);
    const int standardError = dup(fileno(stderr));
    const int nullDevice = open("/dev/null", O_WRONLY);
    if (nullDevice >= 0)
    {
        dup2(nullDevice, fileno(stderr));
        close(nullDevice);
    }
    const std::function<void(int)> nothing = [](int) {
    };
    const auto fastest = [&](const std::function<double()>& measure)
    {
        double best = 1.0e30;
        for (int run = 0; run < runs; ++run)
            best = std::min(best, measure());
        return best;
    };
    const double host = fastest([&] { return pass(nullptr, noise, nothing, map); });

    // The EQ: 32 bell bands from 40 Hz to 16 kHz, +-6 dB, Q 1, in IIR mode.
    const double eq = fastest(
        [&]
        {
            Plugin plugin(equalizerWorld.get(), equalizer, features);
            if (!plugin.valid())
                return 0.0;
            for (int band = 0; band < equalizerBands; ++band)
            {
                const std::string n = std::to_string(band);
                const float values[]{1.0f,
                                     (float)(40.0 * std::pow(16000.0 / 40.0, band / (equalizerBands - 1.0))),
                                     band % 2 == 0 ? 2.0f : 0.5f, 1.0f};
                const char* names[]{"ft_", "f_", "g_", "q_"};
                for (int i = 0; i < 4; ++i)
                {
                    float* port = plugin.control((names[i] + n).c_str());
                    if (port == nullptr)
                        return 0.0;
                    *port = values[i];
                }
            }
            return plugin.valid() ? pass(&plugin, noise, nothing, map) : 0.0;
        });

    const auto skellandRun = [&](LilvWorld* bundleWorld, const LilvPlugin* bundlePlugin, bool sweep)
    {
        Plugin plugin(bundleWorld, bundlePlugin, features);
        float* distance = plugin.valid() ? plugin.control("distance") : nullptr;
        const std::function<void(int)> sweepBlock = [&](int block)
        {
            const double t = block * blockSize / sampleRate;
            const double x = sweepFrom + (sweepTo - sweepFrom) * std::fmod(t / sweepSeconds, 1.0);
            *distance = (float)(maxDistanceFeet * std::pow(x, 4.0));
        };
        return plugin.valid() && distance != nullptr ? pass(&plugin, noise, sweep ? sweepBlock : nothing, map)
                                                     : 0.0;
    };
    const double held = fastest([&] { return skellandRun(skellandWorld.get(), skelland, false); });
    const double swept = fastest([&] { return skellandRun(skellandWorld.get(), skelland, true); });
    double heldBefore = 0.0, sweptBefore = 0.0;
    if (before != nullptr)
    {
        heldBefore = fastest([&] { return skellandRun(beforeWorld.get(), before, false); });
        sweptBefore = fastest([&] { return skellandRun(beforeWorld.get(), before, true); });
    }
    std::fflush(stderr);
    dup2(standardError, fileno(stderr));
    close(standardError);
    if (eq <= 0.0 || held <= 0.0 || swept <= 0.0)
    {
        std::fprintf(stderr, "a plug-in could not be instantiated\n");
        return 1;
    }

    const double eqCost = eq - host;
    std::printf("%.0f s of stereo noise at 48 kHz in blocks of %d, CPU seconds (fastest of %d runs, less the "
                "host's own %.3f s):\n",
                seconds, blockSize, runs, host);
    std::printf("  LSP Para Equalizer x32 Stereo, 32 bands, held  %7.3f s  1.00 x\n", eqCost);
    std::printf("  Skelland, held at its defaults                 %7.3f s  %.2f x\n", held - host,
                (held - host) / eqCost);
    std::printf("  Skelland, distance swept 0.12 to 0.98 / 20 s   %7.3f s  %.2f x  (goal: at most 1.0 x)\n",
                swept - host, (swept - host) / eqCost);
    if (before != nullptr)
    {
        std::printf("  before (SKELLAND_BEFORE_LV2), held             %7.3f s  %.2f x\n", heldBefore - host,
                    (heldBefore - host) / eqCost);
        std::printf("  before, distance swept                         %7.3f s  %.2f x\n", sweptBefore - host,
                    (sweptBefore - host) / eqCost);
    }
    return 0;
}
