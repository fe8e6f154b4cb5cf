/*
 * Tests the processor's saved state block and the loader that reads it back. A saved block is a
 * four-byte magic, a little-endian text length, one line of XML and a zero byte. Small builders
 * (envelope, envelopeWithoutZero, envelopeOfBytes, nested) make hand-written blocks, which each
 * test loads with setStateInformation and then judges with saveState and allValues. Most tests
 * first move every parameter off its default, so that a kept value can be told from a reset. The
 * loader must tolerate odd but well-formed XML, refuse broken or hostile blocks without changing
 * anything, and build the same value tree as the framework's getXmlFromBinary followed by
 * ValueTree::fromXml.
 */
#include "processor/StateLoading.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using skelland::testing::parameterValue;
using skelland::testing::setParameter;

// The six parameter IDs that allValues reads, listed in no particular order because the map sorts
// them anyway.
constexpr const char* ids[] = {"distance", "temperature", "humidity", "distanceAtt", "dryWet", "gain"};

// Returns the block exactly as a host would receive it, so two saves can be compared byte for
// byte.
juce::MemoryBlock saveState(MorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Wraps XML text in the state envelope: magic, length, text, zero byte.
juce::MemoryBlock envelope(const juce::String& xml, juce::uint32 magic = 0x21324356)
{
    // Writes the header with a placeholder length of zero, then the text and the terminating zero
    // byte. The length is patched in afterwards, once the size of the whole block is known.
    juce::MemoryOutputStream out;
    out.writeInt((int)magic);
    out.writeInt(0);
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte(0);
    // The length is the block size minus nine: four bytes of magic, four of length and the
    // trailing zero. For example, 20 bytes of text make a 29-byte block whose length field is 20.
    auto block = out.getMemoryBlock();
    // Points at the second 32-bit word, where the length sits after the magic.
    auto* length = static_cast<juce::uint32*>(block.getData()) + 1;
    *length = juce::ByteOrder::swapIfBigEndian((juce::uint32)block.getSize() - 9);
    return block;
}

// Collects every parameter's current value by ID, so a whole state compares with a single
// EXPECT_EQ against a map such as chosenSettings.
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
    // Nine bytes is the bare envelope, so anything larger holds at least one byte of XML.
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(juce::String::fromUTF8((const char*)bytes, 4), "VC2!");
    // The length field is read little-endian and must cover exactly the bytes between the header
    // and the trailing zero.
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    // The text is read with the declared length, so a wrong length field would surface here as
    // truncated or overlong XML.
    const auto xml = juce::String::fromUTF8((const char*)bytes + 8, (int)length);
    EXPECT_FALSE(xml.containsChar('\n'));
    EXPECT_FALSE(xml.containsChar('\r'));
    // The declaration and the root are separated by a single space rather than a line break, which
    // keeps the whole document on one line.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Morvane>")) << xml;
    EXPECT_TRUE(xml.endsWith("</Morvane>")) << xml;

    // Children in ID order, each with "id" then "value", and nothing else.
    const auto parsed = juce::parseXML(xml);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getNumAttributes(), 0);
    const juce::StringArray expectedOrder{"distance", "distanceAtt", "dryWet",
                                          "gain",     "humidity",    "temperature"};
    // Exactly six children, one per parameter: the saved block holds nothing beyond the
    // parameters.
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
    // A default of exactly 1 is written as "1.0", in the same form the compatibility cases below
    // expect.
    EXPECT_TRUE(xml.contains("<PARAM id=\"dryWet\" value=\"1.0\"/>")) << xml;
}

TEST(StateBlock, RoundTripBetweenInstancesKeepsEveryValue)
{
    MorvaneAudioProcessor source;
    const std::map<std::string, float> chosen{{"distance", 0.8f},  {"temperature", 0.1f},
                                              {"humidity", 0.33f}, {"distanceAtt", 0.6f},
                                              {"dryWet", 0.25f},   {"gain", 0.9f}};
    // Every chosen value differs from its default, so the round trip cannot pass merely by leaving
    // defaults in place.
    skelland::testing::setParameters(source, chosen);

    MorvaneAudioProcessor target;
    const auto block = saveState(source);
    target.setStateInformation(block.getData(), (int)block.getSize());
    // The comparison of float maps is exact: a round trip must not lose a single bit.
    EXPECT_EQ(allValues(target), chosen);

    // A fresh instance's block restores the defaults.
    MorvaneAudioProcessor fresh;
    const auto defaults = saveState(fresh);
    // Loading a default block over changed values resets each of them, which shows that a full
    // block replaces the state rather than merging into it.
    target.setStateInformation(defaults.getData(), (int)defaults.getSize());
    EXPECT_EQ(allValues(target), allValues(fresh));
}

