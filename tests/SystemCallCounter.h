#pragma once

#include <array>
#include <cstddef>

// Counts the system calls one thread makes, without changing them. A seccomp filter, installed on the
// calling thread alone, hands each of its system calls (and those of any thread it starts) to a
// supervising thread of this process, which counts the thread's own calls while counting is on and lets
// every call go on unchanged (SECCOMP_USER_NOTIF_FLAG_CONTINUE). Other threads are untouched. (Linux.)
namespace skelland::testing
{
class SystemCallCounter
{
public:
    static bool isSupported() noexcept;

    // Installs the filter on the calling thread (for the rest of its life); false if the kernel refuses.
    // While installed, every system call of the thread waits for the supervisor: slower, not different.
    static bool installOnThisThread() noexcept;

    // Counting on this thread, and what it saw so far.
    static void setCounting(bool on) noexcept;
    static std::size_t count() noexcept;
    // The first calls seen, by number (as in <sys/syscall.h>).
    static constexpr std::size_t keptCalls = 16;
    static std::array<long, keptCalls> firstCalls() noexcept;
    static void resetCount() noexcept;
};
} // namespace skelland::testing
