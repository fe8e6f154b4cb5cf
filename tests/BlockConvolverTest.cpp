// The block convolver against the plain convolution sum: filters shorter than a block, of whole blocks
// and between, over many blocks, one channel and two at once, and a filter changed between blocks acting
// on the input heard so far.
#include "dsp/BlockConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using skelland::dsp::BlockConvolver;

// The generator is taken by reference, so successive calls draw fresh values and the whole test
// depends only on its seed.
std::vector<float> noise(std::mt19937& random, size_t count)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> samples(count);
    for (auto& s : samples)
        s = value(random);
    return samples;
}

// out[n] = sum over k of taps[k] in[n - k], in double precision.
double plainConvolution(const std::vector<float>& taps, const std::vector<float>& in, size_t n)
{
    double sum = 0.0;
    // Stopping at k <= n treats input before the first sample as zero: with 5 taps, n = 2 sums
    // only k = 0, 1 and 2.
    for (size_t k = 0; k < taps.size() && k <= n; ++k)
        sum += (double)taps[k] * in[n - k];
    return sum;
}

TEST(BlockConvolver, EqualsThePlainConvolutionSumForOneChannelAndTwo)
{
    std::mt19937 random(3);
    // The lengths are one tap, exactly one block, a length between whole blocks and eight whole
    // blocks.
    for (const int block : {1, 8, 64})
        for (const int length : {1, block, 3 * block + 5, 8 * block})
            for (const bool stereo : {false, true})
            {
                const auto taps = noise(random, (size_t)length);
                const int blocks = 12;
                const auto left = noise(random, (size_t)(blocks * block)), right = noise(random, left.size());
                BlockConvolver convolver(block, length);
                convolver.setFilter(taps.data(), length);
                std::vector<float> outLeft(left.size()), outRight(left.size());
                // Each call handles the block at b * block; in the one-channel case both right
                // pointers are null, so only the left channel is produced.
                for (int b = 0; b < blocks; ++b)
                    convolver.process(left.data() + b * block, stereo ? right.data() + b * block : nullptr,
                                      outLeft.data() + b * block,
                                      stereo ? outRight.data() + b * block : nullptr);
                double worst = 0.0;
                for (size_t n = 0; n < left.size(); ++n)
                {
                    worst = std::max(worst, std::abs(outLeft[n] - plainConvolution(taps, left, n)));
                    if (stereo)
                        worst = std::max(worst, std::abs(outRight[n] - plainConvolution(taps, right, n)));
                }
                // Float rounding over independent terms grows roughly with the square root of
                // their count: 8 blocks of 64 give 512 taps and a limit of about 2.26e-4.
                EXPECT_LT(worst, 1e-5 * std::sqrt((double)length))
                    << "block " << block << ", " << length << " taps" << (stereo ? ", two channels" : "");
            }
}

TEST(BlockConvolver, ANewFilterActsFromTheNextBlockOnTheInputHeardSoFar)
{
    std::mt19937 random(4);
    const int block = 16, length = 40, blocks = 10, switchAt = 5;
    // The second filter is shorter than the first, so the switch also changes the filter length.
    const auto first = noise(random, length), second = noise(random, 23);
    const auto in = noise(random, (size_t)(blocks * block));
    BlockConvolver convolver(block, length);
    convolver.setFilter(first.data(), (int)first.size());
    std::vector<float> out(in.size()), inPlace(in);
    for (int b = 0; b < blocks; ++b)
    {
        if (b == switchAt)
            convolver.setFilter(second.data(), (int)second.size());
        convolver.process(in.data() + b * block, nullptr, out.data() + b * block, nullptr);
    }
    for (size_t n = 0; n < in.size(); ++n)
    {
        // From block 5 on (n >= 80) the expected value is the second filter applied to all input
        // so far, including samples heard while the first filter was running.
        const auto& taps = (int)n < switchAt * block ? first : second;
        ASSERT_NEAR(out[n], plainConvolution(taps, in, n), 1e-5) << "sample " << n;
    }

    // In place, the same samples.
    BlockConvolver again(block, length);
    again.setFilter(first.data(), (int)first.size());
    for (int b = 0; b < blocks; ++b)
    {
        if (b == switchAt)
            again.setFilter(second.data(), (int)second.size());
        // Output and input share one buffer, so each block's input is overwritten by its own
        // output.
        again.process(inPlace.data() + b * block, nullptr, inPlace.data() + b * block, nullptr);
    }
    // Exact equality: working in place must not change a single sample.
    EXPECT_EQ(inPlace, out);
}
} // namespace
