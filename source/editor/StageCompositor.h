#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// The stage's moving layers composed in plain loops instead of through the renderer: the terrain
// drawn twice as a tinted alpha mask with a sub-pixel drift, over a background that does not move,
// under two glows that only change with the accent colour. The loops reproduce the software
// renderer's own arithmetic (its bilinear weights in 1/256 steps and its pixel blending), so the
// picture is the one drawImage and fillRect would have painted, at a fraction of the cost.
namespace skelland::editor
{
// Samples an alpha mask at the device pixels of an area the way the software renderer does when it
// draws an image through a scaling transform at better than low quality.
class MaskResampler
{
public:
    // Computes where each column and row of `deviceArea` samples the mask for the transform (mask
    // pixels to device pixels; scaling and translation only). False when the transform is not of that
    // kind or a sample would fall on the mask's outermost rows or columns (which the renderer blends
    // differently): the caller then lets the renderer draw.
    bool prepare(juce::Rectangle<int> maskBounds, const juce::AffineTransform& maskToDevice,
                 juce::Rectangle<int> deviceArea);

    // Writes the mask's alpha at every pixel of the prepared area, row by row, `outStride` bytes apart.
    void resample(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride);
    // The same with the plain loops, which the SIMD ones must equal bit for bit.
    void resampleReference(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride);

private:
    struct Tap
    {
        int index;            // first of the two mask pixels
        std::uint32_t weight; // of the second one, in 1/256
    };
    template <bool plain>
    void resampleWith(const juce::Image::BitmapData& mask, std::uint8_t* out, int outStride);

    std::vector<Tap> columnTaps, rowTaps;
    // Per column of the area: the byte offset of its pair of sums in `columnSums`, and the second one's
    // weight (in 1/256).
    std::vector<std::int32_t> pairOffsets;
    std::vector<std::uint16_t> rightWeights;
    std::vector<std::uint16_t> columnSums; // one row of vertically blended mask pixels
    int firstColumn = 0, lastColumn = 0;   // mask columns the area reads
};

// A premultiplied ARGB layer placed at a device pixel offset from the stage's top left.
struct PlacedLayer
{
    juce::Image image;
    juce::Point<int> origin;
};

// One tint pass: its mask's alpha at every device pixel of the stage and the colour painted through it.
struct TintPass
{
    const std::uint8_t* alpha = nullptr; // top left of the stage
    int stride = 0;
    juce::Colour colour;
};

// Composes the frame's stage: a background, the two tint passes, then layers (the glows, the header band
// with the titles, the landscape's caption and the window's outline) blended on top, each step with the
// renderer's own integer arithmetic. The background and the layers are kept in planes, one array per channel,
// so that a row is composed by loops the compiler vectorises; rows the tints do not reach are copied from the
// background with the layers already on.
class StageComposer
{
public:
    // The background (RGB) in device pixels; layers of an earlier background of the same size stay.
    void setBackground(const juce::Image& background);
    // Premultiplied ARGB layers, blended in this order.
    void setLayers(const std::vector<PlacedLayer>& layers);
    bool hasBackground() const noexcept { return width > 0; }

    // The background with the layers, the frame wherever no tint reaches (and the whole frame when
    // there is no terrain).
    const juce::Image& backgroundWithLayers() const noexcept { return withLayers; }

    // Writes the stage with both tints to `frame` (RGB, the background's size).
    void compose(const TintPass& first, const TintPass& second, juce::Image& frame);
    // Composes with the plain loops instead of their SIMD copies (the same pixels).
    void setPlainLoops(bool plain) noexcept { plainLoops = plain; }

private:
    void blendLayersOverBackground();

    struct Planes
    {
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<std::uint8_t> alpha, red, green, blue;
    };

    int width = 0, height = 0;
    bool plainLoops = false;
    Planes background;
    std::vector<Planes> layers;
    juce::Image withLayers;
    std::vector<std::uint8_t> rowRed, rowGreen, rowBlue;
    std::vector<std::uint8_t> rowFirst, rowSecond;
};
} // namespace skelland::editor