TEST(StateBlock, LenientLoading)
{
    MorvaneAudioProcessor processor;
    // These two values are set beforehand so the test can tell "unchanged" from "default":
    // humidity's child lacks a value, and gain has no child at all.
    setParameter(processor, "gain", 0.3f);
    setParameter(processor, "humidity", 0.2f);

    // Lower-case root, no gain child, a value above the range, an unknown child and attribute.
    const auto block =
        envelope("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <morvane extra=\"kept\">"
                 "<PARAM id=\"distance\" value=\"0.5\"/><PARAM id=\"temperature\" value=\"1.7\"/>"
                 "<PARAM id=\"humidity\"/><Unknown note=\"x\"/></morvane>");
    // The lower-case root is accepted, and the unknown attribute and child do not stop the known
    // children from loading.
    processor.setStateInformation(block.getData(), (int)block.getSize());

    EXPECT_EQ(parameterValue(processor, "distance"), 0.5f);
    EXPECT_EQ(parameterValue(processor, "temperature"), 1.0f); // clamped
    EXPECT_EQ(parameterValue(processor, "humidity"), 0.7f);    // no value attribute: default
    EXPECT_FLOAT_EQ(parameterValue(processor, "gain"), 0.3f);  // no child: unchanged

    // What the plug-in does not know stays and is written out again; the missing child is appended.
    const auto saved = saveState(processor);
    // Skips the eight header bytes and drops the trailing zero, leaving only the XML text.
    const auto text = juce::String::fromUTF8((const char*)saved.getData() + 8, (int)saved.getSize() - 9);
    EXPECT_TRUE(text.contains("<Unknown note=\"x\"/>")) << text;
    EXPECT_TRUE(text.contains("extra=\"kept\"")) << text;
    // Only the prefix is matched, so the digits a float 0.3 gains when written out as a double are
    // not pinned down.
    EXPECT_TRUE(text.contains("<PARAM id=\"gain\" value=\"0.30")) << text;
}

TEST(StateBlock, GainChildWithoutValueTakesTheDefault)
{
    MorvaneAudioProcessor processor;
    setParameter(processor, "gain", 0.9f);
    // A block with no declaration, whose gain child lacks a value. The result differs from a
    // missing child: the value goes to the default rather than staying at 0.9.
    const auto block = envelope("<Morvane><PARAM id=\"gain\"/></Morvane>");
    processor.setStateInformation(block.getData(), (int)block.getSize());
    // The gain default as it is listed in the fresh-instance compatibility case.
    EXPECT_EQ(parameterValue(processor, "gain"), 0.56233484f);
}

TEST(StateBlock, LengthBeyondTheDataIsReadToTheEnd)
{
    MorvaneAudioProcessor processor;
    auto block = envelope("<Morvane><PARAM id=\"distance\" value=\"0.125\"/></Morvane>");
    // Overwrites the length field with one far larger than the block. The loader reads up to the
    // end of the data instead of refusing.
    static_cast<juce::uint32*>(block.getData())[1] = juce::ByteOrder::swapIfBigEndian(100000u);
    processor.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(parameterValue(processor, "distance"), 0.125f);
}

