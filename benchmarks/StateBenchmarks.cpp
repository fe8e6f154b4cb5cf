// Cost of loading a state block, printed as figures: a saved block, and 1 MB blocks built to be as slow
// as possible for the loader (accepted ones at its limits, refused ones that stop early or late).
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
// Half the cases below grow to at most this many bytes of text, which keeps them just under 1 MB.
constexpr size_t megabyte = 1024 * 1024;

// Wraps the text as a state block: a 4-byte tag, the text's length, the text, then one zero byte.
juce::MemoryBlock envelope(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt((int)text.size());
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

// Appends whole units while the total with the tail still fits in a megabyte. With a 12-byte head
// and an 8-byte unit, the result ends within 7 bytes of 1048576.
std::string repeatToSize(const std::string& head, const std::string& unit, const std::string& tail)
{
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= megabyte)
        text += unit;
    return text + tail;
}

std::string attributes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text;
}

std::string savedBlockText()
{
    MorvaneAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    // Takes the saved block to have envelope's layout, with 8 bytes before the text and one after,
    // and keeps only the text.
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

const std::string root = "<Morvane><PARAM id=\"distance\" value=\"0.5\"/>";

std::vector<std::pair<std::string, std::string>> makeCases()
{
    std::vector<std::pair<std::string, std::string>> cases;
    cases.emplace_back("saved block", savedBlockText());
    // Accepted, 1 MB.
    cases.emplace_back("one 1 MB attribute value",
                       repeatToSize(root + "<Unknown note=\"", "abcdefgh", "\"/></Morvane>"));
    cases.emplace_back("1 MB of text and character references",
                       repeatToSize(root, "ab&#x41;&amp;", "</Morvane>"));
    cases.emplace_back("1 MB of comments", repeatToSize(root, "<!-- comment -->", "</Morvane>"));
    {
        // Elements and attributes up to the limits, long values filling the rest.
        std::string text = root;
        // Each copy is 490 bytes: 28 for the four attributes, 450 for the value and 12 of markup.
        // The 2046 copies come to 1,002,540 bytes.
        const std::string element = "<U" + attributes(4) + " note=\"" + std::string(450, 'n') + "\"/>";
        for (int i = 0; i < 2046; ++i)
            text += element;
        cases.emplace_back("2047 elements at the limit, 1 MB", text + "</Morvane>");
        std::string wide = root;
        // Each element carries 64 attributes of 7 or 9 bytes each, 560 bytes in all. 128 of them
        // make 8192 attributes.
        const std::string wideElement = "<W" + attributes(64) + "/>";
        for (int i = 0; i < 128; ++i)
            wide += wideElement;
        cases.emplace_back("8192 attributes, 64 to an element", wide + "</Morvane>");
        std::string nested = "<Morvane>";
        for (int i = 0; i < 30; ++i)
            nested += "<n" + attributes(64) + ">";
        for (int i = 0; i < 30; ++i)
            nested += "</n>";
        // The 30 elements close before the parameter, which follows them: the substring drops
        // root's leading "<Morvane>", 9 bytes.
        cases.emplace_back("31 deep, 64 attributes each", nested + root.substr(9) + "</Morvane>");
    }
    // Refused, 1 MB.
    cases.emplace_back("1 MB of siblings", repeatToSize(root, "<a/>", "</Morvane>"));
    // The empty tail leaves every element and the root unclosed.
    cases.emplace_back("1 MB of nesting", repeatToSize("<Morvane>", "<a>", ""));
    cases.emplace_back("1 MB, bad byte at the end", repeatToSize(root, "<!-- comment -->", "\xff</Morvane>"));
    cases.emplace_back("1 MB, unclosed", repeatToSize(root + "<Unknown note=\"", "abcdefgh", "\"/>"));
    return cases;
}

void BM_LoadState(benchmark::State& state, const std::string& text)
{
    const auto block = envelope(text);
    MorvaneAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation(block.getData(), (int)block.getSize());
    // The size counted includes the envelope's 9 bytes, so the rate is that of whole blocks.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)block.getSize());
}

// Runs during static initialisation, so every case is built and registered before main calls
// Initialize.
const bool registered = []
{
    for (const auto& [name, text] : makeCases())
        benchmark::RegisterBenchmark(("BM_LoadState/" + name).c_str(), BM_LoadState, text)
            ->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
