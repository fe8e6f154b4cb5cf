#pragma once

#include <array>
#include <cstddef>

// Counts the system calls one thread makes, without stopping them. A seccomp filter, installed on the
// calling thread alone, traps every system call the thread makes; the trap's handler counts it while
// counting is on, then makes the call itself through a small trampoline the filter lets through, and
// hands back its result. Other threads are untouched. (x86-64 Linux only.)
namespace skelland::testing
{
class SystemCallCounter
{
public:
    static bool isSupported() noexcept;

    // Installs the filter on the calling thread (for the rest of its life); false if the kernel refuses.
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
