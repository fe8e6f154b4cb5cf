#pragma once

#include "EditorSnapshot.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace skelland::testing
{
// What a host hears from the processor: value changes and gesture begin/end, by parameter ID.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        std::string kind; // "begin", "change" or "end"
        std::string id;
        float value = 0.0f;

        bool operator==(const Event& other) const
        {
            return kind == other.kind && id == other.id && (kind != "change" || value == other.value);
        }
    };

    explicit HostRecorder(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
    {
        processor.addListener(this);
    }
    ~HostRecorder() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({"change", idOf(index), value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({"begin", idOf(index)});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({"end", idOf(index)});
    }

    std::vector<Event> events;

private:
    std::string idOf(int index) const
    {
        auto* parameter =
            dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        return parameter != nullptr ? parameter->paramID.toStdString() : "?";
    }

    juce::AudioProcessor& processor;
};

inline void PrintTo(const HostRecorder::Event& e, std::ostream* os)
{
    *os << e.kind << " " << e.id;
    if (e.kind == "change")
        *os << " " << e.value;
}

// A pointer event at (x, y) in the component's coordinates.
inline juce::MouseEvent mouseAt(juce::Component& component, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), {x, y}, {},
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, {x, y}, now, 1, false);
}

// Counts a component's repaint requests: a cached image is told about every repaint.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    explicit RepaintCounter(std::shared_ptr<int> counter) : count(std::move(counter)) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++*count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++*count;
        return true;
    }
    void releaseResources() override {}

private:
    std::shared_ptr<int> count;
};

// The editor as the 33 ms tick leaves it: one tick's work (on the real animation clock unless the
// editor's animation time is fixed). The timer itself does nothing but wait while the editor is not
// on screen, as in these tests.
inline void tick(MorvaneAudioProcessorEditor& editor)
{
    editor.advanceFrame();
}

inline juce::Image paintEditor(MorvaneAudioProcessorEditor& editor,
                               juce::Image::PixelFormat format = juce::Image::ARGB, float scale = 1.0f)
{
    return skelland::snapshot::paintComponent(editor, format, scale);
}
} // namespace skelland::testing
