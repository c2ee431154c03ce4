// Small helpers shared by the wavelet kernels.
#pragma once

#if defined(__AVX__)
#include <immintrin.h>
#endif

#if defined(__GNUC__)
#define ONDREL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ONDREL_ALWAYS_INLINE inline
#endif

// The helpers have internal linkage: the files of every kernel level include them, and an
// inline function with external linkage could be merged by the linker into the copy an
// AVX2 file compiled, which would then run at the lower levels too.
namespace wavelet_detail {
namespace {

// Index i taken modulo period, for periodic extension at both ends of a band. The
// kernels only step at most one period outside, which needs no division.
inline int Wrap(int i, int period) {
    if (i >= 0 && i < period) return i;
    if (i < 0 && i >= -period) return i + period;
    if (i >= period && i < 2 * period) return i - period;
    i %= period;
    return i < 0 ? i + period : i;
}

#if defined(__AVX__)
// Leaves the upper halves of the vector registers clean on every way out of an AVX2
// entry: the SSE kernels that run next on this worker would otherwise wait on them at
// every instruction. (A tail call into a helper that uses 128-bit forms only ends
// without it.)
struct CleanUpperState {
    ~CleanUpperState() { _mm256_zeroupper(); }
};
#endif

}  // namespace
}  // namespace wavelet_detail
