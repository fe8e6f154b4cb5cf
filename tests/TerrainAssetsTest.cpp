/*
 * Checks every embedded terrain drawing: its base64 text is unpacked to gzip bytes, inflated to
 * SVG text and parsed into a JUCE Drawable. The first test checks lengths and SVG framing, and the
 * second counts contour paths and checks their bounds against a 640 by 420 frame. Assets and
 * locationPresets are matched by row index, so a drawing without paths must belong to a preset
 * whose source line says it has no elevation data.
 */
#include "terrain/TerrainAssets.h"
#include "editor/LocationPresets.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>

// The embedded terrain drawings, decoded exactly as the editor decodes them. The test main
// provides the JUCE GUI initialiser (Drawables are components).
namespace
{
struct DecodedDrawing
{
    bool base64Decoded = false;
    juce::String svg;
    std::unique_ptr<juce::Drawable> drawable;
};

DecodedDrawing decode(const TerrainAssets::TerrainAsset& asset)
{
    DecodedDrawing result;
    juce::MemoryOutputStream packed;
    const juce::String text(asset.base64Text, (size_t)asset.base64Length);
    result.base64Decoded = juce::Base64::convertFromBase64(packed, text);
    if (!result.base64Decoded)
        return result;

    // Reads packed's bytes in place rather than copying them, so packed must stay alive while
    // svgStream reads.
    juce::MemoryInputStream packedStream(packed.getData(), packed.getDataSize(), false);
    juce::GZIPDecompressorInputStream svgStream(
        &packedStream, false, juce::GZIPDecompressorInputStream::gzipFormat, (juce::int64)asset.rawLength);
    result.svg = svgStream.readEntireStreamAsString();
    result.drawable =
        juce::Drawable::createFromImageData(result.svg.toRawUTF8(), result.svg.getNumBytesAsUTF8());
    return result;
}

int countPaths(const juce::Component& component)
{
    // Counts the component itself and, recursively, each descendant that is a DrawablePath, so
    // paths nested in groups are all counted.
    int count = dynamic_cast<const juce::DrawablePath*>(&component) != nullptr ? 1 : 0;
    for (auto* child : component.getChildren())
        count += countPaths(*child);
    return count;
}

bool hasElevationData(int row)
{
    return !juce::String(skelland::locations::locationPresets[row].sourceLine)
                .startsWith("No elevation data");
}

// Stroke outlines reach half the widest stroke (1 frame unit) past the contour points on the frame edges.
constexpr float strokeOverhang = 0.75f; // half the 1 px index stroke, plus the slack of its stroked outline
} // namespace

TEST(TerrainAssets, EveryDrawingDecodesToItsRawLength)
{
    for (int row = 0; row < TerrainAssets::assetCount; ++row)
    {
        SCOPED_TRACE(TerrainAssets::assets[row].id);
        const auto& asset = TerrainAssets::assets[row];
        // Holds only when the text has no NUL inside its first base64Length bytes.
        EXPECT_EQ(std::strlen(asset.base64Text), asset.base64Length);

        const auto decoded = decode(asset);
        ASSERT_TRUE(decoded.base64Decoded);
        EXPECT_EQ((std::uint64_t)decoded.svg.getNumBytesAsUTF8(), asset.rawLength);
        EXPECT_TRUE(decoded.svg.startsWith("<svg "));
        EXPECT_TRUE(decoded.svg.trimEnd().endsWith("</svg>"));
    }
}

TEST(TerrainAssets, EveryDrawingParsesIntoTheFrame)
{
    const juce::Rectangle<float> frame(0.0f, 0.0f, 640.0f, 420.0f);
    for (int row = 0; row < TerrainAssets::assetCount; ++row)
    {
        SCOPED_TRACE(TerrainAssets::assets[row].id);
        const auto decoded = decode(TerrainAssets::assets[row]);
        ASSERT_NE(decoded.drawable, nullptr);

        const auto paths = countPaths(*decoded.drawable);
        // Paths must exist exactly when the preset has elevation data; drawings without paths skip
        // the bounds checks.
        EXPECT_EQ(paths > 0, hasElevationData(row)) << paths << " contour paths";

        if (paths == 0)
            continue;
        const auto bounds = decoded.drawable->getDrawableBounds();
        EXPECT_GT(bounds.getWidth(), 600.0f);
        EXPECT_GT(bounds.getHeight(), 400.0f);
        // The bounds may therefore reach from -0.75 to 640.75 across and from -0.75 to 420.75
        // down.
        EXPECT_TRUE(frame.expanded(strokeOverhang).contains(bounds))
            << bounds.toString() << " is not inside " << frame.toString();
    }
}
