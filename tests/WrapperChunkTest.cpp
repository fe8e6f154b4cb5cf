// The VST3 wrapper's chunk: our state block, then the wrapper's trailer with the bypass state. A damaged
// trailer never reaches past the chunk, is ignored, and leaves our block loadable; through the built
// VST3, thousands of damaged trailers load without harm.
#include "processor/WrapperChunk.h"
#include "HostedPlugins.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
using namespace skelland::testing;
using skelland::state::splitWrapperChunk;

constexpr std::size_t magicBytes = sizeof(skelland::state::wrapperTrailerMagic) - 1;

// The trailer exactly as the wrapper writes it: 8 zero bytes, its value tree, the tree's size, the magic.
juce::MemoryBlock trailer(const std::function<void(juce::ValueTree&)>& fill)
{
    juce::MemoryOutputStream out;
    out.writeInt64(0);
    juce::ValueTree tree(skelland::state::wrapperTrailerMagic);
    fill(tree);
    tree.writeToStream(out);
    out.writeInt64((juce::int64)(out.getDataSize() - 8));
    out << skelland::state::wrapperTrailerMagic;
    return out.getMemoryBlock();
}

juce::MemoryBlock bypassTrailer(const juce::var& bypass)
{
    return trailer([&](juce::ValueTree& tree) { tree.setProperty("Bypass", bypass, nullptr); });
}

juce::MemoryBlock savedState()
{
    MorvaneAudioProcessor processor;
    setParameters(processor, {{"distance", 0.8f}, {"gain", 0.3f}});
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

// Writes the 64-bit size field that stands before the magic text.
void setSizeField(juce::MemoryBlock& chunk, std::uint64_t size)
{
    const auto at = chunk.getSize() - magicBytes - 8;
    for (int i = 0; i < 8; ++i)
        chunk[at + (size_t)i] = (char)(size >> (8 * i));
}

TEST(WrapperChunk, SplitsIntactTrailersAndIgnoresDamagedOnes)
{
    const auto state = savedState();
    const auto stateOnly = state.getSize();
    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> chunk;
        std::size_t stateBytes; // 0: the whole chunk
        std::optional<bool> bypass;
    };
    auto with = [&](juce::MemoryBlock extra)
    {
        auto chunk = state;
        chunk.append(extra.getData(), extra.getSize());
        return chunk;
    };
    auto damagedSize = [&](std::uint64_t size)
    {
        return [=]
        {
            auto chunk = with(bypassTrailer(true));
            setSizeField(chunk, size);
            return chunk;
        };
    };
    // The trailer with the compressed number at `at` (a count or a size) replaced by the largest there is.
    auto claimingTheMost = [&](std::size_t at)
    {
        return [&, at]
        {
            auto chunk = with(bypassTrailer(true));
            const char largest[] = {4, '\xff', '\xff', '\xff', '\x7f'};
            chunk.removeSection(at, 2);
            chunk.insert(largest, sizeof largest, at);
            setSizeField(chunk, chunk.getSize() - stateOnly - 16 - magicBytes);
            return chunk;
        };
    };
    const Case cases[] = {
        {"bypassed", [&] { return with(bypassTrailer(true)); }, stateOnly, true},
        {"not bypassed", [&] { return with(bypassTrailer(false)); }, stateOnly, false},
        {"bypass stored as an int", [&] { return with(bypassTrailer(1)); }, stateOnly, true},
        {"bypass stored as a double 0", [&] { return with(bypassTrailer(0.0)); }, stateOnly, false},
        {"no bypass property", [&] { return with(trailer([](juce::ValueTree&) {})); }, stateOnly, false},
        {"bypass as text", [&] { return with(bypassTrailer("yes")); }, stateOnly, std::nullopt},
        {"no trailer", [&] { return state; }, 0, std::nullopt},
        {"size field 0x7fffffff", damagedSize(0x7fffffff), 0, std::nullopt},
        {"size field all ones", damagedSize(~std::uint64_t{0}), 0, std::nullopt},
        {"size field one past the chunk", damagedSize(stateOnly + 64), 0, std::nullopt},
        {"wrong tree type",
         [&]
         {
             auto chunk = with(bypassTrailer(true));
             chunk[stateOnly + 8] = 'X';
             return chunk;
         },
         0, std::nullopt},
        {"no zero bytes before the tree",
         [&]
         {
             auto chunk = with(bypassTrailer(true));
             chunk[stateOnly + 3] = 1;
             return chunk;
         },
         0, std::nullopt},
        {"a size that lands inside our block",
         [&]
         {
             auto chunk = with(bypassTrailer(true));
             setSizeField(chunk, chunk.getSize() - stateOnly - 16 - magicBytes + 8);
             return chunk;
         },
         0, std::nullopt},
        {"2^31 - 1 properties claimed", claimingTheMost(stateOnly + 8 + magicBytes + 1), stateOnly,
         std::nullopt},
        // The bypass value's size, after "Bypass\0".
        {"a value claiming 2 GB", claimingTheMost(stateOnly + 8 + magicBytes + 1 + 2 + 7), stateOnly,
         std::nullopt},
        {"only the magic text", [] { return juce::MemoryBlock("JUCEPrivateData", magicBytes); }, 0,
         std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto chunk = c.chunk();
        // A buffer of exactly the chunk's size: the sanitizer build reports any read past it.
        std::vector<char> exact((const char*)chunk.getData(), (const char*)chunk.getData() + chunk.getSize());
        const auto split = splitWrapperChunk(exact.data(), exact.size());
        EXPECT_EQ(split.stateBytes, c.stateBytes != 0 ? c.stateBytes : chunk.getSize());
        EXPECT_EQ(split.bypass, c.bypass);

        if (chunk.getSize() < stateOnly)
            continue;
        // Our block loads from what the split leaves.
        MorvaneAudioProcessor processor;
        processor.setStateInformation(exact.data(), (int)split.stateBytes);
        EXPECT_NEAR(parameterValue(processor, "distance"), 0.8f, 1e-6f);
        EXPECT_NEAR(parameterValue(processor, "gain"), 0.3f, 1e-6f);
    }
}

// The component state a VST3 host keeps: the hosted instance's state is an XML envelope around it.
juce::MemoryBlock componentState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto* child = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return component;
}

