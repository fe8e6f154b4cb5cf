#pragma once

#include <cstddef>
#include <optional>

// What the VST3 wrapper stores in a project: our state block, then its own data (the bypass state) in a
// trailer: 8 zero bytes, the wrapper's value tree in the framework's binary form, the tree's size as a
// 64-bit little-endian number, and the text "JUCEPrivateData". A project file anyone can send may hold
// any bytes there, so nothing in the trailer is trusted: its size must fit the bytes that are there, and
// the tree is read by a bounded reader that takes only what it needs.
namespace skelland::state
{
inline constexpr char wrapperTrailerMagic[] = "JUCEPrivateData";

struct WrapperChunk
{
    // How many leading bytes are our state block: all of them when there is no intact trailer.
    std::size_t stateBytes = 0;
    // The bypass state an intact trailer holds; none when the trailer is missing or damaged (the bypass
    // then keeps its value).
    std::optional<bool> bypass;
};

WrapperChunk splitWrapperChunk(const void* data, std::size_t size) noexcept;
} // namespace skelland::state
