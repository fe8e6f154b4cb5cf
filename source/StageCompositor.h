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

private:
    struct Tap
    {
        int index;            // first of the two mask pixels
        std::uint32_t weight; // of the second one, in 1/256
    };
    std::vector<Tap> columnTaps, rowTaps;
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

// The frame's stage: `background` with the two tint passes and then the glows blended on top, written
// to `frame` (all three RGB images of the stage's device size). `backgroundWithGlows` is the same
// background with only the glows, used where neither tint reaches.
void composeStage(const juce::Image& background, const juce::Image& backgroundWithGlows,
                  const std::vector<PlacedLayer>& glows, const TintPass& first, const TintPass& second,
                  juce::Image& frame);

// Blends the layers over a copy of `background` (RGB): the renderer's own blending of an image drawn at
// an integer position.
juce::Image blendLayers(const juce::Image& background, const std::vector<PlacedLayer>& layers);
} // namespace skelland::editor
