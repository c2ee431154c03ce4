// Rounding correction of the finished image, eight 16-bit lanes at a time: the six
// channels of a CellGroup (Y, Cb, Cr of both half-blocks) in lanes 0..2 and 4..6, with
// saturating arithmetic throughout. The scalar twins in correct_rounding_scalar.cpp give
// the same bits.
#include <emmintrin.h>
#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "rounding/rounding_constants.h"
#include "rounding/rounding_kernels.h"

namespace {

using rounding::kSamples;

__m128i LoadWords(const uint16_t (&w)[rounding::kLanes]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
}

// One generator step for all lanes. Returns the stepped words (for the dither bits) and
// leaves the rotated words in `state`.
inline __m128i StepGenerator(__m128i& state, __m128i feedback) {
    __m128i top = _mm_srai_epi16(state, 15);
    __m128i stepped = _mm_xor_si128(_mm_slli_epi16(state, 1), _mm_and_si128(top, feedback));
    // Lanes 0..3 rotate down by one (new 0 = old 1), lanes 4..7 up by one (new 4 = old 7).
    __m128i rotated = _mm_shufflelo_epi16(stepped, _MM_SHUFFLE(0, 3, 2, 1));
    state = _mm_shufflehi_epi16(rotated, _MM_SHUFFLE(2, 1, 0, 3));
    return stepped;
}

// |a - b| with the difference saturated: the larger minus the smaller, saturating.
inline __m128i AbsDiff(__m128i a, __m128i b) {
    return _mm_subs_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
}

// The bytes of the lanes that hold a channel (0..2 and 4..6) in a movemask.
constexpr int kChannelBytes = 0x3F3F;

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Row pointers (as 16-bit components) of the four half-block rows of both half-blocks.
struct BandRows {
    int16_t* row[2][4];
    BandRows(int16_t* image, ptrdiff_t pitch, int32_t band, bool perField) {
        for (int h = 0; h < 2; ++h)
            for (int r = 0; r < 4; ++r)
                row[h][r] = image + static_cast<ptrdiff_t>(band + rounding::HalfBlockRow(perField, h, r)) * pitch * 3;
    }
};

// Splits the four pixels (12 components, 24 bytes) at p into one vector per pixel, the
// pixel's Y, Cb, Cr in lanes 0..2. Reads exactly those 24 bytes.
inline void LoadFourPixels(const int16_t* p, __m128i (&px)[4]) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));      // Y0 Cb0 Cr0 Y1 Cb1 Cr1 Y2 Cb2
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8));  // Cr2 Y3 Cb3 Cr3
    px[0] = a;
    px[1] = _mm_srli_si128(a, 6);
    px[2] = _mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4));
    px[3] = _mm_srli_si128(b, 2);
}

// The inverse of LoadFourPixels: lanes 0..2 of each vector back into the 24 bytes at p.
inline void StoreFourPixels(int16_t* p, const __m128i (&px)[4], __m128i keep3) {
    __m128i p0 = _mm_and_si128(px[0], keep3);
    __m128i p1 = _mm_and_si128(px[1], keep3);
    __m128i p2 = _mm_and_si128(px[2], keep3);
    __m128i p3 = _mm_and_si128(px[3], keep3);
    __m128i a = _mm_or_si128(_mm_or_si128(p0, _mm_slli_si128(p1, 6)), _mm_slli_si128(p2, 12));
    __m128i b = _mm_or_si128(_mm_srli_si128(p2, 4), _mm_slli_si128(p3, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8), b);
}

// Fills samples[0..15] of CellGroup g: sample i = half-block row i / 4, column i % 4, the
// first half-block in the low four lanes, the second in the high four.
inline void GatherCellGroup(const BandRows& rows, int32_t g, __m128i* samples) {
    for (int r = 0; r < 4; ++r) {
        __m128i first[4], second[4];
        LoadFourPixels(rows.row[0][r] + 12 * g, first);
        LoadFourPixels(rows.row[1][r] + 12 * g, second);
        for (int k = 0; k < 4; ++k) _mm_store_si128(&samples[4 * r + k], _mm_unpacklo_epi64(first[k], second[k]));
    }
}

inline void ScatterCellGroup(const BandRows& rows, int32_t g, const __m128i* results, __m128i keep3) {
    for (int r = 0; r < 4; ++r) {
        __m128i first[4], second[4];
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_load_si128(&results[4 * r + k]);
            first[k] = v;
            second[k] = _mm_srli_si128(v, 8);
        }
        StoreFourPixels(rows.row[0][r] + 12 * g, first, keep3);
        StoreFourPixels(rows.row[1][r] + 12 * g, second, keep3);
    }
}

