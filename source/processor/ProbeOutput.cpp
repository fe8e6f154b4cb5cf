#include "ProbeOutput.h"

#include <climits>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace skelland::probe
{
namespace
{
// How often the writer looks for new reports: the ring's 32 slots then outlast 192 kHz designs (one
// every 63 samples) with room to spare.
constexpr auto pollInterval = std::chrono::milliseconds(10);
// How long one write waits for the stream to take more; a stream nobody reads (a full pipe) costs the
// writer at most this per table, and the table is dropped.
constexpr int writeTimeoutMs = 100;

// Writes everything or gives up when the stream stays full: never blocks for good, so that a processor
// can always be destroyed.
bool writeToStandardError(const std::string& text)
{
    const int descriptor = fileno(stderr);
    std::size_t done = 0;
    while (done < text.size())
    {
        pollfd target{descriptor, POLLOUT, 0};
        const int ready = poll(&target, 1, writeTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (target.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
        // At most one pipe buffer at a time: a pipe that polls writable takes that much without waiting.
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, PIPE_BUF);
        const ssize_t written = write(descriptor, text.data() + done, chunk);
        if (written < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += (std::size_t)written;
    }
    return true;
}
} // namespace

bool ReportRing::push(const dsp::DesignReport& report) noexcept
{
    const auto in = pushed.load(std::memory_order_relaxed);
    if (in - popped.load(std::memory_order_acquire) >= capacity)
    {
        droppedCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slots[in % capacity] = report;
    pushed.store(in + 1, std::memory_order_release);
    return true;
}

bool ReportRing::pop(dsp::DesignReport& report) noexcept
{
    const auto out = popped.load(std::memory_order_relaxed);
    if (out == pushed.load(std::memory_order_acquire))
        return false;
    report = slots[out % capacity];
    popped.store(out + 1, std::memory_order_release);
    return true;
}

std::string formatProbeTable(const dsp::DesignReport& report)
{
    std::array<char, dsp::probeBufferSize> buffer{};
    std::string table(buffer.data(), dsp::formatProbeHeader(report, buffer.data(), buffer.size()));
    table.append(buffer.data(), dsp::formatProbeRows(report, buffer.data(), buffer.size()));
    return table;
}

// The thread that prints every channel's tables. It runs while at least one channel exists.
class ProbeWriter
{
public:
    static ProbeWriter& instance()
    {
        static ProbeWriter writer;
        return writer;
    }

    void add(ProbeChannel& channel)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        channels.push_back(&channel);
        // The first channel starts a thread. One that ended with the last channel may still be being
        // joined: it has seen its generation end, and the new thread has a generation of its own.
        if (channels.size() == 1)
            thread = std::thread([this, mine = ++generation] { run(mine); });
    }

    void remove(ProbeChannel& channel)
    {
        std::thread finished;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            channel.printPending();
            channels.erase(std::remove(channels.begin(), channels.end(), &channel), channels.end());
            if (channels.empty())
            {
                ++generation;
                finished = std::move(thread);
            }
        }
        wake.notify_all();
        if (finished.joinable())
            finished.join();
    }

    ~ProbeWriter()
    {
        // Only a processor that was never destroyed leaves the thread running until the program ends.
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++generation;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void printPending(ProbeChannel& channel)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        channel.printPending();
    }

private:
    void run(std::uint64_t mine)
    {
        pthread_setname_np(pthread_self(), "Skelland probe");
        std::unique_lock<std::mutex> lock(mutex);
        while (generation == mine)
        {
            for (auto* channel : channels)
                channel->printPending();
            wake.wait_for(lock, pollInterval, [this, mine] { return generation != mine; });
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<ProbeChannel*> channels;
    std::thread thread;
    std::uint64_t generation = 0; // a thread runs while the generation it started in lasts
};

ProbeChannel::ProbeChannel()
{
    ProbeWriter::instance().add(*this);
}

ProbeChannel::~ProbeChannel()
{
    ProbeWriter::instance().remove(*this);
}

void ProbeChannel::writePending()
{
    ProbeWriter::instance().printPending(*this);
}

void ProbeChannel::printPending()
{
    while (ring.pop(popped))
    {
        auto table = formatProbeTable(popped);
        if (table == lastPrinted)
            continue;
        if (!writeToStandardError(table))
        {
            // The stream takes nothing: what is queued now is dropped, not waited for.
            while (ring.pop(popped))
            {
            }
            return;
        }
        lastPrinted = std::move(table);
    }
}
} // namespace skelland::probe
