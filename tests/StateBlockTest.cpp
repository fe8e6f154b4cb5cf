#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using skelland::testing::parameterValue;
using skelland::testing::setParameter;

constexpr const char* ids[] = {"distance", "temperature", "humidity", "distanceAtt", "dryWet", "gain"};

juce::MemoryBlock saveState(MorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Wraps XML text in the state envelope: magic, length, text, zero byte.
juce::MemoryBlock envelope(const juce::String& xml, juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    out.writeInt((int)magic);
    out.writeInt(0);
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte(0);
    auto block = out.getMemoryBlock();
    auto* length = static_cast<juce::uint32*>(block.getData()) + 1;
    *length = juce::ByteOrder::swapIfBigEndian((juce::uint32)block.getSize() - 9);
    return block;
}

std::map<std::string, float> allValues(MorvaneAudioProcessor& processor)
{
    std::map<std::string, float> values;
    for (auto* id : ids)
        values[id] = parameterValue(processor, id);
    return values;
}

TEST(StateBlock, FreshBlockIsTheStandardEnvelopeAroundSingleLineXml)
{
    MorvaneAudioProcessor processor;
    const auto block = saveState(processor);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(juce::String::fromUTF8((const char*)bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto xml = juce::String::fromUTF8((const char*)bytes + 8, (int)length);
    EXPECT_FALSE(xml.containsChar('\n'));
    EXPECT_FALSE(xml.containsChar('\r'));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Morvane>")) << xml;
    EXPECT_TRUE(xml.endsWith("</Morvane>")) << xml;

    // Children in ID order, each with "id" then "value", and nothing else.
    const auto parsed = juce::parseXML(xml);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getNumAttributes(), 0);
    const juce::StringArray expectedOrder{"distance", "distanceAtt", "dryWet",
                                          "gain",     "humidity",    "temperature"};
    ASSERT_EQ(parsed->getNumChildElements(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
    {
        const auto* child = parsed->getChildElement(i);
        EXPECT_EQ(child->getTagName(), "PARAM");
        ASSERT_EQ(child->getNumAttributes(), 2);
        EXPECT_EQ(child->getAttributeName(0), "id");
        EXPECT_EQ(child->getAttributeName(1), "value");
        EXPECT_EQ(child->getStringAttribute("id"), expectedOrder[i]);
    }
    EXPECT_TRUE(xml.contains("<PARAM id=\"dryWet\" value=\"1.0\"/>")) << xml;
}

TEST(StateBlock, RoundTripBetweenInstancesKeepsEveryValue)
{
    MorvaneAudioProcessor source;
    const std::map<std::string, float> chosen{{"distance", 0.8f},  {"temperature", 0.1f},
                                              {"humidity", 0.33f}, {"distanceAtt", 0.6f},
                                              {"dryWet", 0.25f},   {"gain", 0.9f}};
    skelland::testing::setParameters(source, chosen);

    MorvaneAudioProcessor target;
    const auto block = saveState(source);
    target.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(allValues(target), chosen);

    // A fresh instance's block restores the defaults.
    MorvaneAudioProcessor fresh;
    const auto defaults = saveState(fresh);
    target.setStateInformation(defaults.getData(), (int)defaults.getSize());
    EXPECT_EQ(allValues(target), allValues(fresh));
}

TEST(StateBlock, LenientLoading)
{
    MorvaneAudioProcessor processor;
    setParameter(processor, "gain", 0.3f);
    setParameter(processor, "humidity", 0.2f);

    // Lower-case root, no gain child, a value above the range, an unknown child and attribute.
    const auto block =
        envelope("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <morvane extra=\"kept\">"
                 "<PARAM id=\"distance\" value=\"0.5\"/><PARAM id=\"temperature\" value=\"1.7\"/>"
                 "<PARAM id=\"humidity\"/><Unknown note=\"x\"/></morvane>");
    processor.setStateInformation(block.getData(), (int)block.getSize());

    EXPECT_EQ(parameterValue(processor, "distance"), 0.5f);
    EXPECT_EQ(parameterValue(processor, "temperature"), 1.0f); // clamped
    EXPECT_EQ(parameterValue(processor, "humidity"), 0.7f);    // no value attribute: default
    EXPECT_FLOAT_EQ(parameterValue(processor, "gain"), 0.3f);  // no child: unchanged

    // What the plug-in does not know stays and is written out again; the missing child is appended.
    const auto saved = saveState(processor);
    const auto text = juce::String::fromUTF8((const char*)saved.getData() + 8, (int)saved.getSize() - 9);
    EXPECT_TRUE(text.contains("<Unknown note=\"x\"/>")) << text;
    EXPECT_TRUE(text.contains("extra=\"kept\"")) << text;
    EXPECT_TRUE(text.contains("<PARAM id=\"gain\" value=\"0.30")) << text;
}

TEST(StateBlock, GainChildWithoutValueTakesTheDefault)
{
    MorvaneAudioProcessor processor;
    setParameter(processor, "gain", 0.9f);
    const auto block = envelope("<Morvane><PARAM id=\"gain\"/></Morvane>");
    processor.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(parameterValue(processor, "gain"), 0.56233484f);
}

TEST(StateBlock, LengthBeyondTheDataIsReadToTheEnd)
{
    MorvaneAudioProcessor processor;
    auto block = envelope("<Morvane><PARAM id=\"distance\" value=\"0.125\"/></Morvane>");
    static_cast<juce::uint32*>(block.getData())[1] = juce::ByteOrder::swapIfBigEndian(100000u);
    processor.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(parameterValue(processor, "distance"), 0.125f);
}

TEST(StateBlock, UnacceptableBlocksChangeNothing)
{
    const auto valid = envelope("<Morvane><PARAM id=\"distance\" value=\"0.9\"/></Morvane>");
    auto zeroLength = valid;
    static_cast<juce::uint32*>(zeroLength.getData())[1] = 0;
    auto negativeLength = valid;
    static_cast<juce::uint32*>(negativeLength.getData())[1] = juce::ByteOrder::swapIfBigEndian(0xfffffff0u);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks{
        {"4 bytes", juce::MemoryBlock(valid.getData(), 4)},
        {"8 bytes", juce::MemoryBlock(valid.getData(), 8)},
        {"other magic", envelope("<Morvane><PARAM id=\"distance\" value=\"0.9\"/></Morvane>", 0x12345678)},
        {"zero length", zeroLength},
        {"negative length", negativeLength},
        {"not XML", envelope("this is not xml")},
        {"unclosed XML", envelope("<Morvane><PARAM id=\"distance\" value=\"0.9\"/>")},
        {"other root", envelope("<Other><PARAM id=\"distance\" value=\"0.9\"/></Other>")},
    };

    for (const auto& [description, block] : blocks)
    {
        MorvaneAudioProcessor processor;
        const auto before = saveState(processor);
        processor.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(saveState(processor), before) << description;
    }

    MorvaneAudioProcessor processor;
    processor.setStateInformation(nullptr, 0);
    EXPECT_EQ(parameterValue(processor, "distance"), 0.31071383f);
}
} // namespace
