#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in window: a fixed 640 x 800 map table.
class MorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MorvaneAudioProcessorEditor(MorvaneAudioProcessor& processorToEdit);
    ~MorvaneAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;

private:
    MorvaneAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorvaneAudioProcessorEditor)
};
