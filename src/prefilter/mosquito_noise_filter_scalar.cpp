// Mosquito noise filter, plain form: one sample at a time, the early stop decided for the
// whole group after each stage.
//
// For each sample the closest pair of opposite samples (previous/next frame along a line
// of motion, or the current frame itself) within a threshold proportional to the sample's
// magnitude is blended with it. Costs use signed 16-bit arithmetic with saturation; the
// chosen pair's sum and the blend are kept exact and saturated only on output, so that
// bright static areas (4096 and above) pass unchanged.
#include "prefilter/prefilter_kernels.h"
#include "prefilter/prefilter_internal.h"

using namespace prefilter_internal;

// Any nonzero animation flag selects the animation variant (the driver passes 0 or 1).
KERNEL_ENTRY
void MosquitoNoiseFilterScalar(const int16_t* current, const int16_t* previous, const int16_t* next, int16_t* dest,
                               ptrdiff_t pitch, int32_t width, int32_t height, int32_t fieldCount,
                               uint8_t animation, int32_t firstRow, int32_t endRow) {
    const int32_t w = width;
    const int32_t h = height;
    const int32_t groups = GroupCount(w);
    const bool anim = animation != 0;

    ptrdiff_t offsetA[19], offsetB[19];
    for (int p = 0; p < 19; ++p) {
        offsetA[p] = TapOffset(kPairs[p].a, pitch, fieldCount);
        offsetB[p] = TapOffset(kPairs[p].b, pitch, fieldCount);
    }

    for (int32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const ptrdiff_t rowStart = ptrdiff_t(y) * pitch * kWordsPerPixel;
        const int16_t* src = current + rowStart;
        int16_t* dst = dest + rowStart;
        if (!(y >= 2 && y < int64_t(h) - 2)) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
        for (int32_t g = 0; g < groups; ++g) {
            const ptrdiff_t base = rowStart + (2 + 4 * g) * kWordsPerPixel;
            const int16_t* images[3] = {previous + base, next + base, current + base};
            int16_t s[8], best[8];
            int32_t pairSum[8];
            for (int lane = 0; lane < 8; ++lane) {
                s[lane] = images[kCurrent][kLaneWord[lane]];
                const int16_t m = AbsS(s[lane]);
                best[lane] = anim ? Sra(AddS(m, 7), 3) : Sra(AddS(m, 15), 4);
                pairSum[lane] = 2 * int32_t(s[lane]);
            }
            for (int stage = 0; stage < kStageCount; ++stage) {
                const int firstPair = stage == 0 ? 0 : kStageEnd[stage - 1];
                for (int lane = 0; lane < 8; ++lane) {
                    const int16_t twice = AddS(s[lane], s[lane]);
                    for (int p = firstPair; p < kStageEnd[stage]; ++p) {
                        const int16_t a = images[kPairs[p].a.image][kLaneWord[lane] + offsetA[p]];
                        const int16_t b = images[kPairs[p].b.image][kLaneWord[lane] + offsetB[p]];
                        const int16_t cost = AddS(AbsS(SubS(AddS(a, b), twice)), AbsS(SubS(a, b)));
                        // A later pair of equal cost replaces an earlier one.
                        if (cost <= best[lane]) {
                            best[lane] = cost;
                            pairSum[lane] = int32_t(a) + int32_t(b);
                        }
                    }
                }
                if (stage + 1 < kStageCount) {
                    bool allClose = true;
                    for (int lane = 0; lane < 8; ++lane) allClose = allClose && best[lane] <= kStopCost;
                    if (allClose) break;
                }
            }
            int16_t o[8];
            for (int lane = 0; lane < 8; ++lane) o[lane] = BlendPair(pairSum[lane], s[lane]);
            // The odd pixels take the chroma of the pixel on their left.
            int16_t* out = dst + (2 + 4 * g) * kWordsPerPixel;
            const int16_t words[12] = {o[0], o[1], o[2], o[3], o[1], o[2], o[4], o[5], o[6], o[7], o[5], o[6]};
            std::memcpy(out, words, sizeof(words));
        }
    }
}
