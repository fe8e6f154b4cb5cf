// The stage's SIMD row loops against their plain loops: the same bytes on every instruction set this
// processor has, for any row length (whole vectors and the tail), at the extremes of the values, and
// through the mask resampler at the transforms the stage uses.
#include "editor/StageRows.h"
#include "dsp/StereoCascade.h"
#include "editor/StageCompositor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace skelland::editor;

// Row lengths around the vector sizes (16 to 64 bytes, 4 to 32 lanes) and the stage's own widths.
const int rowLengths[] = {0, 1, 7, 15, 16, 17, 31, 33, 63, 64, 65, 127, 642, 1282};

std::vector<std::uint8_t> randomBytes(std::mt19937& random, int count, bool extremes)
{
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
    std::vector<std::uint8_t> bytes((size_t)count);
    for (auto& b : bytes)
        b = (std::uint8_t)(extremes && pick(random) != 0 ? (pick(random) < 2 ? 255 : 0) : byte(random));
    return bytes;
}

// Taps as the resampler makes them: first columns that never go back, stepping by up to `maxStep`
// columns (2 at the stage's scale factors; 3 at one below 0.7), with weights over the whole range 0 to 255.
void randomTaps(std::mt19937& random, int count, int maxStep, std::vector<std::int32_t>& pairOffsets,
                std::vector<std::uint16_t>& rightWeights, int& span)
{
    std::uniform_int_distribution<int> step(0, maxStep), weight(0, 255);
    pairOffsets.resize((size_t)count);
    rightWeights.resize((size_t)count);
    int column = 0;
    for (int x = 0; x < count; ++x)
    {
        pairOffsets[(size_t)x] = 2 * column;
        rightWeights[(size_t)x] = (std::uint16_t)weight(random);
        column += step(random);
    }
    span = column + 2;
}

template <typename Check> void onEveryInstructionSet(Check&& check)
{
    const auto targets = skelland::dsp::availableSimdTargets();
    ASSERT_FALSE(targets.empty());
    std::printf("[ rows     ] compared on");
    for (const auto& target : targets)
        std::printf(" %s", target.name);
    // The AVX-512 targets pick the columns' pairs by a permute, the others by gathers.
    std::printf("%s\n", std::string(targets.front().name).rfind("AVX3", 0) == 0
                            ? ""
                            : " (no AVX-512 here: its permute path is not covered)");
    for (const auto& target : targets)
    {
        SCOPED_TRACE(target.name);
        skelland::dsp::useSimdTarget(target.id);
        check();
    }
    skelland::dsp::useSimdTarget(0);
}

