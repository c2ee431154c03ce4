// One level of column synthesis at the SSE3 level, in the order of the twin
// (synthesize_columns_scalar.cpp): 64, sixteen, eight or four columns at a time, one lane
// per column, a remaining column alone.
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "temporal/synthesize_columns_steps.h"
#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void SynthesizeColumnsSse3(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                        int32_t endColumn, float* gather, float* result) {
    const size_t s = size_t(g->S);
    const int rows = g->R;
    int x = firstColumn;
    for (; x + 64 <= endColumn; x += 64) SynthesizeColumnGroup<16, true>(plane + x, s, rows, gather, result);
    for (; x + 16 <= endColumn; x += 16) SynthesizeColumnGroup<4, true>(plane + x, s, rows, gather, result);
    for (; x + 8 <= endColumn; x += 8) SynthesizeColumnGroup<2>(plane + x, s, rows, gather, result);
    for (; x + 4 <= endColumn; x += 4) SynthesizeColumnGroup<1>(plane + x, s, rows, gather, result);
    for (; x < endColumn; ++x) SynthesizeOneColumn(plane + x, s, rows, gather, result);
}
