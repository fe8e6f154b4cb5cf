// Cost of the window, printed as figures: one full frame as the 33 ms tick paints it (the whole
// 640 x 800 editor with a terrain loaded, into an ARGB image on the software renderer), and decoding
// and rasterising each location's terrain drawing.
#include "LocationPresets.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using skelland::locations::locationPresets;

struct EditorScene
{
    MorvaneAudioProcessor processor;
    MorvaneAudioProcessorEditor editor{processor};
};

void paintFrames(benchmark::State& state, juce::Image::PixelFormat format)
{
    EditorScene scene;
    scene.editor.loadTerrainAsset(0);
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
    state.counters["share_of_33ms_tick_%"] = benchmark::Counter(
        0.033 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PaintFrame_ARGB(benchmark::State& state)
{
    paintFrames(state, juce::Image::ARGB);
}
BENCHMARK(BM_PaintFrame_ARGB)->Unit(benchmark::kMillisecond);

// The Linux window's own back buffer is RGB.
void BM_PaintFrame_RGB(benchmark::State& state)
{
    paintFrames(state, juce::Image::RGB);
}
BENCHMARK(BM_PaintFrame_RGB)->Unit(benchmark::kMillisecond);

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
