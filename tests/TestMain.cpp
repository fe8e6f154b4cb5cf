#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t threadAllocations = 0;
thread_local skelland::testing::AllocationObserver threadObserver = nullptr;
thread_local bool observing = false;

void countAllocation(std::size_t size) noexcept
{
    ++threadAllocations;
    if (threadObserver != nullptr && !observing)
    {
        observing = true;
        threadObserver(size);
        observing = false;
    }
}
} // namespace

std::size_t skelland::testing::allocationsOnThisThread() noexcept
{
    return threadAllocations;
}

void skelland::testing::setAllocationObserver(AllocationObserver observer) noexcept
{
    threadObserver = observer;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKELLAND_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SKELLAND_ADDRESS_SANITIZER 1
#endif

#if SKELLAND_ADDRESS_SANITIZER
// The sanitizer owns the allocator: it reports every allocation (operator new and the C allocator
// alike) to this hook.
#include <sanitizer/allocator_interface.h>

namespace
{
void countSanitizerAllocation(const volatile void*, std::size_t size) noexcept
{
    countAllocation(size);
}

void ignoreRelease(const volatile void*) noexcept {}

// The sanitizer takes a pair of hooks or none.
[[maybe_unused]] const bool allocationHookInstalled =
    __sanitizer_install_malloc_and_free_hooks(countSanitizerAllocation, ignoreRelease) != 0;
} // namespace
#else
// The C allocator is counted too (the C library's own users, such as stdio, call it directly). The
// counting versions hand over to glibc's allocator.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* pointer, std::size_t size);
    void __libc_free(void* pointer);

    void* malloc(std::size_t size)
    {
        countAllocation(size);
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        countAllocation(count * size);
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        countAllocation(size);
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        __libc_free(pointer);
    }
}

void* operator new(std::size_t size)
{
    countAllocation(size);
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation(size);
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The message manager must exist for plug-in hosting and editors; this thread is the message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
