// The terrain stage (the window's top 580 px) and the propagation field drawn on it.
#include "EditorPalette.h"
#include "EditorReadouts.h"
#include "OpaqueImageBlit.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace skelland::editor;

namespace
{
// The terrain area: the stage widened by 141 px left and right and 46 px at the top and bottom, so
// that the drawing overhangs it (1280 x 840 stretched onto 922 x 672 on the standard stage).
juce::Rectangle<float> terrainArea(juce::Rectangle<int> stage)
{
    return {(float)stage.getX() - 141.0f, (float)stage.getY() - 46.0f,
            std::max(0.0f, (float)stage.getWidth() + 282.0f),
            std::max(0.0f, (float)stage.getHeight() + 92.0f)};
}

// Calls draw(line, alpha) for every line of the stage's grid, vertical lines first: faintest at the
// centre (alpha 0.008), strongest at the edges (0.032).
template <typename Draw> void forEachGridLine(juce::Rectangle<int> stage, Draw&& draw)
{
    const int x0 = stage.getX(), y0 = stage.getY(), w = stage.getWidth(), hgt = stage.getHeight();
    const int cx = x0 + w / 2;
    const int cy = y0 + hgt / 2;
    if (hgt > 0)
        for (int x = x0; x <= x0 + w; x += 64)
            draw(juce::Rectangle<int>(x, y0, 1, hgt),
                 0.008f + 0.024f * (float)std::abs(x - cx) / ((float)w / 2.0f));
    for (int y = y0; y <= y0 + hgt; y += 64)
        draw(juce::Rectangle<int>(x0, y, w, 1),
             0.008f + 0.024f * (float)std::abs(y - cy) / ((float)hgt / 2.0f));
}

void drawTerrainPass(juce::Graphics& g, const juce::Image& mask, juce::Rectangle<float> area,
                     juce::Colour colour)
{
    // The image serves only as an alpha mask through which the colour is painted.
    g.setColour(colour);
    g.drawImage(mask, area, juce::RectanglePlacement::stretchToFit, true);
}
} // namespace

void MorvaneAudioProcessorEditor::drawStageBackground(juce::Graphics& g, juce::Rectangle<int> stage)
{
    g.setColour(palette::surface);
    g.fillRect(stage);

    forEachGridLine(stage,
                    [&g](juce::Rectangle<int> line, float alpha)
                    {
                        g.setColour(withComputedAlpha(juce::Colours::white, alpha));
                        g.fillRect(line);
                    });

    if (terrainImage.isValid())
    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(stage);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        drawTerrainPass(g, terrainImage, terrainArea(stage), withAlphaByte(juce::Colours::white, 0x63));
    }
}

