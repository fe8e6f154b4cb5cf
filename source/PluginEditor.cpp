#include "PluginEditor.h"

namespace
{
constexpr int editorWidth = 640;
constexpr int editorHeight = 800;
const juce::Colour surface{0xff080c0e};
} // namespace

MorvaneAudioProcessorEditor::MorvaneAudioProcessorEditor(MorvaneAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), audioProcessor(processorToEdit)
{
    setSize(editorWidth, editorHeight);
}

MorvaneAudioProcessorEditor::~MorvaneAudioProcessorEditor() = default;

void MorvaneAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(surface);
}
