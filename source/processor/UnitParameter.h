#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// A plain 0..1 parameter that ignores a value that is not a number, wherever it comes from (host
// automation, a loaded state, the window): it keeps its current value. The check lives in the range's
// snapping, the one step every new value passes through (the parameter's own and the attached
// sliders'); infinities are clamped to the range's ends before they get there, as any value outside it.
class UnitParameter : public juce::AudioParameterFloat
{
public:
    UnitParameter(const char* id, const char* parameterName, float defaultValue,
                  const juce::AudioParameterFloatAttributes& attributes)
        : juce::AudioParameterFloat(juce::ParameterID{id, 1}, parameterName,
                                    juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue, attributes)
    {
        range = juce::NormalisableRange<float>(0.0f, 1.0f, nullptr, nullptr,
                                               [this](float start, float end, float proposed)
                                               { return snapToRange(start, end, proposed); });
    }

private:
    float snapToRange(float start, float end, float proposed) const noexcept
    {
        if (std::isnan(proposed))
            return get();
        // The framework's own snapping for a range without an interval.
        return (proposed <= start || end <= start) ? start : (proposed >= end ? end : proposed);
    }
};
