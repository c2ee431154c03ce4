// MPEG noise filter, plain form: one sample at a time.
//
// Each sample moves to the mean of those samples of its 3x3 neighbourhood whose own 3x3
// ring resembles its ring; the likeness threshold grows with the local signal level.
// All integer arithmetic is signed 16-bit with saturation.
#include <xmmintrin.h>

#include "prefilter/prefilter_kernels.h"
#include "prefilter/prefilter_internal.h"

using namespace prefilter_internal;

namespace {

constexpr float kLumaFactor = 0.04f;
constexpr float kChromaFactor = 0.08f;

// Coarsened sample for the level sum: shift 4 (animation) or 5, rounded with the offsets
// +8 / -8 (animation) or +8 / -24.
int16_t Coarsen(int16_t v, bool animation) {
    if (animation) return v >= 0 ? Sra(AddS(v, 8), 4) : Sra(SubS(v, 8), 4);
    return v >= 0 ? Sra(AddS(v, 8), 5) : Sra(SubS(v, 24), 5);
}

// The correction of one sample. centre points at the sample in the source words;
// column steps are three words, row steps rowWords (F rows).
int16_t SampleCorrection(const int16_t* centre, ptrdiff_t rowWords, bool animation, float factor) {
    auto at = [&](int dx, int dy) { return centre[dy * rowWords + dx * kWordsPerPixel]; };

    // Level sum over the 5x5 window, row by row.
    int16_t level = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) level = AddS(level, Coarsen(at(dx, dy), animation));

    // Threshold, at least 1.
    const float scaled = float(AbsS(level)) * factor;
    const float rounded = scaled + 0.5f;
    const int16_t threshold = AddS(Sat16(int32_t(rounded)), 1);
    const int16_t threshold2 = AddS(threshold, threshold);

    // Candidates in row-major order; each compares its ring with the sample's ring.
    int16_t sum = 0;
    int32_t count = 0;
    for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
            int16_t largest = 0;
            int16_t total = 0;
            for (int a = -1; a <= 1; ++a) {
                for (int b = -1; b <= 1; ++b) {
                    if (a == 0 && b == 0) continue;
                    const int16_t d = AbsS(SubS(at(b, a), at(dj + b, di + a)));
                    if (d > largest) largest = d;
                    total = AddS(total, d);
                }
            }
            if (largest < threshold && total < threshold2) {
                sum = AddS(sum, SubS(at(dj, di), at(0, 0)));
                ++count;
            }
        }
    }

    // Mean by the processor's approximate reciprocal (not an exact division), plus one
    // half, cut toward zero.
    const float reciprocal = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(float(count))));
    const float mean = float(sum) * reciprocal;
    const float shifted = mean + 0.5f;
    return Sat16(int32_t(shifted));
}

}  // namespace

// The driver passes the animation flag as 0 or 1; any nonzero flag selects the animation
// constants.
KERNEL_ENTRY
void MpegNoiseFilterScalar(const int16_t* source, int16_t* dest, ptrdiff_t pitch, int32_t width, int32_t height,
                           int32_t fieldCount, uint8_t animation, int32_t firstRow, int32_t endRow, void* scratch) {
    (void)scratch;  // the plain form keeps its window in the source image
    const int32_t w = width;
    const int32_t h = height;
    const int32_t F = fieldCount;
    const bool anim = animation != 0;
    const ptrdiff_t rowWords = ptrdiff_t(F) * pitch * kWordsPerPixel;
    const int32_t groups = GroupCount(w);

    for (int32_t row = firstRow; row < endRow; ++row) {
        const int64_t y = row;
        const int16_t* src = source + ptrdiff_t(y) * pitch * kWordsPerPixel;
        int16_t* dst = dest + ptrdiff_t(y) * pitch * kWordsPerPixel;
        if (!(y >= 2 * int64_t(F) && y < int64_t(h) - 2 * int64_t(F))) {
            CopyPixels(dst, src, w);
            continue;
        }
        CopyRowBorders(dst, src, w);
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t x = 2 + 4 * g;
            const int16_t* in = src + x * kWordsPerPixel;
            int16_t* out = dst + x * kWordsPerPixel;
            // The group's pixels are copied first, then every sample is corrected.
            std::memcpy(out, in, 4 * kWordsPerPixel * sizeof(int16_t));
            int16_t delta[8];
            for (int lane = 0; lane < 8; ++lane) {
                const float factor = kLaneComponent[lane] == 0 ? kLumaFactor : kChromaFactor;
                delta[lane] = SampleCorrection(in + kLaneWord[lane], rowWords, anim, factor);
                out[kLaneWord[lane]] = AddS(in[kLaneWord[lane]], delta[lane]);
            }
            // Chroma of the odd pixels: own value plus the correction of the pixel on the left.
            out[4] = AddS(in[4], delta[1]);
            out[5] = AddS(in[5], delta[2]);
            out[10] = AddS(in[10], delta[5]);
            out[11] = AddS(in[11], delta[6]);
        }
    }
}
