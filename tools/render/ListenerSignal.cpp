/*
 * Produces the listener's samples block by block. Without a warp, each read passes straight
 * through to the source. With a warp, read asks it which source samples the next listener samples
 * span, holdSourceSamples keeps just that stretch per channel in a sliding window, and the warp
 * resamples the window into the output. produced and cursor carry over between reads, so blocks
 * must be read in order from the start.
 */
#include "ListenerSignal.h"

#include <algorithm>
#include <cstring>

namespace skelland::render
{
namespace
{
constexpr int maxChannels = 2;
}

ListenerSignal::ListenerSignal(SignalSource& sourceToMove, const propagation::Propagation& propagation)
    : source(sourceToMove), window((size_t)sourceToMove.channels())
{
    if (propagation.propagates())
        warp.emplace(propagation, source.sampleRate(), source.length());
}

bool ListenerSignal::read(float* const* out, int count, juce::String& error)
{
    if (!warp)
        return source.read(out, count, error);

    const auto [first, end] = warp->inputSpan(produced, produced + count);
    if (!holdSourceSamples(first, end, error))
        return false;
    const float* held[maxChannels] = {};
    for (int channel = 0; channel < channels(); ++channel)
        held[channel] = window[(size_t)channel].data();
    warp->process({held, windowFirst, windowCount}, out, channels(), produced, produced + count, cursor);
    produced += count;
    return true;
}

bool ListenerSignal::holdSourceSamples(int first, int end, juce::String& error)
{
    // Sending times only grow: what lies before `first` is never read again.
    forgetBefore(first);

    // Read on (what lies before `first` as well, but only the source's block at a time is kept).
    const int needed = std::max(end, first);
    if (needed > windowFirst + windowCount)
    {
        const int toRead = needed - (windowFirst + windowCount);
        for (auto& samples : window)
            samples.resize(std::max(samples.size(), (size_t)(windowCount + toRead)));
        float* into[maxChannels] = {};
        for (int channel = 0; channel < channels(); ++channel)
            into[channel] = window[(size_t)channel].data() + windowCount;
        if (!source.read(into, toRead, error))
            return false;
        windowCount += toRead;
    }
    // Runs a second time because a jump past the window's end also reads the gap: window
    // [100,150), first 200, end 260 reads [150,260) and then drops [150,200).
    forgetBefore(first);
    return true;
}

void ListenerSignal::forgetBefore(int first)
{
    // The clamp means a first before the window forgets nothing, and a first past its end forgets
    // the whole window.
    const int forget = std::clamp(first - windowFirst, 0, windowCount);
    if (forget == 0)
        return;
    for (auto& samples : window)
        std::memmove(samples.data(), samples.data() + forget, (size_t)(windowCount - forget) * sizeof(float));
    windowFirst += forget;
    windowCount -= forget;
}
} // namespace skelland::render
