// Small helpers shared by the wavelet kernels.
#pragma once

#if defined(__GNUC__)
#define ONDREL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ONDREL_ALWAYS_INLINE inline
#endif

namespace wavelet_detail {

// Index i taken modulo period, for periodic extension at both ends of a band. The
// kernels only step at most one period outside, which needs no division.
inline int Wrap(int i, int period) {
    if (i >= 0 && i < period) return i;
    if (i < 0 && i >= -period) return i + period;
    if (i >= period && i < 2 * period) return i - period;
    i %= period;
    return i < 0 ? i + period : i;
}

}  // namespace wavelet_detail
