#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations (operator new and the C allocator) on the calling thread while a scope is
// open.
namespace skelland::testing
{
std::size_t allocationsOnThisThread() noexcept;

// Called with the size of every allocation counted on this thread while set (never re-entered: what
// the observer allocates itself is counted but not observed).
using AllocationObserver = void (*)(std::size_t size) noexcept;
void setAllocationObserver(AllocationObserver observer) noexcept;

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept : start(allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace skelland::testing
