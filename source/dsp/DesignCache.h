#pragma once

#include "DesignMaths.h"

#include <array>
#include <cstdint>

// What designs at the same temperature and humidity share: the band absorption around each anchor
// frequency (every point's weight and absorption coefficient), which only the distance then scales. A
// design that moves only the distance or the dry/wet reuses it instead of working it out again; the
// result is the same bit for bit. Owned by the caller (one per processor), so the design stays a function
// of its arguments.
namespace skelland::dsp
{
class DesignCache
{
public:
    // The band around `hz` (as the band takes it: rounded to single precision) for `air`'s temperature
    // and humidity. Everything kept is forgotten when they change, or when the cache is full.
    const maths::BandAbsorption& band(const air::Atmosphere& air, double hz) noexcept;

    // The trigonometry a design works out per frequency at one sample rate, by `compute` the first time
    // (cos and sin of an anchor's w and 2w, or of a corner's w0); forgotten when the rate changes or when
    // full.
    struct Terms
    {
        double values[4];
    };
    template <class Compute> const Terms& terms(double hz, double sampleRate, Compute&& compute) noexcept
    {
        if (sampleRate != termsRate)
        {
            termsRate = sampleRate;
            termCount = 0;
            termSlots.fill(emptySlot);
        }
        auto slot = slotOf(hz);
        for (; termSlots[slot] != emptySlot; slot = (slot + 1) & (slotCount - 1))
            if (termKeys[(std::size_t)termSlots[slot]] == hz)
                return termValues[(std::size_t)termSlots[slot]];
        if (termCount == termCapacity)
        {
            termCount = 0;
            termSlots.fill(emptySlot);
            slot = slotOf(hz);
        }
        const auto index = (std::size_t)termCount++;
        termKeys[index] = hz;
        termValues[index] = compute(hz);
        termSlots[slot] = (std::int16_t)index;
        return termValues[index];
    }

    DesignCache() noexcept
    {
        slots.fill(emptySlot);
        termSlots.fill(emptySlot);
    }

    int size() const noexcept { return count; }
    std::int64_t misses() const noexcept { return missCount; }

private:
    static constexpr int capacity = 96;
    static constexpr int slotCount = 256; // a power of two, well above the capacity
    static constexpr std::int16_t emptySlot = -1;

    static std::size_t slotOf(double hz) noexcept;
    bool sameAir(const air::Atmosphere& air) const noexcept;
    void clear(const air::Atmosphere& air) noexcept;

    air::Atmosphere keptFor{};
    bool hasAir = false;
    int count = 0;
    std::int64_t missCount = 0;
    std::array<std::int16_t, slotCount> slots{};
    std::array<float, capacity> keys{};
    std::array<maths::BandAbsorption, capacity> bands{};

    static constexpr int termCapacity = 160;
    double termsRate = 0.0;
    int termCount = 0;
    std::array<std::int16_t, slotCount> termSlots{};
    std::array<double, termCapacity> termKeys{};
    std::array<Terms, termCapacity> termValues{};
};
} // namespace skelland::dsp