TEST(StateBlock, UnacceptableBlocksChangeNothing)
{
    const auto valid = envelope("<Morvane><PARAM id=\"distance\" value=\"0.9\"/></Morvane>");
    auto zeroLength = valid;
    // A zero length leaves no text to parse, so the block is refused.
    static_cast<juce::uint32*>(zeroLength.getData())[1] = 0;
    auto negativeLength = valid;
    // Read as a signed int this length is negative, and the block must be refused, not treated as
    // huge.
    static_cast<juce::uint32*>(negativeLength.getData())[1] = juce::ByteOrder::swapIfBigEndian(0xfffffff0u);

    // The cases are a header cut after the magic, a header with no text, a wrong magic, both bad
    // lengths, text that is not XML, an unclosed root, and a root with another name.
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
        // Byte-equal saves before and after show that nothing changed, including unknown
        // attributes or children that a state could carry.
        EXPECT_EQ(saveState(processor), before) << description;
    }

    MorvaneAudioProcessor processor;
    // A null block of size zero is ignored, and distance keeps the fresh default that the
    // compatibility case lists.
    processor.setStateInformation(nullptr, 0);
    EXPECT_EQ(parameterValue(processor, "distance"), 0.31071383f);
}
} // namespace

namespace
{
using skelland::testing::parameterValue;
using skelland::testing::setParameters;

// A processor whose settings all differ from the defaults, so that a kept value is told from a reset.
const std::map<std::string, float> chosenSettings{{"distance", 0.8f},  {"temperature", 0.1f},
                                                  {"humidity", 0.33f}, {"distanceAtt", 0.6f},
                                                  {"dryWet", 0.25f},   {"gain", 0.9f}};

// The envelope without the terminating zero byte and without a byte to spare: the text ends the block.
juce::MemoryBlock envelopeWithoutZero(const std::string& text)
{
    // The length field is the text size itself, so the block ends exactly where the text does,
    // with no zero byte for a reader to stop on.
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt((int)text.size());
    out.write(text.data(), text.size());
    return out.getMemoryBlock();
}

juce::MemoryBlock envelopeOfBytes(const std::string& text)
{
    // Appending the terminating character of an empty literal adds one zero byte, and the length
    // field still counts only the text.
    auto block = envelopeWithoutZero(text);
    block.append("", 1);
    return block;
}

// Wraps `depth` nested empty elements in the root. These are well-formed documents that differ
// from each other only in depth.
std::string nested(int depth)
{
    std::string text = "<Morvane>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</Morvane>";
}

void loadBlock(MorvaneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    // The block size is passed as an int, as setStateInformation takes it.
    processor.setStateInformation(block.getData(), (int)block.getSize());
}

// Whatever a processor saves loads into a fresh processor as the same settings and saves the same block.
void expectSavedBlockLoadsBackTheSame(MorvaneAudioProcessor& processor, const std::string& description)
{
    // Compares both the settings and the bytes of a second save, so any value or unknown content
    // that changes on reload is caught.
    const auto saved = saveState(processor);
    MorvaneAudioProcessor reloaded;
    loadBlock(reloaded, saved);
    EXPECT_EQ(allValues(reloaded), allValues(processor)) << description;
    EXPECT_EQ(saveState(reloaded), saved) << description;
}

// Blocks a hostile project file could hold: each is refused and changes nothing at all.
TEST(StateBlockHostile, RefusedBlocksChangeNothing)
{
    // The first text is split into two literals so that its adjacent question marks cannot be read
    // as a trigraph. The std::string concatenations keep an embedded zero byte, because
    // text.size() counts it.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks{
        {"empty processing instruction, cut-off attribute", envelopeOfBytes("<e><?"
                                                                            "?>\"")},
        {"lone invalid UTF-8 lead byte at the end, no zero byte", envelopeWithoutZero("<M>\xff")},
        {"cut-off character reference, no zero byte", envelopeWithoutZero("<Morvane>&#X")},
        {"cut-off character reference",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.5\"/>&#X")},
        {"overlong UTF-8 pair in an unknown tag",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.5\"/><\xc0\xb1/></Morvane>")},
        {"overlong UTF-8 pair in an attribute",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.5\" note=\"\xc0\xb1\"/></Morvane>")},
        {"surrogate encoded in UTF-8",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.5\" note=\"\xed\xa0\x80\"/></Morvane>")},
        {"100000 nested elements", envelopeOfBytes(nested(100000))},
        {"20000 nested elements", envelopeOfBytes(nested(20000))},
        {"duplicated attribute",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.1\" value=\"0.9\"/></Morvane>")},
        {"attribute named twice, once as base64",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.1\" base64:value=\"" +
                         juce::MemoryBlock("abc", 3).toBase64Encoding().toStdString() + "\"/></Morvane>")},
        {"entity expansion",
         envelopeOfBytes("<!DOCTYPE Morvane [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                         "<Morvane><PARAM id=\"distance\" value=\"0.5\" note=\"&b;\"/></Morvane>")},
        {"control character reference",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.5\" note=\"&#1;\"/></Morvane>")},
        {"unescaped < in an attribute",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"<0.5\"/></Morvane>")},
        {"unknown entity", envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"&zz;\"/></Morvane>")},
        {"mismatched end tag",
         envelopeOfBytes("<Morvane><PARAM id=\"distance\" value=\"0.5\"></Param></Morvane>")},
        {"text before the root",
         envelopeOfBytes("x<Morvane><PARAM id=\"distance\" value=\"0.5\"/></Morvane>")},
        {"zero byte inside the root",
         envelopeOfBytes(std::string("<Morvane><PARAM id=\"distance\" value=\"0.5\"/>") +
                         std::string(1, '\0') + "</Morvane>")},
    };

    for (const auto& [description, block] : blocks)
    {
        MorvaneAudioProcessor processor;
        // Each case starts from the chosen settings, so a refused block that reset anything to
        // defaults would fail the value check.
        setParameters(processor, chosenSettings);
        const auto before = saveState(processor);
        loadBlock(processor, block);
        EXPECT_EQ(saveState(processor), before) << description;
        EXPECT_EQ(allValues(processor), chosenSettings) << description;
    }
}

