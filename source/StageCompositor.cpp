/*
 * Composes the stage frame in plain loops. MaskResampler::prepare turns the inverse transform into
 * one tap (mask index plus a 1/256 weight) per device column and per device row and sizes the
 * shared buffer. resample then blends two mask rows vertically once per row into columnSums and
 * finishes each pixel with a horizontal blend. composeStage lays the two tint passes and up to two
 * glow rows over the plain background, and copies the pre-glowed background wherever neither tint
 * reaches. blendLayers composites layers onto a copy of a background on its own.
 */
#include "StageCompositor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace skelland::editor
{
namespace
{
// The renderer steps along a row of pixels in 1/256 of a source pixel, spreading the rounding evenly
// over the row: the same positions, so the same weights.
struct BresenhamSteps
{
    // Splits the distance into a whole step plus a remainder spread over the calls. When the
    // remainder is zero or negative (C++ division truncates toward zero), one is taken off step
    // and numSteps added, so the remainder lies in (0, numSteps]. Example: n1 0, n2 512, 4 steps:
    // step 127, remainder 4, and next() yields 0, 128, 256, 384 plus the offset.
    BresenhamSteps(int n1, int n2, int steps, int offset) : numSteps(steps)
    {
        step = (n2 - n1) / numSteps;
        remainder = modulo = (n2 - n1) % numSteps;
        n = n1 + offset;
        if (modulo <= 0)
        {
            modulo += numSteps;
            remainder += numSteps;
            --step;
        }
        modulo -= numSteps;
    }

    // Returns the current position, then advances by step and adds one more whenever the
    // accumulated remainder passes zero. Example: n1 0, n2 10, 4 steps, offset 0 gives 0, 2, 5, 7.
    int next() noexcept
    {
        const int current = n;
        modulo += remainder;
        n += step;
        if (modulo > 0)
        {
            modulo -= numSteps;
            ++n;
        }
        return current;
    }

    int n, numSteps, step, modulo, remainder;
};

// Sample positions in 1/256 pixel, shifted back by half a pixel so that the integer part is the first
// of the two pixels blended; as the renderer computes them for a span of `count` pixels.
constexpr float pixelCentre = 0.5f;
// Half of the 256 steps per pixel, subtracted so a position's integer part names the left or upper
// pixel of the pair blended.
constexpr int halfPixelInSteps = -128;

// ORs every byte with no early exit, so the loop cost does not depend on where a non-zero byte
// lies.
bool anyNonZero(const std::uint8_t* values, int count) noexcept
{
    std::uint8_t any = 0;
    for (int i = 0; i < count; ++i)
        any |= values[i];
    return any != 0;
}

// A colour painted through an alpha level, as the renderer's solid fill scales it: the first pixel of
// a run of equal levels takes the level as it is (entries 0..255), the rest of the run the level plus
// one (entries 256..511). Level 0 gives transparent black, which blending leaves without effect.
struct ScaledColours
{
    // Entry 255 is overridden with the unscaled colour. Entry 256 (level 0 continuing a run) is
    // overridden with zero, because scaled(source, 1) could leave small non-zero channels where
    // nothing should paint. Entry 511 scales by 256 and so already equals the colour.
    explicit ScaledColours(juce::Colour colour)
    {
        const auto source = colour.getPixelARGB();
        for (std::uint32_t level = 0; level < 256; ++level)
        {
            byRun[level] = scaled(source, level);
            byRun[256 + level] = scaled(source, level + 1);
        }
        byRun[255] = source; // full coverage blends the colour unscaled
        byRun[256] = {};
    }

    // Each channel times factor/256, truncated. Example: alpha 200 at factor 128 gives 100.
    static juce::PixelARGB scaled(juce::PixelARGB p, std::uint32_t factor) noexcept
    {
        return juce::PixelARGB(
            (juce::uint8)((factor * p.getAlpha()) >> 8), (juce::uint8)((factor * p.getRed()) >> 8),
            (juce::uint8)((factor * p.getGreen()) >> 8), (juce::uint8)((factor * p.getBlue()) >> 8));
    }

    // A level equal to the previous pixel's level selects the upper half of the table.
    const juce::PixelARGB& forLevel(int level, int previousLevel) const noexcept
    {
        return byRun[(level == previousLevel ? 256 : 0) + level];
    }

    juce::PixelARGB byRun[512];
};

// One row of a glow layer, indexed by stage column; columns outside [left, right) are not covered.
struct GlowRow
{
    const juce::PixelARGB* pixels = nullptr;
    int left = 0, right = 0;

    // pixels has been offset back by left, so x is a stage column. The bounds check keeps reads
    // inside the layer's row.
    void blendInto(juce::PixelRGB& pixel, int x) const noexcept
    {
        if (x >= left && x < right)
            pixel.blend(pixels[x]);
    }
};
} // namespace

// Rotation or shear terms, a singular transform, an empty area or a mask narrower than two pixels
// make the fast path impossible. The caller falls back to the renderer.
bool MaskResampler::prepare(juce::Rectangle<int> maskBounds, const juce::AffineTransform& maskToDevice,
                            juce::Rectangle<int> deviceArea)
{
    if (maskToDevice.mat01 != 0.0f || maskToDevice.mat10 != 0.0f || maskToDevice.isSingularity() ||
        deviceArea.isEmpty() || maskBounds.getWidth() < 2 || maskBounds.getHeight() < 2)
        return false;

    const auto inverse = maskToDevice.inverted();
    const int width = deviceArea.getWidth(), height = deviceArea.getHeight();
    // index + 1 must also be a mask pixel, because each tap reads a pair.
    const auto inside = [](int index, int size)
    {
        return index >= 0 && index < size - 1;
    };

    columnTaps.resize((size_t)width);
    {
        // Maps a horizontal line from the first pixel centre to one width further into mask space.
        // The stepping then spreads its length over the columns in 1/256 mask pixels.
        float x1 = (float)deviceArea.getX() + pixelCentre, y1 = (float)deviceArea.getY() + pixelCentre;
        float x2 = x1 + (float)width, y2 = y1;
        inverse.transformPoints(x1, y1, x2, y2);
        BresenhamSteps steps((int)(x1 * 256.0f), (int)(x2 * 256.0f), width, halfPixelInSteps);
        for (auto& tap : columnTaps)
        {
            const int position = steps.next();
            // Example: position 645 gives index 2 and weight 133.
            tap = {position >> 8, (std::uint32_t)(position & 255)};
            if (!inside(tap.index, maskBounds.getWidth()))
                return false;
        }
    }

    rowTaps.resize((size_t)height);
    // Each row maps its own line but keeps only the first step: with no rotation, y does not
    // change along a row.
    for (int row = 0; row < height; ++row)
    {
        float x1 = (float)deviceArea.getX() + pixelCentre,
              y1 = (float)(deviceArea.getY() + row) + pixelCentre;
        float x2 = x1 + (float)width, y2 = y1;
        inverse.transformPoints(x1, y1, x2, y2);
        BresenhamSteps steps((int)(y1 * 256.0f), (int)(y2 * 256.0f), width, halfPixelInSteps);
        const int position = steps.next();
        rowTaps[(size_t)row] = {position >> 8, (std::uint32_t)(position & 255)};
        if (!inside(rowTaps[(size_t)row].index, maskBounds.getHeight()))
            return false;
    }

    // The range covers every index and index + 1, so one columnSums entry exists for every mask
    // column any tap reads.
    firstColumn = columnTaps.front().index;
    lastColumn = columnTaps.front().index + 1;
    for (const auto& tap : columnTaps)
    {
        firstColumn = std::min(firstColumn, tap.index);
        lastColumn = std::max(lastColumn, tap.index + 1);
    }
    columnSums.resize((size_t)(lastColumn - firstColumn + 1));
    return true;
}

// Requires a successful prepare for this mask's bounds and a single-byte-per-pixel mask.
void MaskResampler::resample(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride)
{
    jassert(mask.pixelStride == 1);
    const int width = (int)columnTaps.size();
    const int span = lastColumn - firstColumn + 1;

    for (const auto& rowTap : rowTaps)
    {
        // The renderer's four-pixel average, (sum of pixel x weight + 2^15) >> 16 with weights
        // (256 - fx or fx) x (256 - fy or fy), grouped as a vertical blend then a horizontal one: the
        // same integers, with the vertical part shared by every pixel of the row.
        const std::uint8_t* top = mask.getLinePointer(rowTap.index) + firstColumn;
        const std::uint8_t* bottom = top + mask.lineStride;
        const std::uint32_t below = rowTap.weight, above = 256 - below;
        std::uint16_t any = 0;
        for (int i = 0; i < span; ++i)
        {
            // At most 255 x 256 = 65280, which fits in 16 bits.
            const auto sum = (std::uint16_t)(top[i] * above + bottom[i] * below);
            columnSums[(size_t)i] = sum;
            any |= sum;
        }

        // A row whose vertical blend is all zero writes zeros without the per-pixel loop.
        if (any == 0)
        {
            std::memset(out, 0, (size_t)width);
        }
        else
        {
            // Offsets the pointer back so the buffer can be indexed by mask column.
            const std::uint16_t* sums = columnSums.data() - firstColumn;
            for (int x = 0; x < width; ++x)
            {
                const auto& tap = columnTaps[(size_t)x];
                const std::uint32_t right = tap.weight, left = 256 - right;
                // The 32768 rounds to nearest. The largest total, 65280 x 256, shifts down to 255.
                out[x] =
                    (std::uint8_t)((32768u + sums[tap.index] * left + sums[tap.index + 1] * right) >> 16);
            }
        }
        out += outStride;
    }
}

void composeStage(const juce::Image& background, const juce::Image& backgroundWithGlows,
                  const std::vector<PlacedLayer>& glows, const TintPass& first, const TintPass& second,
                  juce::Image& frame)
{
    const int width = frame.getWidth(), height = frame.getHeight();
    jassert(background.getBounds() == frame.getBounds() &&
            backgroundWithGlows.getBounds() == frame.getBounds());
    jassert(frame.getFormat() == juce::Image::RGB && background.getFormat() == juce::Image::RGB);

    const juce::Image::BitmapData plain(background, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData glowing(backgroundWithGlows, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(frame, juce::Image::BitmapData::writeOnly);

    // The BitmapData objects stay alive for the whole call, because the row pointers taken below
    // point into them.
    std::vector<std::unique_ptr<juce::Image::BitmapData>> glowData;
    for (const auto& glow : glows)
        glowData.push_back(
            std::make_unique<juce::Image::BitmapData>(glow.image, juce::Image::BitmapData::readOnly));

    jassert(glows.size() <= 2);
    // Both colour tables are built once per frame, not once per pixel.
    const ScaledColours firstColours(first.colour), secondColours(second.colour);

    for (int y = 0; y < height; ++y)
    {
        auto* target = reinterpret_cast<juce::PixelRGB*>(out.getLinePointer(y));
        const auto* firstAlpha = first.alpha + (std::ptrdiff_t)y * first.stride;
        const auto* secondAlpha = second.alpha + (std::ptrdiff_t)y * second.stride;

        // A row where neither tint reaches is the pre-glowed background, copied whole.
        if (!anyNonZero(firstAlpha, width) && !anyNonZero(secondAlpha, width))
        {
            std::memcpy(target, glowing.getLinePointer(y), (size_t)width * sizeof(juce::PixelRGB));
            continue;
        }

        // Default rows have left = right = 0, so glows not crossing this row blend nothing.
        std::array<GlowRow, 2> glowRows{};
        for (size_t i = 0; i < std::min(glows.size(), glowRows.size()); ++i)
        {
            const auto& glow = glows[i];
            const int row = y - glow.origin.y;
            if (row >= 0 && row < glow.image.getHeight())
                glowRows[i] = {reinterpret_cast<const juce::PixelARGB*>(glowData[i]->getLinePointer(row)) -
                                   glow.origin.x,
                               glow.origin.x, glow.origin.x + glow.image.getWidth()};
        }

        const auto* plainRow = reinterpret_cast<const juce::PixelRGB*>(plain.getLinePointer(y));
        const auto* glowingRow = reinterpret_cast<const juce::PixelRGB*>(glowing.getLinePointer(y));
        // Run tracking restarts at 0 on each row and after every uncovered pixel, matching how the
        // renderer starts a new run. Example: levels 100, 100, 100 use entries 100, 356, 356.
        int previousFirst = 0, previousSecond = 0;
        for (int x = 0; x < width; ++x)
        {
            const int a = firstAlpha[x], b = secondAlpha[x];
            if ((a | b) == 0)
            {
                target[x] = glowingRow[x];
                previousFirst = previousSecond = 0;
                continue;
            }

            // Blending does not commute: first tint, second tint, then the glows, in that order.
            auto pixel = plainRow[x];
            pixel.blend(firstColours.forLevel(a, previousFirst));
            pixel.blend(secondColours.forLevel(b, previousSecond));
            glowRows[0].blendInto(pixel, x);
            glowRows[1].blendInto(pixel, x);
            target[x] = pixel;
            previousFirst = a;
            previousSecond = b;
        }
    }
}

juce::Image blendLayers(const juce::Image& background, const std::vector<PlacedLayer>& layers)
{
    auto result = background.createCopy();
    juce::Image::BitmapData out(result, juce::Image::BitmapData::readWrite);
    for (const auto& layer : layers)
    {
        const juce::Image::BitmapData source(layer.image, juce::Image::BitmapData::readOnly);
        // Clips each layer to the frame, so layers placed partly off-stage or at negative origins
        // only touch pixels in both.
        const auto area = result.getBounds().getIntersection(layer.image.getBounds() + layer.origin);
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* target = reinterpret_cast<juce::PixelRGB*>(out.getLinePointer(y));
            const auto* pixels =
                reinterpret_cast<const juce::PixelARGB*>(source.getLinePointer(y - layer.origin.y));
            for (int x = area.getX(); x < area.getRight(); ++x)
                target[x].blend(pixels[x - layer.origin.x]);
        }
    }
    return result;
}
} // namespace skelland::editor
