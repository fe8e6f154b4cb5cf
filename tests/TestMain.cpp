#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t threadAllocations = 0;
}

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
        ++threadAllocations;
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        ++threadAllocations;
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        ++threadAllocations;
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        __libc_free(pointer);
    }
}

std::size_t skelland::testing::allocationsOnThisThread() noexcept
{
    return threadAllocations;
}

void* operator new(std::size_t size)
{
    ++threadAllocations;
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
    ++threadAllocations;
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

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The message manager must exist for plug-in hosting and editors; this thread is the message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
