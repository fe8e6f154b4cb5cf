// Cost of the window, printed as figures: one frame as the 33 ms tick paints it (the stage, the only
// part of the window a tick repaints while the parameters stay put, with a terrain loaded, on the
// software renderer, at the scale factors of ordinary and HiDPI screens), the whole window for
// comparison, and decoding and rasterising each location's terrain drawing.
#include "editor/EditorReadouts.h"
#include "editor/LocationPresets.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using skelland::locations::locationPresets;

struct EditorScene
{
    MorvaneAudioProcessor processor;
    MorvaneAudioProcessorEditor editor{processor};
};

double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// What one tick's frame, composed in the window's own back buffer, should take at most at scale 1 and 2.
std::string frameGoal(std::int64_t scalePercent, bool asTheWindowPaints)
{
    if (!asTheWindowPaints)
        return {};
    return scalePercent == 100   ? " (goal: at most 0.5 ms)"
           : scalePercent == 200 ? " (goal: at most 2 ms)"
                                 : "";
}

// One tick's frame: the clock moves, the editor follows the parameters, and the area the tick repaints
// is painted into an image of the window's device pixels.
// range(0): scale factor in percent; range(1): 1 = ARGB image (the Linux window's own back buffer on a
// local display with 32-bit pixels and shared memory, as on ordinary desktops and on Xvfb), 0 = RGB;
// range(2): 1 = the stage composed from its layers and copied into the back buffer by our rows,
// 0 = everything drawn afresh through the renderer (the picture is the same within a level or two),
// 2 = composed with the plain row loops instead of their SIMD copies (the same pixels), 3 = composed and
// drawn into the back buffer by the renderer, pixel by pixel (the same pixels); range(3): 1 = only the
// stage (what a tick repaints), 0 = the whole window.
void BM_PaintFrame(benchmark::State& state)
{
    const float scale = (float)state.range(0) / 100.0f;
    const auto format = state.range(1) == 1 ? juce::Image::ARGB : juce::Image::RGB;
    const bool composed = state.range(2) >= 1;
    const bool plainLoops = state.range(2) == 2;
    const bool rendererBlit = state.range(2) == 3;
    const bool stageOnly = state.range(3) == 1;
    EditorScene scene;
    scene.editor.setLayerCacheEnabled(composed);
    scene.editor.setPlainStageLoops(plainLoops);
    scene.editor.setDirectStageBlit(!rendererBlit);
    juce::Image frame(format, juce::roundToInt((float)scene.editor.getWidth() * scale),
                      juce::roundToInt((float)scene.editor.getHeight() * scale), true);
    double seconds = 0.0;
    const auto paintTick = [&]
    {
        // Every tick moves the clock, so the drift and the pulse differ from frame to frame.
        seconds += 0.033;
        scene.editor.setAnimationTimeOverride(seconds);
        scene.editor.advanceFrame();
        juce::Graphics g(frame);
        g.addTransform(juce::AffineTransform::scale(scale));
        if (stageOnly)
            g.reduceClipRegion(0, 0, skelland::editor::editorWidth, skelland::editor::stageHeight);
        scene.editor.paintEntireComponent(g, true);
    };
    paintTick(); // the first frame builds the layers for the scale factor, once per window and scale
    for (auto _ : state)
    {
        paintTick();
        benchmark::DoNotOptimize(frame.getPixelAt(320, 300));
    }
    state.SetLabel("scale " + juce::String(scale, 2).toStdString() +
                   (format == juce::Image::ARGB ? ", ARGB" : ", RGB") +
                   (plainLoops     ? ", layers composed (plain loops)"
                    : rendererBlit ? ", layers composed, copied by the renderer"
                    : composed     ? ", layers composed"
                                   : ", all drawn afresh") +
                   (stageOnly ? ", stage (a tick)" : ", whole window") +
                   frameGoal(state.range(0), composed && !plainLoops && !rendererBlit && stageOnly &&
                                                 format == juce::Image::ARGB));
}
BENCHMARK(BM_PaintFrame)
    ->ArgsProduct({{100, 125, 150, 200}, {1}, {1, 3, 2, 0}, {1}})
    ->Args({100, 0, 1, 1})
    ->Args({100, 1, 1, 0})
    ->Args({100, 1, 0, 0})
    ->ArgNames({"scale%", "argb", "layers", "stage"})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

void BM_LoadTerrainAsset(benchmark::State& state)
{
    EditorScene scene;
    const int row = (int)state.range(0);
    for (auto _ : state)
    {
        scene.editor.loadTerrainAsset(row);
        benchmark::DoNotOptimize(scene.editor.getTerrainImage().getWidth());
    }
    state.SetLabel(locationPresets[row].terrainLabel);
}
BENCHMARK(BM_LoadTerrainAsset)
    ->DenseRange(0, skelland::locations::presetCount - 1)
    ->Unit(benchmark::kMillisecond);
// Choosing a location as the window then shows it: the drawing is decoded and rasterised, and the
// next tick's frame builds the stage's layers for it (or draws everything afresh).
// range(0): location row; range(1): scale factor in percent; range(2): 1 = layers composed, 0 = afresh.
void BM_LoadAndFirstFrame(benchmark::State& state)
{
    EditorScene scene;
    const int row = (int)state.range(0);
    const float scale = (float)state.range(1) / 100.0f;
    scene.editor.setLayerCacheEnabled(state.range(2) == 1);
    juce::Image frame(juce::Image::ARGB, juce::roundToInt((float)scene.editor.getWidth() * scale),
                      juce::roundToInt((float)scene.editor.getHeight() * scale), true);
    scene.editor.setAnimationTimeOverride(1.0);
    for (auto _ : state)
    {
        scene.editor.loadTerrainAsset(row);
        scene.editor.advanceFrame();
        juce::Graphics g(frame);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(0, 0, skelland::editor::editorWidth, skelland::editor::stageHeight);
        scene.editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(frame.getPixelAt(320, 300));
    }
    state.SetLabel(std::string(locationPresets[row].terrainLabel) + ", scale " +
                   juce::String(scale, 2).toStdString() +
                   (state.range(2) == 1 ? ", layers built" : ", all drawn afresh"));
}
BENCHMARK(BM_LoadAndFirstFrame)
    ->ArgsProduct({{0, 6}, {100, 200}, {1, 0}})
    ->ArgNames({"row", "scale%", "layers"})
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
