// Placeholders until the temporal stages land; delete this file when they do.
#include "temporal/temporal.h"
// The empty body leaves the float output as it was, so a caller reads back its earlier contents.
void TemporalFit(const SlotOffsets*, int, float*, const float*, const float*) {}
void TemporalFitScalar(const SlotOffsets*, int, float*, const float*, const float*) {}
// reconstruct.cpp defines this same signature, so a program can link only one of the two files.
void ReconstructLumaRows(const TemporalJob*, int, int, float*, const float*) {}
void ReconstructLumaRowsScalar(const TemporalJob*, int, int, float*, const float*) {}
void ReconstructChromaColumns(int16_t*, const float*, const float*, const TemporalJob*, int, int, float*,
                              const float*) {}
void ReconstructChromaColumnsScalar(int16_t*, const float*, const float*, const TemporalJob*, int, int, float*,
                                    const float*) {}
// The plane keeps its separate bands, since nothing is synthesised.
void SynthesizeColumns(float*, int, int, float*, float*, int, int) {}
void SynthesizeColumnsScalar(float*, int, int, float*, float*, int, int) {}
