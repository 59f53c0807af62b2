#include "mastering/stages/BiquadCascade.h"

#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
    #include <immintrin.h>
#endif

namespace orvel::mastering
{

namespace
{
/** The two components of a section side by side: one instruction does both. */
using Doubles2 = double __attribute__ ((vector_size (16)));

/** count sections, their coefficients and states in locals for the whole block. */
template <int count>
[[gnu::always_inline]] inline void cascadeKernel (const BiquadCascade::Section* sections, float* left, float* right, int n) noexcept
{
    std::array<Doubles2, count> b0, b1, b2, a1, a2, s1, s2;
    std::array<double, count> mix;
    std::array<int, count> channel;
    for (int k = 0; k < count; ++k)
    {
        const auto& s = sections[k];
        const auto& c = s.coefficients;
        b0[(size_t) k] = Doubles2 {} + c.b0;
        b1[(size_t) k] = Doubles2 {} + c.b1;
        b2[(size_t) k] = Doubles2 {} + c.b2;
        a1[(size_t) k] = Doubles2 {} + c.a1;
        a2[(size_t) k] = Doubles2 {} + c.a2;
        s1[(size_t) k] = Doubles2 { s.first->s1, s.second->s1 };
        s2[(size_t) k] = Doubles2 { s.first->s2, s.second->s2 };
        mix[(size_t) k] = s.mix;
        channel[(size_t) k] = s.channel;
    }

    for (int i = 0; i < n; ++i)
    {
        Doubles2 x { (double) left[i], (double) right[i] };
        for (size_t k = 0; k < (size_t) count; ++k)
        {
            // The components: left and right, or mid and side.
            const Doubles2 c = channel[k] == 0 ? x : Doubles2 { (x[0] + x[1]) * 0.5, (x[0] - x[1]) * 0.5 };
            const Doubles2 y = b0[k] * c + s1[k];
            s1[k] = b1[k] * c - a1[k] * y + s2[k];
            s2[k] = b2[k] * c - a2[k] * y;

            // A mid section keeps the side as it was, a side section the mid.
            Doubles2 out = y;
            if (channel[k] == 1)
                out = Doubles2 { y[0] + c[1], y[0] - c[1] };
            else if (channel[k] == 2)
                out = Doubles2 { c[0] + y[1], c[0] - y[1] };
            x = mix[k] == 1.0 ? out : x + (out - x) * mix[k];
        }
        left[i] = (float) x[0];
        right[i] = (float) x[1];
    }

    for (int k = 0; k < count; ++k)
    {
        auto& s = sections[k];
        s.first->s1 = s1[(size_t) k][0];
        s.second->s1 = s1[(size_t) k][1];
        s.first->s2 = s2[(size_t) k][0];
        s.second->s2 = s2[(size_t) k][1];
    }
}

template <int count>
void cascadePlain (const BiquadCascade::Section* sections, float* left, float* right, int n) noexcept
{
    cascadeKernel<count> (sections, left, right, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The wide kernels are built for AVX2 and FMA, lambdas included; process() takes them only
// where the CPU has both.
    #pragma GCC push_options
    #pragma GCC target("avx2,fma")

/** A value for each component of two neighbouring sections. */
[[gnu::always_inline]] inline __m256d pair (double low, double high) noexcept
{
    return _mm256_set_pd (high, high, low, low);
}

/** The cascade with four doubles per instruction: a register holds two neighbouring sections
    (both components of each), and every section works one sample behind the one before it, so
    all of them step at once: at step t section k filters sample t - k, taking what section k - 1
    gave at step t - 1. The first and last steps of a block, where some sections have no sample
    yet or no more, leave those sections' states as they are. Sections beyond count pass their
    input on unchanged. With every section on left and right at its whole share ("plain") the
    components need no mixing. */
template <int registers, bool plain>
void cascadeWide (const BiquadCascade::Section* sections, int count, float* left, float* right, int n) noexcept
{
    constexpr int width = 2 * registers; // sections, the unused ones passing their input on
    __m256d b0[registers], b1[registers], b2[registers], a1[registers], a2[registers], s1[registers], s2[registers];
    __m256d inA[registers], inB[registers], outP[registers], outQ[registers], outR[registers], outS[registers];
    __m256d share[registers], rest[registers], out[registers];

    const BiquadCascade::Section passing {};
    Biquad none;
    for (int r = 0; r < registers; ++r)
    {
        const auto& lo = 2 * r < count ? sections[2 * r] : passing;
        const auto& hi = 2 * r + 1 < count ? sections[2 * r + 1] : passing;
        const auto& cl = lo.coefficients;
        const auto& ch = hi.coefficients;
        b0[r] = pair (cl.b0, ch.b0);
        b1[r] = pair (cl.b1, ch.b1);
        b2[r] = pair (cl.b2, ch.b2);
        a1[r] = pair (cl.a1, ch.a1);
        a2[r] = pair (cl.a2, ch.a2);
        const Biquad& l1 = lo.first != nullptr ? *lo.first : none;
        const Biquad& l2 = lo.second != nullptr ? *lo.second : none;
        const Biquad& h1 = hi.first != nullptr ? *hi.first : none;
        const Biquad& h2 = hi.second != nullptr ? *hi.second : none;
        s1[r] = _mm256_set_pd (h2.s1, h1.s1, l2.s1, l1.s1);
        s2[r] = _mm256_set_pd (h2.s2, h1.s2, l2.s2, l1.s2);
        out[r] = _mm256_setzero_pd();

        // The components c = A x + B swap(x) (left and right, or mid and side) and the section's
        // output P y + Q swap(y) + R c + S swap(c), mixed with its input by its share.
        const auto shape = [] (int channel, double* a, double* b, double* p, double* q, double* rr, double* ss)
        {
            if (channel == 1 || channel == 2)
            {
                a[0] = 0.5, a[1] = -0.5, b[0] = 0.5, b[1] = 0.5;
                if (channel == 1)
                    p[0] = 1, p[1] = 0, q[0] = 0, q[1] = 1, rr[0] = 0, rr[1] = -1, ss[0] = 1, ss[1] = 0;
                else
                    p[0] = 0, p[1] = -1, q[0] = 1, q[1] = 0, rr[0] = 1, rr[1] = 0, ss[0] = 0, ss[1] = 1;
            }
            else
            {
                a[0] = a[1] = 1, b[0] = b[1] = 0;
                p[0] = p[1] = 1, q[0] = q[1] = rr[0] = rr[1] = ss[0] = ss[1] = 0;
            }
        };
        double a[4], b[4], p[4], q[4], rr[4], ss[4];
        shape (2 * r < count ? lo.channel : 0, a, b, p, q, rr, ss);
        shape (2 * r + 1 < count ? hi.channel : 0, a + 2, b + 2, p + 2, q + 2, rr + 2, ss + 2);
        inA[r] = _mm256_loadu_pd (a);
        inB[r] = _mm256_loadu_pd (b);
        outP[r] = _mm256_loadu_pd (p);
        outQ[r] = _mm256_loadu_pd (q);
        outR[r] = _mm256_loadu_pd (rr);
        outS[r] = _mm256_loadu_pd (ss);
        const double el = 2 * r < count ? (double) lo.mix : 1.0, eh = 2 * r + 1 < count ? (double) hi.mix : 1.0;
        share[r] = pair (el, eh);
        rest[r] = pair (1.0 - el, 1.0 - eh);
    }

    const int steps = n + width - 1;
    // One step: section 0 takes sample t, each other section what the one before gave at the
    // previous step, and the last section's output is sample t - (width - 1).
    const auto step = [&] (int t, auto partialStep) [[gnu::always_inline]]
    {
        constexpr bool partial = decltype (partialStep)::value;
        const double l = ! partial || t < n ? (double) left[t] : 0.0, rt = ! partial || t < n ? (double) right[t] : 0.0;
        __m256d in[registers];
        in[0] = _mm256_permute2f128_pd (_mm256_set_pd (rt, l, 0.0, 0.0), out[0], 0x21);
#pragma GCC unroll 4
        for (int r = 1; r < registers; ++r)
            in[r] = _mm256_permute2f128_pd (out[r - 1], out[r], 0x21);

#pragma GCC unroll 4
        for (int r = 0; r < registers; ++r)
        {
            __m256d c = in[r];
            if constexpr (! plain)
                c = _mm256_fmadd_pd (inB[r], _mm256_permute_pd (in[r], 0x5), _mm256_mul_pd (inA[r], in[r]));
            const __m256d y = _mm256_fmadd_pd (b0[r], c, s1[r]);
            const __m256d next1 = _mm256_fnmadd_pd (a1[r], y, _mm256_fmadd_pd (b1[r], c, s2[r]));
            const __m256d next2 = _mm256_fnmadd_pd (a2[r], y, _mm256_mul_pd (b2[r], c));
            if constexpr (partial)
            {
                // Section k has a sample at step t when k <= t < n + k.
                const __m256d k = _mm256_set_pd (2 * r + 1, 2 * r + 1, 2 * r, 2 * r);
                const __m256d active = _mm256_and_pd (_mm256_cmp_pd (k, _mm256_set1_pd ((double) t), _CMP_LE_OQ),
                                                      _mm256_cmp_pd (k, _mm256_set1_pd ((double) (t - n)), _CMP_GT_OQ));
                s1[r] = _mm256_blendv_pd (s1[r], next1, active);
                s2[r] = _mm256_blendv_pd (s2[r], next2, active);
            }
            else
            {
                s1[r] = next1;
                s2[r] = next2;
            }
            if constexpr (plain)
                out[r] = y;
            else
            {
                __m256d o = _mm256_mul_pd (outP[r], y);
                o = _mm256_fmadd_pd (outQ[r], _mm256_permute_pd (y, 0x5), o);
                o = _mm256_fmadd_pd (outR[r], c, o);
                o = _mm256_fmadd_pd (outS[r], _mm256_permute_pd (c, 0x5), o);
                out[r] = _mm256_fmadd_pd (share[r], o, _mm256_mul_pd (rest[r], in[r]));
            }
        }

        const int done = t - (width - 1);
        if (! partial || done >= 0)
        {
            const __m128d last = _mm256_extractf128_pd (out[registers - 1], 1);
            left[done] = (float) _mm_cvtsd_f64 (last);
            right[done] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (last, last));
        }
    };

    // The steps where some sections have no sample yet, those where all have one, and those
    // where some have none left.
    const int filled = std::min (width - 1, n);
    int t = 0;
    for (; t < filled; ++t)
        step (t, std::true_type {});
    for (; t < n; ++t)
        step (t, std::false_type {});
    for (; t < steps; ++t)
        step (t, std::true_type {});

    for (int r = 0; r < registers; ++r)
    {
        double first[4], second[4];
        _mm256_storeu_pd (first, s1[r]);
        _mm256_storeu_pd (second, s2[r]);
        for (int half = 0; half < 2; ++half)
        {
            const int k = 2 * r + half;
            if (k >= count)
                continue;
            sections[k].first->s1 = first[2 * half];
            sections[k].second->s1 = first[2 * half + 1];
            sections[k].first->s2 = second[2 * half];
            sections[k].second->s2 = second[2 * half + 1];
        }
    }
}

template <int registers>
void cascadeWideOf (const BiquadCascade::Section* sections, int count, float* left, float* right, int n) noexcept
{
    bool plain = true;
    for (int k = 0; k < count; ++k)
        plain = plain && sections[k].channel == 0 && sections[k].mix == 1.0f;
    if (plain)
        cascadeWide<registers, true> (sections, count, left, right, n);
    else
        cascadeWide<registers, false> (sections, count, left, right, n);
}
    #pragma GCC pop_options
#endif

using CascadeFunction = void (*) (const BiquadCascade::Section*, float*, float*, int) noexcept;

template <int... counts>
constexpr std::array<CascadeFunction, sizeof...(counts)> plainKernels (std::integer_sequence<int, counts...>)
{
    return { &cascadePlain<counts + 1>... };
}
} // namespace

void BiquadCascade::process (const Section* sections, int count, float* left, float* right, int n) noexcept
{
    if (count < 1 || count > maxSections || n <= 0)
        return;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
    {
        switch ((count + 1) / 2)
        {
            case 1: cascadeWideOf<1> (sections, count, left, right, n); return;
            case 2: cascadeWideOf<2> (sections, count, left, right, n); return;
            case 3: cascadeWideOf<3> (sections, count, left, right, n); return;
            default: cascadeWideOf<4> (sections, count, left, right, n); return;
        }
    }
#endif
    static constexpr auto kernels = plainKernels (std::make_integer_sequence<int, maxSections> {});
    kernels[(size_t) (count - 1)] (sections, left, right, n);
}

} // namespace orvel::mastering
