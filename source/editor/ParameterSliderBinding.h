#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Ties a slider to a parameter in both directions without listening to the parameter. A host changes
// parameters on its audio thread, and a listener called there (as the framework's slider attachment is)
// posts a message to the window: a lock and a system call on the audio thread. The window instead
// reads the value on its own timer (refresh()); the user's drags reach the host as gestures (begin,
// values, end), as they did through the attachment. Message thread only.
class ParameterSliderBinding : private juce::Slider::Listener
{
public:
    ParameterSliderBinding(juce::RangedAudioParameter& parameterToFollow, juce::Slider& sliderToDrive);
    ~ParameterSliderBinding() override;
    ParameterSliderBinding(const ParameterSliderBinding&) = delete;
    ParameterSliderBinding& operator=(const ParameterSliderBinding&) = delete;

    // Shows the parameter's value if it changed since it was last shown.
    void refresh();

private:
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    float shownValue = 0.0f; // the parameter's 0..1 value the slider shows
    bool dragging = false;   // between the slider's drag start and end: the host has a gesture open
};