// Channel means of all lanes: per column the four samples in half-block row order, then
// the four column means in column order, each sum rounded by +2 and an arithmetic shift.
inline __m128i ChannelMeans(const __m128i* s) {
    const __m128i two = _mm_set1_epi16(2);
    __m128i c[4];
    for (int k = 0; k < 4; ++k) {
        __m128i sum = _mm_adds_epi16(_mm_load_si128(&s[k]), _mm_load_si128(&s[4 + k]));
        sum = _mm_adds_epi16(sum, _mm_load_si128(&s[8 + k]));
        sum = _mm_adds_epi16(sum, _mm_load_si128(&s[12 + k]));
        c[k] = _mm_srai_epi16(_mm_adds_epi16(sum, two), 2);
    }
    __m128i sum = _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(c[0], c[1]), c[2]), c[3]);
    return _mm_srai_epi16(_mm_adds_epi16(sum, two), 2);
}

}  // namespace

KERNEL_ENTRY
void CorrectRoundingMode1Sse3(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perFieldFlag, uint8_t,
                              int32_t firstRow, int32_t endRow, void* scratch) {
    const bool perField = perFieldFlag != 0;
    __m128i* samples = static_cast<__m128i*>(scratch);
    const int32_t groups = width / 4;

    const __m128i feedback = LoadWords(rounding::kFeedback);
    const __m128i low4 = _mm_set1_epi16(15);
    const __m128i high12 = _mm_set1_epi16(static_cast<int16_t>(~15));
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i flatLimit = _mm_set1_epi16(rounding::kFlatLimit);
    const __m128i keep3 = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);

    __m128i state = LoadWords(rounding::kSeedMode1);
    for (int32_t band = firstRow; band + 8 <= endRow; band += 8) {
        const BandRows rows(image, pitch, band, perField);
        __m128i t = _mm_setzero_si128();
        __m128i u = _mm_setzero_si128();
        for (int32_t g = 0; g < groups; ++g) {
            GatherCellGroup(rows, g, samples);
            const __m128i mean = ChannelMeans(samples);

            __m128i activity = _mm_setzero_si128();
            for (int i = 0; i < kSamples; ++i) activity = _mm_adds_epi16(activity, AbsDiff(_mm_load_si128(&samples[i]), mean));
            const __m128i flat = _mm_cmplt_epi16(activity, flatLimit);

            if ((_mm_movemask_epi8(flat) & kChannelBytes) == 0) {
                // No channel is flat: every sample goes to the nearest point of the grid,
                // the errors start afresh and the generator only steps on.
                for (int i = 0; i < kSamples; ++i) {
                    StepGenerator(state, feedback);
                    const __m128i s = _mm_load_si128(&samples[i]);
                    _mm_store_si128(&samples[i], _mm_and_si128(_mm_adds_epi16(s, eight), high12));
                }
                t = _mm_setzero_si128();
                u = _mm_setzero_si128();
                ScatterCellGroup(rows, g, samples, keep3);
                continue;
            }
            // Flat: s + u; busy: s + 8; then on the grid.
            const __m128i busyEight = _mm_andnot_si128(flat, eight);
            for (int i = 0; i < kSamples; ++i) {
                const __m128i s = _mm_load_si128(&samples[i]);
                t = _mm_adds_epi16(t, _mm_subs_epi16(_mm_and_si128(s, low4), u));
                const __m128i d = _mm_and_si128(StepGenerator(state, feedback), sixteen);
                // t stays within [-16, 30] (it starts at 0 and moves by (s AND 15) - u, u
                // following t), so t + d >= -16 and the lower limit never acts.
                u = _mm_and_si128(_mm_min_epi16(_mm_adds_epi16(t, d), sixteen), high12);
                const __m128i add = _mm_or_si128(_mm_and_si128(flat, u), busyEight);
                _mm_store_si128(&samples[i], _mm_and_si128(_mm_adds_epi16(s, add), high12));
            }
            // Busy channels start the next CellGroup afresh; flat ones carry their error on.
            t = _mm_and_si128(t, flat);
            u = _mm_and_si128(u, flat);
            ScatterCellGroup(rows, g, samples, keep3);
        }
    }
}

