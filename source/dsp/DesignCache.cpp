/*
 * Keeps each frequency's band absorption for one atmosphere in an open-addressed table: band
 * hashes the frequency to a home slot, probes linearly until it finds the key or an empty slot,
 * and on a miss works the band out and stores it. Everything is forgotten when the air's terms
 * change or all entries are used.
 */
#include "DesignCache.h"

#include <cstring>

namespace skelland::dsp
{
std::size_t DesignCache::slotOf(double hz) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &hz, sizeof bits);
    // Multiplying spreads the bits; the top eight select one of the 256 slots.
    return (std::size_t)((bits * 0x9E3779B97F4A7C15ull) >> 56) & (slotCount - 1);
}

bool DesignCache::sameAir(const air::Atmosphere& air) const noexcept
{
    // The terms of the absorption coefficient that depend on temperature and humidity.
    return hasAir && air.oxygenRelaxationHz == keptFor.oxygenRelaxationHz &&
           air.nitrogenRelaxationHz == keptFor.nitrogenRelaxationHz &&
           air.classicalTerm == keptFor.classicalTerm && air.relaxationScale == keptFor.relaxationScale &&
           air.oxygenTerm == keptFor.oxygenTerm && air.nitrogenTerm == keptFor.nitrogenTerm;
}

void DesignCache::clear(const air::Atmosphere& air) noexcept
{
    keptFor = air;
    hasAir = true;
    count = 0;
    // Keys and bands stay, but with count at zero no slot points to them.
    slots.fill(emptySlot);
}

const maths::BandAbsorption& DesignCache::band(const air::Atmosphere& air, double hz) noexcept
{
    if (!sameAir(air))
        clear(air);

    // Frequencies that round to the same float share one entry.
    const float key = static_cast<float>(hz);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &key, sizeof bits);
    const auto home = (std::size_t)((bits * 2654435761u) >> 24) & (slotCount - 1);
    auto slot = home;
    // With at most 96 entries in 256 slots, an empty slot always ends the probe.
    for (; slots[slot] != emptySlot; slot = (slot + 1) & (slotCount - 1))
        if (keys[(std::size_t)slots[slot]] == key)
            return bands[(std::size_t)slots[slot]];

    ++missCount;
    if (count == capacity)
    {
        clear(air);
        // After clearing, the table is empty, so the home slot is free.
        slot = home;
    }
    const auto index = (std::size_t)count++;
    keys[index] = key;
    maths::bandAbsorption(air, hz, bands[index]);
    slots[slot] = (std::int16_t)index;
    return bands[index];
}
} // namespace skelland::dsp
