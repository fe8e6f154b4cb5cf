#include "processor/DistanceGains.h"
#include "dsp/StereoCascade.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using skelland::params::distanceGain;
using skelland::params::distanceGainsOfPiece;
using skelland::params::distanceGainsWhileMoving;

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Forces one instruction set for the vector maths while it lives (a failed assertion leaves no other test
// on it).
class SimdTargetForTest
{
public:
    explicit SimdTargetForTest(std::int64_t target) { skelland::dsp::useSimdTarget(target); }
    ~SimdTargetForTest() { skelland::dsp::useSimdTarget(0); }
    SimdTargetForTest(const SimdTargetForTest&) = delete;
    SimdTargetForTest& operator=(const SimdTargetForTest&) = delete;
};

// A distance near 0.6 whose loss (with `distanceAtt`) the vector maths give other bits than the C
// library's, so that a loss at rest taken from the vector maths shows.
float distanceWhereTheMathsDiffer(float distanceAtt)
{
    float distance = 0.6f;
    for (int i = 0; i < 1000; ++i, distance = std::nextafter(distance, 1.0f))
    {
        double vector = 0.0;
        distanceGainsWhileMoving(&distance, &distanceAtt, 1, &vector);
        if (!sameBits(vector, distanceGain(distance, distanceAtt)))
            return distance;
    }
    ADD_FAILURE() << "no distance where the maths differ";
    return distance;
}

// The distance loss is the formula bit for bit, also where no loss per doubling spares the logarithm and
// the power: at the ends of the range, in between, and for a distance that is not a number (silence).
TEST(DistanceLoss, IsItsFormulaBitForBit)
{
    const auto formula = [](float distance, float distanceAtt)
    {
        volatile float inputs[] = {distance, distanceAtt};
        const float x = std::clamp((float)inputs[0], 0.0f, 1.0f);
        const float clampedAtt = std::clamp((float)inputs[1], 0.0f, 1.0f);
        const float feet = (((105600.0f * x) * x) * x) * x;
        const double metres = feet / 3.28084;
        const float slope = clampedAtt * (clampedAtt * -18.0f);
        const double lossDb = slope * std::log2(std::max(metres, 1.0));
        return lossDb > -100.0 ? std::pow(10.0, lossDb / 20.0) : 0.0;
    };
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    for (const float distance : {0.0f, 1.0e-7f, 0.05f, 0.3f, 0.31071383f, 0.77f, 1.0f, 1.5f, notANumber})
        for (const float distanceAtt : {0.0f, -0.0f, 1.0e-30f, 0.4f, 1.0f})
        {
            const double expected = formula(distance, distanceAtt);
            const double actual = distanceGain(distance, distanceAtt);
            EXPECT_TRUE(sameBits(actual, expected))
                << distance << ", " << distanceAtt << ": " << actual << " against " << expected;
        }
}

// On the way, the losses come in SIMD: within 1e-14 relative of the scalar loss on every instruction set,
// exactly 1 with no loss per doubling and exactly 0 for silence and for a distance that is not a number;
// and each sample's loss is the same bits wherever it falls in a vector or a call.
TEST(DistanceLoss, OnTheWayAgreesWithTheScalarLossWhereverASampleFalls)
{
    std::vector<float> distances, distanceAtts;
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    for (const float distance :
         {-0.5f, 0.0f, 1.0e-7f, 0.03f, 0.05f, 0.3f, 0.31071383f, 0.77f, 1.0f, 1.5f, notANumber})
        for (const float distanceAtt : {0.0f, -0.0f, 1.0e-30f, 0.1f, 0.4f, 0.93f, 1.0f, 2.0f, notANumber})
        {
            distances.push_back(distance);
            distanceAtts.push_back(distanceAtt);
        }
    for (int i = 0; i <= 1000; ++i) // a slow sweep with a moving loss per doubling
    {
        distances.push_back(0.001f * (float)i);
        distanceAtts.push_back(1.0f - 0.0007f * (float)i);
    }
    // A sweep without a loss per doubling, once through a distance that is not a number.
    for (int i = 0; i < 100; ++i)
    {
        distances.push_back(i == 50 ? notANumber : 0.01f * (float)i);
        distanceAtts.push_back(0.0f);
    }
    const int total = (int)distances.size();
    for (const auto& target : skelland::dsp::availableSimdTargets())
    {
        SimdTargetForTest forced(target.id);
        std::vector<double> whole((size_t)total);
        distanceGainsWhileMoving(distances.data(), distanceAtts.data(), total, whole.data());
        double largest = 0.0;
        for (int i = 0; i < total; ++i)
        {
            const auto at = (size_t)i;
            const double expected = distanceGain(distances[at], distanceAtts[at]);
            if (expected == 0.0 || expected == 1.0)
                ASSERT_EQ(whole[at], expected)
                    << target.name << " " << distances[at] << ", " << distanceAtts[at];
            else
                largest = std::max(largest, std::abs(whole[at] - expected) / expected);
        }
        std::printf("  %-7s largest relative difference from the scalar distance loss %.3g\n", target.name,
                    largest);
        EXPECT_LE(largest, 1.0e-14) << target.name;

        // The same samples from other offsets and in calls of other lengths, down to one sample.
        for (const int offset : {1, 3, 7})
            for (const int length : {1, 5, 13, 64})
                for (int start = offset; start + length <= total; start += length)
                {
                    double part[64];
                    distanceGainsWhileMoving(distances.data() + start, distanceAtts.data() + start, length,
                                             part);
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE(sameBits(part[i], whole[(size_t)(start + i)]))
                            << target.name << " sample " << start + i << " in a call of " << length;
                }
    }
}

// A piece's losses: the samples at rest take the loss worked out for them with the C library's maths, the
// samples on the way the vector loss, each the same bits however the sound is cut into pieces. Cases: the
// distance moves, its loss per doubling moves, both move, to a rest whose vector loss differs from its
// scalar loss (so that a rest taken from the vector maths shows).
TEST(DistanceLoss, APieceTakesTheLossAtRestWhereverItIsCut)
{
    const float restingDistanceAtt = 0.5f;
    const float restingDistance = distanceWhereTheMathsDiffer(restingDistanceAtt);
    const double atRest = distanceGain(restingDistance, restingDistanceAtt);

    struct Case
    {
        const char* what;
        float distanceFrom, distanceAttFrom;
    };
    const Case cases[] = {{"the distance moves", 0.3f, restingDistanceAtt},
                          {"its loss per doubling moves", restingDistance, 0.2f},
                          {"both move", 0.9f, 0.8f}};
    constexpr int samples = 2000; // a 20 ms ramp at 48 kHz, then at rest
    for (const auto& c : cases)
    {
        const auto distances =
            skelland::testing::smoothedRamp(c.distanceFrom, restingDistance, samples, 48000.0);
        const auto distanceAtts =
            skelland::testing::smoothedRamp(c.distanceAttFrom, restingDistanceAtt, samples, 48000.0);

        std::vector<double> first;
        for (const int pieceLength : {1, 7, 64, 256, 512})
        {
            std::vector<double> gains(samples);
            for (int start = 0; start < samples; start += pieceLength)
                distanceGainsOfPiece(distances.data() + start, distanceAtts.data() + start,
                                     std::min(pieceLength, samples - start), restingDistance,
                                     restingDistanceAtt, atRest, gains.data() + start);
            int resting = 0;
            for (int i = 0; i < samples; ++i)
            {
                const auto at = (size_t)i;
                const bool rests = distances[at] == restingDistance && distanceAtts[at] == restingDistanceAtt;
                double alone = 0.0;
                distanceGainsWhileMoving(&distances[at], &distanceAtts[at], 1, &alone);
                ASSERT_TRUE(sameBits(gains[at], rests ? atRest : alone))
                    << c.what << ", pieces of " << pieceLength << ", sample " << i;
                resting += rests ? 1 : 0;
            }
            EXPECT_GT(resting, 1000) << c.what;
            if (!first.empty())
            {
                EXPECT_EQ(std::memcmp(first.data(), gains.data(), sizeof(double) * samples), 0) << c.what;
            }
            first = gains;
        }
    }
}

// The processor wires it so: when the distance comes to rest inside a piece, the piece's samples on the way
// take the vector loss of their smoothed values and those at rest exactly the scalar loss of the target.
TEST(DistanceLoss, TheProcessorTakesTheScalarLossAtRestAndTheVectorLossOnTheWay)
{
    const float distanceAtt = 0.5f;
    const float resting = distanceWhereTheMathsDiffer(distanceAtt);
    MorvaneAudioProcessor processor;
    skelland::testing::setParameters(processor, {{"distance", 0.3f}, {"distanceAtt", distanceAtt}});
    processor.prepareToPlay(48000.0, 1024);
    skelland::testing::setParameters(processor, {{"distance", resting}});
    // The 20 ms ramp ends at sample 959, inside the second piece of 512.
    auto audio = skelland::testing::makeTestSignal(2, 1024, 48000.0);
    juce::MidiBuffer midi;
    processor.processBlock(audio, midi);

    const auto distances = skelland::testing::smoothedRamp(0.3f, resting, 1024, 48000.0);
    const double* losses = processor.getLastPieceDistanceLosses();
    int atRest = 0;
    for (int i = 0; i < 512; ++i)
    {
        const float d = distances[(size_t)(512 + i)];
        double expected = distanceGain(d, distanceAtt);
        if (d != resting)
            distanceGainsWhileMoving(&d, &distanceAtt, 1, &expected);
        else
            ++atRest;
        ASSERT_TRUE(sameBits(losses[i], expected))
            << "sample " << 512 + i << (d == resting ? " at rest" : " on the way");
    }
    EXPECT_GT(atRest, 0);
    EXPECT_LT(atRest, 512);
}
} // namespace
