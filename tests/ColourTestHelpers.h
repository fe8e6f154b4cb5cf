#pragma once

#include <juce_graphics/juce_graphics.h>

namespace skelland::testing
{
// A colour blended over an opaque one, as the renderer blends a full-coverage fill.
inline juce::Colour over(juce::Colour base, juce::Colour top)
{
    auto pixel = base.getPixelARGB();
    pixel.blend(top.getPixelARGB());
    return juce::Colour(pixel);
}
} // namespace skelland::testing
