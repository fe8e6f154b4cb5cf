#include "StateLoading.h"

#include <expat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace
{
struct ExpatParserDeleter
{
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<XML_ParserStruct, ExpatParserDeleter>;
} // namespace

namespace skelland::state
{
namespace
{
constexpr juce::uint32 xmlStateMagic = 0x21324356; // the framework's envelope: "VC2!"
constexpr int envelopeHeaderBytes = 8;
const juce::String base64Prefix{"base64:"};

// The framework's base64 is "size.characters", and its decoder allocates the size it reads unchecked
// (a negative one wraps to nearly 2^64; its integer reader overflows on long ones). Only a size of plain
// digits that the characters can fill is handed to it; anything else stays text, as the framework
// keeps any base64 it cannot decode.
bool isSafeFrameworkBase64(const juce::String& text)
{
    constexpr int maxSizeDigits = 9;
    constexpr juce::int64 bitsPerCharacter = 6;
    const int dot = text.indexOfChar('.');
    const auto size = text.substring(0, dot);
    if (dot < 1 || dot > maxSizeDigits || !size.containsOnly("0123456789"))
        return false;
    const juce::int64 characters = text.length() - dot - 1;
    return size.getLargeIntValue() * 8 <= characters * bitsPerCharacter;
}

// Builds the value tree element by element while expat parses. Each element is appended to its parent
// when it opens, so adding it never walks a subtree.
class TreeBuilder
{
public:
    explicit TreeBuilder(XML_Parser p) : parser(p) {}

    static void XMLCALL startElement(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*>(self)->open(name, attributes);
    }

    static void XMLCALL endElement(void* self, const XML_Char*) { static_cast<TreeBuilder*>(self)->close(); }

    static void XMLCALL startDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Entity declarations are the one way for a small text to grow; a state never has them.
        static_cast<TreeBuilder*>(self)->refuse();
    }

    bool isRefused() const noexcept { return refused; }
    bool isComplete() const noexcept { return rootClosed; }
    const juce::ValueTree& getRoot() const noexcept { return root; }

private:
    void open(const XML_Char* name, const XML_Char** attributes)
    {
        if (refused)
            return;
        if ((int)path.size() >= maxDepth || ++elementCount > maxElements)
            return refuse();

        juce::ValueTree element{juce::Identifier(juce::String::fromUTF8(name))};
        int attributeCount = 0;
        for (auto** attribute = attributes; attribute[0] != nullptr; attribute += 2)
        {
            if (++attributeCount > maxAttributesPerElement || ++totalAttributes > maxAttributes)
                return refuse();
            addProperty(element, juce::String::fromUTF8(attribute[0]), juce::String::fromUTF8(attribute[1]));
        }
        // Expat refuses a repeated attribute name; "x" beside "base64:x" still names one property twice.
        if (element.getNumProperties() != attributeCount)
            return refuse();

        if (path.empty())
            root = element;
        else
            path.back().appendChild(element, nullptr);
        path.push_back(element);
    }

    void close()
    {
        if (refused || path.empty())
            return;
        path.pop_back();
        if (path.empty())
        {
            // What follows the root element was never read as part of a state: stop here.
            rootClosed = true;
            XML_StopParser(parser, XML_FALSE);
        }
    }

    // As the framework turns attributes into properties: a "base64:" name holding valid base64 becomes
    // a binary property without the prefix.
    static void addProperty(juce::ValueTree& element, const juce::String& name, const juce::String& text)
    {
        if (name.startsWith(base64Prefix) && isSafeFrameworkBase64(text))
        {
            juce::MemoryBlock binary;
            if (binary.fromBase64Encoding(text))
            {
                element.setProperty(name.substring(base64Prefix.length()), binary, nullptr);
                return;
            }
        }
        element.setProperty(name, text, nullptr);
    }

    void refuse() noexcept
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    XML_Parser parser;
    juce::ValueTree root;
    std::vector<juce::ValueTree> path; // the open elements, root first
    int elementCount = 0;
    int totalAttributes = 0;
    bool refused = false;
    bool rootClosed = false;
};

// The framework's number reader adds up an exponent in an int without a bound (undefined behaviour past
// nine digits). Such a text is read here: the number is 0 or infinite, by the exponent's sign and
// whether any digit before it is not zero. Nullopt for every other text, which the framework reads.
std::optional<double> readOversizedExponent(const juce::String& text)
{
    constexpr int maxExponentDigits = 9;
    const auto* p = text.toRawUTF8();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    bool nonZeroDigit = false, digits = false;
    for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p)
    {
        digits = digits || *p != '.';
        nonZeroDigit = nonZeroDigit || (*p >= '1' && *p <= '9');
    }
    if (!digits || (*p != 'e' && *p != 'E'))
        return std::nullopt;
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    int exponentDigits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        ++exponentDigits;
    if (exponentDigits <= maxExponentDigits)
        return std::nullopt;
    const double magnitude =
        nonZeroDigit && !negativeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// The bytes of the envelope's text, or an empty span if the block is not an envelope.
std::pair<const char*, size_t> envelopeText(const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= envelopeHeaderBytes)
        return {nullptr, 0};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != xmlStateMagic)
        return {nullptr, 0};
    const auto declaredLength = (int)juce::ByteOrder::littleEndianInt(bytes + 4);
    if (declaredLength <= 0)
        return {nullptr, 0};

    const auto* text = bytes + envelopeHeaderBytes;
    auto length = (size_t)std::min(declaredLength, sizeInBytes - envelopeHeaderBytes);
    if (const auto* zero = static_cast<const char*>(std::memchr(text, 0, length)))
        length = (size_t)(zero - text);
    return {text, length};
}

