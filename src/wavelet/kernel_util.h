// Small helpers shared by the wavelet kernels.
#pragma once

#if defined(__GNUC__)
#define ONDREL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ONDREL_ALWAYS_INLINE inline
#endif

// Every table entry: the host calls its workers on a stack that is only 4-byte aligned
// on the 32-bit plug-in, so the entries realign it and spilled vectors stay 16-byte
// aligned.
#if defined(__i386__) && defined(_WIN32)
#define WAVELET_ENTRY __attribute__((force_align_arg_pointer))
#else
#define WAVELET_ENTRY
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
