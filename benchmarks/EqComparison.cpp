// What Skelland costs beside a parametric EQ, both as LV2 plug-ins in one plain host (liblilv, no JUCE):
// LSP Para Equalizer x32 Stereo with its 32 bands active (64 double-precision sections, a SIMD EQ's
// floor), held, against Skelland held at its defaults and with its distance swept continuously (a saw
// over 0.12 to 0.98 of the range every 20 s, a new value at every block). The same 180 s of stereo noise
// at 48 kHz in blocks of 512 goes through each; the cost is the thread's CPU time for the whole run, less
// the host's own (the same run with no plug-in), the fastest of a few runs. Prints each as a multiple of
// the EQ. LSP is LV2 only; benchmarks/eq-comparison.sh installs it (Debian's lsp-plugins-lv2).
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
#include <functional>
#include <map>
#include <random>
#include <string>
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

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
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
    const double start = threadSeconds();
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
    return threadSeconds() - start;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, SKELLAND_LV2_BINARY_DIR "/");
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    const auto find = [&](const char* uri)
    {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return found;
    };
    const LilvPlugin* skelland = find(skellandUri);
    const LilvPlugin* equalizer = find(equalizerUri);
    if (skelland == nullptr || equalizer == nullptr)
    {
        std::fprintf(stderr, "%s not found%s\n", skelland == nullptr ? skellandUri : equalizerUri,
                     equalizer == nullptr ? " (install Debian's lsp-plugins-lv2)" : "");
        lilv_world_free(world);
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
            Plugin plugin(world, equalizer, features);
            for (int band = 0; band < equalizerBands; ++band)
            {
                const std::string n = std::to_string(band);
                *plugin.control(("ft_" + n).c_str()) = 1.0f;
                *plugin.control(("f_" + n).c_str()) =
                    (float)(40.0 * std::pow(16000.0 / 40.0, band / (equalizerBands - 1.0)));
                *plugin.control(("g_" + n).c_str()) = band % 2 == 0 ? 2.0f : 0.5f;
                *plugin.control(("q_" + n).c_str()) = 1.0f;
            }
            return plugin.valid() ? pass(&plugin, noise, nothing, map) : 0.0;
        });

    const auto skellandRun = [&](bool sweep)
    {
        Plugin plugin(world, skelland, features);
        float* distance = plugin.control("distance");
        const std::function<void(int)> sweepBlock = [&](int block)
        {
            const double t = block * blockSize / sampleRate;
            const double x = sweepFrom + (sweepTo - sweepFrom) * std::fmod(t / sweepSeconds, 1.0);
            *distance = (float)(maxDistanceFeet * std::pow(x, 4.0));
        };
        return plugin.valid() && distance != nullptr ? pass(&plugin, noise, sweep ? sweepBlock : nothing, map)
                                                     : 0.0;
    };
    const double held = fastest([&] { return skellandRun(false); });
    const double swept = fastest([&] { return skellandRun(true); });
    lilv_world_free(world);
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
    return 0;
}
