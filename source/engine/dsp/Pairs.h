#pragma once

#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace tonvel
{

// Two doubles side by side, one SSE2 register where there is one. Every
// operation is the plain IEEE operation on each lane, so a lane computes exactly
// what the scalar code computes.
namespace pairs
{
#if defined(__SSE2__)
using V = __m128d;
inline V add (V a, V b) noexcept { return _mm_add_pd (a, b); }
inline V sub (V a, V b) noexcept { return _mm_sub_pd (a, b); }
inline V mul (V a, V b) noexcept { return _mm_mul_pd (a, b); }
inline V both (double v) noexcept { return _mm_set1_pd (v); }
inline V pair (double first, double second) noexcept { return _mm_set_pd (second, first); }
inline double first (V v) noexcept { return _mm_cvtsd_f64 (v); }
inline double second (V v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
// Both lanes finite: x - x is 0 for a finite x and NaN otherwise.
inline bool finite (V v) noexcept { return _mm_movemask_pd (_mm_cmpunord_pd (_mm_sub_pd (v, v), _mm_setzero_pd())) == 0; }
#else
struct V
{
    double a, b;
};
inline V add (V x, V y) noexcept { return { x.a + y.a, x.b + y.b }; }
inline V sub (V x, V y) noexcept { return { x.a - y.a, x.b - y.b }; }
inline V mul (V x, V y) noexcept { return { x.a * y.a, x.b * y.b }; }
inline V both (double v) noexcept { return { v, v }; }
inline V pair (double first, double second) noexcept { return { first, second }; }
inline double first (V v) noexcept { return v.a; }
inline double second (V v) noexcept { return v.b; }
inline bool finite (V v) noexcept { return std::isfinite (v.a) && std::isfinite (v.b); }
#endif
} // namespace pairs

} // namespace tonvel
