// The primitive kernels the composite stages are written over. A stage's chains are
// written once over a PrimitiveSet and run with the AVX2 or SSE3 primitives or with their
// scalar twins, so that every level does the same steps in the same order.
#pragma once

#include <cstdint>

#include "wavelet/wavelet_kernels.h"

namespace wavelet_detail {

struct PrimitiveSet {
    AnalyzeLevelFn* analyze;
    ShrinkBandsFn* shrink;
    SynthesizeLevelFn* synthesize;
    RecoverLowBandFn* recover;
};
constexpr PrimitiveSet kSse3Primitives = {AnalyzeLevelSse3, ShrinkBandsSse3, SynthesizeLevelSse3, RecoverLowBandSse3};
constexpr PrimitiveSet kScalarPrimitives = {AnalyzeLevelScalar, ShrinkBandsScalar, SynthesizeLevelScalar,
                                            RecoverLowBandScalar};
// The AVX2 primitives: the chains over them need no AVX code of their own, and every
// primitive leaves the upper vector state clean when it returns.
constexpr PrimitiveSet kAvx2Primitives = {AnalyzeLevelAvx2, ShrinkBandsAvx2, SynthesizeLevelAvx2, RecoverLowBandAvx2};

// Threshold group layout: zeroing thresholds of levels 1..4, then their structure limits.
// Internal linkage, as everything the files of several kernel levels include: an AVX2
// file's copy must never stand in for the SSE3 file's.
namespace {
inline float Threshold(const float* group, int level) { return group[level - 1]; }
inline float Limit(const float* group, int level) { return group[level + 3]; }
}  // namespace

}  // namespace wavelet_detail
