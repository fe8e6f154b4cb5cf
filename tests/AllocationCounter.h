#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations (operator new and the C allocator) on the calling thread while a scope is
// open.
namespace skelland::testing
{
std::size_t allocationsOnThisThread() noexcept;

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept : start(allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace skelland::testing
