// Replaces the global operator new and delete of the test program with counting ones.
// Kept in a file of its own so the compiler never pairs an inlined standard new with the
// free below and warns of a mismatch that is not there.
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

long AllocationCount() { return g_allocations.load(); }

void *operator new(std::size_t size)
{
    ++g_allocations;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
