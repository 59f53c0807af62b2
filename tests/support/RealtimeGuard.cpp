/*
 * Replaces the C allocator, operator new and delete and the pthread lock functions for the whole
 * program, so that calls made by a thread under check can be counted. The replacements note the
 * call in thread-local counters, then hand it to the real implementation. A ScopedRealtimeCheck
 * holds no counts itself: constructing one clears the calling thread's counters and switches
 * counting on, and stop() or the destructor switches it off. The counts must therefore be read on
 * the thread that made the check. Where a sanitizer macro is defined, the allocator and lock
 * replacements are left out and operator new does its own noting.
 */
#include "support/RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
// Constant initialisers matter here: these variables are read inside malloc, so setting them up
// must not need a heap call.
thread_local bool checking = false;
thread_local std::uint64_t allocationCount = 0;
thread_local std::uint64_t freeCount = 0;
thread_local std::uint64_t lockCount = 0;

// The distinct locks taken while checking, in a fixed table: recording must not allocate.
constexpr int maxLockAddresses = orvel::test::ScopedRealtimeCheck::maxLockAddresses;
thread_local const void* lockAddresses[maxLockAddresses] = {};
thread_local int numLockAddresses = 0;
thread_local bool lockAddressesOverflowed = false;

// Counts each lock call but stores each address once: locking A, B, A gives a count of 3 and two
// stored addresses. With 32 addresses stored, a further distinct one only sets the overflow flag,
// while the count stays exact.
[[maybe_unused]] void noteLock (const void* address) noexcept
{
    if (! checking)
        return;
    ++lockCount;
    for (int i = 0; i < numLockAddresses; ++i)
        if (lockAddresses[i] == address)
            return;
    if (numLockAddresses < maxLockAddresses)
        lockAddresses[numLockAddresses++] = address;
    else
        lockAddressesOverflowed = true;
}

[[maybe_unused]] void noteHeapCall() noexcept
{
    if (checking)
        ++allocationCount;
}
} // namespace

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define ORVEL_COUNT_HEAP_CALLS 1

// The C allocator is replaced for the whole test program: every malloc-family call (JUCE's
// buffers and containers, the standard library's operator new) is counted here, then served by
// glibc's own allocator through its exported internal entry points, which neither come back
// into these functions nor allocate. Frees count as heap calls too: releasing the last
// reference to something on the audio thread frees there.
extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void __libc_free (void*) noexcept;

void* malloc (std::size_t size) noexcept
{
    noteHeapCall();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteHeapCall();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    // One heap call even if the block moves; the release of the old block is not added to
    // freeCount.
    noteHeapCall();
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    // Freeing nothing touches no heap.
    if (p == nullptr)
        return;
    // A free raises both counters, which makes frees a subset of the heap calls: a malloc and its
    // free give 2 calls and 1 free.
    if (checking)
        ++freeCount;
    noteHeapCall();
    __libc_free (p);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    // Noted before the arguments are looked at, so a refused request counts too.
    noteHeapCall();
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
    // is refused. An alignment of 4 is refused where pointers take 8 bytes.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    // Failure is reported by the return value alone, and the caller's pointer keeps its old value.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteHeapCall();
    // Zero needs its own test because 0 & (0 - 1) is 0 and would pass as a power of two. Unlike
    // posix_memalign, there is no lower limit of a pointer's size.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}
}
#endif

namespace
{
void* allocate (std::size_t size)
{
#ifndef ORVEL_COUNT_HEAP_CALLS
    noteHeapCall(); // a sanitizer owns malloc: operator new is counted here instead
#endif
    // malloc may answer a request for 0 bytes with null, which would look like exhausted memory
    // here; asking for 1 byte keeps null as the sign of failure.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
#ifndef ORVEL_COUNT_HEAP_CALLS
    noteHeapCall();
#endif
    const auto a = static_cast<std::size_t> (alignment);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc traditionally requires:
    // 40 bytes at alignment 64 become (40 + 63) / 64 * 64 = 64, and 65 bytes become 128.
    if (void* p = std::aligned_alloc (a, ((size == 0 ? 1 : size) + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms share the throwing path, so its bad_alloc has to be turned into null
    // before it reaches the noexcept boundary.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Plain and aligned blocks both come from the C allocator and are released by the same free, so
// the size and alignment arguments can be ignored. Where free is replaced above, it does the
// counting.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define ORVEL_COUNT_LOCKS 1
// RTLD_NEXT finds the next definition after this one in the search order; a plain lookup by name
// could return the replacement itself and recurse without end.
template <typename Function>
Function realFunction (const char* name)
{
    // glibc's own locking inside dlsym does not go through these symbols.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Looked up on the first call and kept for later ones.
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    noteLock (m);
    return real (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    // Noted before the attempt, so a trylock that fails to get the mutex counts as well.
    noteLock (m);
    return real (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    noteLock (l);
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    noteLock (l);
    return real (l);
}
}
#endif

namespace orvel::test
{

// The counters belong to the thread, so only one check at a time makes sense on it: a nested one
// would clear the outer counts and end the outer counting when it goes. Old entries may stay in
// the address table because numLockAddresses bounds what is read.
ScopedRealtimeCheck::ScopedRealtimeCheck()
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
    numLockAddresses = 0;
    lockAddressesOverflowed = false;
    checking = true;
}

ScopedRealtimeCheck::~ScopedRealtimeCheck()
{
    checking = false;
}

void ScopedRealtimeCheck::stop() noexcept
{
    // The counts are left as they are, to be read until the next check on this thread clears them.
    checking = false;
}

std::uint64_t ScopedRealtimeCheck::allocations() const noexcept { return allocationCount; }
std::uint64_t ScopedRealtimeCheck::frees() const noexcept { return freeCount; }
std::uint64_t ScopedRealtimeCheck::locks() const noexcept { return lockCount; }
int ScopedRealtimeCheck::numLockedAddresses() const noexcept { return numLockAddresses; }
const void* ScopedRealtimeCheck::lockedAddress (int index) const noexcept
{
    // An index outside the stored addresses gives null.
    return index >= 0 && index < numLockAddresses ? lockAddresses[index] : nullptr;
}
bool ScopedRealtimeCheck::lockedAddressesOverflowed() const noexcept { return lockAddressesOverflowed; }

bool ScopedRealtimeCheck::heapCallsAreCounted() noexcept
{
#ifdef ORVEL_COUNT_HEAP_CALLS
    return true;
#else
    return false;
#endif
}

bool ScopedRealtimeCheck::locksAreCounted() noexcept
{
#ifdef ORVEL_COUNT_LOCKS
    return true;
#else
    return false;
#endif
}

} // namespace orvel::test