namespace
{
// A radial gradient from the colour at the centre to transparent black at the radius. Beyond the radius
// it is transparent black, which leaves every pixel as it is, so only the circle's bounding square
// (with a pixel of margin) needs filling.
juce::ColourGradient glowGradient(juce::Point<float> centre, float radius, juce::Colour colour)
{
    return juce::ColourGradient(colour, centre, juce::Colours::transparentBlack,
                                centre.translated(0.0f, radius), true);
}

juce::Rectangle<int> glowArea(juce::Rectangle<int> stage, juce::Point<float> centre, float radius)
{
    return stage.getIntersection(
        juce::Rectangle<float>(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius)
            .getSmallestIntegerContainer()
            .expanded(1));
}

void drawGlow(juce::Graphics& g, juce::Rectangle<int> stage, juce::Point<float> centre, float radius,
              juce::Colour colour)
{
    g.setGradientFill(glowGradient(centre, radius, colour));
    g.fillRect(glowArea(stage, centre, radius));
}

constexpr int headerBandHeight = 112; // the shade fades out at 104 px; the rows below stay clear
// Where the landscape's name and source are written, with room for the glyphs' edges.
const juce::Rectangle<int> landscapeCaptionArea{16, 506, 376, 44};

void drawHeaderBand(juce::Graphics& g, juce::Rectangle<int> stage)
{
    g.setGradientFill(juce::ColourGradient(palette::headerShade, 0.0f, 0.0f, juce::Colours::transparentBlack,
                                           0.0f, 104.0f, false));
    g.fillRect(stage.withHeight(std::min(stage.getHeight(), headerBandHeight)));
}

const juce::Point<float> upperGlowCentre{430.0f, 160.0f}, lowerGlowCentre{205.0f, 430.0f};
constexpr float upperGlowRadius = 270.0f, lowerGlowRadius = 195.0f;

juce::Colour upperGlowColour(juce::Colour accent)
{
    return withAlphaByte(accent, 0x26);
}

juce::Colour lowerGlowColour(juce::Colour accent, float humidity)
{
    return withComputedAlpha(accent, 0.035f + 0.09f * humidity);
}

juce::Colour offsetTintColour(juce::Colour accent, float humidity)
{
    return withComputedAlpha(accent, 0.04f + 0.06f * humidity);
}

juce::Colour tintColour(juce::Colour accent, float humidity)
{
    return withComputedAlpha(accent, 0.09f + 0.15f * humidity);
}

constexpr float offsetTintShift = 2.0f; // the offset tint pass lies 2 px right of and below the tint

// The stage's size in device pixels, with its top left corner at the origin.
juce::Rectangle<int> deviceStage(juce::Rectangle<int> stage, float scale)
{
    return {juce::roundToInt((float)stage.getWidth() * scale),
            juce::roundToInt((float)stage.getHeight() * scale)};
}

// Where the renderer puts a picture drawn into `area` at the scale factor, relative to the stage's top
// left device pixel: the transform it composes from the placement and the context's scaling.
juce::AffineTransform terrainToDevice(const juce::Image& terrain, juce::Rectangle<float> area,
                                      juce::Rectangle<int> stage, float scale)
{
    auto transform = juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit)
                         .getTransformToFit(terrain.getBounds().toFloat(), area);
    if (scale != 1.0f)
        transform = transform.followedBy(juce::AffineTransform::scale(scale));
    return transform.translated(-(float)stage.getX() * scale, -(float)stage.getY() * scale);
}
} // namespace

bool MorvaneAudioProcessorEditor::updateGlowLayer(GlowLayer& layer, juce::Rectangle<int> stage,
                                                  juce::Point<float> centre, float radius,
                                                  juce::Colour colour) const
{
    if (layer.colour == colour)
        return false;

    // The gradient painted onto transparent black: its pixels blend onto the frame exactly as the
    // gradient fill itself would.
    layer.colour = colour;
    layer.placed.image = stageLayerImage(stage, glowArea(stage, centre, radius), layer.placed.origin,
                                         [stage, centre, radius, colour](juce::Graphics& g)
                                         { drawGlow(g, stage, centre, radius, colour); });
    return true;
}

