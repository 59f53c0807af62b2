#pragma once

namespace orvel::test
{

/** True in address or thread sanitizer builds, which run many times slower than the normal
    build: their timings say nothing of it, and waits for long work need more room there. */
constexpr bool isSanitizerBuild() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace orvel::test
