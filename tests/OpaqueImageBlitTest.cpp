// The opaque picture copied into the software renderer's pixels by our rows against the renderer's own
// drawImageTransformed: byte for byte the same target, over placements of both signs and of fractions the
// renderer ignores or resamples, both resampling qualities, clips of rectangles, with holes and not of
// rectangles, opacities, both target formats, a picture cut from a larger one and pictures overhanging
// every side of the target; and the copy is taken where it should be.
#include "editor/OpaqueImageBlit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

namespace
{
// Fills an image with random pixels from the shared generator: RGB pixels get alpha 255, ARGB
// pixels a random alpha with no channel above it.
juce::Image randomImage(juce::Image::PixelFormat format, int width, int height, std::mt19937& random)
{
    juce::Image image(format, width, height, false);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Opaque, or premultiplied: what a window's back buffer may hold.
            const auto alpha = format == juce::Image::ARGB ? (juce::uint8)(random() % 256) : (juce::uint8)255;
            const auto channel = [&]
            {
                // Alpha 0 forces every channel to 0; otherwise random() % (alpha + 1) gives 0 to
                // alpha, e.g. alpha 128 gives 0 to 128.
                return (juce::uint8)(alpha == 0 ? 0 : random() % (alpha + 1u));
            };
            data.setPixelColour(x, y, juce::Colour::fromRGBA(channel(), channel(), channel(), alpha));
        }
    return image;
}

// Compares each row over width times pixel stride only, so line strides and any padding past the
// width do not count; both images must share size and format, since only a's dimensions are used.
bool sameBytes(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly),
        db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y),
                        (size_t)(a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

TEST(OpaqueImageBlit, PaintsTheRenderersOwnPixelsOrLeavesThePictureToIt)
{
    constexpr int targetWidth = 64, targetHeight = 48;
    // A fixed seed makes the pictures and backgrounds the same on every run.
    std::mt19937 random(11);
    const auto whole = randomImage(juce::Image::RGB, 53, 41, random);
    // A 37×23 piece cut at (4, 3) from the 53×41 picture, so its rows start inside a larger
    // bitmap, and the whole picture itself.
    const juce::Image pictures[] = {whole.getClippedImage({4, 3, 37, 23}), whole};

    struct Placement
    {
        const char* what;
        juce::AffineTransform transform;
        bool lowQuality;
        bool copied; // by our rows, at full opacity inside a clip of rectangles
    };
    // At default quality, whole-pixel offsets and a twentieth of a pixel forward are expected to
    // be copied, while other fractions and scaling are left to the renderer; at low quality,
    // fractional offsets are expected to be copied too.
    const Placement placements[] = {
        {"at the origin", {}, false, true},
        {"inside", juce::AffineTransform::translation(5.0f, 7.0f), false, true},
        {"over the top left", juce::AffineTransform::translation(-9.0f, -4.0f), false, true},
        {"over the bottom right", juce::AffineTransform::translation(40.0f, 30.0f), false, true},
        {"a twentieth of a pixel on", juce::AffineTransform::translation(3.05f, 2.05f), false, true},
        {"a twentieth of a pixel back (resampled)", juce::AffineTransform::translation(2.95f, 2.0f), false,
         false},
        {"0.6 pixel on (resampled)", juce::AffineTransform::translation(6.6f, 1.3f), false, false},
        {"0.6 pixel on at low quality (rounded)", juce::AffineTransform::translation(6.6f, 1.3f), true, true},
        {"a fraction back at low quality (rounded)", juce::AffineTransform::translation(-2.3f, 4.7f), true,
         true},
        {"scaled (resampled)", juce::AffineTransform::scale(1.5f).translated(2.0f, 1.0f), false, false},
    };

    struct Clip
    {
        const char* what;
        std::function<void(juce::Graphics&)> apply;
        // Whether the clip is made only of rectangles, which a copy requires.
        bool rectangles;
    };
    // The oval is the only clip not made of rectangles; "nothing visible" lies wholly outside the
    // 64×48 target yet still counts as rectangles.
    const Clip clips[] = {
        {"no clip", [](juce::Graphics&) {}, true},
        {"a rectangle", [](juce::Graphics& g) { g.reduceClipRegion(7, 5, 33, 29); }, true},
        {"a rectangle with a hole",
         [](juce::Graphics& g)
         {
             g.reduceClipRegion(2, 2, 58, 42);
             // Cuts a hole inside the rectangle, so the clip becomes several rectangles.
             g.excludeClipRegion({12, 9, 17, 13});
         },
         true},
        {"an oval",
         [](juce::Graphics& g)
         {
             juce::Path oval;
             oval.addEllipse(3.0f, 2.0f, 50.0f, 40.0f);
             g.reduceClipRegion(oval);
         },
         false},
        {"nothing visible", [](juce::Graphics& g) { g.reduceClipRegion(100, 100, 5, 5); }, true},
    };

    // Counts the cases where the copy was taken, printed at the end.
    int copiedCases = 0;
    for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
    {
        // One background per format, shared by both paints so they start from identical bytes.
        const auto background = randomImage(format, targetWidth, targetHeight, random);
        for (const auto& picture : pictures)
            for (const auto& placement : placements)
                for (const auto& clip : clips)
                    for (const float opacity : {1.0f, 0.5f, 0.0f})
                    {
                        SCOPED_TRACE(
                            std::string(format == juce::Image::ARGB ? "ARGB" : "RGB") + ", " +
                            (picture.getWidth() == whole.getWidth() ? "whole picture" : "cut picture") +
                            ", " + placement.what + ", " + clip.what + ", opacity " +
                            std::to_string(opacity));
                        // Paints a fresh copy of the background with the same clip, opacity and
                        // quality; with ours set it first tries blitOpaqueImage and draws with the
                        // renderer only when that returns false, so the result must match
                        // whichever path drew.
                        const auto paint = [&](bool ours)
                        {
                            auto target = background.createCopy();
                            juce::Graphics g(target);
                            clip.apply(g);
                            g.setOpacity(opacity);
                            if (placement.lowQuality)
                                g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
                            bool copied = false;
                            if (ours)
                                copied = skelland::editor::blitOpaqueImage(g, picture, placement.transform);
                            if (!copied)
                                g.drawImageTransformed(picture, placement.transform);
                            return std::pair(target, copied);
                        };
                        const auto [byOurs, copied] = paint(true);
                        const auto byTheRenderer = paint(false).first;
                        EXPECT_TRUE(sameBytes(byOurs, byTheRenderer));
                        // The copy must be taken exactly when it is available, the placement
                        // allows it, the clip is rectangles and the opacity is 1; taking it in any
                        // other case also fails.
                        EXPECT_EQ(copied, skelland::editor::opaqueImageBlitAvailable() && placement.copied &&
                                              clip.rectangles && opacity == 1.0f);
                        copiedCases += copied ? 1 : 0;
                    }
    }
    std::printf("[ blit     ] %d of the cases copied by our rows, the rest drawn by the renderer\n",
                copiedCases);
#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX
    // Where the copy is built, a fault that turned it off would pass every case above unseen.
    EXPECT_TRUE(skelland::editor::opaqueImageBlitAvailable());
#endif
}