std::vector<skelland::editor::PlacedLayer>
MorvaneAudioProcessorEditor::outlineStrips(juce::Rectangle<int> stage, float scale) const
{
    // The whole outline drawn onto transparent black in the stage's device pixels, cut into the strips
    // it crosses: the top edge with both corners, the two sides below them, and the bottom edge where
    // the window ends on the stage. The rest of the picture stays transparent, and nothing drawn later
    // on the stage reaches the strips, so they lie in the frame beneath the propagation field and the
    // texts (in the window's fixed 640 x 800; in a window much smaller, the field's markers would reach
    // them). They keep to the device pixels the stage covers whole: the window paints the outline itself
    // over a pixel the stage only partly covers (at scale factors such as 5/3).
    const auto device = deviceStage(stage, scale);
    juce::Image outline(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
    {
        juce::Graphics g(outline);
        g.addTransform(
            juce::AffineTransform::translation(-(float)stage.getX(), -(float)stage.getY()).scaled(scale));
        drawWindowOutline(g);
    }
    const int width = std::min(device.getWidth(), (int)std::floor((float)stage.getWidth() * scale));
    const int height = std::min(device.getHeight(), (int)std::floor((float)stage.getHeight() * scale));
    const float logicalReach = outlineCornerRadius + outlineWidth + 1.0f;
    const int reach = std::min({(int)std::ceil(logicalReach * scale), width / 2, height});
    const bool endsOnStage = (float)getHeight() < (float)stage.getBottom() + logicalReach;
    const int sidesEnd = endsOnStage ? std::max(reach, height - reach) : height;
    const juce::Rectangle<int> strips[] = {
        {0, 0, width, reach},
        {0, reach, reach, sidesEnd - reach},
        {width - reach, reach, reach, sidesEnd - reach},
        {0, sidesEnd, width, height - sidesEnd},
    };

    // Each strip trimmed to the pixels the outline covers (along the sides a column or two), and copied
    // out of the picture of the whole outline.
    const juce::Image::BitmapData pixels(outline, juce::Image::BitmapData::readOnly);
    std::vector<skelland::editor::PlacedLayer> placed;
    for (const auto& strip : strips)
    {
        juce::Rectangle<int> covered;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
                if (pixels.getPixelColour(x, y).getAlpha() != 0)
                    covered = covered.getUnion({x, y, 1, 1});
        if (!covered.isEmpty())
            placed.push_back({outline.getClippedImage(covered).createCopy(), covered.getPosition()});
    }
    return placed;
}

juce::Image
MorvaneAudioProcessorEditor::stageLayerImage(juce::Rectangle<int> stage, juce::Rectangle<int> area,
                                             juce::Point<int>& origin,
                                             const std::function<void(juce::Graphics&)>& draw) const
{
    // Drawn onto transparent black in device pixels, placed by its top left device pixel on the stage.
    const float scale = stageLayers.scale;
    const auto device = (area.toFloat() * scale).getSmallestIntegerContainer() -
                        juce::Point<int>(juce::roundToInt((float)stage.getX() * scale),
                                         juce::roundToInt((float)stage.getY() * scale));
    origin = device.getPosition();
    if (device.isEmpty())
        return {};
    juce::Image image(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::translation(-(float)stage.getX(), -(float)stage.getY())
                       .scaled(scale)
                       .translated(-(float)device.getX(), -(float)device.getY()));
    draw(g);
    return image;
}

bool MorvaneAudioProcessorEditor::updateHeaderLayer(juce::Rectangle<int> stage)
{
    // The band with the emblem and the titles, which follow the accent. They are drawn over the
    // propagation field, which never reaches the band's rows (the listener's ring stays below y = 124),
    // so they can lie in the frame beneath it.
    auto& header = stageLayers.header;
    if (header.accent == accentColour)
        return false;
    header.accent = accentColour;
    const auto band = stage.withHeight(std::min(stage.getHeight(), headerBandHeight));
    header.placed.image = stageLayerImage(stage, band, header.placed.origin,
                                          [this, stage](juce::Graphics& g)
                                          {
                                              drawHeaderBand(g, stage);
                                              drawHeaderTitles(g);
                                          });
    return true;
}

bool MorvaneAudioProcessorEditor::updateCaptionLayer(juce::Rectangle<int> stage)
{
    // The landscape's name and source, below everything the propagation field draws (the source's
    // marker and caption end above y = 465), so they can lie in the frame beneath it too.
    auto& caption = stageLayers.caption;
    if (caption.terrainIndex == currentTerrainIndex)
        return false;
    caption.terrainIndex = currentTerrainIndex;
    caption.placed.image =
        stageLayerImage(stage, landscapeCaptionArea.getIntersection(stage), caption.placed.origin,
                        [this](juce::Graphics& g) { drawLandscapeCaption(g); });
    return true;
}

bool MorvaneAudioProcessorEditor::composeTints(juce::Rectangle<int> stage, float humidity,
                                               skelland::editor::TintPass& offsetTint,
                                               skelland::editor::TintPass& tint)
{
    auto& layers = stageLayers;
    const float scale = layers.scale;
    const auto device = deviceStage(stage, scale);
    const auto drift = terrainDrift(animationSeconds);
    const auto area = terrainArea(stage);
    const juce::Image::BitmapData alpha(layers.terrainAlpha, juce::Image::BitmapData::readOnly);
    offsetTint.colour = offsetTintColour(accentColour, humidity);
    tint.colour = tintColour(accentColour, humidity);

    const auto tintTransform = terrainToDevice(terrainImage, area.translated(drift.x, drift.y), stage, scale);

    // The offset pass is the tint pass moved by a whole number of device pixels at most scale factors:
    // one resampled mask, a little larger, then serves both.
    const float shift = offsetTintShift * scale;
    if (shift == std::floor(shift))
    {
        const int k = (int)shift;
        const juce::Rectangle<int> both(-k, -k, device.getWidth() + k, device.getHeight() + k);
        if (!layers.resampler.prepare(terrainImage.getBounds(), tintTransform, both))
            return false;
        const int stride = both.getWidth();
        layers.firstTintAlpha.resize((size_t)(stride * both.getHeight()));
        if (plainStageLoops)
            layers.resampler.resampleReference(alpha, layers.firstTintAlpha.data(), stride);
        else
            layers.resampler.resample(alpha, layers.firstTintAlpha.data(), stride);
        offsetTint.alpha = layers.firstTintAlpha.data();
        offsetTint.stride = stride;
        tint.alpha = layers.firstTintAlpha.data() + k * stride + k;
        tint.stride = stride;
        return true;
    }

    const auto offsetTransform = terrainToDevice(
        terrainImage, area.translated(drift.x + offsetTintShift, drift.y + offsetTintShift), stage, scale);
    const int stride = device.getWidth();
    const auto size = (size_t)(stride * device.getHeight());
    for (auto [transform, buffer, pass] : {std::tuple(offsetTransform, &layers.firstTintAlpha, &offsetTint),
                                           std::tuple(tintTransform, &layers.secondTintAlpha, &tint)})
    {
        if (!layers.resampler.prepare(terrainImage.getBounds(), transform, device))
            return false;
        buffer->resize(size);
        if (plainStageLoops)
            layers.resampler.resampleReference(alpha, buffer->data(), stride);
        else
            layers.resampler.resample(alpha, buffer->data(), stride);
        pass->alpha = buffer->data();
        pass->stride = stride;
    }
    return true;
}

bool MorvaneAudioProcessorEditor::drawComposedStage(juce::Graphics& g, juce::Rectangle<int> stage,
                                                    float humidity)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto device = deviceStage(stage, scale);
    if (device.isEmpty() || !(scale > 0.0f))
        return false;

    auto& layers = stageLayers;
    if (layers.background.isNull() || layers.stage != stage || layers.scale != scale ||
        layers.window != getLocalBounds())
    {
        layers = {};
        layers.stage = stage;
        layers.scale = scale;
        // Opaque (no alpha channel), so that an RGB back buffer takes it row by row.
        layers.background = juce::Image(juce::Image::RGB, device.getWidth(), device.getHeight(), false);
        layers.frame = juce::Image(juce::Image::RGB, device.getWidth(), device.getHeight(), false);

        layers.outline = outlineStrips(stage, scale);
        layers.window = getLocalBounds();
    }

    if (!layers.backgroundValid)
    {
        {
            juce::Graphics layer(layers.background);
            layer.addTransform(
                juce::AffineTransform::translation(-(float)stage.getX(), -(float)stage.getY()).scaled(scale));
            drawStageBackground(layer, stage);
        }
        layers.terrainAlpha = terrainImage.isValid()
                                  ? terrainImage.convertedToFormat(juce::Image::SingleChannel)
                                  : juce::Image();
        layers.composer.setBackground(layers.background);
        layers.backgroundValid = true;
        layers.frameValid = false;
    }

    const bool upperChanged = updateGlowLayer(layers.upperGlow, stage, upperGlowCentre, upperGlowRadius,
                                              upperGlowColour(accentColour));
    const bool lowerChanged = updateGlowLayer(layers.lowerGlow, stage, lowerGlowCentre, lowerGlowRadius,
                                              lowerGlowColour(accentColour, humidity));
    const bool headerChanged = updateHeaderLayer(stage);
    const bool captionChanged = updateCaptionLayer(stage);
    if (upperChanged || lowerChanged || headerChanged || captionChanged)
    {
        std::vector<skelland::editor::PlacedLayer> onTop;
        for (const auto* glow : {&layers.upperGlow, &layers.lowerGlow})
            if (glow->placed.image.isValid())
                onTop.push_back(glow->placed);
        for (const auto* text : {&layers.header.placed, &layers.caption.placed})
            if (text->image.isValid())
                onTop.push_back(*text);
        onTop.insert(onTop.end(), layers.outline.begin(), layers.outline.end());
        layers.composer.setLayers(onTop);
        layers.frameValid = false;
    }

    const bool sameFrame = layers.frameValid && layers.frameSeconds == animationSeconds &&
                           layers.frameAccent == accentColour && layers.frameHumidity == humidity;
    if (!sameFrame)
    {
        if (layers.terrainAlpha.isValid())
        {
            skelland::editor::TintPass offsetTint, tint;
            if (!composeTints(stage, humidity, offsetTint, tint))
                return false;
            layers.composer.setPlainLoops(plainStageLoops);
            layers.composer.compose(offsetTint, tint, layers.frame);
        }
        layers.frameValid = true;
        layers.frameSeconds = animationSeconds;
        layers.frameAccent = accentColour;
        layers.frameHumidity = humidity;
    }

    // Device pixel for device pixel: the frame is copied without resampling, into the software
    // renderer's pixels directly where it can be.
    g.setOpacity(1.0f); // images are drawn at the current colour's opacity
    const auto& picture =
        layers.terrainAlpha.isValid() ? layers.frame : layers.composer.backgroundWithLayers();
    const auto placement =
        juce::AffineTransform::scale(1.0f / scale).translated((float)stage.getX(), (float)stage.getY());
    stageBlitted = directStageBlit && skelland::editor::blitOpaqueImage(g, picture, placement);
    if (!stageBlitted)
        g.drawImageTransformed(picture, placement);

    // Grid lines on the stage's right and bottom edges lie outside the layers.
    forEachGridLine(stage,
                    [&g, stage](juce::Rectangle<int> line, float alpha)
                    {
                        if (!stage.contains(line))
                        {
                            g.setColour(withComputedAlpha(juce::Colours::white, alpha));
                            g.fillRect(line);
                        }
                    });
    return true;
}