// Well-formed blocks that the old reader hung on or misread: they load, and what the plug-in then saves
// loads back the same.
TEST(StateBlockHostile, WellFormedOdditiesLoad)
{
    MorvaneAudioProcessor processor;
    setParameters(processor, chosenSettings);

    // A processing instruction and bare text inside the root carry no parameters, so all six
    // values stay as chosen.
    loadBlock(processor, envelopeOfBytes("<Morvane><?pi?>x</Morvane>"));
    EXPECT_EQ(allValues(processor), chosenSettings);

    loadBlock(processor,
              envelopeOfBytes(
                  "<Morvane><?pi data?>text<PARAM id=\"distance\" value=\"0.25\"/><!-- c --></Morvane>"));
    // The processing instruction, text and comment around the PARAM child do not hide it from the
    // loader.
    EXPECT_EQ(parameterValue(processor, "distance"), 0.25f);
    expectSavedBlockLoadsBackTheSame(processor, "after processing instructions");

    // Base64 properties whose declared size the characters cannot fill stay text: the framework's
    // decoder would allocate that size unchecked (a negative one wraps to nearly 2^64) and its integer
    // reader overflows on some.
    loadBlock(processor, envelopeOfBytes("<Morvane base64:a=\"-3.AHv.\" base64:b=\"2000000000.AA\" "
                                         "base64:c=\"3.AHv.\" base64:d=\"-2147483648.AA\"><PARAM id=\"gain\" "
                                         "value=\"0.25\"/></Morvane>"));
    EXPECT_EQ(parameterValue(processor, "gain"), 0.25f);
    // Properties a, b and d keep their prefixed names and original text, because their declared
    // sizes cannot be filled.
    EXPECT_EQ(processor.parameterState.state.getProperty("base64:a").toString(), "-3.AHv.");
    EXPECT_EQ(processor.parameterState.state.getProperty("base64:b").toString(), "2000000000.AA");
    EXPECT_EQ(processor.parameterState.state.getProperty("base64:d").toString(), "-2147483648.AA");
    // Property c can be filled, so it is decoded and stored as binary data under its name without
    // the prefix.
    const auto* decoded = processor.parameterState.state.getProperty("c").getBinaryData();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, juce::MemoryBlock("\1\2\3", 3));
    expectSavedBlockLoadsBackTheSame(processor, "after base64 properties");

    // Anything after the root element was never part of the state and is not read.
    loadBlock(processor, envelopeOfBytes("<Morvane><PARAM id=\"gain\" value=\"0.5\"/></Morvane>junk<\xff"));
    EXPECT_EQ(parameterValue(processor, "gain"), 0.5f);
}

