// libFuzzer target for the terrain decoding path: the window's own decoding (base64, gzip, SVG,
// drawable, raster) of a drawing whose packed bytes are the input. The first four bytes give the
// declared SVG length, the rest is the gzip member. Checks: no sanitizer error, no hang, and the
// terrain image is either empty or the full raster.
#include "PluginEditor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr size_t lengthBytes = 4;
constexpr std::uint64_t maxDeclaredLength = 1 << 20;

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaneAudioProcessor processor;
    MorvaneAudioProcessorEditor editor{processor};
    juce::Rectangle<int> rasterBounds;
};

Fixture* fixture = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixture = new Fixture;
    fixture->editor.loadTerrainAsset(0);
    fixture->rasterBounds = fixture->editor.getTerrainImage().getBounds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < lengthBytes)
        return -1;
    const std::uint64_t declaredLength = (std::uint64_t)data[0] | (std::uint64_t)data[1] << 8 |
                                         (std::uint64_t)data[2] << 16 | (std::uint64_t)data[3] << 24;
    const auto base64 = juce::Base64::toBase64(data + lengthBytes, size - lengthBytes);
    const TerrainAssets::TerrainAsset asset{"fuzz", base64.toRawUTF8(),
                                            (std::uint64_t)base64.getNumBytesAsUTF8(),
                                            std::min(declaredLength, maxDeclaredLength)};
    fixture->editor.loadTerrainDrawing(asset);

    const auto& image = fixture->editor.getTerrainImage();
    if (image.isValid() && image.getBounds() != fixture->rasterBounds)
    {
        std::fprintf(stderr, "terrain fuzzer: a raster of another size\n");
        std::abort();
    }
    return 0;
}
