// One level of Daubechies-4 synthesis down the columns of the luma plane, in place.
//
// Each column holds its plain low band L in the upper half and its detail band H in the
// lower half. The twin takes one column at a time: gathered into contiguous scratch,
// synthesised there and scattered back. Periodic extension: L[-1] = L[R/2 - 1], H[-1] = H[R/2 - 1].
//
// Summation order (fixed to the bit): for the first two output pairs
// ((L[m] + L[m-1]) + H[m]) + H[m-1], for every later pair ((L[m] + H[m]) + L[m-1]) + H[m-1],
// each term the product of a stored coefficient and a sample.
#include <cstddef>
#include <cstdint>

#include "temporal/synthesize_columns_steps.h"
#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void SynthesizeColumnsScalar(const PlaneGeometry* g, float* plane, int32_t firstColumn,
                                          int32_t endColumn, float* gather, float* result) {
    const int rows = g->R;
    const int half = rows / 2;
    const size_t s = size_t(g->S);
    const float* low = gather;
    const float* high = gather + half;

    for (int x = firstColumn; x < endColumn; ++x) {
        for (int k = 0; k < rows; ++k) gather[k] = plane[size_t(k) * s + x];

        for (int m = 0; m < half; ++m) {
            const int mp = (m == 0) ? half - 1 : m - 1;
            const float evenL = kH0 * low[m], evenLp = kH2 * low[mp];
            const float evenH = kH3 * high[m], evenHp = kH1 * high[mp];
            const float oddL = kH1 * low[m], oddLp = kH3 * low[mp];
            const float oddH = kNegH2 * high[m], oddHp = kNegH0 * high[mp];
            if (m < 2) {
                result[2 * m] = ((evenL + evenLp) + evenH) + evenHp;
                result[2 * m + 1] = ((oddL + oddLp) + oddH) + oddHp;
            } else {
                result[2 * m] = ((evenL + evenH) + evenLp) + evenHp;
                result[2 * m + 1] = ((oddL + oddH) + oddLp) + oddHp;
            }
        }

        for (int k = 0; k < rows; ++k) plane[size_t(k) * s + x] = result[k];
    }
}