// A value that is not a finite number counts as missing: the parameter keeps its value, the others load,
// and the next save holds numbers only.
TEST(StateBlockHostile, NonFiniteValuesKeepTheCurrentValue)
{
    // These spellings include a leading space, exponents that overflow a double, and an exponent
    // too long for an int.
    for (const char* text : {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999",
                             "5e+1222222222222222222", " -2.5E0000000000012345678901"})
    {
        MorvaneAudioProcessor processor;
        setParameters(processor, chosenSettings);
        // Distance and the Other element carry the bad text. Gain appears only on an element that
        // is not PARAM, so gain must stay at 0.9 whatever the text.
        loadBlock(processor, envelope(juce::String("<Morvane><PARAM id=\"distance\" value=\"") + text +
                                      "\"/><PARAM id=\"humidity\" value=\"0.5\"/>"
                                      "<Other id=\"gain\" value=\"" +
                                      text + "\"/></Morvane>"));
        EXPECT_EQ(parameterValue(processor, "distance"), 0.8f) << text;
        EXPECT_EQ(parameterValue(processor, "gain"), 0.9f) << text;
        EXPECT_EQ(parameterValue(processor, "humidity"), 0.5f) << text;
        for (const auto& [id, value] : allValues(processor))
            EXPECT_TRUE(std::isfinite(value)) << id << " " << text;

        const auto saved = saveState(processor);
        const auto xml = juce::String::fromUTF8((const char*)saved.getData() + 8, (int)saved.getSize() - 9);
        // The next save must not repeat any of the bad spellings, so a kept non-finite or
        // overflowing value cannot leak back into the project.
        EXPECT_FALSE(xml.containsIgnoreCase("nan") || xml.containsIgnoreCase("inf") || xml.contains("e999") ||
                     xml.contains("22222"))
            << xml;
        expectSavedBlockLoadsBackTheSame(processor, text);
    }
}

// An exponent too long for the framework's number reader (its int overflows) reads as 0 or infinity.
TEST(StateBlockHostile, ExponentsBeyondAnyRange)
{
    MorvaneAudioProcessor processor;
    setParameters(processor, chosenSettings);
    // The text ends with an unknown Other element whose exponent is very negative. No parameter
    // reads from that element.
    loadBlock(processor,
              envelope("<Morvane><PARAM id=\"distance\" value=\"5e-1222222222222222222222\"/>"
                       "<PARAM id=\"gain\" value=\"0.000e+99999999999\"/><PARAM id=\"humidity\" "
                       "value=\"7e+0000000000000000001\"/><Other value=\"1e-99999999999999\"/></Morvane>"));
    // A mantissa of 5 with a vast negative exponent underflows to zero instead of being treated as
    // missing.
    EXPECT_EQ(parameterValue(processor, "distance"), 0.0f);
    // Zero times any power of ten is zero, even when the exponent is too long to read.
    EXPECT_EQ(parameterValue(processor, "gain"), 0.0f);
    EXPECT_EQ(parameterValue(processor, "humidity"), 1.0f); // 7e1, a plain number: clamped
    expectSavedBlockLoadsBackTheSame(processor, "after long exponents");
}

