// The intrinsics header for the AVX-512 files. GCC 12 warns that the undefined vectors its
// own 512-bit conversion and extraction intrinsics start from "may be used uninitialized"
// wherever they are inlined; the warning points into the header and says nothing about
// the caller's code, so it is silenced there alone.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
