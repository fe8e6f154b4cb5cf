#include "StageCompositor.h"

#include "dsp/SimdHints.h"
#include "StageRows.h"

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
constexpr int halfPixelInSteps = -128;

bool anyNonZero(const std::uint8_t* values, int count) noexcept
{
    std::uint8_t any = 0;
    for (int i = 0; i < count; ++i)
        any |= values[i];
    return any != 0;
}

// A premultiplied colour, channel by channel.
struct Premultiplied
{
    std::uint16_t alpha, red, green, blue;
};

Premultiplied premultiplied(juce::Colour colour) noexcept
{
    const auto p = colour.getPixelARGB();
    return {p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue()};
}

// AVX-512 and AVX2 copies of the row loops beside the baseline one, picked at load time where the CPU
// has them.
#define SKELLAND_VECTOR_CLONES SKELLAND_TARGET_CLONES("arch=x86-64-v4", "avx2", "default")

// One channel blended as the renderer blends a premultiplied pixel: the source plus the destination
// scaled by 256 minus the source's alpha, truncated, saturated at 255.
inline std::uint16_t blendChannel(std::uint16_t destination, std::uint16_t source,
                                  std::uint16_t inverseAlpha) noexcept
{
    const auto sum =
        (std::uint16_t)(source + (std::uint16_t)((std::uint16_t)(destination * inverseAlpha) >> 8));
    return sum < 255 ? sum : (std::uint16_t)255;
}

// A solid colour painted through an alpha level, as the renderer's fill scales it: the first pixel of a
// run of equal levels takes the level as it is (full coverage the colour unscaled), the rest of the run
// the level plus one. `previous` holds each pixel's left neighbour's level (0 before the row).
inline std::uint16_t scaleFactor(std::uint8_t level, std::uint8_t previous) noexcept
{
    return (std::uint16_t)(level + (((level == previous) | (level == 255)) ? 1 : 0));
}

// Both tint passes over one row of the background, into channel rows. Every pixel takes the same
// steps (a level of 0 scales the colour to transparent black, which leaves the pixel as it is), so the
// loop has no branches and vectorises.
SKELLAND_VECTOR_CLONES
void tintRow(const std::uint8_t* SKELLAND_RESTRICT backgroundRed,
             const std::uint8_t* SKELLAND_RESTRICT backgroundGreen,
             const std::uint8_t* SKELLAND_RESTRICT backgroundBlue,
             const std::uint8_t* SKELLAND_RESTRICT firstLevels,
             const std::uint8_t* SKELLAND_RESTRICT secondLevels, Premultiplied first, Premultiplied second,
             std::uint8_t* SKELLAND_RESTRICT red, std::uint8_t* SKELLAND_RESTRICT green,
             std::uint8_t* SKELLAND_RESTRICT blue, int count)
{
    for (int x = 0; x < count; ++x)
    {
        const auto e1 = scaleFactor(firstLevels[x + 1], firstLevels[x]);
        const auto inverse1 = (std::uint16_t)(256 - ((std::uint16_t)(e1 * first.alpha) >> 8));
        auto r =
            blendChannel(backgroundRed[x], (std::uint16_t)((std::uint16_t)(e1 * first.red) >> 8), inverse1);
        auto g = blendChannel(backgroundGreen[x], (std::uint16_t)((std::uint16_t)(e1 * first.green) >> 8),
                              inverse1);
        auto b =
            blendChannel(backgroundBlue[x], (std::uint16_t)((std::uint16_t)(e1 * first.blue) >> 8), inverse1);

        const auto e2 = scaleFactor(secondLevels[x + 1], secondLevels[x]);
        const auto inverse2 = (std::uint16_t)(256 - ((std::uint16_t)(e2 * second.alpha) >> 8));
        red[x] =
            (std::uint8_t)blendChannel(r, (std::uint16_t)((std::uint16_t)(e2 * second.red) >> 8), inverse2);
        green[x] =
            (std::uint8_t)blendChannel(g, (std::uint16_t)((std::uint16_t)(e2 * second.green) >> 8), inverse2);
        blue[x] =
            (std::uint8_t)blendChannel(b, (std::uint16_t)((std::uint16_t)(e2 * second.blue) >> 8), inverse2);
    }
}

