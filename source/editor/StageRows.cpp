// Compiled once per instruction set (Highway's foreach_target) and chosen at run time. Each loop runs
// whole vectors and finishes the row's last few pixels with the plain loop, so it equals the plain loop
// bit for bit on every target.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif

#undef HWY_TARGET_INCLUDE
// Naming this file here makes foreach_target include it again for every enabled target: the block
// guarded by SKELLAND_STAGE_ROWS_PLAIN is compiled only once, while the HWY_NAMESPACE block is
// recompiled for each instruction set.
#define HWY_TARGET_INCLUDE "editor/StageRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "StageRows.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the column gathers read a pair of 16-bit sums as one little-endian 32-bit word"
#endif

#ifndef SKELLAND_STAGE_ROWS_PLAIN
#define SKELLAND_STAGE_ROWS_PLAIN
namespace skelland::editor::rows
{
namespace
{
constexpr std::uint32_t fullWeight = 256; // weights are in 1/256
constexpr std::uint8_t opaqueAlpha = 255;
// Half of 2^16, the size of the product of two weights in 1/256, so the shift by 16 rounds to
// nearest instead of truncating.
constexpr std::uint32_t roundingHalf = 1u << 15;

inline std::uint16_t blendedPair(std::uint8_t top, std::uint8_t bottom, std::uint32_t below) noexcept
{
    // At most 255 x 256 = 65280, so the 16-bit result is exact even at below = 256. Example: top
    // 200, bottom 100, below 64 gives 200 x 192 + 100 x 64 = 44800.
    return (std::uint16_t)(top * (fullWeight - below) + bottom * below);
}

inline std::uint8_t sampledColumn(const std::uint16_t* sums, std::int32_t pairOffset,
                                  std::uint32_t right) noexcept
{
    // pairOffset counts bytes, so halving it gives the index of the first sum. The SIMD gathers
    // read the same pair at that byte offset.
    const auto* pair = sums + pairOffset / 2;
    // Example: pair (44800, 0) with right = 128 gives (32768 + 44800 x 128) >> 16 = 88. That is
    // 175 halved (87.5) and rounded up.
    return (std::uint8_t)((roundingHalf + pair[0] * (fullWeight - right) + pair[1] * right) >> 16);
}
} // namespace

bool blendMaskRowsReference(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t below,
                            std::uint16_t* sums, int count) noexcept
{
    // Every sum is ORed in, so this stays zero only if the whole row blended to zero.
    std::uint16_t any = 0;
    for (int i = 0; i < count; ++i)
        any |= sums[i] = blendedPair(top[i], bottom[i], below);
    return any != 0;
}

void sampleColumnsReference(const std::uint16_t* sums, const std::int32_t* pairOffsets,
                            const std::uint16_t* rightWeights, std::uint8_t* out, int count) noexcept
{
    for (int x = 0; x < count; ++x)
        out[x] = sampledColumn(sums, pairOffsets[x], rightWeights[x]);
}

void interleaveChannelsReference(const std::uint8_t* first, const std::uint8_t* second,
                                 const std::uint8_t* third, std::uint8_t* out, int count) noexcept
{
    for (int x = 0; x < count; ++x, out += 3)
    {
        out[0] = first[x];
        out[1] = second[x];
        out[2] = third[x];
    }
}

void appendOpaqueAlphaReference(const std::uint8_t* threeBytePixels, std::uint8_t* fourBytePixels,
                                int count) noexcept
{
    for (int x = 0; x < count; ++x, threeBytePixels += 3, fourBytePixels += 4)
    {
        fourBytePixels[0] = threeBytePixels[0];
        fourBytePixels[1] = threeBytePixels[1];
        fourBytePixels[2] = threeBytePixels[2];
        fourBytePixels[3] = opaqueAlpha;
    }
}
} // namespace skelland::editor::rows
#endif

// Target attributes for the current target apply from here to HWY_AFTER_NAMESPACE. Every SIMD
// function must lie between the two.
HWY_BEFORE_NAMESPACE();
namespace skelland::editor::rows::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

