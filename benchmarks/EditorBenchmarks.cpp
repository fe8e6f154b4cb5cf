// Cost of the window, printed as figures: one full frame as the 33 ms tick paints it (the whole
// 640 x 800 editor with a terrain loaded, into an ARGB image on the software renderer), and decoding
// and rasterising each location's terrain drawing.
#include "LocationPresets.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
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

// One tick's frame: the clock moves, the editor follows the parameters, the whole window is painted.
// range(0): 1 = ARGB image, 0 = RGB (the Linux window's own back buffer); range(1): 1 = the stage's
// unchanging layers are reused between frames, 0 = everything is drawn afresh (the picture is the same).
void BM_PaintFrame(benchmark::State& state)
{
    const auto format = state.range(0) == 1 ? juce::Image::ARGB : juce::Image::RGB;
    EditorScene scene;
    scene.editor.setLayerCacheEnabled(state.range(1) == 1);
    juce::Image frame(format, scene.editor.getWidth(), scene.editor.getHeight(), true);
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Every tick moves the clock, so the drift and the pulse differ from frame to frame.
        seconds += 0.033;
        scene.editor.setAnimationTimeOverride(seconds);
        scene.editor.timerCallback();
        juce::Graphics g(frame);
        scene.editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(frame.getPixelAt(320, 300));
    }
    state.SetLabel(std::string(format == juce::Image::ARGB ? "ARGB" : "RGB") +
                   (state.range(1) == 1 ? ", layers reused" : ", all drawn afresh"));
}
BENCHMARK(BM_PaintFrame)
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->ArgNames({"argb", "layers"})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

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
