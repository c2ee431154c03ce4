// Placeholders until the wavelet kernels land; delete this file when they do.
#include "wavelet/wavelet.h"
void TransformColumns(const TransformJob*, const FrameInfo*, int, int, float*) {}
void TransformColumnsScalar(const TransformJob*, const FrameInfo*, int, int, float*) {}
void AnalyzeLumaRow(const float*, int, float*, float*, float*, float*, const float*, uint8_t) {}
void AnalyzeLumaRowScalar(const float*, int, float*, float*, float*, float*, const float*, uint8_t) {}
void WriteOutputRows(const FrameInfo*, const OutputJob*, int, int, int) {}
void WriteOutputRowsScalar(const FrameInfo*, const OutputJob*, int, int, int) {}
