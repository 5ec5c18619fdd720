#pragma once

#include <atomic>

// Counts heap allocations made by any thread while a ScopedAllocationCount lives.
namespace alloccount
{
extern std::atomic<bool> counting;
extern std::atomic<long> allocations;

struct Scoped
{
    Scoped() { allocations = 0; counting = true; }
    ~Scoped() { counting = false; }
    long count() const { return allocations.load(); }
};
} // namespace alloccount
