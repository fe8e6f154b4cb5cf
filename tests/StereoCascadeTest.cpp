// The SIMD wavefront against the per-sample reference: the same samples and states, bit for bit, on every
// instruction set this processor has, for any run length, with designs switching in anywhere, in mono, and
// through the sections it passes over.
#include "dsp/StereoCascade.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace skelland::dsp;

struct Design
{
    float distance, temperature, humidity, dryWet;
};

LaneCoefficients designFor(const Design& settings, double rate)
{
    Cascade sections;
    const int built = designShelfCascade(
        {settings.distance, settings.temperature, settings.humidity, settings.dryWet}, rate, sections);
    LaneCoefficients lanes;
    lanes.assign(sections, built);
    return lanes;
}

std::vector<float> signal(int samples, int channel, double rate)
{
    const auto buffer = skelland::testing::makeTestSignal(2, samples, rate, 0.5f);
    return std::vector<float>(buffer.getReadPointer(channel), buffer.getReadPointer(channel) + samples);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

bool sameStates(const StereoCascade& a, const StereoCascade& b)
{
    return std::memcmp(a.s1.data(), b.s1.data(), sizeof a.s1) == 0 &&
           std::memcmp(a.s2.data(), b.s2.data(), sizeof a.s2) == 0;
}

// Runs the same input through the reference and the wavefront on `target`, in runs of `runLength` samples
// with the given designs switching in, and checks every sample and the final states.
void expectSameAsReference(std::int64_t target, std::vector<float> left, std::vector<float> right, bool mono,
                           int runLength, const std::vector<CoefficientSwitch>& switches,
                           const LaneCoefficients& start)
{
    StereoCascade reference, wavefront;
    reference.coefficients = wavefront.coefficients = start;
    auto referenceLeft = left, referenceRight = right;
    const int total = (int)left.size();
    for (int begin = 0; begin < total; begin += runLength)
    {
        const int count = std::min(runLength, total - begin);
        std::vector<CoefficientSwitch> inRun;
        for (const auto& s : switches)
            if (s.sample >= begin && s.sample < begin + count)
                inRun.push_back({s.sample - begin, s.coefficients});
        runStereoCascadeReference(
            reference, referenceLeft.data() + begin, mono ? nullptr : referenceRight.data() + begin,
            referenceLeft.data() + begin, mono ? nullptr : referenceRight.data() + begin, count, inRun.data(),
            (int)inRun.size());
        runStereoCascadeOn(target, wavefront, left.data() + begin, mono ? nullptr : right.data() + begin,
                           left.data() + begin, mono ? nullptr : right.data() + begin, count, inRun.data(),
                           (int)inRun.size());
    }
    EXPECT_TRUE(sameBits(left, referenceLeft)) << "left, runs of " << runLength;
    EXPECT_TRUE(sameBits(right, referenceRight)) << "right, runs of " << runLength;
    EXPECT_TRUE(sameStates(wavefront, reference)) << "states, runs of " << runLength;
}

TEST(StereoCascade, EveryInstructionSetIsBuiltAndReported)
{
    const auto targets = availableSimdTargets();
    ASSERT_FALSE(targets.empty());
    for (const auto& target : targets)
        std::printf("  wavefront on %-8s %d sections of each channel per vector\n", target.name,
                    target.sectionsPerVector);
    EXPECT_STREQ(chosenSimdTarget().name, targets.front().name);
}

TEST(StereoCascade, WavefrontEqualsTheReferenceForAnyRunLengthAndDesignSwitches)
{
    constexpr double rate = 48000.0;
    constexpr int samples = 9000;
    // Designs with few and with many sections, so the depth run changes, and switches falling on the first
    // sample of a run, inside runs, a sample before a run ends and across run boundaries.
    const std::vector<LaneCoefficients> designs{
        designFor({0.2f, 0.6f, 0.7f, 1.0f}, rate), designFor({0.7f, 0.2f, 0.3f, 1.0f}, rate),
        designFor({0.45f, 0.9f, 0.1f, 0.6f}, rate), designFor({0.0f, 0.5f, 0.5f, 1.0f}, rate),
        designFor({0.9f, 0.5f, 0.9f, 1.0f}, rate)};
    std::vector<CoefficientSwitch> switches;
    const int at[] = {0, 63, 511, 512, 1000, 2047, 4096, 4097, 6000, 8190};
    for (size_t i = 0; i < std::size(at); ++i)
        switches.push_back({at[i], &designs[i % designs.size()]});

    for (const auto& target : availableSimdTargets())
        for (const int runLength : {1, 2, 31, 32, 33, 63, 64, 512, 4097, 8192})
            for (const bool mono : {false, true})
            {
                SCOPED_TRACE(std::string(target.name) + (mono ? " mono" : " stereo"));
                expectSameAsReference(target.id, signal(samples, 0, rate), signal(samples, 1, rate), mono,
                                      runLength, switches, designs[1]);
            }
}

TEST(StereoCascade, SectionsPassedOverStayExactForZerosAndNegativeZeros)
{
    // A short cascade followed by digital silence, then negative zeros (a polarity-inverted silence): the
    // identity sections past the design turn a negative zero positive, as the reference does.
    constexpr double rate = 96000.0;
    const auto design = designFor({0.15f, 0.5f, 0.5f, 1.0f}, rate);
    ASSERT_LT(design.builtSections, sectionsPerChannel);
    auto left = signal(3000, 0, rate), right = signal(3000, 1, rate);
    for (int i = 1000; i < 2000; ++i)
        left[(size_t)i] = right[(size_t)i] = 0.0f;
    for (int i = 2000; i < 2600; ++i)
        left[(size_t)i] = right[(size_t)i] = -0.0f;
    for (const auto& target : availableSimdTargets())
        for (const int runLength : {1, 33, 512, 3000})
        {
            SCOPED_TRACE(target.name);
            expectSameAsReference(target.id, left, right, false, runLength, {}, design);
        }
}
} // namespace
