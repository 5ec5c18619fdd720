#include "engine/dsp/Difference.h"

#if defined(__x86_64__)
 #include <immintrin.h>
 #define TONVEL_X86 1
#endif

namespace tonvel
{

namespace
{
void scalarGroup (const float* x, int w, int tau, double* out) noexcept
{
    double d = 0.0;
    for (int j = 0; j < w; ++j)
    {
        const float diff = x[j] - x[j + tau];
        d += static_cast<double> (diff) * static_cast<double> (diff);
    }
    out[0] = d;
}

#if TONVEL_X86
// Eight lags in four pairs of double lanes.
void sse2Group (const float* x, int w, int tau, double* out) noexcept
{
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    const float* y = x + tau;
    for (int j = 0; j < w; ++j)
    {
        const __m128 xj = _mm_set1_ps (x[j]);
        const __m128 d0 = _mm_sub_ps (xj, _mm_loadu_ps (y + j));
        const __m128 d1 = _mm_sub_ps (xj, _mm_loadu_ps (y + j + 4));
        const __m128d e0 = _mm_cvtps_pd (d0);
        const __m128d e1 = _mm_cvtps_pd (_mm_movehl_ps (d0, d0));
        const __m128d e2 = _mm_cvtps_pd (d1);
        const __m128d e3 = _mm_cvtps_pd (_mm_movehl_ps (d1, d1));
        a0 = _mm_add_pd (a0, _mm_mul_pd (e0, e0));
        a1 = _mm_add_pd (a1, _mm_mul_pd (e1, e1));
        a2 = _mm_add_pd (a2, _mm_mul_pd (e2, e2));
        a3 = _mm_add_pd (a3, _mm_mul_pd (e3, e3));
    }
    _mm_storeu_pd (out, a0);
    _mm_storeu_pd (out + 2, a1);
    _mm_storeu_pd (out + 4, a2);
    _mm_storeu_pd (out + 6, a3);
}

// Sixteen lags in four vectors of four doubles. Multiply and add stay separate
// instructions, as in the scalar loop.
__attribute__ ((target ("avx"))) void avxGroup (const float* x, int w, int tau, double* out) noexcept
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    const float* y = x + tau;
    for (int j = 0; j < w; ++j)
    {
        const __m256 xj = _mm256_set1_ps (x[j]);
        const __m256 d0 = _mm256_sub_ps (xj, _mm256_loadu_ps (y + j));
        const __m256 d1 = _mm256_sub_ps (xj, _mm256_loadu_ps (y + j + 8));
        const __m256d e0 = _mm256_cvtps_pd (_mm256_castps256_ps128 (d0));
        const __m256d e1 = _mm256_cvtps_pd (_mm256_extractf128_ps (d0, 1));
        const __m256d e2 = _mm256_cvtps_pd (_mm256_castps256_ps128 (d1));
        const __m256d e3 = _mm256_cvtps_pd (_mm256_extractf128_ps (d1, 1));
        a0 = _mm256_add_pd (a0, _mm256_mul_pd (e0, e0));
        a1 = _mm256_add_pd (a1, _mm256_mul_pd (e1, e1));
        a2 = _mm256_add_pd (a2, _mm256_mul_pd (e2, e2));
        a3 = _mm256_add_pd (a3, _mm256_mul_pd (e3, e3));
    }
    _mm256_storeu_pd (out, a0);
    _mm256_storeu_pd (out + 4, a1);
    _mm256_storeu_pd (out + 8, a2);
    _mm256_storeu_pd (out + 12, a3);
    _mm256_zeroupper();
}

// The same sixteen lags where the processor fuses multiply and add. A float's square is
// exact in double (24 significand bits twice fit in 53), so rounding the sum of it once
// is the separate add's rounding: the sums stay the scalar loop's to the last bit.
__attribute__ ((target ("avx,fma"))) void avxFmaGroup (const float* x, int w, int tau, double* out) noexcept
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    const float* y = x + tau;
    for (int j = 0; j < w; ++j)
    {
        const __m128 xj = _mm_set1_ps (x[j]);
        const __m256d e0 = _mm256_cvtps_pd (_mm_sub_ps (xj, _mm_loadu_ps (y + j)));
        const __m256d e1 = _mm256_cvtps_pd (_mm_sub_ps (xj, _mm_loadu_ps (y + j + 4)));
        const __m256d e2 = _mm256_cvtps_pd (_mm_sub_ps (xj, _mm_loadu_ps (y + j + 8)));
        const __m256d e3 = _mm256_cvtps_pd (_mm_sub_ps (xj, _mm_loadu_ps (y + j + 12)));
        a0 = _mm256_fmadd_pd (e0, e0, a0);
        a1 = _mm256_fmadd_pd (e1, e1, a1);
        a2 = _mm256_fmadd_pd (e2, e2, a2);
        a3 = _mm256_fmadd_pd (e3, e3, a3);
    }
    _mm256_storeu_pd (out, a0);
    _mm256_storeu_pd (out + 4, a1);
    _mm256_storeu_pd (out + 8, a2);
    _mm256_storeu_pd (out + 12, a3);
    _mm256_zeroupper();
}

// Thirty-two lags: differences in float vectors of eight, sums in vectors of eight doubles,
// each square added by one fused multiply-add (exact, as above).
// (GCC 12 warns about the conversion intrinsic's own placeholder operand.)
#if ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__ ((target ("avx512f"))) void avx512Group (const float* x, int w, int tau, double* out) noexcept
{
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    const float* y = x + tau;
    for (int j = 0; j < w; ++j)
    {
        const __m256 xj = _mm256_set1_ps (x[j]);
        const __m512d e0 = _mm512_cvtps_pd (_mm256_sub_ps (xj, _mm256_loadu_ps (y + j)));
        const __m512d e1 = _mm512_cvtps_pd (_mm256_sub_ps (xj, _mm256_loadu_ps (y + j + 8)));
        const __m512d e2 = _mm512_cvtps_pd (_mm256_sub_ps (xj, _mm256_loadu_ps (y + j + 16)));
        const __m512d e3 = _mm512_cvtps_pd (_mm256_sub_ps (xj, _mm256_loadu_ps (y + j + 24)));
        a0 = _mm512_fmadd_pd (e0, e0, a0);
        a1 = _mm512_fmadd_pd (e1, e1, a1);
        a2 = _mm512_fmadd_pd (e2, e2, a2);
        a3 = _mm512_fmadd_pd (e3, e3, a3);
    }
    _mm512_storeu_pd (out, a0);
    _mm512_storeu_pd (out + 8, a1);
    _mm512_storeu_pd (out + 16, a2);
    _mm512_storeu_pd (out + 24, a3);
    _mm256_zeroupper();
}
#if ! defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
} // namespace

std::vector<DifferenceKernel> differenceKernels()
{
    std::vector<DifferenceKernel> kernels;
#if TONVEL_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        kernels.push_back ({ avx512Group, 32 });
    if (__builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma"))
        kernels.push_back ({ avxFmaGroup, 16 });
    if (__builtin_cpu_supports ("avx"))
        kernels.push_back ({ avxGroup, 16 });
    kernels.push_back ({ sse2Group, 8 });
#endif
    kernels.push_back ({ scalarGroup, 1 });
    return kernels;
}

} // namespace tonvel