void MorvaneAudioProcessorEditor::drawTerrainStage(juce::Graphics& g, juce::Rectangle<int> stage)
{
    const float h = sliderValue(humiditySlider);

    // Background, grid (not clipped to the stage), the drifting tints, the glows, the header band with
    // the titles, the landscape's caption and the outline: composed from layers where that is possible,
    // otherwise drawn afresh through the renderer (the picture is the same).
    stageBlitted = false;
    const bool composed = layerCacheEnabled && drawComposedStage(g, stage, h);
    stageComposed = composed;
    if (!composed)
    {
        drawStageBackground(g, stage);

        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(stage);

        if (terrainImage.isValid())
        {
            const auto area = terrainArea(stage);
            const auto drift = terrainDrift(animationSeconds);
            g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
            drawTerrainPass(g, terrainImage,
                            area.translated(drift.x + offsetTintShift, drift.y + offsetTintShift),
                            offsetTintColour(accentColour, h));
            drawTerrainPass(g, terrainImage, area.translated(drift.x, drift.y), tintColour(accentColour, h));
        }

        drawGlow(g, stage, upperGlowCentre, upperGlowRadius, upperGlowColour(accentColour));
        drawGlow(g, stage, lowerGlowCentre, lowerGlowRadius, lowerGlowColour(accentColour, h));
    }

    drawPropagationField(g, stage);

    // A composed frame holds the band, the titles and the landscape's caption.
    if (!composed)
    {
        drawHeaderBand(g, stage);
        drawHeaderTitles(g);
        drawLandscapeCaption(g);
    }
    drawDistanceReadout(g);
}

