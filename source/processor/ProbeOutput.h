#pragma once

#include "dsp/ShelfCascadeDesign.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The diagnostic probe's way out. The design that makes a table runs on the audio thread, which must
// never wait, allocate or call the system: it only copies the design's report into a slot of a fixed
// ring. One writer thread, shared by every processor in the process, formats the reports and prints them
// on the standard error stream. When the ring is full the report is dropped, never waited for; a table
// identical to the one a channel printed last is not printed again. The audio thread cannot wake the
// writer (that is a system call), so the writer sleeps until a processor, off the audio thread, tells it
// that tables may come (lookForTables), and then looks every 10 ms for as long as they might: while a
// processor's distance is at the probe's, and for a second after.
namespace skelland::probe
{
// A wait-free ring of design reports: one thread pushes (the audio thread), one pops (the writer).
class ReportRing
{
public:
    static constexpr std::uint32_t capacity = 32;

    // False when every slot is taken: the report is dropped.
    bool push(const dsp::DesignReport& report) noexcept;
    bool pop(dsp::DesignReport& report) noexcept;
    bool hasReports() const noexcept
    {
        return pushed.load(std::memory_order_acquire) != popped.load(std::memory_order_acquire);
    }

    std::uint32_t dropped() const noexcept { return droppedCount.load(std::memory_order_relaxed); }

private:
    std::array<dsp::DesignReport, capacity> slots{};
    std::atomic<std::uint32_t> pushed{0}, popped{0}; // running counts; their difference is the fill
    std::atomic<std::uint32_t> droppedCount{0};
};

class ProbeWriter;

// One processor's probe output: a ring it pushes into, and what the writer printed last for it.
// Registers with the shared writer while it lives (the first channel starts the writer thread, the last
// one joins it), and keeps the writer alive; construct and destroy it off the audio thread.
class ProbeChannel
{
public:
    ProbeChannel();
    ~ProbeChannel();
    ProbeChannel(const ProbeChannel&) = delete;
    ProbeChannel& operator=(const ProbeChannel&) = delete;

    // Audio thread: hands the report to the writer, or drops it if the ring is full.
    void post(const dsp::DesignReport& report) noexcept { ring.push(report); }

    // Prints what the ring holds now, on the calling thread, waiting for the stream as long as it takes
    // (an offline renderer, which may wait, calls it after every block so that no table is dropped).
    void writePending();

    // From now on the writer thread leaves this channel's tables alone: only writePending (and the
    // channel's end) prints them, so a slow stream loses none. Call it before the processor plays.
    void printOnlyWhenAsked();

    // Off the audio thread, when the distance the processor moves to changes (from `distanceFrom` to
    // `distanceTo`, 0..1), or its settings were just designed: wakes the writer if tables may come (the
    // move reaches or crosses the probe's distance, or reports wait in the ring). Otherwise the writer
    // sleeps on.
    void lookForTables(float distanceFrom, float distanceTo);

    // The processor's distance parameter (0..1), which the writer reads to know whether tables may come;
    // it must outlive the channel. Set once, before the processor plays.
    void followDistance(const std::atomic<float>* distance);

    std::uint32_t droppedReports() const noexcept { return ring.dropped(); }

private:
    friend class ProbeWriter;
    // Writer side, under the writer's lock: formats what the ring holds, leaving out a table identical to
    // the one before it.
    void collect(std::vector<std::string>& tables);

    std::shared_ptr<ProbeWriter> writer;
    std::atomic<const std::atomic<float>*> followedDistance{nullptr}; // read by the writer thread
    std::atomic<bool> printedWhenAsked{false};
    ReportRing ring;
    dsp::DesignReport popped{};
    std::string lastPrinted;
};

// The probe's table, as printed: the header line and the column titles, then a row per anchor.
std::string formatProbeTable(const dsp::DesignReport& report);
} // namespace skelland::probe
