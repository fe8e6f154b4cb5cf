#pragma once

#include "StereoCascade.h"

#include <array>
#include <cstdint>

// Runs both channels' cascades through a stream of designs without clicks. Held settings run exactly as
// they always did. While the settings move, a new design does not simply take over the running sections:
// new coefficients acting on states built by other coefficients make a transient the ear hears as a click
// (a large one when the design hands the sections other shelves). Instead the running cascade is kept going
// with its old coefficients beside the new one and faded out over one redesign interval. The new cascade
// carries the running states on when its layout is the same, and is warmed up on the last 10 ms of input
// when it is not. A design arriving during a fade waits for its end (the newest design wins).
//
// A warm-up longer than one call may take (at high sample rates in short blocks) is spread over the next
// calls: the running cascade plays on alone while the new one works through the recent input, a bounded
// share per call, and the fade starts once it has caught up with the input (within a millisecond or so).
// So no call does the whole warm-up at once.
namespace skelland::dsp
{
// A design made at one sample of the samples being processed.
struct DesignEvent
{
    int sample = 0;
    LaneCoefficients coefficients;
    CascadeLayout layout;
};

class CascadeRunner
{
public:
    enum class Path
    {
        simd,     // the wavefront on the best instruction set of this processor
        reference // every sample through every section in turn
    };

    static constexpr int crossfadeSamples = 63;
    // Only a design with the same layout and gains (to the bit) takes over in place, without a fade.
    static constexpr double largestGainStepDb = 0.0;
    static constexpr int maxSamplesPerCall = 512;
    static constexpr int maxWarmUpSamples = 2048;
    // Warm-up work one call may do: at least this many samples, and at least this many times its length.
    static constexpr int minWarmUpPerCall = 512;
    static constexpr int warmUpPerCallFactor = 8;

    // How much recent input warms up a new cascade (about 10 ms suits any rate).
    void setWarmUpSamples(int samples) noexcept;

    void setPath(Path newPath) noexcept { path = newPath; }
    Path getPath() const noexcept { return path; }

    // Clears the states and ends any fade; the newest design stays (one that was waiting or warming up
    // takes over).
    void reset() noexcept;
    // Puts a design in place at once, without a fade (before playback, or with no audio to filter).
    void adopt(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept;

    // Filters `count` (at most maxSamplesPerCall) samples in place; `right` may be null (mono). `events` are
    // in ascending sample order, within 0 .. count - 1.
    void process(float* left, float* right, int count, const DesignEvent* events, int eventCount) noexcept;

    const StereoCascade& cascade() const noexcept { return current; }
    bool isCrossfading() const noexcept { return fading; }
    bool isWarmingUp() const noexcept { return warming; }

private:
    bool takesOverInPlace(const CascadeLayout& layout) const noexcept;
    void receive(const DesignEvent& event) noexcept;
    // During a fade or a warm-up: a design for the cascade being warmed up replaces its coefficients;
    // any other waits for the end (the newest wins).
    void defer(const DesignEvent& event) noexcept;
    void beginWarmUp(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept;
    // Warms the pending cascade on at most `budget` samples of the recent input; starts its fade once it
    // has caught up.
    void continueWarmUp(int budget) noexcept;
    void apply(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept;
    void startCrossfade(const LaneCoefficients& coefficients, const CascadeLayout& layout) noexcept;
    void recoverFromNonFiniteInput(float* left, float* right, int count) noexcept;
    void remember(const float* left, const float* right, int count) noexcept;
    void warmUp(StereoCascade& cascade) noexcept;
    // Runs the history from monotonic position `from` (count samples) through `cascade`.
    void runHistory(StereoCascade& cascade, std::int64_t from, int count) noexcept;
    void run(StereoCascade& cascade, const float* inLeft, const float* inRight, float* outLeft,
             float* outRight, int count, const CoefficientSwitch* switches, int switchCount) noexcept;

    Path path = Path::simd;
    StereoCascade current, fadingOut;
    CascadeLayout currentLayout;
    bool fading = false;
    int fadePosition = 0; // samples of the fade done
    bool hasWaiting = false;
    DesignEvent waiting; // a layout change that arrived during a fade
    bool fresh = true;   // nothing filtered since the last reset: a design may take over at once

    // A cascade with a new layout being warmed up over several calls, and how far into the history
    // (counted from the last reset) it has got.
    bool warming = false;
    StereoCascade warmingUp;
    CascadeLayout warmingLayout;
    std::int64_t warmedTo = 0;
    int warmUpBudget = minWarmUpPerCall; // of the current call
    int warmUpSpent = 0;                 // in the current call

    // The latest input, oldest first from historyEnd (a ring), for warming up new cascades.
    int warmUpSamples = 512;
    int historyEnd = 0;
    std::int64_t historyTotal = 0; // samples remembered since the last reset
    alignas(64) std::array<float, maxWarmUpSamples> historyLeft{}, historyRight{};
    alignas(64) std::array<float, maxWarmUpSamples> warmLeft{}, warmRight{};

    std::array<CoefficientSwitch, maxSamplesPerCall> switches{};
    alignas(64) std::array<float, maxSamplesPerCall> fadeLeft{}, fadeRight{};
};
} // namespace skelland::dsp
