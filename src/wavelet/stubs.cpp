// Placeholders until the wavelet kernels land; delete this file when they do.
#include "wavelet/wavelet.h"
void WriteOutputRows(const FrameInfo*, const OutputJob*, int, int, int) {}
void WriteOutputRowsScalar(const FrameInfo*, const OutputJob*, int, int, int) {}
