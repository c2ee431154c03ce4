// The primitive kernels the composite stages are written over. A stage's chains are
// written once over a PrimitiveSet and run with the SSE3 primitives or with their scalar
// twins, so that both levels do the same steps in the same order.
#pragma once

#include <cstdint>

#include "wavelet/wavelet.h"

namespace wavelet_detail {

struct PrimitiveSet {
    void (*analyze)(const float*, int, float*, float*, float*);
    void (*shrink)(int, float*, float*, float, float, uint8_t);
    void (*synthesize)(const float*, const float*, const float*, int, float*);
    void (*recover)(const float*, int, float*);
};
constexpr PrimitiveSet kSse3Primitives = {AnalyzeLevelSse3, ShrinkBandsSse3, SynthesizeLevelSse3, RecoverLowBandSse3};
constexpr PrimitiveSet kScalarPrimitives = {AnalyzeLevelScalar, ShrinkBandsScalar, SynthesizeLevelScalar,
                                            RecoverLowBandScalar};

// Threshold group layout: zeroing thresholds of levels 1..4, then their structure limits.
inline float Threshold(const float* group, int level) { return group[level - 1]; }
inline float Limit(const float* group, int level) { return group[level + 3]; }

}  // namespace wavelet_detail
