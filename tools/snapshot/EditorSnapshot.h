#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace skelland::snapshot
{
// Paints a component and its children into a new image of the given format, the way a window's
// repaint would, without a display; at a scale factor above 1 the image has that many device pixels
// per component pixel, as on a HiDPI screen.
inline juce::Image paintComponent(juce::Component& component,
                                  juce::Image::PixelFormat format = juce::Image::ARGB, float scale = 1.0f)
{
    juce::Image image(format, juce::roundToInt((float)component.getWidth() * scale),
                      juce::roundToInt((float)component.getHeight() * scale), true);
    juce::Graphics g(image);
    if (scale != 1.0f)
        g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}
} // namespace skelland::snapshot