bool isXmlSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

juce::ValueTree parseStateBlock(const void* data, int sizeInBytes, const juce::String& rootType)
{
    auto [text, length] = envelopeText(data, sizeInBytes);
    // Leading white space was skipped before the declaration, and still is.
    while (length > 0 && isXmlSpace(*text))
        ++text, --length;
    if (length == 0 || length > (size_t)maxTextBytes)
        return {};

    // The text is UTF-8 whatever its declaration says, as it always was read.
    ExpatParser parser{XML_ParserCreate("UTF-8")};
    if (parser == nullptr)
        return {};
    TreeBuilder builder{parser.get()};
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), TreeBuilder::startDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse(parser.get(), text, (int)length, XML_TRUE);
    const bool parsed = status == XML_STATUS_OK || (status == XML_STATUS_ERROR && builder.isComplete() &&
                                                    XML_GetErrorCode(parser.get()) == XML_ERROR_ABORTED);
    if (!parsed || builder.isRefused() || !builder.isComplete())
        return {};

    const auto& root = builder.getRoot();
    if (!root.getType().toString().equalsIgnoreCase(rootType))
        return {};
    return root;
}

void replaceNonFiniteValues(juce::ValueTree& tree,
                            const std::function<bool(const juce::String& id, double& current)>& currentValue)
{
    static const juce::Identifier idProperty{"id"}, valueProperty{"value"};
    for (auto child : tree)
    {
        const auto* value = child.getPropertyPointer(valueProperty);
        double current = 0.0;
        if (value == nullptr || !currentValue(child.getProperty(idProperty).toString(), current))
            continue; // nobody reads it as a number
        const auto saturated = value->isString() ? readOversizedExponent(value->toString()) : std::nullopt;
        const double number = saturated ? *saturated : (double)*value;
        if (!std::isfinite(number))
            child.setProperty(valueProperty, current, nullptr);
        else if (saturated)
            child.setProperty(valueProperty, number, nullptr);
    }
}
} // namespace skelland::state

namespace skelland::xml
{
namespace
{
// Watches a document for what the framework's reader cannot take; stops expat at the first sight.
struct FrameworkReaderCheck
{
    XML_Parser parser;
    int maxNesting;
    int depth = 0;
    bool unsafe = false;

    void refuse() noexcept
    {
        unsafe = true;
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL startElement(void* self, const XML_Char*, const XML_Char**)
    {
        auto& check = *static_cast<FrameworkReaderCheck*>(self);
        if (++check.depth > check.maxNesting)
            check.refuse();
    }
    static void XMLCALL endElement(void* self, const XML_Char*)
    {
        --static_cast<FrameworkReaderCheck*>(self)->depth;
    }
    static void XMLCALL processingInstruction(void* self, const XML_Char*, const XML_Char*)
    {
        static_cast<FrameworkReaderCheck*>(self)->refuse();
    }
    static void XMLCALL startDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<FrameworkReaderCheck*>(self)->refuse();
    }
};
} // namespace

bool isSafeForFrameworkXmlReader(const char* text, size_t length, int maxNesting)
{
    if (text == nullptr || length == 0 || length > (size_t)std::numeric_limits<int>::max())
        return false;
    ExpatParser parser{XML_ParserCreate("UTF-8")};
    if (parser == nullptr)
        return false;
    FrameworkReaderCheck check{parser.get(), maxNesting};
    XML_SetUserData(parser.get(), &check);
    XML_SetElementHandler(parser.get(), FrameworkReaderCheck::startElement, FrameworkReaderCheck::endElement);
    XML_SetProcessingInstructionHandler(parser.get(), FrameworkReaderCheck::processingInstruction);
    XML_SetStartDoctypeDeclHandler(parser.get(), FrameworkReaderCheck::startDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    return XML_Parse(parser.get(), text, (int)length, XML_TRUE) == XML_STATUS_OK && !check.unsafe;
}
} // namespace skelland::xml
