// The allocation counter: every heap allocation of the process passes through here (or, in the
// sanitizer build, through the sanitizer's hook), and is counted against the thread that asked.
#include "AllocationCounter.h"
#include "SanitizerBuild.h"

#include <cerrno>
#include <cstdint>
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

#if SKELLAND_SANITIZED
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
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void* __libc_valloc(std::size_t size);
    void* __libc_pvalloc(std::size_t size);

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

    // The aligned forms (alignas types, SIMD buffers) do not pass through malloc in glibc.
    void* memalign(std::size_t alignment, std::size_t size)
    {
        countAllocation(size);
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countAllocation(size);
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
    {
        countAllocation(size);
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *pointer = p;
        return 0;
    }

    void* valloc(std::size_t size)
    {
        countAllocation(size);
        return __libc_valloc(size);
    }

    void* pvalloc(std::size_t size)
    {
        countAllocation(size);
        return __libc_pvalloc(size);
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

void* operator new(std::size_t size, std::align_val_t alignment)
{
    countAllocation(size);
    if (void* p = __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation(size);
    return __libc_memalign((std::size_t)alignment, size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new(size, alignment, tag);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
#endif
