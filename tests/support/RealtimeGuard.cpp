#include "support/RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local bool checking = false;
thread_local std::uint64_t allocationCount = 0;
thread_local std::uint64_t lockCount = 0;

// The distinct locks taken while checking, in a fixed table: recording must not allocate.
constexpr int maxLockAddresses = orvel::test::ScopedRealtimeCheck::maxLockAddresses;
thread_local const void* lockAddresses[maxLockAddresses] = {};
thread_local int numLockAddresses = 0;
thread_local bool lockAddressesOverflowed = false;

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

void* allocate (std::size_t size)
{
    if (checking)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (checking)
        ++allocationCount;
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (a, ((size == 0 ? 1 : size) + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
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
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    noteLock (m);
    return real (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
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

ScopedRealtimeCheck::ScopedRealtimeCheck()
{
    allocationCount = 0;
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
    checking = false;
}

std::uint64_t ScopedRealtimeCheck::allocations() const noexcept { return allocationCount; }
std::uint64_t ScopedRealtimeCheck::locks() const noexcept { return lockCount; }
int ScopedRealtimeCheck::numLockedAddresses() const noexcept { return numLockAddresses; }
const void* ScopedRealtimeCheck::lockedAddress (int index) const noexcept
{
    return index >= 0 && index < numLockAddresses ? lockAddresses[index] : nullptr;
}
bool ScopedRealtimeCheck::lockedAddressesOverflowed() const noexcept { return lockAddressesOverflowed; }

bool ScopedRealtimeCheck::locksAreCounted() noexcept
{
#ifdef ORVEL_COUNT_LOCKS
    return true;
#else
    return false;
#endif
}

} // namespace orvel::test
