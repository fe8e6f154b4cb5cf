#include "ProbeOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace skelland::probe
{
namespace
{
// How often the writer looks for new reports while it expects them: the ring's 32 slots then outlast
// 192 kHz designs (one every 63 samples) with room to spare.
constexpr auto pollInterval = std::chrono::milliseconds(10);
// How long it keeps looking after it was told tables may come, or after the last table it found: longer
// than the settings take to reach a new target.
constexpr auto lookFor = std::chrono::seconds(1);
// How long the tables of one round may wait for the stream to take them; a stream nobody reads (a full
// pipe) costs the writer at most this, and what it did not take is dropped.
constexpr auto writeTimeout = std::chrono::milliseconds(100);

// The standard error stream, for one round of writing. Anything but a plain file (a pipe, a terminal
// nobody reads or that is stopped) is reopened as a description of our own that never blocks, so that no
// write can wait for good, even when another writer fills it between our look and our write; a file,
// or a stream that cannot be reopened (a socket), is used as it is.
class ErrorStream
{
public:
    ErrorStream()
    {
        struct stat target;
        if (fstat(STDERR_FILENO, &target) == 0 && !S_ISREG(target.st_mode))
            privateDescriptor = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    ~ErrorStream()
    {
        if (privateDescriptor >= 0)
            close(privateDescriptor);
    }
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;

    // Writes the whole text, or gives up at `deadline` (none: waits as long as the stream takes, and
    // gives up only when nobody can read it any more).
    bool write(const std::string& text, std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        const int descriptor = privateDescriptor >= 0 ? privateDescriptor : STDERR_FILENO;
        std::size_t done = 0;
        while (done < text.size())
        {
            int waitMilliseconds = -1;
            if (deadline)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return false;
                waitMilliseconds = (int)left.count();
            }
            pollfd stream{descriptor, POLLOUT, 0};
            const int ready = poll(&stream, 1, waitMilliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || (stream.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return false;
            // At most one pipe buffer at a time: a blocking pipe that polls writable takes that much.
            const std::size_t chunk = std::min<std::size_t>(text.size() - done, PIPE_BUF);
            const ssize_t written = ::write(descriptor, text.data() + done, chunk);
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

private:
    int privateDescriptor = -1;
};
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

// The thread that prints every channel's tables; it runs while at least one channel exists, and sleeps
// until it is told that tables may come (a channel's settings at the probe's distance, a table waiting):
// it then looks every 10 ms for a while, and sleeps again once nothing more came. Tables are formatted
// under the lock that guards the channels, and written with no lock held but the stream's own, so a
// slow stream never holds up a processor being made or destroyed. Whoever writes takes the stream's lock
// before collecting, so tables reach the stream in the order they were made.
//
// Every channel holds the writer, so the writer outlives every processor, even one that a static made
// before the first processor holds until the program ends. The thread itself ends with the program's
// (or the unloaded library's) statics; a channel destroyed after that writes its last tables itself. A
// process that forks keeps a usable writer in the child: the channels' lock is taken around the fork
// (never the stream's, which a write to a slow stream may hold), and the child, which has no writer
// thread, starts one when it needs it.
class ProbeWriter
{
public:
    static std::shared_ptr<ProbeWriter> instance()
    {
        struct Holder
        {
            std::shared_ptr<ProbeWriter> writer = std::make_shared<ProbeWriter>();
            ~Holder() { writer->endThread(); }
        };
        static Holder holder;
        return holder.writer;
    }

    ProbeWriter()
    {
        static std::once_flag registered;
        std::call_once(registered, [] { pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
        forkable.store(this);
    }

    ~ProbeWriter()
    {
        forkable.store(nullptr);
        // The last channel, or the statics' end, has joined the thread by now.
    }

    void add(ProbeChannel& channel)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        channels.reserve(channels.size() + 1); // the thread is started only when the channel can be kept
        // A thread that ended with the last channel may still be being joined: it has seen its
        // generation end, and the new thread has a generation of its own.
        if (!thread.joinable() && !ended)
        {
            thread = std::thread([this, mine = generation + 1] { run(mine); }); // waits for this lock
            ++generation;
            lookUntil = {}; // what the channels gone were told is not the new one's business
        }
        channels.push_back(&channel);
    }

    void remove(ProbeChannel& channel)
    {
        if (channel.printedWhenAsked.load())
            writePending(channel); // its last tables, waited for as its owner asked
        std::thread finished;
        bool noThread = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            channel.collect(queued); // the thread writes them in its next round, or as it ends
            channels.erase(std::remove(channels.begin(), channels.end(), &channel), channels.end());
            if (channels.empty())
            {
                ++generation;
                finished = std::move(thread);
            }
            noThread = !finished.joinable() && !thread.joinable();
        }
        wake.notify_all();
        if (finished.joinable())
            finished.join();
        else if (noThread)
            writeQueued(); // the program is ending, or this is a forked child: nobody else writes them
    }

    // The statics end: the thread writes what is queued and ends; channels still alive stay registered.
    void endThread()
    {
        std::thread finished;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++generation;
            finished = std::move(thread);
            ended = true; // no thread is started after this: channels left write their own tables
        }
        wake.notify_all();
        if (finished.joinable())
            finished.join();
    }

    // On the caller's thread, which may wait: every table is written, however slowly the stream takes it.
    void writePending(ProbeChannel& channel)
    {
        const std::lock_guard<std::mutex> streamLock(streamMutex);
        std::vector<std::string> tables;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            channel.collect(tables);
        }
        write(tables, std::nullopt);
    }

    void writeQueued()
    {
        const std::lock_guard<std::mutex> streamLock(streamMutex);
        std::vector<std::string> tables;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            tables = std::move(queued);
            queued.clear();
        }
        write(tables, std::chrono::steady_clock::now() + writeTimeout);
    }

    // Tables may come: the thread looks for them for a while.
    void expectTables()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            lookUntil = std::max(lookUntil, std::chrono::steady_clock::now() + lookFor);
        }
        wake.notify_all();
    }

private:
    void run(std::uint64_t mine)
    {
        pthread_setname_np(pthread_self(), "Skelland probe");
        for (;;)
        {
            bool ending = false;
            {
                // Taken before the tables are: what is collected first is written first.
                const std::lock_guard<std::mutex> streamLock(streamMutex);
                std::vector<std::string> tables;
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    for (auto* channel : channels)
                        if (!channel->printedWhenAsked.load())
                            channel->collect(queued);
                    tables = std::move(queued);
                    queued.clear();
                    ending = generation != mine;
                    if (!tables.empty()) // more may follow
                        lookUntil = std::max(lookUntil, std::chrono::steady_clock::now() + lookFor);
                }
                write(tables, std::chrono::steady_clock::now() + writeTimeout);
            }
            if (ending)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            const auto due = [this, mine]
            {
                return generation != mine || !queued.empty();
            };
            if (std::chrono::steady_clock::now() < lookUntil || anyChannelAtProbeDistance())
                wake.wait_for(lock, pollInterval, due);
            else
            {
                const auto looking = lookUntil;
                wake.wait(lock, [&] { return due() || lookUntil != looking; });
            }
        }
    }

    // Under `mutex`: a channel whose processor is set to the probe's distance makes tables whenever
    // another setting moves, so the thread keeps looking while one is.
    bool anyChannelAtProbeDistance() const
    {
        for (const auto* channel : channels)
            if (const auto* distance = channel->followedDistance.load();
                distance != nullptr && dsp::isProbeDistance(distance->load(std::memory_order_relaxed)))
                return true;
        return false;
    }

    // Writes the tables in order, with the stream's lock held by the caller; what the stream has not
    // taken by `deadline` is dropped.
    void write(const std::vector<std::string>& tables,
               std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        if (tables.empty())
            return;
        ErrorStream stream;
        for (const auto& table : tables)
            if (!stream.write(table, deadline))
                return; // the stream takes nothing: the rest is dropped, not waited for
    }

    // Around a fork: the channels' lock, which is never held across a write, is taken, so the child
    // gets the channels in one piece. The stream's lock may be held by a write to a slow stream: it is
    // not waited for, and the child, where nobody holds it, gets a new one.
    static void beforeFork()
    {
        if (auto* writer = forkable.load())
            writer->mutex.lock();
    }

    static void afterForkInParent()
    {
        if (auto* writer = forkable.load())
            writer->mutex.unlock();
    }

    static void afterForkInChild()
    {
        if (auto* writer = forkable.load())
        {
            writer->mutex.unlock();
            // The parent's threads are not in the child, nor are their waits and holds: forget them
            // without touching them. The next channel made starts a thread of the child's own.
            new (&writer->streamMutex) std::mutex();
            new (&writer->thread) std::thread();
            new (&writer->wake) std::condition_variable();
            ++writer->generation;
        }
    }

    static inline std::atomic<ProbeWriter*> forkable{nullptr};

    std::mutex mutex;       // the channels, the generation, the queued tables and the looking
    std::mutex streamMutex; // taken before `mutex` where both are
    std::condition_variable wake;
    std::vector<ProbeChannel*> channels;
    std::vector<std::string> queued; // tables of channels gone, for the thread to write
    std::thread thread;
    std::uint64_t generation = 0; // a thread runs while the generation it started in lasts
    std::chrono::steady_clock::time_point lookUntil{};
    bool ended = false; // the statics have ended the thread for good
};

ProbeChannel::ProbeChannel() : writer(ProbeWriter::instance())
{
    writer->add(*this);
}

ProbeChannel::~ProbeChannel()
{
    writer->remove(*this);
}

void ProbeChannel::writePending()
{
    writer->writePending(*this);
}

void ProbeChannel::printOnlyWhenAsked()
{
    printedWhenAsked.store(true);
}

void ProbeChannel::lookForTables(float distanceFrom, float distanceTo)
{
    if (ring.hasReports() || dsp::isProbeDistance(distanceTo) || dsp::isProbeDistance(distanceFrom) ||
        (distanceFrom < 0.5f) != (distanceTo < 0.5f))
        writer->expectTables();
}

void ProbeChannel::followDistance(const std::atomic<float>* distance)
{
    followedDistance.store(distance);
    if (distance != nullptr && dsp::isProbeDistance(distance->load()))
        writer->expectTables();
}

void ProbeChannel::collect(std::vector<std::string>& tables)
{
    while (ring.pop(popped))
    {
        auto table = formatProbeTable(popped);
        if (table == lastPrinted)
            continue;
        lastPrinted = table;
        tables.push_back(std::move(table));
    }
}
} // namespace skelland::probe