// Blocks as real projects hold them, all accepted by the old reader: the same tree as that reader built
// (the framework's XML parser, then the value tree made from it), the same settings, and a saved block
// that loads back the same.
TEST(StateBlockCompatibility, SavedBlocksLoadExactlyAsBefore)
{
    // The trailing space matches the separator that a fresh save writes between the declaration
    // and the root.
    const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    struct Case
    {
        const char* description;
        juce::String text;
        // Parameters absent from the text keep their chosenSettings value, as distanceAtt does in
        // the second case and humidity in the third.
        std::map<std::string, float> expected; // the settings after loading into a chosen-settings processor
    };
    // The second case expects distance -3 clamped to 0, gain 1.7 clamped to 1, and humidity to
    // take its 0.7 default because it has no value. The fourth case expects "5e-1" to read as 0.5,
    // leading spaces to be skipped, and "abc" to read as 0 rather than be treated as missing.
    const std::vector<Case> cases{
        {"fresh instance",
         juce::String(declaration) +
             "<Morvane><PARAM id=\"distance\" value=\"0.3107138276100159\"/><PARAM id=\"distanceAtt\" "
             "value=\"0.0\"/><PARAM id=\"dryWet\" value=\"1.0\"/><PARAM id=\"gain\" "
             "value=\"0.5623348355293274\"/><PARAM id=\"humidity\" value=\"0.699999988079071\"/><PARAM "
             "id=\"temperature\" value=\"0.625\"/></Morvane>",
         {{"distance", 0.31071383f},
          {"distanceAtt", 0.0f},
          {"dryWet", 1.0f},
          {"gain", 0.56233484f},
          {"humidity", 0.7f},
          {"temperature", 0.625f}}},
        {"after a load, in the loaded order, with unknown children and attributes",
         juce::String(declaration) +
             "<morvane extra=\"kept &amp; &lt;escaped&gt; &quot;text&quot; &#10;\"><PARAM id=\"temperature\" "
             "value=\"0.125\"/><PARAM id=\"gain\" value=\"1.7\"/><Unknown note=\"x\"><Deeper "
             "a=\"1\" b=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d\"/></Unknown><PARAM "
             "id=\"humidity\"/><PARAM "
             "id=\"distance\" value=\"-3\"/><PARAM id=\"dryWet\" value=\"0.5\"/></morvane>",
         {{"distance", 0.0f},
          {"distanceAtt", 0.6f},
          {"dryWet", 0.5f},
          {"gain", 1.0f},
          {"humidity", 0.7f},
          {"temperature", 0.125f}}},
        {"indented over several lines, single quotes, comments and text",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved by hand -->\n<Morvane>\n  <PARAM "
         "id='distance' value='0.5' />\n  some text\n  <PARAM id=\"gain\"\tvalue=\"0.25\"></PARAM>\n"
         "  <![CDATA[<not a child>]]>\n</Morvane>\n",
         {{"distance", 0.5f},
          {"distanceAtt", 0.6f},
          {"dryWet", 0.25f},
          {"gain", 0.25f},
          {"humidity", 0.33f},
          {"temperature", 0.1f}}},
        {"no declaration, a base64 property and a number in other notation",
         "<MORVANE blob=\"x\" base64:data=\"" + juce::MemoryBlock("\1\2\3", 3).toBase64Encoding() +
             "\"><PARAM id=\"humidity\" value=\"5e-1\"/><PARAM "
             "id=\"dryWet\" "
             "value=\"  0.75\"/><PARAM id=\"distanceAtt\" value=\"abc\"/></MORVANE>",
         {{"distance", 0.8f},
          {"distanceAtt", 0.0f},
          {"dryWet", 0.75f},
          {"gain", 0.9f},
          {"humidity", 0.5f},
          {"temperature", 0.1f}}},
        {"a duplicated PARAM child: the last one counts",
         "<Morvane><PARAM id=\"distance\" value=\"0.1\"/><PARAM id=\"distance\" value=\"0.2\"/></Morvane>",
         {{"distance", 0.2f},
          {"distanceAtt", 0.6f},
          {"dryWet", 0.25f},
          {"gain", 0.9f},
          {"humidity", 0.33f},
          {"temperature", 0.1f}}},
    };

    for (const auto& testCase : cases)
    {
        // Every case uses the standard envelope with the terminating zero, as the framework's
        // reader expects.
        const auto block = envelope(testCase.text);

        // The same tree as the framework's reader builds from the same text.
        const auto oldXml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
        ASSERT_NE(oldXml, nullptr) << testCase.description;
        const auto oldTree = juce::ValueTree::fromXml(*oldXml);
        // The new parser is told the expected root name. The lower-case and upper-case roots in
        // these cases still match the framework's tree.
        const auto newTree =
            skelland::state::parseStateBlock(block.getData(), (int)block.getSize(), "Morvane");
        // isEquivalentTo compares types, properties and children in order, and both trees are
        // printed when they differ.
        EXPECT_TRUE(newTree.isEquivalentTo(oldTree)) << testCase.description << "\n"
                                                     << newTree.toXmlString() << "\n"
                                                     << oldTree.toXmlString();

        MorvaneAudioProcessor processor;
        setParameters(processor, chosenSettings);
        loadBlock(processor, block);
        const auto values = allValues(processor);
        for (const auto& [id, value] : testCase.expected)
            EXPECT_FLOAT_EQ(values.at(id), value) << testCase.description << " " << id;
        expectSavedBlockLoadsBackTheSame(processor, testCase.description);
    }
}
} // namespace
