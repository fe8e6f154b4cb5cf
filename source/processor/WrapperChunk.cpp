#include "WrapperChunk.h"

#include <cstdint>
#include <cstring>

namespace skelland::state
{
namespace
{
constexpr std::size_t magicBytes = sizeof(wrapperTrailerMagic) - 1;
constexpr std::size_t sizeFieldBytes = 8;
// The wrapper's tree holds one property; anything with far more is not its tree.
constexpr int maxTrailerProperties = 64;

// The framework's value-tree markers for the value types a bypass state can be stored as.
enum ValueMarker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerInt64 = 6,
};

// Reads the framework's binary value-tree encoding, never past its end; any fault ends the reading.
class BoundedReader
{
public:
    BoundedReader(const unsigned char* begin, std::size_t size) : at(begin), end(begin + size) {}

    bool failed() const noexcept { return broken; }
    std::size_t remaining() const noexcept { return broken ? 0 : (std::size_t)(end - at); }

    // A NUL-terminated text; returns its start and length.
    const char* text(std::size_t& length) noexcept
    {
        const auto* nul = broken ? nullptr : (const unsigned char*)std::memchr(at, 0, remaining());
        if (nul == nullptr)
        {
            broken = true;
            return nullptr;
        }
        const auto* start = (const char*)at;
        length = (std::size_t)(nul - at);
        at = nul + 1;
        return start;
    }

    // One size byte (bit 7: negative; bits 0..6: count of little-endian bytes, at most 4), then the bytes.
    int compressedInt() noexcept
    {
        const auto sizeByte = byte();
        const int count = sizeByte & 0x7f;
        if (count > 4 || (std::size_t)count > remaining())
            return breaks();
        std::uint32_t magnitude = 0;
        for (int i = 0; i < count; ++i)
            magnitude |= (std::uint32_t)at[i] << (8 * i);
        at += count;
        if (magnitude > 0x7fffffffu)
            return breaks();
        return (sizeByte & 0x80) != 0 ? -(int)magnitude : (int)magnitude;
    }

    std::uint8_t byte() noexcept
    {
        if (remaining() < 1)
            return breaks();
        return *at++;
    }

    std::uint64_t littleEndian(std::size_t bytes) noexcept
    {
        if (remaining() < bytes)
            return breaks();
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value |= (std::uint64_t)at[i] << (8 * i);
        at += bytes;
        return value;
    }

    void skip(std::size_t bytes) noexcept
    {
        if (remaining() < bytes)
            breaks();
        else
            at += bytes;
    }

private:
    // Marks the reading as failed; what it returns stands for the value that could not be read.
    int breaks() noexcept
    {
        broken = true;
        return 0;
    }

    const unsigned char* at;
    const unsigned char* end;
    bool broken = false;
};

// A value stored as a bool, an integer or a double, read as the framework converts it to a bool.
std::optional<bool> readBoolValue(BoundedReader& value, std::size_t valueBytes) noexcept
{
    switch (value.byte())
    {
    case markerBoolTrue:
        return true;
    case markerBoolFalse:
        return false;
    case markerInt:
        return valueBytes == 5 ? std::optional<bool>(value.littleEndian(4) != 0) : std::nullopt;
    case markerInt64:
        return valueBytes == 9 ? std::optional<bool>(value.littleEndian(8) != 0) : std::nullopt;
    case markerDouble:
    {
        if (valueBytes != 9)
            return std::nullopt;
        const auto bits = value.littleEndian(8);
        double number;
        std::memcpy(&number, &bits, sizeof number);
        return number != 0.0;
    }
    default:
        return std::nullopt;
    }
}

// The wrapper's tree: its type, then its properties, each a name and a value with its size. A tree
// that reads cleanly and has no bypass property means "not bypassed", as the wrapper has it.
std::optional<bool> readBypass(const unsigned char* tree, std::size_t size) noexcept
{
    BoundedReader reader(tree, size);
    std::size_t length = 0;
    const char* type = reader.text(length);
    if (reader.failed() || length != magicBytes || std::memcmp(type, wrapperTrailerMagic, length) != 0)
        return std::nullopt;
    const int properties = reader.compressedInt();
    if (reader.failed() || properties < 0 || properties > maxTrailerProperties)
        return std::nullopt;

    std::optional<bool> bypass = false;
    for (int i = 0; i < properties; ++i)
    {
        const char* name = reader.text(length);
        const int valueBytes = reader.compressedInt();
        if (reader.failed() || length == 0 || valueBytes <= 0 || (std::size_t)valueBytes > reader.remaining())
            return std::nullopt;
        const auto* value = tree + (size - reader.remaining());
        if (length == 6 && std::memcmp(name, "Bypass", 6) == 0)
        {
            BoundedReader valueReader(value, (std::size_t)valueBytes);
            bypass = readBoolValue(valueReader, (std::size_t)valueBytes);
            if (valueReader.failed())
                return std::nullopt;
        }
        reader.skip((std::size_t)valueBytes);
    }
    return bypass;
}
} // namespace

WrapperChunk splitWrapperChunk(const void* data, std::size_t size) noexcept
{
    WrapperChunk whole{size, std::nullopt};
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < magicBytes + sizeFieldBytes)
        return whole;
    if (std::memcmp(bytes + size - magicBytes, wrapperTrailerMagic, magicBytes) != 0)
        return whole;

    BoundedReader sizeField(bytes + size - magicBytes - sizeFieldBytes, sizeFieldBytes);
    const std::uint64_t treeBytes = sizeField.littleEndian(sizeFieldBytes);
    // The trailer: 8 zero bytes, the tree, its size, the magic text. A size that does not fit the bytes
    // that are there, or that does not lead to the zero bytes and the tree's type, marks a damaged
    // trailer: it is ignored and our block is read as it stands (it knows its own length).
    const std::size_t overhead = sizeFieldBytes + sizeFieldBytes + magicBytes;
    if (size < overhead || treeBytes > size - overhead)
        return whole;
    const std::size_t stateBytes = size - overhead - (std::size_t)treeBytes;
    const auto* tree = bytes + stateBytes + sizeFieldBytes;
    BoundedReader zeros(bytes + stateBytes, sizeFieldBytes);
    if (zeros.littleEndian(sizeFieldBytes) != 0)
        return whole;
    if (treeBytes > 0 &&
        (treeBytes < magicBytes + 1 || std::memcmp(tree, wrapperTrailerMagic, magicBytes + 1) != 0))
        return whole;

    WrapperChunk chunk;
    chunk.stateBytes = stateBytes;
    if (treeBytes > 0)
        chunk.bypass = readBypass(tree, (std::size_t)treeBytes);
    return chunk;
}
} // namespace skelland::state