// A premultiplied layer's row blended over the channel rows.
inline void blendLayerPixels(const std::uint8_t* SKELLAND_RESTRICT alpha,
                             const std::uint8_t* SKELLAND_RESTRICT layerRed,
                             const std::uint8_t* SKELLAND_RESTRICT layerGreen,
                             const std::uint8_t* SKELLAND_RESTRICT layerBlue,
                             std::uint8_t* SKELLAND_RESTRICT red, std::uint8_t* SKELLAND_RESTRICT green,
                             std::uint8_t* SKELLAND_RESTRICT blue, int count)
{
    for (int x = 0; x < count; ++x)
    {
        const auto inverse = (std::uint16_t)(256 - alpha[x]);
        red[x] = (std::uint8_t)blendChannel(red[x], layerRed[x], inverse);
        green[x] = (std::uint8_t)blendChannel(green[x], layerGreen[x], inverse);
        blue[x] = (std::uint8_t)blendChannel(blue[x], layerBlue[x], inverse);
    }
}

// The same for rows long enough to pay for the vector copies' dispatch and tails.
SKELLAND_VECTOR_CLONES
void blendLayerRow(const std::uint8_t* SKELLAND_RESTRICT alpha,
                   const std::uint8_t* SKELLAND_RESTRICT layerRed,
                   const std::uint8_t* SKELLAND_RESTRICT layerGreen,
                   const std::uint8_t* SKELLAND_RESTRICT layerBlue, std::uint8_t* SKELLAND_RESTRICT red,
                   std::uint8_t* SKELLAND_RESTRICT green, std::uint8_t* SKELLAND_RESTRICT blue, int count)
{
    blendLayerPixels(alpha, layerRed, layerGreen, layerBlue, red, green, blue, count);
}
// Layers at most this wide (the window's outline along the stage's sides) are blended in place.
constexpr int narrowLayerWidth = 16;
} // namespace

bool MaskResampler::prepare(juce::Rectangle<int> maskBounds, const juce::AffineTransform& maskToDevice,
                            juce::Rectangle<int> deviceArea)
{
    if (maskToDevice.mat01 != 0.0f || maskToDevice.mat10 != 0.0f || maskToDevice.isSingularity() ||
        deviceArea.isEmpty() || maskBounds.getWidth() < 2 || maskBounds.getHeight() < 2)
        return false;

    const auto inverse = maskToDevice.inverted();
    const int width = deviceArea.getWidth(), height = deviceArea.getHeight();
    const auto inside = [](int index, int size)
    {
        return index >= 0 && index < size - 1;
    };

    columnTaps.resize((size_t)width);
    {
        float x1 = (float)deviceArea.getX() + pixelCentre, y1 = (float)deviceArea.getY() + pixelCentre;
        float x2 = x1 + (float)width, y2 = y1;
        inverse.transformPoints(x1, y1, x2, y2);
        BresenhamSteps steps((int)(x1 * 256.0f), (int)(x2 * 256.0f), width, halfPixelInSteps);
        for (auto& tap : columnTaps)
        {
            const int position = steps.next();
            tap = {position >> 8, (std::uint32_t)(position & 255)};
            if (!inside(tap.index, maskBounds.getWidth()))
                return false;
        }
    }

    // The row loops take the columns' pairs in order: a mirrored transform is left to the renderer.
    for (size_t x = 1; x < columnTaps.size(); ++x)
        if (columnTaps[x].index < columnTaps[x - 1].index)
            return false;

    rowTaps.resize((size_t)height);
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

    firstColumn = columnTaps.front().index;
    lastColumn = columnTaps.front().index + 1;
    for (const auto& tap : columnTaps)
    {
        firstColumn = std::min(firstColumn, tap.index);
        lastColumn = std::max(lastColumn, tap.index + 1);
    }
    columnSums.resize((size_t)(lastColumn - firstColumn + 1 + rows::sumsPadding));
    pairOffsets.resize(columnTaps.size());
    rightWeights.resize(columnTaps.size());
    for (size_t x = 0; x < columnTaps.size(); ++x)
    {
        pairOffsets[x] = (std::int32_t)((columnTaps[x].index - firstColumn) * (int)sizeof(std::uint16_t));
        rightWeights[x] = (std::uint16_t)columnTaps[x].weight;
    }
    return true;
}

