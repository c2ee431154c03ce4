// Placeholders until the pre-filters land; delete this file when they do.
#include "prefilter/prefilter.h"
void MpegNoiseFilter(uint32_t, const MpegJob*, const FrameInfo*, uint32_t, void*) {}
void MpegNoiseFilterScalar(uint32_t, const MpegJob*, const FrameInfo*, uint32_t, void*) {}
void MosquitoNoiseFilter(uint32_t, const MosquitoJob*, const FrameInfo*, uint32_t, MosquitoVariant) {}
void MosquitoNoiseFilterScalar(uint32_t, const MosquitoJob*, const FrameInfo*, uint32_t, MosquitoVariant) {}
