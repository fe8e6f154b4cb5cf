// libFuzzer target for the state loader. An input that starts with the envelope's magic ("VC2!") is a
// whole chunk as the VST3 wrapper gets it from a host: our block and the wrapper's trailer, split as the
// wrapper splits it. Any other input is the XML text of a state block, wrapped in the envelope without a
// zero byte. Either way the loader reads a buffer of exactly the input's size (so that any read past it
// is a sanitizer error). Checks: every parameter stays finite and within 0..1; a block the loader
// refuses changes nothing; what the plug-in then saves loads back to the same state.
#include "PluginProcessor.h"
#include "processor/StateLoading.h"
#include "processor/WrapperChunk.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr std::uint32_t envelopeMagic = 0x21324356;

// A state unlike the defaults, restored before every input so that a kept value is told from a reset.
const char* const referenceText =
    "<Morvane><PARAM id=\"distance\" value=\"0.8\"/><PARAM id=\"temperature\" "
    "value=\"0.1\"/><PARAM id=\"humidity\" value=\"0.33\"/><PARAM "
    "id=\"distanceAtt\" value=\"0.6\"/><PARAM id=\"dryWet\" value=\"0.25\"/><PARAM "
    "id=\"gain\" value=\"0.9\"/></Morvane>";

std::vector<std::uint8_t> envelope(const std::uint8_t* text, size_t size)
{
    std::vector<std::uint8_t> block(8 + size);
    const auto length = (std::uint32_t)size;
    for (int i = 0; i < 4; ++i)
    {
        block[(size_t)i] = (std::uint8_t)(envelopeMagic >> (8 * i));
        block[(size_t)(4 + i)] = (std::uint8_t)(length >> (8 * i));
    }
    if (size > 0)
        std::memcpy(block.data() + 8, text, size);
    return block;
}

void load(MorvaneAudioProcessor& processor, const std::vector<std::uint8_t>& block, size_t size)
{
    processor.setStateInformation(block.data(), (int)size);
}

bool startsWithMagic(const std::uint8_t* data, size_t size)
{
    if (size < 4)
        return false;
    std::uint32_t magic = 0;
    for (int i = 0; i < 4; ++i)
        magic |= (std::uint32_t)data[i] << (8 * i);
    return magic == envelopeMagic;
}

juce::MemoryBlock save(MorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

std::vector<float> values(MorvaneAudioProcessor& processor)
{
    std::vector<float> result;
    for (auto* parameter : processor.getParameters())
        result.push_back(parameter->getValue());
    return result;
}

void fail(const char* what)
{
    std::fprintf(stderr, "state fuzzer: %s\n", what);
    std::abort();
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaneAudioProcessor processor, reloaded;
    std::vector<std::uint8_t> reference =
        envelope(reinterpret_cast<const std::uint8_t*>(referenceText), std::strlen(referenceText));
    juce::MemoryBlock referenceSaved;
    bool holdsReference = false; // the processor still holds the reference state (the last input was refused)
};

Fixture* fixture = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixture = new Fixture;
    load(fixture->processor, fixture->reference, fixture->reference.size());
    fixture->referenceSaved = save(fixture->processor);
    fixture->holdsReference = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > (size_t)skelland::state::maxTextBytes)
        return -1;
    auto& processor = fixture->processor;
    if (!fixture->holdsReference)
        load(processor, fixture->reference, fixture->reference.size());

    std::vector<std::uint8_t> block;
    size_t stateBytes = 0;
    if (startsWithMagic(data, size))
    {
        // Our block as the wrapper splits it off, in a buffer of exactly its size.
        stateBytes = skelland::state::splitWrapperChunk(data, size).stateBytes;
        if (stateBytes > size)
            fail("the split claims more than the chunk holds");
        block.assign(data, data + stateBytes);
    }
    else
    {
        block = envelope(data, size);
        stateBytes = block.size();
    }
    const bool accepted =
        skelland::state::parseStateBlock(block.data(), (int)stateBytes, "Morvane").isValid();
    load(processor, block, stateBytes);
    fixture->holdsReference = !accepted;

    for (float value : values(processor))
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            fail("a parameter is not finite or outside 0..1");

    const auto saved = save(processor);
    if (!accepted)
    {
        if (saved != fixture->referenceSaved)
            fail("a refused block changed the state");
        return 0;
    }

    // The saved tree names all six parameters, so what the other processor held before does not matter.
    auto& reloaded = fixture->reloaded;
    reloaded.setStateInformation(saved.getData(), (int)saved.getSize());
    if (values(reloaded) != values(processor))
        fail("a saved block loads back to other values");
    if (save(reloaded) != saved)
        fail("a saved block loads back to another block");
    return 0;
}