void MorvaneAudioProcessorEditor::drawHeaderTitles(juce::Graphics& g)
{
    g.setColour(withAlphaByte(accentColour, 0x1f));
    g.fillRoundedRectangle(24.0f, 22.0f, 24.0f, 24.0f, 2.0f);
    g.setColour(withAlphaByte(accentColour, 0xb8));
    g.drawRoundedRectangle(24.5f, 22.5f, 23.0f, 23.0f, 2.0f, 1.0f);
    g.drawLine(29.0f, 41.0f, 43.0f, 28.0f, 0.8f);
    g.drawLine(33.0f, 41.0f, 43.0f, 32.0f, 0.8f);
    g.drawLine(37.0f, 41.0f, 43.0f, 36.0f, 0.8f);

    g.setColour(palette::text);
    g.setFont(editorFont(18.0f, true));
    g.drawText("Skelland", juce::Rectangle<float>(58.0f, 20.0f, 220.0f, 24.0f),
               juce::Justification::centredLeft, true);

    g.setColour(withAlphaByte(palette::softText, 0xa3));
    g.setFont(editorFont(9.0f, true));
    g.drawText("ATMOSPHERIC PROPAGATION FIELD", juce::Rectangle<float>(58.0f, 41.0f, 230.0f, 12.0f),
               juce::Justification::centredLeft, true);

    g.setColour(withAlphaByte(palette::softText, 0x8c));
    g.setFont(editorFont(9.0f));
    g.drawText("SOURCE TO LISTENER", juce::Rectangle<float>(472.0f, 52.0f, 148.0f, 12.0f),
               juce::Justification::centredRight, true);
}

