#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace skelland::snapshot
{
// Paints a component and its children into a new image of the given format, the way a window's
// repaint would, without a display.
inline juce::Image paintComponent(juce::Component& component,
                                  juce::Image::PixelFormat format = juce::Image::ARGB)
{
    juce::Image image(format, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}
} // namespace skelland::snapshot
