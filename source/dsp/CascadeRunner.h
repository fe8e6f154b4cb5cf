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
// While the settings move steadily, a design that hands the sections other shelves, or whose gains jump,
// changes the response at a stroke (a few degrees of phase, a tenth of a dB): faded in one interval, a
// moving tone would tick. Such a design takes over in a long fade instead (0.2 s, the integral of a
// Blackman-Harris window, so its spectrum stays within a few Hz of the sound). The cascade it replaces,
// and the running one while a further such design waits for the fade to end, go on along the straight
// course of their last two designs, as the motion would have taken them, so the response keeps moving.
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
    // Steady motion: no section's gain changes more than steadyStepDb from one design to the next (at
    // referenceRate; in proportion to the interval's duration at other rates). Up to coastingStepDb a
    // cascade without designs follows its course; a same-layout design changing a gain by more than
    // gainJumpDb is a jump.
    static constexpr double referenceRate = 48000.0;
    static constexpr double steadyStepDb = 0.05;
    static constexpr double coastingStepDb = 0.01;
    static constexpr double gainJumpDb = 0.1;
    // Only a design with the same layout and gains (to the bit) takes over in place, without a fade.
    static constexpr double largestGainStepDb = 0.0;
    static constexpr int maxSamplesPerCall = 512;
    static constexpr int maxWarmUpSamples = 2048;
    // Warm-up work one call may do: at least this many samples, and at least this many times its length.
    static constexpr int minWarmUpPerCall = 512;
    static constexpr int warmUpPerCallFactor = 8;

    // How much recent input warms up a new cascade (about 10 ms suits any rate).
    void setWarmUpSamples(int samples) noexcept;
    // The long fade's length (at most one interval: none) and the sample rate, which scales a steady step.
    void setLayoutFade(int samples, double sampleRate) noexcept;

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
    bool isCrossfading() const noexcept { return fading || layoutFading; }
    bool isWarmingUp() const noexcept { return warming; }
    bool isInLongFade() const noexcept { return layoutFading; }

private:
    bool takesOverInPlace(const CascadeLayout& layout) const noexcept;
    void receive(const DesignEvent& event) noexcept;
    // During a fade or a warm-up: a design for the cascade being warmed up replaces its coefficients;
    // any other waits for the end (the newest wins).
    void defer(const DesignEvent& event) noexcept;
    void beginWarmUp(const LaneCoefficients& coefficients, const CascadeLayout& layout, bool waited) noexcept;
    // Warms the pending cascade on at most `budget` samples of the recent input; starts its fade once it
    // has caught up.
    void continueWarmUp(int budget) noexcept;
    // `waited`: the design waited for a long fade to end.
    void apply(const LaneCoefficients& coefficients, const CascadeLayout& layout,
               bool waited = false) noexcept;
    void startCrossfade(const LaneCoefficients& coefficients, const CascadeLayout& layout,
                        bool waited) noexcept;
    // The incoming cascade takes over: in a short fade, or a long one while the settings move steadily.
    void beginLayoutFade(const StereoCascade& incoming, const CascadeLayout& layout, bool longFade) noexcept;
    // Fades the leaving cascade's output (leaveLeft, leaveRight) out of the running one's.
    void mixLeaving(float* left, float* right, int length) noexcept;
    // Whether a design waits for the long fade to end (`waited`: it has waited for it already).
    bool waits(const DesignEvent& event, bool waited = false) const noexcept;
    bool needsLongFade(const CascadeLayout& layout, bool waited = false) const noexcept;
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
    DesignEvent waiting; // a design that arrived during a fade or a warm-up, or must wait for a long fade
    bool fresh = true;   // nothing filtered since the last reset: a design may take over at once

    // A cascade with a new layout being warmed up over several calls, and how far into the history
    // (counted from the last reset) it has got.
    bool warming = false;
    StereoCascade warmingUp;
    CascadeLayout warmingLayout;
    bool warmingFadesLong = false;
    std::int64_t warmedTo = 0;
    int warmUpBudget = minWarmUpPerCall; // of the current call
    int warmUpSpent = 0;                 // in the current call

    // The latest input, oldest first from historyEnd (a ring), for warming up new cascades.
    int warmUpSamples = 512;
    int historyEnd = 0;
    std::int64_t historyTotal = 0; // samples remembered since the last reset
    alignas(64) std::array<float, maxWarmUpSamples> historyLeft{}, historyRight{};
    alignas(64) std::array<float, maxWarmUpSamples> warmLeft{}, warmRight{};

    // Where a cascade's coefficients are heading while the settings move: its last design, when it came
    // (monotonic sample), and the change per sample from the design before (zero when not moving steadily).
    struct Course
    {
        LaneCoefficients base, slope;
        std::int64_t at = -1;
        int span = 0;        // samples from `at` checked to stay stable; it is followed no further
        bool steady = false; // moving by gradual steps, one redesign interval apart
        bool moving = false; // slowly enough to follow the slope
    };
    // Sets the coefficients `at` along the course.
    static void followCourse(LaneCoefficients& coefficients, const Course& course, std::int64_t at) noexcept;
    // Runs a cascade along `course` (from monotonic sample `at`), its coefficients renewed every
    // courseStepSamples.
    void runAlong(StereoCascade& cascade, const Course& course, std::int64_t at, const float* inLeft,
                  const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    // A design reaches the running cascade by a short fade: its course from the design before.
    // startNewCourse: other shelves reach it, whose course starts with their next design.
    void startNewCourse() noexcept;
    void dropWaiting() noexcept;
    void startCourse(const LaneCoefficients& coefficients, double stepDb) noexcept;
    // Whether every section's poles stay inside the unit circle out to the course's span.
    static bool staysStable(const Course& course) noexcept;
    // The running cascade follows its course: no design reaches it while one waits for the long fade.
    bool coasting() const noexcept;

    // The cascade of the previous layout while the new one takes over. It and the running cascade go on
    // along their courses when no design reaches them, as the motion would have taken them.
    bool layoutFading = false;
    StereoCascade leaving;
    Course currentCourse, leavingCourse;
    static constexpr int courseStepSamples = 16;
    std::array<LaneCoefficients, maxSamplesPerCall / courseStepSamples + 1> coursePoints{};
    std::array<CoefficientSwitch, maxSamplesPerCall / courseStepSamples + 1> courseSwitches{};
    int layoutFadeSamples = 0;
    double stepScale = 1.0;
    bool waitedForLongFade = false; // the waiting design waits for a long fade
    bool coasted = false;           // the running cascade has followed its course since its design
    int layoutFadePosition = 0;
    alignas(64) std::array<float, maxSamplesPerCall> leaveLeft{}, leaveRight{};

    std::array<CoefficientSwitch, maxSamplesPerCall> switches{};
    alignas(64) std::array<float, maxSamplesPerCall> fadeLeft{}, fadeRight{};
};
} // namespace skelland::dsp
