#pragma once

#include <cstdint>

// The stage's per-row loops in SIMD (compiled once per instruction set, chosen at run time), beside the
// plain loops they must equal bit for bit.
namespace skelland::editor::rows
{
// sums[i] = top[i] (256 - below) + bottom[i] below: two mask rows blended as the renderer weights them
// (below in 1/256). True when any sum is not zero.
bool blendMaskRows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t below,
                   std::uint16_t* sums, int count) noexcept;
bool blendMaskRowsReference(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t below,
                            std::uint16_t* sums, int count) noexcept;

// out[x] = (2^15 + sums[i] (256 - w) + sums[i + 1] w) >> 16, with i = pairOffsets[x] / 2 (the pair's
// offset in bytes from `sums`) and w = rightWeights[x] (in 1/256, at most 255): the renderer's four-pixel
// average finished along the row. The pairs' first columns never go back, sums are at most 255 x 256,
// and `sums` stays readable for `sumsPadding` values past the last pair.
constexpr int sumsPadding = 64;
void sampleColumns(const std::uint16_t* sums, const std::int32_t* pairOffsets,
                   const std::uint16_t* rightWeights, std::uint8_t* out, int count) noexcept;
void sampleColumnsReference(const std::uint16_t* sums, const std::int32_t* pairOffsets,
                            const std::uint16_t* rightWeights, std::uint8_t* out, int count) noexcept;

// Three channel rows into 3-byte pixels, the channels in the order given (as they lie in memory).
void interleaveChannels(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third,
                        std::uint8_t* out, int count) noexcept;
void interleaveChannelsReference(const std::uint8_t* first, const std::uint8_t* second,
                                 const std::uint8_t* third, std::uint8_t* out, int count) noexcept;

// 3-byte pixels into 4-byte ones: each pixel's three bytes in the same order, then a fourth byte of 255
// (an opaque alpha).
void appendOpaqueAlpha(const std::uint8_t* threeBytePixels, std::uint8_t* fourBytePixels, int count) noexcept;
void appendOpaqueAlphaReference(const std::uint8_t* threeBytePixels, std::uint8_t* fourBytePixels,
                                int count) noexcept;
} // namespace skelland::editor::rows
