#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>

// The window's fixed colours, the colour-at-alpha rule every drawing uses, and the one place that
// builds fonts (font construction differs between JUCE versions).
namespace skelland::editor
{
namespace palette
{
inline const juce::Colour surface{0xff080c0e};  // window and stage background
inline const juce::Colour deck{0xff0b0f12};     // control panel
inline const juce::Colour text{0xfff4f8f8};     // bright text
inline const juce::Colour softText{0xffd6e2e4}; // captions, labels and hairlines, always with an alpha
inline const juce::Colour popupMenuBackground{0xff070b0d};
inline const juce::Colour headerShade{0xd905080a};

// The thermal accent at its three anchors: -30 C, 12 C and 50 C.
inline const juce::Colour coldAccent{0xff5fb7ff};
inline const juce::Colour mildAccent{0xffcae7e0};
inline const juce::Colour hotAccent{0xffff7044};
} // namespace palette

// A colour at an alpha written as a byte: the byte replaces the colour's own alpha unchanged.
inline juce::Colour withAlphaByte(juce::Colour colour, std::uint8_t alphaByte) noexcept
{
    return juce::Colour(colour.getRed(), colour.getGreen(), colour.getBlue(), alphaByte);
}

// A computed alpha becomes a byte: 0 at or below 0 (and for NaN), 0xff at or above 1, otherwise
// alpha * 255 rounded to the nearest integer.
inline std::uint8_t alphaByteFor(float alpha) noexcept
{
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 0xff;
    return (std::uint8_t)std::lround(alpha * 255.0f);
}

inline juce::Colour withComputedAlpha(juce::Colour colour, float alpha) noexcept
{
    return withAlphaByte(colour, alphaByteFor(alpha));
}

// The look-and-feel's default typeface at a height, plain or bold.
inline juce::Font editorFont(float height, bool bold = false)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    // Legacy metrics keep the text the size it has on JUCE 7.
    return juce::Font(juce::FontOptions(height, style).withMetricsKind(juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font(height, style);
#endif
}
} // namespace skelland::editor