bool BlendMaskRows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t below,
                   std::uint16_t* sums, int count)
{
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const int lanes = (int)hn::Lanes(d16);
    const auto belowWeight = hn::Set(d16, (std::uint16_t)below);
    // When below is 256, the top row gets weight 0 and only the bottom row counts.
    const auto aboveWeight = hn::Set(d16, (std::uint16_t)(256 - below));
    auto any = hn::Zero(d16);
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        // Products below 2^16: exact in 16-bit lanes.
        const auto sum = hn::Add(hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, top + i)), aboveWeight),
                                 hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, bottom + i)), belowWeight));
        hn::StoreU(sum, d16, sums + i);
        any = hn::Or(any, sum);
    }
    // The remainder shorter than a vector goes through the plain loop. Its result is combined with
    // the vector lanes' OR.
    const bool tailAny = blendMaskRowsReference(top + i, bottom + i, below, sums + i, count - i);
    // AllTrue over Eq with zero holds only when every lane of the OR is zero. Its negation
    // therefore means some vector sum was nonzero.
    return tailAny || !hn::AllTrue(d16, hn::Eq(any, hn::Zero(d16)));
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// 32 columns at a time without gathers where their pairs lie within 64 sums: two loads and a two-table
// permute pick each lane's pair. Returns the first column not done.
int sampleColumnsInBlocks(const std::uint16_t* sums, const std::int32_t* pairOffsets,
                          const std::uint16_t* rightWeights, std::uint8_t* out, int count)
{
    // 32 is the number of 16-bit lanes in a 512-bit vector, and the static_assert below checks it.
    constexpr int block = 32;
    const hn::ScalableTag<std::uint16_t> d16;
    static_assert(hn::MaxLanes(decltype(d16)()) == block);
    const auto byte = hn::Set(d16, 0xff);
    const auto full = hn::Set(d16, 256);
    const auto half = hn::Set(d16, 128);
    const auto one = _mm512_set1_epi16(1);
    int x = 0;
    for (; x + block <= count; x += block)
    {
        const int first = pairOffsets[x] / 2;
        // Pair positions never go back, so the first and last columns bound the block. The last
        // pair's second sum must stay inside the 64 sums that the two loads fetch. Once a block
        // spans more than that, every later column goes to the gathers from x on.
        if (pairOffsets[x + block - 1] / 2 + 1 - first >= 2 * block)
            break; // sparser columns than any stage has: the gathers take the rest
        // Each lane's first sum as an index into the 64 sums from `first`.
        const auto firstOffset = _mm512_set1_epi32(2 * first);
        // Each offset minus the block's first byte offset is halved into a sum index below 64. It
        // is then narrowed from 32 to 16 bits, 16 columns per half.
        const auto low = _mm512_cvtepi32_epi16(
            _mm512_srli_epi32(_mm512_sub_epi32(_mm512_loadu_si512(pairOffsets + x), firstOffset), 1));
        const auto high = _mm512_cvtepi32_epi16(
            _mm512_srli_epi32(_mm512_sub_epi32(_mm512_loadu_si512(pairOffsets + x + 16), firstOffset), 1));
        const auto index = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        // Reads sums[first .. first + 63]. sumsPadding keeps this in bounds near the row's end.
        const auto lower = _mm512_loadu_si512(sums + first), upper = _mm512_loadu_si512(sums + first + block);
        const hn::Vec<decltype(d16)> left{_mm512_permutex2var_epi16(lower, index, upper)};
        const hn::Vec<decltype(d16)> right{
            _mm512_permutex2var_epi16(lower, _mm512_add_epi16(index, one), upper)};

        // (2^15 + left (256 - w) + right w) >> 16 in 16-bit lanes: with each sum split into its high and
        // low bytes, both weighted pairs stay below 2^16, and high + (low >> 8) <= 255 x 256.
        const auto w = hn::LoadU(d16, rightWeights + x);
        const auto wLeft = hn::Sub(full, w);
        const auto highs =
            hn::Add(hn::Mul(hn::ShiftRight<8>(left), wLeft), hn::Mul(hn::ShiftRight<8>(right), w));
        const auto lows = hn::Add(hn::Mul(hn::And(left, byte), wLeft), hn::Mul(hn::And(right, byte), w));
        // Splitting sum = 256 hi + lo gives (2^15 + Σ)>>16 = (128 + highs + (lows >> 8)) >> 8
        // exactly. The floor of lows / 256 loses nothing, because 128 + highs is an integer.
        const auto value = hn::ShiftRight<8>(hn::Add(hn::Add(highs, hn::ShiftRight<8>(lows)), half));
        // Each lane is at most 255, so narrowing to bytes keeps it unchanged.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm512_cvtepi16_epi8(value.raw));
    }
    return x;
}
#endif

