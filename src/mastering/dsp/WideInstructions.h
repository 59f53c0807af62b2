#pragma once

namespace orvel::mastering
{

/** True where the CPU runs AVX2 and FMA, so hot loops built for them as well may take that path.
    Kernels compiled twice (plain and with [[gnu::target ("avx2,fma")]]) give the same results within
    float rounding. */
inline bool cpuHasAvx2AndFma() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
#else
    return false;
#endif
}

} // namespace orvel::mastering
