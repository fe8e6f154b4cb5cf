#pragma once

#include "dsp/FractionalDelay.h"
#include "SignalSource.h"

#include <optional>
#include <vector>

// The renderer's second stage: what the listener hears of the source, block by block. With propagation
// the source's signal is moved into the listener's time (delayed, and Doppler-shifted where the distance
// moves), holding only the stretch of it the current block reads; without, it passes as it is.
namespace skelland::render
{
class ListenerSignal
{
public:
    // `propagation` must outlive this; it moves the sound only when it propagates.
    ListenerSignal(SignalSource& source, const propagation::Propagation& propagation);

    int channels() const noexcept { return source.channels(); }
    // Listener samples until the last source sample has arrived.
    int length() const noexcept { return warp ? warp->outputLength() : source.length(); }
    // Before this listener sample everything is silent.
    int firstSoundingSample() const noexcept { return warp ? warp->firstSoundingSample() : 0; }

    // The next `count` listener samples of every channel; false, with a message, if the source fails.
    bool read(float* const* out, int count, juce::String& error);

private:
    // Makes the window hold source samples [first, end), reading on and forgetting what lies before.
    bool holdSourceSamples(int first, int end, juce::String& error);
    void forgetBefore(int first);

    SignalSource& source;
    std::optional<dsp::ListenerWarp> warp;
    dsp::ListenerWarp::Cursor cursor;
    int produced = 0; // listener samples given so far

    std::vector<std::vector<float>>
        window; // per channel: source samples [windowFirst, windowFirst + windowCount)
    int windowFirst = 0, windowCount = 0;
};
} // namespace skelland::render