void MorvaneAudioProcessorEditor::drawDistanceReadout(juce::Graphics& g)
{
    // Live source-to-listener distance.
    const auto readout = distanceReadout(sliderValue(distanceSlider), useMetricUnits);
    g.setColour(palette::text);
    g.setFont(editorFont(32.0f));
    g.drawText(readout.number, juce::Rectangle<float>(468.0f, 18.0f, 112.0f, 37.0f),
               juce::Justification::centredRight, true);

    g.setColour(withAlphaByte(palette::text, 0xcc));
    g.setFont(editorFont(10.0f, true));
    g.drawText(readout.unit, juce::Rectangle<float>(586.0f, 29.0f, 34.0f, 14.0f),
               juce::Justification::centredLeft, true);
}

void MorvaneAudioProcessorEditor::drawLandscapeCaption(juce::Graphics& g)
{
    g.setColour(withAlphaByte(palette::text, 0xe0));
    g.setFont(editorFont(11.0f, true));
    g.drawText(terrainLabelFor(currentTerrainIndex).toUpperCase(),
               juce::Rectangle<float>(24.0f, 512.0f, 340.0f, 16.0f), juce::Justification::centredLeft, true);

    g.setColour(withAlphaByte(palette::softText, 0x8c));
    g.setFont(editorFont(9.0f));
    g.drawText(sourceLineFor(currentTerrainIndex), juce::Rectangle<float>(24.0f, 530.0f, 360.0f, 14.0f),
               juce::Justification::centredLeft, true);
}