void SampleColumns(const std::uint16_t* sums, const std::int32_t* pairOffsets,
                   const std::uint16_t* rightWeights, std::uint8_t* out, int count)
{
    const hn::ScalableTag<std::int32_t> d32;
    const hn::RebindToUnsigned<decltype(d32)> du32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const int lanes = (int)hn::Lanes(d32);
    const auto lowHalf = hn::Set(du32, 0xffffu);
    const auto full = hn::Set(du32, 256u);
    // These are 32-bit lanes because a sum times a weight reaches 65280 x 256, which does not fit
    // in 16 bits.
    const auto half = hn::Set(du32, 1u << 15);
    // Each lane reads the two neighbouring sums at once: 32 bits from the pair's byte offset, the first
    // sum in the low half on a little-endian processor (the gathers take any byte offset).
    const auto* base = reinterpret_cast<const std::int32_t*>(sums);
    const hn::Rebind<std::uint16_t, decltype(d32)> d16;
    int x = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
    // On AVX-512 the permute path takes the leading blocks first. The gather loop continues from
    // the first column it left.
    x = sampleColumnsInBlocks(sums, pairOffsets, rightWeights, out, count);
#endif
    for (; x + lanes <= count; x += lanes)
    {
        // One 32-bit gather at the byte offset fetches both sums: the left one in the low half and
        // the right one in the high half. The big-endian #error above protects this layout.
        const auto pairs = hn::BitCast(du32, hn::GatherOffset(d32, base, hn::LoadU(d32, pairOffsets + x)));
        const auto right = hn::PromoteTo(du32, hn::LoadU(d16, rightWeights + x));
        const auto left = hn::Sub(full, right);
        const auto value = hn::ShiftRight<16>(hn::Add(
            hn::Add(hn::Mul(hn::And(pairs, lowHalf), left), hn::Mul(hn::ShiftRight<16>(pairs), right)),
            half));
        // The value is at most 255, so the saturating demotion to bytes never clamps.
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(d32, value)), d8, out + x);
    }
    // Covers the columns after the last whole vector. With count below the lane count, it covers
    // the whole row.
    sampleColumnsReference(sums, pairOffsets + x, rightWeights + x, out + x, count - x);
}

void InterleaveChannels(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third,
                        std::uint8_t* out, int count)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const int lanes = (int)hn::Lanes(d8);
    int x = 0;
    for (; x + lanes <= count; x += lanes)
        hn::StoreInterleaved3(hn::LoadU(d8, first + x), hn::LoadU(d8, second + x), hn::LoadU(d8, third + x),
                              d8, out + 3 * x);
    interleaveChannelsReference(first + x, second + x, third + x, out + 3 * x, count - x);
}

void AppendOpaqueAlpha(const std::uint8_t* threeBytePixels, std::uint8_t* fourBytePixels, int count)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const int lanes = (int)hn::Lanes(d8);
    const auto opaque = hn::Set(d8, opaqueAlpha);
    int x = 0;
    for (; x + lanes <= count; x += lanes)
    {
        hn::Vec<decltype(d8)> first, second, third;
        hn::LoadInterleaved3(d8, threeBytePixels + 3 * x, first, second, third);
        // The three loaded planes are written back in the same order, with a constant 255 as every
        // pixel's fourth byte.
        hn::StoreInterleaved4(first, second, third, opaque, d8, fourBytePixels + 4 * x);
    }
    appendOpaqueAlphaReference(threeBytePixels + 3 * x, fourBytePixels + 4 * x, count - x);
}
} // namespace skelland::editor::rows::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace skelland::editor::rows
{
// Builds a table of every compiled target's version. HWY_DYNAMIC_DISPATCH calls the one for the
// best target the running processor supports.
HWY_EXPORT(BlendMaskRows);
HWY_EXPORT(SampleColumns);
HWY_EXPORT(InterleaveChannels);
HWY_EXPORT(AppendOpaqueAlpha);

bool blendMaskRows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t below,
                   std::uint16_t* sums, int count) noexcept
{
    return HWY_DYNAMIC_DISPATCH(BlendMaskRows)(top, bottom, below, sums, count);
}

void sampleColumns(const std::uint16_t* sums, const std::int32_t* pairOffsets,
                   const std::uint16_t* rightWeights, std::uint8_t* out, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH(SampleColumns)(sums, pairOffsets, rightWeights, out, count);
}

void interleaveChannels(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third,
                        std::uint8_t* out, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH(InterleaveChannels)(first, second, third, out, count);
}

// Like the three wrappers above, this noexcept entry point only forwards to the dispatched
// version, so callers never name a target.
void appendOpaqueAlpha(const std::uint8_t* threeBytePixels, std::uint8_t* fourBytePixels, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH(AppendOpaqueAlpha)(threeBytePixels, fourBytePixels, count);
}
} // namespace skelland::editor::rows
#endif
