/*
 * Replaces the global operator new and delete with versions built on malloc and free, tallying
 * requests while counting is on. The throwing and nothrow forms shown share countedAlloc; the
 * deletes leave the tally alone.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace alloccount
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
} // namespace alloccount

namespace
{
void* countedAlloc (std::size_t size)
{
    if (alloccount::counting.load (std::memory_order_relaxed))
        alloccount::allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc (0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The bad_alloc must end here: leaving a noexcept function would terminate the program.
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// <new> declares the sized forms only where sized deallocation is on.
#if ! defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
#endif
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
