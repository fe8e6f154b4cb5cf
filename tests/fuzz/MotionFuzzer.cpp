// libFuzzer target for the renderer's moving source: a command line drawn from the input (a pass-by or a
// drawn path, or a held distance, in any of their units, with the temperature, the rate, the block size,
// --propagation and --generate's length), read by the renderer's parser. Whatever it accepts is rendered
// short as the renderer renders it: the trajectory, the propagation and the listener's signal block by
// block over a window of the source. Checks: no crash or abort (the sanitizers' findings), no sample
// that is not a finite number, the blocks equal to one call over the whole signal bit for bit, and no
// allocation beyond libFuzzer's limit.
#include "dsp/FractionalDelay.h"
#include "ListenerSignal.h"
#include "RenderOptions.h"
#include "SignalSource.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Short renders: a source of at most this many samples, and listeners of at most this many (a far
// source's delay alone can reach millions).
constexpr int longestSource = 4096;
constexpr int longestListener = 1 << 21;

// A number as a user might type it: ordinary, extreme or at the edges the model cares about.
std::string number(FuzzedDataProvider& in)
{
    static const double edges[] = {0.0,    1.0e-200,          1.0e-9, 0.01,    0.5,  1.0,  25.0,    326.05,
                                   343.21, 343.2146192504217, 1.0e6,  1.0e300, -1.0, -0.0, 32186.9, 1e-3};
    char text[64];
    switch (in.ConsumeIntegralInRange(0, 3))
    {
    case 0:
        std::snprintf(text, sizeof text, "%.17g", in.PickValueInArray(edges));
        break;
    case 1:
        std::snprintf(text, sizeof text, "%.17g", in.ConsumeFloatingPointInRange(-10.0, 1000.0));
        break;
    case 2:
        std::snprintf(text, sizeof text, "%.17g", in.ConsumeFloatingPoint<double>());
        break;
    default:
        return in.ConsumeRandomLengthString(12); // not a number at all, sometimes
    }
    return text;
}

std::string withUnit(FuzzedDataProvider& in, std::initializer_list<const char*> units)
{
    const std::vector<const char*> choices(units);
    return number(in) + choices[in.ConsumeIntegralInRange<size_t>(0, choices.size() - 1)];
}

juce::StringArray commandLine(FuzzedDataProvider& in)
{
    juce::StringArray arguments;
    switch (in.ConsumeIntegralInRange(0, 2))
    {
    case 0:
        arguments.addArray({"--pass-by", juce::String(withUnit(in, {"m/s", "km/h", "mph"}) + "," +
                                                      withUnit(in, {"m", "km", "ft", "mi"}) + "," +
                                                      withUnit(in, {"s", "ms"}))});
        break;
    case 1:
    {
        std::string keys;
        const int count = in.ConsumeIntegralInRange(1, 6);
        for (int k = 0; k < count; ++k)
            keys +=
                (k > 0 ? "," : "") + withUnit(in, {"s", "ms"}) + "=" + withUnit(in, {"m", "km", "ft", "mi"});
        arguments.addArray({"--path", juce::String(keys)});
        break;
    }
    default:
        arguments.addArray({"--distance", juce::String(withUnit(in, {"m", "km", "ft", "mi", ""}))});
    }
    if (in.ConsumeBool())
        arguments.addArray({"--temperature", juce::String(withUnit(in, {"C", "F"}))});
    if (in.ConsumeBool())
        arguments.addArray({"--rate", juce::String(number(in))});
    if (in.ConsumeBool())
        arguments.addArray({"--block-size", juce::String(in.ConsumeIntegralInRange(0, 5000))});
    if (in.ConsumeBool())
        arguments.add("--propagation");
    arguments.addArray({"--generate", juce::String(number(in)), "out.wav"});
    return arguments;
}

void fail(const char* what)
{
    std::fprintf(stderr, "motion fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto parsed = skelland::render::parseRenderArguments(commandLine(in));
    if (!parsed.options)
        return 0;
    const auto& options = *parsed.options;
    const double rate = options.sampleRate;
    const int sourceLength =
        (int)std::min<double>(longestSource, std::llround(options.generateSeconds * rate));
    const skelland::propagation::Propagation propagation(
        skelland::render::trajectoryOf(options),
        options.propagation ? skelland::render::speedOfSoundFor(options) : 0.0);

    // The whole source at once, the plain reference.
    auto reference = skelland::render::makePinkNoise(rate, sourceLength);
    std::vector<std::vector<float>> source(2, std::vector<float>((size_t)sourceLength));
    float* sourcePointers[] = {source[0].data(), source[1].data()};
    juce::String error;
    if (!reference->read(sourcePointers, sourceLength, error))
        fail("the source could not be read");

    auto streamed = skelland::render::makePinkNoise(rate, sourceLength);
    skelland::render::ListenerSignal listener(*streamed, propagation);
    const int length = listener.length();
    if (length < 0 || length > longestListener)
        return 0; // too long for a short render (the renderer itself refuses what no file holds)
    std::vector<std::vector<float>> whole(2, std::vector<float>((size_t)length));
    if (propagation.propagates())
    {
        const skelland::dsp::ListenerWarp warp(propagation, rate, sourceLength);
        const float* sent[] = {source[0].data(), source[1].data()};
        float* heard[] = {whole[0].data(), whole[1].data()};
        warp.process(sent, heard, 2);
    }
    else
        whole = source;

    const int blockSize = std::max(1, std::min(options.blockSize, 4096));
    std::vector<std::vector<float>> block(2, std::vector<float>((size_t)blockSize));
    float* blockPointers[] = {block[0].data(), block[1].data()};
    for (int start = 0; start < length; start += blockSize)
    {
        const int count = std::min(blockSize, length - start);
        if (!listener.read(blockPointers, count, error))
            fail("the listener's signal could not be read");
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
            {
                if (!std::isfinite(block[(size_t)channel][(size_t)i]))
                    fail("a sample is not a finite number");
                if (std::memcmp(&block[(size_t)channel][(size_t)i],
                                &whole[(size_t)channel][(size_t)(start + i)], sizeof(float)) != 0)
                    fail("the blocks differ from one call over the whole signal");
            }
    }
    return 0;
}