void MaskResampler::resample(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride)
{
    resampleWith<false>(mask, out, outStride);
}

void MaskResampler::resampleReference(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride)
{
    resampleWith<true>(mask, out, outStride);
}

template <bool plain>
void MaskResampler::resampleWith(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride)
{
    jassert(mask.pixelStride == 1);
    const int width = (int)pairOffsets.size();
    const int span = lastColumn - firstColumn + 1;

    for (const auto& rowTap : rowTaps)
    {
        // The renderer's four-pixel average, (sum of pixel x weight + 2^15) >> 16 with weights
        // (256 - fx or fx) x (256 - fy or fy), grouped as a vertical blend then a horizontal one: the
        // same integers, with the vertical part shared by every pixel of the row.
        const std::uint8_t* top = mask.getLinePointer(rowTap.index) + firstColumn;
        const std::uint8_t* bottom = top + mask.lineStride;
        const bool any =
            plain ? rows::blendMaskRowsReference(top, bottom, rowTap.weight, columnSums.data(), span)
                  : rows::blendMaskRows(top, bottom, rowTap.weight, columnSums.data(), span);
        if (!any)
            std::memset(out, 0, (size_t)width);
        else if (plain)
            rows::sampleColumnsReference(columnSums.data(), pairOffsets.data(), rightWeights.data(), out,
                                         width);
        else
            rows::sampleColumns(columnSums.data(), pairOffsets.data(), rightWeights.data(), out, width);
        out += outStride;
    }
}

void StageComposer::setBackground(const juce::Image& image)
{
    jassert(image.getFormat() == juce::Image::RGB);
    if (image.getWidth() != width || image.getHeight() != height)
        layers.clear();
    width = image.getWidth();
    height = image.getHeight();
    background.width = width;
    background.height = height;
    const auto size = (size_t)(width * height);
    background.red.resize(size);
    background.green.resize(size);
    background.blue.resize(size);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelRGB*>(data.getLinePointer(y));
        const auto offset = (size_t)(y * width);
        for (int x = 0; x < width; ++x)
        {
            background.red[offset + (size_t)x] = row[x].getRed();
            background.green[offset + (size_t)x] = row[x].getGreen();
            background.blue[offset + (size_t)x] = row[x].getBlue();
        }
    }
    rowRed.resize((size_t)width);
    rowGreen.resize((size_t)width);
    rowBlue.resize((size_t)width);
    rowFirst.resize((size_t)width + 1);
    rowSecond.resize((size_t)width + 1);
    blendLayersOverBackground();
}

void StageComposer::setLayers(const std::vector<PlacedLayer>& placedLayers)
{
    layers.clear();
    const juce::Rectangle<int> stage(width, height);
    for (const auto& placed : placedLayers)
    {
        const auto area = stage.getIntersection(placed.image.getBounds() + placed.origin);
        if (area.isEmpty())
            continue;
        Planes planes;
        planes.left = area.getX();
        planes.top = area.getY();
        planes.width = area.getWidth();
        planes.height = area.getHeight();
        const auto size = (size_t)(area.getWidth() * area.getHeight());
        for (auto* plane : {&planes.alpha, &planes.red, &planes.green, &planes.blue})
            plane->resize(size);
        const juce::Image::BitmapData data(placed.image, juce::Image::BitmapData::readOnly);
        size_t i = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* row =
                reinterpret_cast<const juce::PixelARGB*>(data.getLinePointer(y - placed.origin.y));
            for (int x = area.getX(); x < area.getRight(); ++x, ++i)
            {
                const auto& pixel = row[x - placed.origin.x];
                planes.alpha[i] = pixel.getAlpha();
                planes.red[i] = pixel.getRed();
                planes.green[i] = pixel.getGreen();
                planes.blue[i] = pixel.getBlue();
            }
        }
        layers.push_back(std::move(planes));
    }
    blendLayersOverBackground();
}