void MorvaneAudioProcessorEditor::drawPropagationField(juce::Graphics& g, juce::Rectangle<int>)
{
    const float u = sliderValue(distanceSlider);
    const float t = sliderValue(temperatureSlider);
    const float h = sliderValue(humiditySlider);
    const float w = sliderValue(dryWetSlider);
    const auto levels = fieldLevels(u, h, sliderValue(distanceAttSlider), w, sliderValue(gainSlider));
    const float pathWidth = levels.pathWidth;

    const auto source = sourcePosition;
    const auto listener = listenerPosition(u, t);
    const juce::PathStrokeType roundStroke(pathWidth, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);

    // The propagation path: one cubic from source to listener; humidity deepens its S.
    juce::Path path;
    path.startNewSubPath(source);
    path.cubicTo({78.0f + 0.34f * (listener.x - 78.0f), 390.0f - 72.0f * h},
                 {78.0f + 0.7f * (listener.x - 78.0f), (listener.y + 62.0f) + 0.18f * (72.0f * h)}, listener);

    g.setColour(withComputedAlpha(accentColour, (0.04f + 0.18f * h) * w * levels.receiverLevel));
    g.strokePath(path, juce::PathStrokeType(5.0f * pathWidth, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));

    // The dashed chord: faint when wet, strong when dry.
    {
        juce::Path chord;
        chord.startNewSubPath(source);
        chord.lineTo(listener);
        juce::Path dashes;
        const float pattern[] = {3.0f, 7.0f};
        juce::PathStrokeType(1.0f).createDashedStroke(dashes, chord, pattern, 2);
        g.setColour(withComputedAlpha(palette::text, 0.16f + 0.76f * (1.0f - w)));
        g.fillPath(dashes);
    }

    g.setGradientFill(juce::ColourGradient(
        withComputedAlpha(palette::text, 0.42f * w * levels.pathStrength), source,
        withComputedAlpha(accentColour, 0.25f * w * levels.pathStrength), listener, false));
    g.strokePath(path, roundStroke);

    // The travelling pulse.
    const float pathLength = path.getLength();
    const auto pulse = pulseWindow(pathLength, animationSeconds, w, levels.pathStrength);
    if (pulse.visible)
    {
        const auto start = path.getPointAlongPath(pulse.start);
        const auto end = path.getPointAlongPath(pulse.end);
        juce::Path polyline;
        polyline.startNewSubPath(start);
        for (int step = 1;; ++step)
        {
            const float along = pulse.start + 4.0f * (float)step;
            if (!(along < pulse.end))
                break;
            polyline.lineTo(path.getPointAlongPath(along));
        }
        polyline.lineTo(end);

        const float i = pulse.intensity;
        juce::ColourGradient halo(withAlphaByte(accentColour, 0x00), start, withAlphaByte(accentColour, 0x00),
                                  end, false);
        halo.addColour(0.25, withComputedAlpha(accentColour, 0.12f * i));
        halo.addColour(0.5, withComputedAlpha(accentColour, 0.22f * i));
        halo.addColour(0.75, withComputedAlpha(accentColour, 0.12f * i));
        g.setGradientFill(halo);
        g.strokePath(polyline, juce::PathStrokeType(pathWidth + 6.0f, juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));

        juce::ColourGradient core(withAlphaByte(accentColour, 0x00), start, withAlphaByte(accentColour, 0x00),
                                  end, false);
        core.addColour(0.25, withComputedAlpha(accentColour, 0.52f * i));
        core.addColour(0.5, withComputedAlpha(palette::text, 0.78f * i));
        core.addColour(0.75, withComputedAlpha(accentColour, 0.52f * i));
        g.setGradientFill(core);
        g.strokePath(polyline, roundStroke);
    }

    const auto circle = [](juce::Point<float> centre, float radius)
    {
        return juce::Rectangle<float>(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    };

    const auto drawMarker =
        [this, &g, &circle](juce::Point<float> centre, const juce::String& caption, bool interactive)
    {
        float ringRadius = 13.0f;
        if (interactive)
        {
            const float phase = listenerRingPhase(animationSeconds);
            g.setColour(withComputedAlpha(accentColour, (1.0f - phase) * 0.3f));
            g.drawEllipse(circle(centre, 13.0f + 10.0f * phase), 1.0f);
            ringRadius = listenerHovered ? 17.0f : 15.0f;
        }

        if (interactive && listenerHovered)
        {
            g.setColour(withAlphaByte(accentColour, 0xe6));
            g.drawEllipse(circle(centre, ringRadius), 1.6f);
        }
        else
        {
            g.setColour(withAlphaByte(accentColour, 0x85));
            g.drawEllipse(circle(centre, ringRadius), 1.0f);
        }

        g.setColour(withAlphaByte(accentColour, 0x38));
        g.fillEllipse(circle(centre, 7.0f));

        g.setColour(palette::text);
        g.fillEllipse(circle(centre, 4.0f));
        g.setColour(accentColour);
        g.drawEllipse(circle(centre, 4.0f), 1.0f);

        const int x = juce::roundToInt(centre.x), y = juce::roundToInt(centre.y);
        g.setColour(withAlphaByte(palette::softText, 0xb8));
        g.setFont(editorFont(9.0f));
        g.drawText(caption, juce::Rectangle<float>((float)(x - 28), (float)(y + 17), 56.0f, 12.0f),
                   juce::Justification::centred, true);
    };

    drawMarker(source, "SOURCE", false);
    drawMarker(listener, "LISTENER", true);
}
