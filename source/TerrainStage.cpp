// The terrain stage (the window's top 580 px) and the propagation field drawn on it.
#include "EditorPalette.h"
#include "EditorReadouts.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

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

// A radial gradient from the colour at the centre to transparent black at the radius, over the stage.
// Beyond the radius the gradient is transparent black, which leaves every pixel as it is, so only the
// circle's bounding square (with a pixel of margin) is filled. A layer holds the gradient's own pixels
// (the gradient painted onto transparent black), which blend onto the frame exactly as the gradient
// fill itself would, and is repainted when the colour changes.
void MorvaneAudioProcessorEditor::drawGlow(juce::Graphics& g, juce::Rectangle<int> stage,
                                           juce::Point<float> centre, float radius, juce::Colour colour,
                                           GlowLayer* layer)
{
    const juce::ColourGradient gradient(colour, centre, juce::Colours::transparentBlack,
                                        centre.translated(0.0f, radius), true);
    const auto area = stage.getIntersection(
        juce::Rectangle<float>(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius)
            .getSmallestIntegerContainer()
            .expanded(1));

    if (layer == nullptr)
    {
        g.setGradientFill(gradient);
        g.fillRect(area);
        return;
    }

    if (area.isEmpty())
        return;

    if (layer->image.isNull() || layer->colour != colour || layer->area != area)
    {
        layer->colour = colour;
        layer->area = area;
        layer->image = juce::Image(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics layerGraphics(layer->image);
        layerGraphics.setOrigin(-area.getPosition());
        layerGraphics.setGradientFill(gradient);
        layerGraphics.fillRect(area);
    }
    g.setOpacity(1.0f); // images are drawn at the current colour's opacity
    g.drawImageAt(layer->image, area.getX(), area.getY());
}

void MorvaneAudioProcessorEditor::drawTerrainStage(juce::Graphics& g, juce::Rectangle<int> stage)
{
    const float h = sliderValue(humiditySlider);

    // Background, grid (not clipped to the stage) and the untinted terrain pass are the same on every
    // frame: they are drawn once into an opaque layer (no alpha channel, so an RGB back buffer takes
    // it row by row) that later frames copy, unless the context is scaled (a copy would then be
    // resampled and no longer match).
    const bool reuseLayers =
        layerCacheEnabled && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    if (reuseLayers)
    {
        if (stageLayers.background.isNull() || stageLayers.stage != stage)
        {
            stageLayers = {};
            stageLayers.stage = stage;
            stageLayers.background = juce::Image(juce::Image::RGB, std::max(1, stage.getWidth()),
                                                 std::max(1, stage.getHeight()), false);
            juce::Graphics layer(stageLayers.background);
            layer.setOrigin(-stage.getPosition());
            drawStageBackground(layer, stage);
            stageLayers.terrainAlpha = terrainImage.convertedToFormat(juce::Image::SingleChannel);
        }
        g.setOpacity(1.0f); // images are drawn at the current colour's opacity
        g.drawImageAt(stageLayers.background, stage.getX(), stage.getY());

        // Grid lines on the stage's right and bottom edges lie outside the layer.
        forEachGridLine(stage,
                        [&g, stage](juce::Rectangle<int> line, float alpha)
                        {
                            if (!stage.contains(line))
                            {
                                g.setColour(withComputedAlpha(juce::Colours::white, alpha));
                                g.fillRect(line);
                            }
                        });
    }
    else
    {
        drawStageBackground(g, stage);
    }

    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(stage);

        if (terrainImage.isValid())
        {
            // The tint passes read only the alpha channel, so the layer's alpha-only copy draws the same.
            const auto& mask = reuseLayers ? stageLayers.terrainAlpha : terrainImage;
            const auto area = terrainArea(stage);
            const auto drift = terrainDrift(animationSeconds);
            g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
            drawTerrainPass(g, mask, area.translated(drift.x + 2.0f, drift.y + 2.0f),
                            withComputedAlpha(accentColour, 0.04f + 0.06f * h));
            drawTerrainPass(g, mask, area.translated(drift.x, drift.y),
                            withComputedAlpha(accentColour, 0.09f + 0.15f * h));
        }

        drawGlow(g, stage, {430.0f, 160.0f}, 270.0f, withAlphaByte(accentColour, 0x26),
                 reuseLayers ? &stageLayers.upperGlow : nullptr);
        drawGlow(g, stage, {205.0f, 430.0f}, 195.0f, withComputedAlpha(accentColour, 0.035f + 0.09f * h),
                 reuseLayers ? &stageLayers.lowerGlow : nullptr);
    }

    drawPropagationField(g, stage);

    // Header band, emblem and title.
    g.setGradientFill(juce::ColourGradient(palette::headerShade, 0.0f, 0.0f, juce::Colours::transparentBlack,
                                           0.0f, 104.0f, false));
    g.fillRect(stage.withHeight(std::min(stage.getHeight(), 112)));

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

    g.setColour(withAlphaByte(palette::softText, 0x8c));
    g.setFont(editorFont(9.0f));
    g.drawText("SOURCE TO LISTENER", juce::Rectangle<float>(472.0f, 52.0f, 148.0f, 12.0f),
               juce::Justification::centredRight, true);

    // The landscape's name and data source.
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