void setComponentState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(state, hostState);
    instance.setStateInformation(hostState.getData(), (int)hostState.getSize());
}

TEST(WrapperChunk, DamagedTrailersLoadThroughTheBuiltVst3WithoutHarm)
{
    juce::String error;
    auto instance = loadVst3(48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);

    const float saved[] = {0.8f, 0.1f, 0.33f, 0.6f, 0.25f, 0.9f};
    const float other[] = {0.2f, 0.7f, 0.5f, 0.0f, 1.0f, 0.4f};
    auto setAll = [&](const float* values, float bypassValue)
    {
        for (int i = 0; i < 6; ++i)
            findParameter(*instance, parameterNames[i])->setValueNotifyingHost(values[i]);
        bypass->setValueNotifyingHost(bypassValue);
    };
    setAll(saved, 1.0f);
    const auto chunk = componentState(*instance);
    // The trailer: "JUCEPrivateData" at the end, its size field before it, the tree, 8 zero bytes.
    ASSERT_GT(chunk.getSize(), 40u);
    ASSERT_EQ(juce::String((const char*)chunk.getData() + chunk.getSize() - magicBytes, magicBytes),
              "JUCEPrivateData");
    const auto split = splitWrapperChunk(chunk.getData(), chunk.getSize());
    ASSERT_EQ(split.bypass, std::optional<bool>(true));
    const std::size_t trailerStart = split.stateBytes, sizeField = chunk.getSize() - magicBytes - 8;

    std::mt19937 random(2026);
    const std::uint64_t sizes[] = {0x7fffffff, ~std::uint64_t{0}, chunk.getSize(), sizeField - trailerStart,
                                   (std::uint64_t)1 << 40};
    int loads = 0, damagedSizes = 0;
    for (int round = 0; round < 4000; ++round)
    {
        auto mutated = chunk;
        const int kind = round % 4;
        if (kind == 0) // the size field alone, to values that do not fit the chunk
        {
            const auto size = round / 4 < 5 ? sizes[round / 4] : (std::uint64_t)random() << 24 | random();
            setSizeField(mutated, size);
            ++damagedSizes;
        }
        else if (kind == 1) // bit flips anywhere in the trailer
        {
            for (int flips = 1 + (int)(random() % 4); flips > 0; --flips)
            {
                const auto at = trailerStart + random() % (chunk.getSize() - trailerStart);
                mutated[at] = (char)(mutated[at] ^ (1 << (random() % 8)));
            }
        }
        else if (kind == 2) // random bytes in the tree and its size field
        {
            for (int bytes = 1 + (int)(random() % 8); bytes > 0; --bytes)
                mutated[trailerStart + random() % (sizeField + 8 - trailerStart)] = (char)random();
        }
        else // bytes cut out of or added to the tree
        {
            const auto at = trailerStart + 8 + random() % (sizeField - trailerStart - 8);
            if (random() % 2 == 0)
            {
                mutated.removeSection(at, 1 + random() % 4);
            }
            else
            {
                const char junk[] = {'\x7f', '\0', '\x04', '\xff'};
                mutated.insert(junk, 1 + random() % 4, at);
            }
        }

        setAll(other, 0.0f);
        setComponentState(*instance, mutated);
        ++loads;
        // Only the trailer was touched: our block loads whatever the trailer holds.
        for (int i = 0; i < 6; ++i)
            ASSERT_NEAR(findParameter(*instance, parameterNames[i])->getValue(), saved[i], 1e-6f)
                << "round " << round << ", " << parameterNames[i];
        if (kind == 0) // a damaged size: the trailer is ignored and the bypass keeps its value
        {
            ASSERT_EQ(bypass->getValue(), 0.0f) << "round " << round;
        }
    }
    std::printf("[ figures  ] %d damaged chunks loaded through the built VST3 (%d with a damaged size)\n",
                loads, damagedSizes);

    // And an intact chunk still restores the bypass.
    setAll(other, 0.0f);
    setComponentState(*instance, chunk);
    EXPECT_EQ(bypass->getValue(), 1.0f);
}
} // namespace
