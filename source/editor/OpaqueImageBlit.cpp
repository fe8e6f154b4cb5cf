// JUCE 8's later releases include the renderer's internals only on request (earlier ones always do).
#define JUCE_GRAPHICS_INCLUDE_RENDERING_HELPERS 1

#include "OpaqueImageBlit.h"

#include "StageRows.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace skelland::editor
{
namespace
{
using RendererState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = RendererState::RectangleListRegionType;

// A renderer that keeps its current state in the protected member of this base (JUCE 7 and the first
// releases of JUCE 8; later ones hide it inside the renderer, where nothing outside JUCE can read it).
template <typename Renderer>
constexpr bool keepsReachableState =
    std::is_base_of_v<juce::RenderingHelpers::StackBasedLowLevelGraphicsContext<RendererState>, Renderer>;

// A class derived from the renderer may name the protected member.
template <typename Renderer> struct RendererStateAccess : Renderer
{
    static RendererState& current(Renderer& renderer) noexcept
    {
        return *(renderer.*(&RendererStateAccess::stack));
    }
};

// The current state of a context of the software renderer; null for any other context, and for every
// context where the renderer's state cannot be read.
template <typename Renderer = juce::LowLevelGraphicsSoftwareRenderer>
const RendererState* softwareRendererState(juce::LowLevelGraphicsContext& context)
{
    if constexpr (keepsReachableState<Renderer>)
        if (auto* renderer = dynamic_cast<Renderer*>(&context))
            return &RendererStateAccess<Renderer>::current(*renderer);
    return nullptr;
}

// The renderer copies an image without resampling when the whole transform is a translation within this
// tolerance, and a fraction of a pixel below 32/256 counts as none (RenderingHelpers::renderImage).
constexpr float translationTolerance = 0.002f;
constexpr int subPixelSteps = 256;
constexpr int ignoredFractionBits = 224;

bool isOnlyTranslation(const juce::AffineTransform& t) noexcept
{
    return std::abs(t.mat01) < translationTolerance && std::abs(t.mat10) < translationTolerance &&
           std::abs(t.mat00 - 1.0f) < translationTolerance && std::abs(t.mat11 - 1.0f) < translationTolerance;
}

// The 3-byte pixel and the first three bytes of the 4-byte one hold the colours in the same order, the
// fourth the alpha: a row is its bytes with an alpha of 255 after each pixel.
static_assert((int)juce::PixelRGB::indexR == (int)juce::PixelARGB::indexR &&
              (int)juce::PixelRGB::indexG == (int)juce::PixelARGB::indexG &&
              (int)juce::PixelRGB::indexB == (int)juce::PixelARGB::indexB &&
              (int)juce::PixelARGB::indexA == 3);
} // namespace

bool blitOpaqueImage(juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placement)
{
    const auto* rendererState = softwareRendererState(g.getInternalContext());
    if (rendererState == nullptr || picture.getFormat() != juce::Image::RGB)
        return false;
    const auto& state = *rendererState;
    const auto& target = state.image;
    const auto targetFormat = target.getFormat();
    if (state.fillType.colour.getAlpha() != 255 ||
        (targetFormat != juce::Image::ARGB && targetFormat != juce::Image::RGB))
        return false;
    if (state.clip == nullptr)
        return true; // nothing is visible: the renderer paints nothing either
    const auto* clip = dynamic_cast<const RectangleClip*>(state.clip.get());
    if (clip == nullptr)
        return false;

    // Where the renderer puts the picture's top left pixel, rounded as it rounds it.
    const auto t = state.transform.getTransformWith(placement);
    if (!isOnlyTranslation(t))
        return false;
    int x = (int)(t.getTranslationX() * (float)subPixelSteps);
    int y = (int)(t.getTranslationY() * (float)subPixelSteps);
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality &&
        ((x | y) & ignoredFractionBits) != 0)
        return false;
    x = (x + subPixelSteps / 2) >> 8;
    y = (y + subPixelSteps / 2) >> 8;

    const auto area = juce::Rectangle<int>(x, y, picture.getWidth(), picture.getHeight())
                          .getIntersection(target.getBounds());
    if (area.isEmpty())
        return true;

    const juce::Image::BitmapData source(picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData destination(target, juce::Image::BitmapData::readWrite);
    for (const auto& rectangle : clip->clip)
    {
        const auto part = rectangle.getIntersection(area);
        for (int row = part.getY(); row < part.getBottom(); ++row)
        {
            const auto* from = source.getPixelPointer(part.getX() - x, row - y);
            auto* to = destination.getPixelPointer(part.getX(), row);
            if (targetFormat == juce::Image::RGB)
                std::memcpy(to, from, (size_t)part.getWidth() * sizeof(juce::PixelRGB));
            else
                rows::appendOpaqueAlpha(from, to, part.getWidth());
        }
    }
    return true;
}
} // namespace skelland::editor
