// Mosquito noise filter, plain form: one sample at a time, the early stop decided for the
// whole group after each stage.
//
// For each sample the closest pair of opposite samples (previous/next frame along a line
// of motion, or the current frame itself) within a threshold proportional to the sample's
// magnitude is blended with it. Costs use signed 16-bit arithmetic with saturation; the
// chosen pair's sum and the blend are kept exact and saturated only on output, so that
// bright static areas (4096 and above) pass unchanged.
#include "prefilter/prefilter.h"
#include "prefilter/prefilter_internal.h"

using namespace prefilter_internal;

void MosquitoNoiseFilterScalar(uint32_t firstRow, const MosquitoJob* job, const FrameInfo* frame,
                               uint32_t endRow, MosquitoVariant variant) {
    const int32_t w = frame->width;
    const int32_t h = frame->height;
    const ptrdiff_t pitch = frame->maxWidth;
    const int32_t groups = GroupCount(w);
    const bool animation = variant == MosquitoVariant::Animation;

    ptrdiff_t offsetA[19], offsetB[19];
    for (int p = 0; p < 19; ++p) {
        offsetA[p] = TapOffset(kPairs[p].a, pitch, job->fieldCount);
        offsetB[p] = TapOffset(kPairs[p].b, pitch, job->fieldCount);
    }

    for (uint32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const ptrdiff_t rowStart = ptrdiff_t(y) * pitch;
        const YCPixel* src = job->current + rowStart;
        YCPixel* dst = frame->tempImage + rowStart;
        if (!(y >= 2 && y < int64_t(h) - 2)) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
        for (int32_t g = 0; g < groups; ++g) {
            const ptrdiff_t base = (rowStart + 2 + 4 * g) * kWordsPerPixel;
            const int16_t* images[3] = {Words(job->previous) + base, Words(job->next) + base,
                                        Words(job->current) + base};
            int16_t s[8], best[8];
            int32_t pairSum[8];
            for (int lane = 0; lane < 8; ++lane) {
                s[lane] = images[kCurrent][kLaneWord[lane]];
                const int16_t m = AbsS(s[lane]);
                best[lane] = animation ? Sra(AddS(m, 7), 3) : Sra(AddS(m, 15), 4);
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
            YCPixel* out = dst + 2 + 4 * g;
            out[0] = YCPixel{o[0], o[1], o[2]};
            out[1] = YCPixel{o[3], o[1], o[2]};
            out[2] = YCPixel{o[4], o[5], o[6]};
            out[3] = YCPixel{o[7], o[5], o[6]};
        }
    }
}
