/*
 * Binds a slider to a parameter: the constructor gives the slider the parameter's text conversion,
 * double-click default and range, shows the current value, then starts listening. User changes
 * travel through the listener callbacks into the parameter inside host gestures. Host changes come
 * back only through refresh(). shownValue, the parameter's 0..1 value, is what both directions
 * compare against.
 */
#include "ParameterSliderBinding.h"

namespace
{
// The slider moves in the parameter's own units over the parameter's range, snapping as it does.
juce::NormalisableRange<double> sliderRangeFor(const juce::RangedAudioParameter& parameter)
{
    const auto range = parameter.getNormalisableRange();
    // Copies the parameter's range with whatever ends the slider's range passes in, so its own
    // mapping and snapping still apply.
    auto withEnds = [range](double start, double end)
    {
        auto moved = range;
        moved.start = (float)start;
        moved.end = (float)end;
        return moved;
    };
    juce::NormalisableRange<double> sliderRange{
        (double)range.start, (double)range.end,
        [withEnds](double start, double end, double normalised)
        { return (double)withEnds(start, end).convertFrom0to1((float)normalised); },
        [withEnds](double start, double end, double value)
        { return (double)withEnds(start, end).convertTo0to1((float)value); },
        [withEnds](double start, double end, double value)
        {
            return (double)withEnds(start, end).snapToLegalValue((float)value);
        }};
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    return sliderRange;
}
} // namespace

ParameterSliderBinding::ParameterSliderBinding(juce::RangedAudioParameter& parameterToFollow,
                                               juce::Slider& sliderToDrive)
    : parameter(parameterToFollow), slider(sliderToDrive)
{
    auto& p = parameter;
    slider.valueFromTextFunction = [&p](const juce::String& text)
    {
        return (double)p.convertFrom0to1(p.getValueForText(text));
    };
    slider.textFromValueFunction = [&p](double value)
    {
        return p.getText(p.convertTo0to1((float)value), 0);
    };
    slider.setDoubleClickReturnValue(true, parameter.convertFrom0to1(parameter.getDefaultValue()));
    slider.setNormalisableRange(sliderRangeFor(parameter));

    shownValue = parameter.getValue();
    slider.setValue(parameter.convertFrom0to1(shownValue), juce::dontSendNotification);
    slider.addListener(this);
}

ParameterSliderBinding::~ParameterSliderBinding()
{
    slider.removeListener(this);
    if (dragging) // a host must never see a gesture without its end
        parameter.endChangeGesture();
}

void ParameterSliderBinding::refresh()
{
    const float value = parameter.getValue();
    // shownValue is copied from getValue() itself, so an exact compare skips setValue until the
    // host really changes it.
    if (value == shownValue)
        return;
    shownValue = value;
    // dontSendNotification keeps this from reaching sliderValueChanged, which would send the host
    // a value it already holds.
    slider.setValue(parameter.convertFrom0to1(value), juce::dontSendNotification);
}

void ParameterSliderBinding::sliderValueChanged(juce::Slider*)
{
    const float value = parameter.convertTo0to1((float)slider.getValue());
    // A slider value that maps to the parameter's current value sends the host nothing.
    if (value == parameter.getValue())
        return;
    // A change outside a drag (one made through accessibility, say) is a gesture of its own.
    if (!dragging)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(value);
    if (!dragging)
        parameter.endChangeGesture();
    // Read back rather than kept from value, so the next refresh() compares against what
    // getValue() returns.
    shownValue = parameter.getValue();
}

void ParameterSliderBinding::sliderDragStarted(juce::Slider*)
{
    dragging = true;
    parameter.beginChangeGesture();
}

void ParameterSliderBinding::sliderDragEnded(juce::Slider*)
{
    dragging = false;
    parameter.endChangeGesture();
}
