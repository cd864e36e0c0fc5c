#pragma once

// Heap accounting for the benchmarks: every allocation of the process goes through here, so that a
// benchmark can report the most heap one operation held at once. Include it in exactly one
// source file of a benchmark program (it defines malloc and free).

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

// Accounting runs only while a peak is measured, so that the timed loops
// pay nothing for it (not even the size look-up). Memory freed then that was allocated before counts
// as negative, which only lowers the peak.
std::atomic<bool> g_tracking{false};
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

bool tracking()
{
    return g_tracking.load(std::memory_order_relaxed);
}

void track(long long delta)
{
    const long long now = g_current.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    if (p && tracking())
        track(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    if (p && tracking())
        track(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void *realloc(void *old, size_t n)
{
    if (!tracking())
        return __libc_realloc(old, n);
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, n);
    if (p)
        track(static_cast<long long>(malloc_usable_size(p)) - before);
    else if (n == 0)
        track(-before);
    return p;
}

void *memalign(size_t alignment, size_t n)
{
    void *p = __libc_memalign(alignment, n);
    if (p && tracking())
        track(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void *aligned_alloc(size_t alignment, size_t n)
{
    return memalign(alignment, n);
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
    void *p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void *p)
{
    if (!p)
        return;
    if (tracking())
        track(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}

} // extern "C"

namespace {

// The most heap that fn held at once, above what was held before it.
template <class F> long long peakOf(F &&fn)
{
    g_current.store(0);
    g_peak.store(0);
    g_tracking.store(true);
    fn();
    g_tracking.store(false);
    return g_peak.load();
}

} // namespace