KERNEL_ENTRY
void CorrectRoundingMode2Sse3(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perFieldFlag,
                              uint8_t oddFrame, int32_t firstRow, int32_t endRow, void* scratch) {
    const bool perField = perFieldFlag != 0;
    __m128i* samples = static_cast<__m128i*>(scratch);
    const int32_t groups = width / 4;

    const __m128i feedback = LoadWords(rounding::kFeedback);
    const __m128i parity = _mm_set1_epi16(oddFrame != 0 ? 32 : 0);
    const __m128i low4 = _mm_set1_epi16(15);
    const __m128i low5 = _mm_set1_epi16(31);
    const __m128i high12 = _mm_set1_epi16(static_cast<int16_t>(~15));
    const __m128i high11 = _mm_set1_epi16(static_cast<int16_t>(~31));
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i thirtyTwo = _mm_set1_epi16(32);
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i flatLimit = _mm_set1_epi16(rounding::kFlatLimit);
    const __m128i brightLimit = _mm_set_epi16(0, rounding::kBrightChroma, rounding::kBrightChroma,
                                              rounding::kBrightLuma, 0, rounding::kBrightChroma,
                                              rounding::kBrightChroma, rounding::kBrightLuma);
    const __m128i brightSum = _mm_set1_epi16(rounding::kBrightSum);
    const __m128i keep3 = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);

    __m128i state = LoadWords(rounding::kSeedMode2);
    for (int32_t band = firstRow; band + 8 <= endRow; band += 8) {
        const BandRows rows(image, pitch, band, perField);
        __m128i t16 = _mm_setzero_si128(), u16 = _mm_setzero_si128();
        __m128i t32 = _mm_setzero_si128(), u32 = _mm_setzero_si128();
        for (int32_t g = 0; g < groups; ++g) {
            GatherCellGroup(rows, g, samples);
            const __m128i mean = ChannelMeans(samples);
            __m128i activity = _mm_setzero_si128();
            for (int i = 0; i < kSamples; ++i)
                activity = _mm_adds_epi16(activity, AbsDiff(_mm_load_si128(&samples[i]), mean));
            const __m128i flat = _mm_cmplt_epi16(activity, flatLimit);

            // Brightness: |m| against the channel's limit, or |mY| + |mCb| + |mCr| of the
            // half-block (summed in lanes 0 and 4, then broadcast over each half).
            const __m128i absMean = AbsDiff(mean, _mm_setzero_si128());
            __m128i sum = _mm_adds_epi16(absMean, _mm_srli_epi64(absMean, 16));
            sum = _mm_adds_epi16(sum, _mm_srli_epi64(absMean, 32));
            sum = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sum, 0), 0);
            const __m128i bright = _mm_or_si128(_mm_cmpgt_epi16(absMean, brightLimit), _mm_cmpgt_epi16(sum, brightSum));
            const __m128i dark = _mm_andnot_si128(bright, flat);
            const __m128i offset = _mm_and_si128(dark, _mm_and_si128(mean, sixteen));
            const __m128i flatBright = _mm_and_si128(flat, bright);
            const __m128i flat16 = _mm_and_si128(flat, sixteen);
            const __m128i flat32 = _mm_and_si128(flat, thirtyTwo);

            for (int i = 0; i < kSamples; ++i) {
                const __m128i s = _mm_load_si128(&samples[i]);
                const __m128i sp = _mm_subs_epi16(s, offset);
                t16 = _mm_and_si128(_mm_adds_epi16(t16, _mm_subs_epi16(_mm_and_si128(sp, low4), u16)), flat);
                t32 = _mm_and_si128(_mm_adds_epi16(t32, _mm_subs_epi16(_mm_and_si128(sp, low5), u32)), flat);
                const __m128i stepped = StepGenerator(state, feedback);
                // (bit 4) and (bit 5 XOR parity) of the stepped word, 0 in busy channels.
                const __m128i d16 = _mm_and_si128(stepped, flat16);
                const __m128i d32 = _mm_and_si128(_mm_xor_si128(stepped, parity), flat32);
                // t16 stays within [-16, 30] and t32 within [-32, 62] (see mode 1), so the
                // lower limits -16 and -32 never act.
                u16 = _mm_and_si128(_mm_min_epi16(_mm_adds_epi16(t16, d16), sixteen), high12);
                u32 = _mm_and_si128(_mm_min_epi16(_mm_adds_epi16(t32, d32), thirtyTwo), high11);

                const __m128i nearest = _mm_adds_epi16(s, eight);
                const __m128i fine = _mm_adds_epi16(_mm_and_si128(s, high12), u16);
                const __m128i coarse = _mm_adds_epi16(_mm_and_si128(sp, high11), _mm_adds_epi16(u32, offset));
                const __m128i out = Select(flatBright, fine, Select(dark, coarse, nearest));
                _mm_store_si128(&samples[i], _mm_and_si128(out, high12));
            }
            ScatterCellGroup(rows, g, samples, keep3);
        }
    }
}