TEST(StageRows, EveryLoopEqualsItsPlainLoopOnEveryInstructionSet)
{
    onEveryInstructionSet(
        []
        {
            std::mt19937 random(7);
            for (const bool extremes : {false, true})
                for (const int count : rowLengths)
                {
                    SCOPED_TRACE("row of " + std::to_string(count) + (extremes ? ", extremes" : ""));
                    const auto top = randomBytes(random, count, extremes),
                               bottom = randomBytes(random, count, extremes);
                    for (const std::uint32_t below : {0u, 1u, 128u, 255u})
                    {
                        std::vector<std::uint16_t> sums((size_t)count + 1, 0xdead),
                            expected((size_t)count + 1, 0xdead);
                        const bool any =
                            rows::blendMaskRows(top.data(), bottom.data(), below, sums.data(), count);
                        const bool expectedAny = rows::blendMaskRowsReference(top.data(), bottom.data(),
                                                                              below, expected.data(), count);
                        EXPECT_EQ(sums, expected) << "below " << below;
                        EXPECT_EQ(any, expectedAny) << "below " << below;
                    }
                    // A row that is zero but for its last pixel is not blank.
                    if (count > 0)
                    {
                        std::vector<std::uint8_t> blank((size_t)count, 0), last((size_t)count, 0);
                        last.back() = 1;
                        std::vector<std::uint16_t> sums((size_t)count);
                        EXPECT_FALSE(rows::blendMaskRows(blank.data(), blank.data(), 9, sums.data(), count));
                        EXPECT_TRUE(rows::blendMaskRows(blank.data(), last.data(), 9, sums.data(), count));
                    }

                    for (const int maxStep : {2, 3})
                    {
                        std::vector<std::int32_t> pairOffsets;
                        std::vector<std::uint16_t> rightWeights;
                        int span = 0;
                        randomTaps(random, count, maxStep, pairOffsets, rightWeights, span);
                        std::vector<std::uint16_t> sums((size_t)(span + rows::sumsPadding));
                        for (auto& sum : sums)
                            sum = extremes ? (std::uint16_t)(255 * 256)
                                           : (std::uint16_t)(random() % (255 * 256 + 1));
                        std::vector<std::uint8_t> out((size_t)count + 1, 0xa5),
                            expected((size_t)count + 1, 0xa5);
                        rows::sampleColumns(sums.data(), pairOffsets.data(), rightWeights.data(), out.data(),
                                            count);
                        rows::sampleColumnsReference(sums.data(), pairOffsets.data(), rightWeights.data(),
                                                     expected.data(), count);
                        EXPECT_EQ(out, expected) << "columns stepping by up to " << maxStep;
                    }

                    const auto red = randomBytes(random, count, extremes),
                               green = randomBytes(random, count, extremes),
                               blue = randomBytes(random, count, extremes);
                    std::vector<std::uint8_t> pixels(3 * (size_t)count + 1, 0x5a),
                        expectedPixels(3 * (size_t)count + 1, 0x5a);
                    rows::interleaveChannels(red.data(), green.data(), blue.data(), pixels.data(), count);
                    rows::interleaveChannelsReference(red.data(), green.data(), blue.data(),
                                                      expectedPixels.data(), count);
                    EXPECT_EQ(pixels, expectedPixels) << "pixels";

                    // The stage's pixels copied into a back buffer with an alpha byte; nothing past the row.
                    std::vector<std::uint8_t> opaque(4 * (size_t)count + 1, 0x5a),
                        expectedOpaque(4 * (size_t)count + 1, 0x5a);
                    rows::appendOpaqueAlpha(pixels.data(), opaque.data(), count);
                    rows::appendOpaqueAlphaReference(pixels.data(), expectedOpaque.data(), count);
                    EXPECT_EQ(opaque, expectedOpaque) << "opaque pixels";
                }
        });
}

// The stage's transforms: the 1280 x 840 drawing stretched onto 922 x 672 logical pixels, drifted by a
// fraction of a pixel, at the scale factors of ordinary and HiDPI screens.
TEST(StageRows, TheResamplerEqualsItsPlainLoopsAtTheStagesTransforms)
{
    std::mt19937 random(11);
    juce::Image mask(juce::Image::SingleChannel, 1280, 840, true);
    {
        const juce::Image::BitmapData data(mask, juce::Image::BitmapData::writeOnly);
        std::uniform_int_distribution<int> byte(0, 255), sparse(0, 3);
        for (int y = 0; y < mask.getHeight(); ++y)
            for (int x = 0; x < mask.getWidth(); ++x)
                // Blank runs (as between contour lines) and whole blank rows beside dense ones.
                data.getLinePointer(y)[x] =
                    (std::uint8_t)((y % 97 < 5 || sparse(random) == 0) ? 0 : byte(random));
    }

    onEveryInstructionSet(
        [&]
        {
            const juce::Image::BitmapData data(mask, juce::Image::BitmapData::readOnly);
            for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f})
                for (const float drift : {0.0f, 0.37f, 3.9f})
                {
                    SCOPED_TRACE("scale " + std::to_string(scale) + ", drift " + std::to_string(drift));
                    const auto transform = juce::AffineTransform::scale(922.0f / 1280.0f, 672.0f / 840.0f)
                                               .translated(-141.0f + drift, -46.0f + 0.5f * drift)
                                               .scaled(scale);
                    const juce::Rectangle<int> area(-2, -2, juce::roundToInt(640 * scale) + 2,
                                                    juce::roundToInt(580 * scale) + 2);
                    MaskResampler resampler;
                    ASSERT_TRUE(resampler.prepare(mask.getBounds(), transform, area));
                    const auto size = (size_t)(area.getWidth() * area.getHeight());
                    std::vector<std::uint8_t> out(size), expected(size);
                    resampler.resample(data, out.data(), area.getWidth());
                    resampler.resampleReference(data, expected.data(), area.getWidth());
                    EXPECT_TRUE(out == expected);
                }
        });
}
} // namespace
