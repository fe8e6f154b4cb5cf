#include "OpaqueImageBlit.h"

#include "StageRows.h"

#include <cmath>
#include <cstring>

namespace skelland::editor
{
#if JUCE_MAJOR_VERSION < 8
namespace
{
using RendererState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = RendererState::RectangleListRegionType;

// The renderer keeps its current state in a protected member, which a class derived from it may name.
struct RendererStateAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static const RendererState& current(juce::LowLevelGraphicsSoftwareRenderer& renderer) noexcept
    {
        return *(renderer.*(&RendererStateAccess::stack));
    }
};

// The renderer copies an image without resampling when the whole transform is a translation within this
// tolerance; it places it in 1/256 of a pixel, and takes a fraction of a pixel of up to 31/256 (or any
// fraction at low resampling quality) for none, rounding to the nearest pixel
// (SavedStateBase::renderImage).
constexpr float translationTolerance = 0.002f;
constexpr int subPixelBits = 8;
constexpr int subPixelSteps = 1 << subPixelBits;
constexpr int resampledFractionMask = 0xe0;
// Beyond this many pixels the placement in 1/256 of a pixel would not fit an int.
constexpr float largestPlacement = 1.0e6f;

bool placesWithoutScaling(const juce::AffineTransform& t) noexcept
{
    return std::abs(t.mat01) < translationTolerance && std::abs(t.mat10) < translationTolerance &&
           std::abs(t.mat00 - 1.0f) < translationTolerance && std::abs(t.mat11 - 1.0f) < translationTolerance;
}

// Where the renderer would put the picture's top left pixel without resampling it; false where it would
// resample it.
bool unresampledPlacement(const RendererState& state, const juce::AffineTransform& placement,
                          juce::Point<int>& topLeft) noexcept
{
    const auto t = state.transform.getTransformWith(placement);
    const float x = t.getTranslationX(), y = t.getTranslationY();
    if (!placesWithoutScaling(t) || !(std::abs(x) < largestPlacement) || !(std::abs(y) < largestPlacement))
        return false;
    const int steps[] = {(int)(x * (float)subPixelSteps), (int)(y * (float)subPixelSteps)};
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality &&
        ((steps[0] | steps[1]) & resampledFractionMask) != 0)
        return false;
    topLeft = {(steps[0] + subPixelSteps / 2) >> subPixelBits,
               (steps[1] + subPixelSteps / 2) >> subPixelBits};
    return true;
}

// The 3-byte pixel and the first three bytes of the 4-byte one hold the colours in the same order, the
// fourth the alpha, on the platforms where a row is copied as bytes (elsewhere the renderer draws).
constexpr bool pixelsShareTheirColourBytes = (int)juce::PixelRGB::indexR == (int)juce::PixelARGB::indexR &&
                                             (int)juce::PixelRGB::indexG == (int)juce::PixelARGB::indexG &&
                                             (int)juce::PixelRGB::indexB == (int)juce::PixelARGB::indexB &&
                                             (int)juce::PixelARGB::indexA == 3;
constexpr int rgbPixelBytes = 3, argbPixelBytes = 4;
} // namespace

bool blitOpaqueImage(juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placement)
{
    // The software renderer itself and anything derived from it: JUCE's own derived contexts draw images
    // as it does.
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
    if (!pixelsShareTheirColourBytes || renderer == nullptr || picture.getFormat() != juce::Image::RGB)
        return false;
    const auto& state = RendererStateAccess::current(*renderer);
    const auto& target = state.image;
    const auto targetFormat = target.getFormat();
    if (state.fillType.colour.getAlpha() != 255 ||
        (targetFormat != juce::Image::ARGB && targetFormat != juce::Image::RGB) ||
        picture.getPixelData() == target.getPixelData())
        return false;
    juce::Point<int> topLeft;
    if (!unresampledPlacement(state, placement, topLeft))
        return false;
    if (state.clip == nullptr)
        return true; // nothing is visible: the renderer paints nothing either
    const auto* clip = dynamic_cast<const RectangleClip*>(state.clip.get());
    if (clip == nullptr)
        return false;

    const juce::Image::BitmapData source(picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData destination(target, juce::Image::BitmapData::readWrite);
    if (source.pixelStride != rgbPixelBytes ||
        destination.pixelStride != (targetFormat == juce::Image::RGB ? rgbPixelBytes : argbPixelBytes))
        return false; // pixels with padding: the renderer copies them one by one

    const auto area = juce::Rectangle<int>(topLeft.x, topLeft.y, picture.getWidth(), picture.getHeight())
                          .getIntersection(target.getBounds());
    for (const auto& rectangle : clip->clip)
    {
        const auto part = rectangle.getIntersection(area);
        if (part.isEmpty())
            continue;
        for (int row = part.getY(); row < part.getBottom(); ++row)
        {
            const auto* from = source.getPixelPointer(part.getX() - topLeft.x, row - topLeft.y);
            auto* to = destination.getPixelPointer(part.getX(), row);
            if (targetFormat == juce::Image::RGB)
                std::memcpy(to, from, (size_t)part.getWidth() * rgbPixelBytes);
            else
                rows::appendOpaqueAlpha(from, to, part.getWidth());
        }
    }
    return true;
}

bool opaqueImageBlitAvailable() noexcept
{
    return pixelsShareTheirColourBytes;
}
#else
// JUCE 8 reworks the renderer's internals across its releases (from 8.0.12 they are out of reach): the
// renderer draws the picture until this copy is checked against the JUCE 8 in use.
bool blitOpaqueImage(juce::Graphics&, const juce::Image&, const juce::AffineTransform&)
{
    return false;
}

bool opaqueImageBlitAvailable() noexcept
{
    return false;
}
#endif
} // namespace skelland::editor
