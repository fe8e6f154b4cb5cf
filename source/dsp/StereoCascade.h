#pragma once

#include "ShelfCascadeDesign.h"

#include <array>
#include <cstdint>
#include <vector>

// Both channels' shelf cascades in the layout the SIMD wavefront reads: lane 2k + c holds section k of
// channel c, so one register carries neighbouring sections of both channels. Two ways to run them give the
// same samples bit for bit: the per-sample reference (every sample through sections 0..31 in turn) and the
// wavefront, where at step t section k works on sample t - k and all sections advance together.
namespace skelland::dsp
{
inline constexpr int cascadeLanes = 2 * sectionsPerChannel;

struct alignas(64) LaneCoefficients
{
    alignas(64) std::array<double, cascadeLanes> b0, b1, b2, a1, a2;
    int builtSections = 0; // sections past this count are identity

    LaneCoefficients() noexcept { setIdentity(); }
    void setIdentity() noexcept;
    // The same designed sections on both channels.
    void assign(const Cascade& design, int built) noexcept;
};

struct alignas(64) StereoCascade
{
    LaneCoefficients coefficients;
    alignas(64) std::array<double, cascadeLanes> s1{}, s2{};

    void clearStates() noexcept;
    void clearStates(int channel) noexcept;
    bool isFinite(int channel) const noexcept;
    // Copies channel `channel`'s coefficients and states out as one cascade (for tools and tests).
    void copyChannelTo(int channel, Cascade& sections) const noexcept;
};

// A new design reaching the cascade: from sample `sample` of the run on, every section uses `coefficients`.
struct CoefficientSwitch
{
    int sample = 0;
    const LaneCoefficients* coefficients = nullptr;
};

// Runs `count` samples of both channels through all 32 sections of both cascades. `inputRight` and
// `outputRight` may be null (mono: channel 1 is left untouched); inputs may be the outputs (in place).
// `switches` are in ascending sample order.
void runStereoCascadeReference(StereoCascade& cascade, const float* inputLeft, const float* inputRight,
                               float* outputLeft, float* outputRight, int count,
                               const CoefficientSwitch* switches, int switchCount) noexcept;

// The same, bit for bit, as a SIMD wavefront on the best instruction set this processor has. Sections past
// every design's built count whose states are zero are passed over; they would pass the signal unchanged.
void runStereoCascade(StereoCascade& cascade, const float* inputLeft, const float* inputRight,
                      float* outputLeft, float* outputRight, int count, const CoefficientSwitch* switches,
                      int switchCount) noexcept;

// The instruction sets the wavefront is built for that this processor runs, best first, for tests and
// benchmarks; `runStereoCascadeOn` runs the wavefront on one of them.
struct SimdTarget
{
    std::int64_t id;
    const char* name;
    int sectionsPerVector; // of one channel
};
std::vector<SimdTarget> availableSimdTargets();
SimdTarget chosenSimdTarget();
// Makes every later wavefront run on `target` (0: the best again). Not for use while audio runs.
void useSimdTarget(std::int64_t target);
void runStereoCascadeOn(std::int64_t target, StereoCascade& cascade, const float* inputLeft,
                        const float* inputRight, float* outputLeft, float* outputRight, int count,
                        const CoefficientSwitch* switches, int switchCount) noexcept;
} // namespace skelland::dsp
