#pragma once

#include <juce_graphics/juce_graphics.h>

// Copies an opaque picture into the pixels a Graphics context of JUCE's software renderer paints, as
// drawImageTransformed would paint it there: the same pixels, where the renderer would place them and
// only inside its clip, but whole rows at a time. The renderer converts each pixel of an RGB picture
// into an ARGB back buffer (the window's, on Linux) one by one, which took about 30 % of a tick's frame.
//
// This is the one place that reads the software renderer's state (its target image, transform and
// clip), which JUCE keeps in members that are not public and a class derived from the renderer may read
// in JUCE 7. JUCE 8 reworks them across its releases: there nothing is copied here and the renderer
// draws, until the copy is checked against the JUCE 8 in use.
namespace skelland::editor
{
// Paints `picture` (RGB) through `placement` (its pixels to the context's coordinates) and returns true
// when the context is the software renderer, draws images at full opacity, places the picture pixel for
// pixel (what the renderer copies without resampling) and clips to rectangles. Otherwise it paints
// nothing and returns false: the caller draws the picture through the context.
bool blitOpaqueImage(juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placement);

// Whether this build copies at all: with JUCE 7, where the 3- and 4-byte pixels hold their colours in
// the same byte order (Linux and Windows). Elsewhere blitOpaqueImage always returns false.
bool opaqueImageBlitAvailable() noexcept;
} // namespace skelland::editor