void StageComposer::blendLayersOverBackground()
{
    // The same blending as the rows' loops, pixel by pixel, over the whole background.
    if (withLayers.getWidth() != width || withLayers.getHeight() != height)
        withLayers = juce::Image(juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData out(withLayers, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* target = reinterpret_cast<juce::PixelRGB*>(out.getLinePointer(y));
        const auto offset = (size_t)(y * width);
        for (int x = 0; x < width; ++x)
            target[x].setARGB(255, background.red[offset + (size_t)x], background.green[offset + (size_t)x],
                              background.blue[offset + (size_t)x]);
        for (const auto& layer : layers)
        {
            const int row = y - layer.top;
            if (row < 0 || row >= layer.height)
                continue;
            const auto start = (size_t)(row * layer.width);
            for (int x = 0; x < layer.width; ++x)
            {
                const auto i = start + (size_t)x;
                target[layer.left + x].blend(
                    juce::PixelARGB(layer.alpha[i], layer.red[i], layer.green[i], layer.blue[i]));
            }
        }
    }
}

void StageComposer::compose(const TintPass& first, const TintPass& second, juce::Image& frame)
{
    jassert(frame.getFormat() == juce::Image::RGB && frame.getWidth() == width &&
            frame.getHeight() == height);
    const juce::Image::BitmapData plain(withLayers, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out(frame, juce::Image::BitmapData::writeOnly);
    const auto firstColour = premultiplied(first.colour), secondColour = premultiplied(second.colour);

    for (int y = 0; y < height; ++y)
    {
        auto* target = reinterpret_cast<juce::PixelRGB*>(out.getLinePointer(y));
        const auto* firstAlpha = first.alpha + (std::ptrdiff_t)y * first.stride;
        const auto* secondAlpha = second.alpha + (std::ptrdiff_t)y * second.stride;
        if (!anyNonZero(firstAlpha, width) && !anyNonZero(secondAlpha, width))
        {
            std::memcpy(target, plain.getLinePointer(y), (size_t)width * sizeof(juce::PixelRGB));
            continue;
        }

        // Each level with its left neighbour's before it: a run starts at the row's first pixel.
        rowFirst[0] = rowSecond[0] = 0;
        std::memcpy(rowFirst.data() + 1, firstAlpha, (size_t)width);
        std::memcpy(rowSecond.data() + 1, secondAlpha, (size_t)width);

        const auto offset = (size_t)(y * width);
        tintRow(background.red.data() + offset, background.green.data() + offset,
                background.blue.data() + offset, rowFirst.data(), rowSecond.data(), firstColour, secondColour,
                rowRed.data(), rowGreen.data(), rowBlue.data(), width);

        for (const auto& layer : layers)
        {
            const int row = y - layer.top;
            if (row < 0 || row >= layer.height)
                continue;
            const auto start = (size_t)(row * layer.width);
            if (layer.width <= narrowLayerWidth)
                blendLayerPixels(layer.alpha.data() + start, layer.red.data() + start,
                                 layer.green.data() + start, layer.blue.data() + start,
                                 rowRed.data() + layer.left, rowGreen.data() + layer.left,
                                 rowBlue.data() + layer.left, layer.width);
            else
                blendLayerRow(layer.alpha.data() + start, layer.red.data() + start,
                              layer.green.data() + start, layer.blue.data() + start,
                              rowRed.data() + layer.left, rowGreen.data() + layer.left,
                              rowBlue.data() + layer.left, layer.width);
        }

        // The channels in the order an RGB pixel holds them in memory.
        const std::uint8_t* channels[3];
        channels[juce::PixelRGB::indexR] = rowRed.data();
        channels[juce::PixelRGB::indexG] = rowGreen.data();
        channels[juce::PixelRGB::indexB] = rowBlue.data();
        auto* pixels = reinterpret_cast<std::uint8_t*>(target);
        if (plainLoops)
            rows::interleaveChannelsReference(channels[0], channels[1], channels[2], pixels, width);
        else
            rows::interleaveChannels(channels[0], channels[1], channels[2], pixels, width);
    }
}

} // namespace skelland::editor
