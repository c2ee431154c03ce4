// Placeholders until the rounding correction lands; delete this file when it does.
#include "output/rounding.h"
void CorrectRoundingMode1(int32_t, int32_t, const FrameInfo*, int32_t, void*) {}
void CorrectRoundingMode1Scalar(int32_t, int32_t, const FrameInfo*, int32_t, void*) {}
void CorrectRoundingMode2(void*, int32_t, const FrameInfo*, int32_t, int32_t) {}
void CorrectRoundingMode2Scalar(void*, int32_t, const FrameInfo*, int32_t, int32_t) {}
