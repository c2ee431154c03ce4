// Rounding correction with AVX2: two bands at once, one in each 128-bit half of the
// vectors, each half laid out as the eight lanes of the SSE3 kernels (the six channels of
// a CellGroup in lanes 0..2 and 4..6).
//
// The bands of a call are independent except for the dither generator, which runs on
// through all of them. Its sequence does not depend on the picture, and one step is a
// linear map over GF(2) of each group of four lanes (lanes 0..3 and 4..7 never mix), so
// the state at any later step can be had by applying powers of that map. A call of n
// bands is therefore split into its first ceil(n / 2) bands (low halves) and the rest
// (high halves); the high generator starts where the low one will be after its bands.
// With n odd, the last low band runs alone: the high half repeats it with the same state
// and writes the same values to the same places.
//
// Gives the same bits as CorrectRoundingMode1Sse3 / Mode2Sse3 and their scalar twins.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "rounding/rounding_constants.h"
#include "rounding/rounding_kernels.h"

namespace {

using rounding::HalfBlockRow;
using rounding::kBrightChroma;
using rounding::kBrightLuma;
using rounding::kBrightSum;
using rounding::kFeedback;
using rounding::kFlatLimit;
using rounding::kSamples;
using rounding::kSeedMode1;
using rounding::kSeedMode2;

// ---- Jumping the generator ahead -------------------------------------------------------
//
// A group of four lanes (quad 0: lanes 0..3, quad 1: lanes 4..7) as one 64-bit value, lane
// k of the quad in bits 16k..16k+15. A linear map of such values is held as its 64
// columns, the images of the single bits.

struct Map {
    uint64_t column[64];
};

// Powers M^(2^k), k = 0..63, of the one-step map M of each quad.
struct JumpTable {
    Map power[2][64];
};

constexpr uint64_t StepQuad(uint64_t x, int quad) {
    uint64_t stepped[4] = {};
    for (int l = 0; l < 4; ++l) {
        const uint64_t w = (x >> (16 * l)) & 0xFFFF;
        stepped[l] = ((w << 1) & 0xFFFF) ^ ((w & 0x8000) != 0 ? kFeedback[4 * quad + l] : 0);
    }
    // Quad 0 rotates down (new lane j = old lane j + 1), quad 1 up (new j = old j - 1).
    uint64_t out = 0;
    for (int j = 0; j < 4; ++j) out |= stepped[quad == 0 ? (j + 1) % 4 : (j + 3) % 4] << (16 * j);
    return out;
}

constexpr uint64_t Apply(const Map& m, uint64_t x) {
    uint64_t y = 0;
    for (int b = 0; b < 64; ++b)
        if (((x >> b) & 1) != 0) y ^= m.column[b];
    return y;
}

constexpr JumpTable BuildJumpTable() {
    JumpTable t{};
    for (int q = 0; q < 2; ++q) {
        for (int b = 0; b < 64; ++b) t.power[q][0].column[b] = StepQuad(uint64_t{1} << b, q);
        for (int k = 1; k < 64; ++k)
            for (int b = 0; b < 64; ++b) t.power[q][k].column[b] = Apply(t.power[q][k - 1], t.power[q][k - 1].column[b]);
    }
    return t;
}

constexpr JumpTable kJump = BuildJumpTable();

// The generator state `steps` steps after `state` (eight lanes).
__m128i JumpAhead(__m128i state, uint64_t steps) {
    alignas(16) uint64_t q[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), state);
    for (int k = 0; k < 64 && (steps >> k) != 0; ++k)
        if (((steps >> k) & 1) != 0) {
            q[0] = Apply(kJump.power[0][k], q[0]);
            q[1] = Apply(kJump.power[1][k], q[1]);
        }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(q));
}

// ---- Vector helpers ------------------------------------------------------------------

__m256i Broadcast8(const uint16_t (&w)[8]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
}

// Byte shuffle of one generator rotation per 128-bit half: lanes 0..3 down by one (new 0
// = old 1), lanes 4..7 up by one (new 4 = old 7).
__m256i RotationShuffle() {
    return _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 14, 15, 8, 9, 10, 11, 12, 13,  //
                            2, 3, 4, 5, 6, 7, 0, 1, 14, 15, 8, 9, 10, 11, 12, 13);
}

// One generator step for all lanes of both halves; returns the stepped words (for the
// dither bits) and leaves the rotated words in `state`.
inline __m256i StepGenerator(__m256i& state, __m256i feedback, __m256i rotation) {
    const __m256i top = _mm256_srai_epi16(state, 15);
    const __m256i stepped = _mm256_xor_si256(_mm256_slli_epi16(state, 1), _mm256_and_si256(top, feedback));
    state = _mm256_shuffle_epi8(stepped, rotation);
    return stepped;
}

// |a - b| with the difference saturated.
inline __m256i AbsDiff(__m256i a, __m256i b) {
    return _mm256_subs_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
}

// a where mask is all ones, b where it is zero (every mask here is whole words of ones
// or zeros, so a byte blend picks the same words).
inline __m256i Select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

inline __m256i Load2(const int16_t* low, const int16_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

inline void Store2(int16_t* low, int16_t* high, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// Row pointers of the four half-block rows of both half-blocks of the two bands.
struct BandPair {
    int16_t* row[2][2][4];  // [band: low, high][half-block][half-block row]
};

inline void SetRows(BandPair& p, int16_t* image, ptrdiff_t pitch, int32_t lowBand, int32_t highBand, bool perField) {
    for (int h = 0; h < 2; ++h)
        for (int r = 0; r < 4; ++r) {
            const int32_t row = HalfBlockRow(perField, h, r);
            p.row[0][h][r] = image + static_cast<ptrdiff_t>(lowBand + row) * pitch * 3;
            p.row[1][h][r] = image + static_cast<ptrdiff_t>(highBand + row) * pitch * 3;
        }
}

// The four pixels (24 bytes) at p of each band, one vector per pixel with the pixel's Y,
// Cb, Cr in lanes 0..2 of each half. Reads exactly those 24 bytes (as words 0..7 and 4..11).
inline void LoadFourPixels(const int16_t* low, const int16_t* high, __m256i (&px)[4]) {
    const __m256i a = Load2(low, high);          // Y0 Cb0 Cr0 Y1 Cb1 Cr1 Y2 Cb2
    const __m256i b = Load2(low + 4, high + 4);  // Cb1 Cr1 Y2 Cb2 Cr2 Y3 Cb3 Cr3
    px[0] = a;
    px[1] = _mm256_srli_si256(a, 6);
    px[2] = _mm256_srli_si256(b, 4);
    px[3] = _mm256_srli_si256(b, 10);
}

// Samples of CellGroup g of both bands: sample i = half-block row i / 4, column i % 4,
// the first half-block in lanes 0..3 and the second in lanes 4..7 of each half.
inline void Gather(const BandPair& p, int32_t g, __m256i* samples) {
    for (int r = 0; r < 4; ++r) {
        __m256i first[4], second[4];
        LoadFourPixels(p.row[0][0][r] + 12 * g, p.row[1][0][r] + 12 * g, first);
        LoadFourPixels(p.row[0][1][r] + 12 * g, p.row[1][1][r] + 12 * g, second);
        for (int k = 0; k < 4; ++k) samples[4 * r + k] = _mm256_unpacklo_epi64(first[k], second[k]);
    }
}

// The inverse of Gather: lanes 0..2 (first half-block) and 4..6 (second) of the four
// results of each half-block row back to the pixels, as words 0..7 and words 4..11 (the
// overlap gets the same values twice). Each piece is blended from the results shifted
// by whole words, every shift that two pieces need made once.
template <int words>
inline __m256i ShiftWords(__m256i v) {
    if constexpr (words > 0) return _mm256_slli_si256(v, 2 * words);
    else if constexpr (words < 0) return _mm256_srli_si256(v, -2 * words);
    else return v;
}

inline void Scatter(const BandPair& p, int32_t g, const __m256i* results) {
    for (int r = 0; r < 4; ++r) {
        const __m256i v0 = results[4 * r], v1 = results[4 * r + 1];
        const __m256i v2 = results[4 * r + 2], v3 = results[4 * r + 3];
        const __m256i v1Down1 = ShiftWords<-1>(v1), v2Up2 = ShiftWords<2>(v2);
        // First half-block: words 0..7 = v0[0..2] v1[0..2] v2[0..1], words 4..11 =
        // v1[1..2] v2[0..2] v3[0..2].
        const __m256i firstA =
            _mm256_blend_epi16(_mm256_blend_epi16(v0, ShiftWords<3>(v1), 0x38), ShiftWords<6>(v2), 0xC0);
        const __m256i firstB = _mm256_blend_epi16(_mm256_blend_epi16(v1Down1, v2Up2, 0x1C), ShiftWords<5>(v3), 0xE0);
        // Second half-block, the same from lanes 4..6.
        const __m256i secondA = _mm256_blend_epi16(_mm256_blend_epi16(ShiftWords<-4>(v0), v1Down1, 0x38), v2Up2, 0xC0);
        const __m256i secondB =
            _mm256_blend_epi16(_mm256_blend_epi16(ShiftWords<-5>(v1), ShiftWords<-2>(v2), 0x1C), ShiftWords<1>(v3), 0xE0);
        int16_t* lf = p.row[0][0][r] + 12 * g;
        int16_t* hf = p.row[1][0][r] + 12 * g;
        int16_t* ls = p.row[0][1][r] + 12 * g;
        int16_t* hs = p.row[1][1][r] + 12 * g;
        Store2(lf, hf, firstA);
        Store2(lf + 4, hf + 4, firstB);
        Store2(ls, hs, secondA);
        Store2(ls + 4, hs + 4, secondB);
    }
}

// Channel means: per column the four samples in half-block row order, then the four
// column means in column order, each sum rounded by +2 and an arithmetic shift.
inline __m256i ChannelMeans(const __m256i* s) {
    const __m256i two = _mm256_set1_epi16(2);
    __m256i c[4];
    for (int k = 0; k < 4; ++k) {
        __m256i sum = _mm256_adds_epi16(s[k], s[4 + k]);
        sum = _mm256_adds_epi16(sum, s[8 + k]);
        sum = _mm256_adds_epi16(sum, s[12 + k]);
        c[k] = _mm256_srai_epi16(_mm256_adds_epi16(sum, two), 2);
    }
    const __m256i sum = _mm256_adds_epi16(_mm256_adds_epi16(_mm256_adds_epi16(c[0], c[1]), c[2]), c[3]);
    return _mm256_srai_epi16(_mm256_adds_epi16(sum, two), 2);
}

// All ones in the lanes whose activity (the saturating sum of |s - mean| over the 16
// samples, each difference saturated) stays below kFlatLimit. The terms are taken as
// |saturated difference| without the second saturation (a difference of -32768 gives
// 32768 instead of 32767) and summed with unsigned saturation: the terms are never
// negative, so either sum stays below the limit exactly when no term or partial sum
// reaches it, and then both are the same number.
inline __m256i FlatLanes(const __m256i* s, __m256i mean) {
    static_assert(kFlatLimit > 0 && kFlatLimit < 32768);
    __m256i activity = _mm256_setzero_si256();
    for (int i = 0; i < kSamples; ++i)
        activity = _mm256_adds_epu16(activity, _mm256_abs_epi16(_mm256_subs_epi16(s[i], mean)));
    return _mm256_cmpeq_epi16(_mm256_subs_epu16(activity, _mm256_set1_epi16(kFlatLimit - 1)), _mm256_setzero_si256());
}

// True when no channel lane of either band is flat (lanes 3 and 7 of each half hold none).
inline bool NoneFlat(__m256i flat) {
    return _mm256_testz_si256(flat, _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0)) != 0;
}

// True when every channel lane of both bands is flat.
inline bool AllFlat(__m256i flat) {
    return _mm256_testc_si256(flat, _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0)) != 0;
}

// A CellGroup without a flat channel: every sample goes to the nearest point of the grid
// and the generator only steps on (the carried errors of busy channels start afresh).
inline void AllNearest(__m256i* samples, __m256i& state, __m256i feedback, __m256i rotation) {
    const __m256i eight = _mm256_set1_epi16(8), high12 = _mm256_set1_epi16(static_cast<int16_t>(~15));
    for (int i = 0; i < kSamples; ++i) {
        StepGenerator(state, feedback, rotation);
        samples[i] = _mm256_and_si256(_mm256_adds_epi16(samples[i], eight), high12);
    }
}

// The number of bands of 8 rows in [firstRow, endRow).
inline int32_t BandCount(int32_t firstRow, int32_t endRow) {
    return endRow - firstRow >= 8 ? (endRow - firstRow) / 8 : 0;
}

// The generators of both halves: the low one at `state`, the high one `highSteps` steps on.
inline __m256i PairState(__m128i state, uint64_t highSteps) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(state), JumpAhead(state, highSteps), 1);
}

}  // namespace

KERNEL_ENTRY
void CorrectRoundingMode1Avx2(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perFieldFlag, uint8_t,
                              int32_t firstRow, int32_t endRow, void*) {
    const bool perField = perFieldFlag != 0;
    const int32_t groups = width / 4;
    const int32_t bands = BandCount(firstRow, endRow);
    if (groups <= 0 || bands == 0) return;
    const int32_t lowBands = (bands + 1) / 2;

    const __m256i feedback = Broadcast8(kFeedback);
    const __m256i rotation = RotationShuffle();
    const __m256i low4 = _mm256_set1_epi16(15);
    const __m256i high12 = _mm256_set1_epi16(static_cast<int16_t>(~15));
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i eight = _mm256_set1_epi16(8);

    const __m128i seed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSeedMode1));
    __m256i state = PairState(seed, uint64_t(kSamples) * uint64_t(groups) * uint64_t(lowBands));
    __m256i samples[kSamples];
    BandPair rows;
    for (int32_t k = 0; k < lowBands; ++k) {
        const int32_t lowBand = firstRow + 8 * k;
        const bool alone = lowBands + k >= bands;  // n odd, the last low band
        if (alone) state = _mm256_permute2x128_si256(state, state, 0x00);
        SetRows(rows, image, pitch, lowBand, alone ? lowBand : firstRow + 8 * (lowBands + k), perField);

        __m256i t = _mm256_setzero_si256();
        __m256i u = _mm256_setzero_si256();
        for (int32_t g = 0; g < groups; ++g) {
            Gather(rows, g, samples);
            const __m256i mean = ChannelMeans(samples);
            const __m256i flat = FlatLanes(samples, mean);
            if (NoneFlat(flat)) {
                AllNearest(samples, state, feedback, rotation);
                t = _mm256_setzero_si256();
                u = _mm256_setzero_si256();
                Scatter(rows, g, samples);
                continue;
            }
            // Flat: s + u; busy: s + 8; then on the grid. Where every channel is flat the
            // selection and the reset below change nothing and are left out.
            auto dither = [&](auto allFlat) {
                for (int i = 0; i < kSamples; ++i) {
                    const __m256i s = samples[i];
                    t = _mm256_adds_epi16(t, _mm256_subs_epi16(_mm256_and_si256(s, low4), u));
                    const __m256i d = _mm256_and_si256(StepGenerator(state, feedback, rotation), sixteen);
                    // t stays within [-16, 30] (it starts at 0 and moves by (s AND 15) - u, u
                    // following t), so t + d >= -16 and the lower limit never acts.
                    u = _mm256_and_si256(_mm256_min_epi16(_mm256_adds_epi16(t, d), sixteen), high12);
                    const __m256i add = allFlat ? u : Select(flat, u, eight);
                    samples[i] = _mm256_and_si256(_mm256_adds_epi16(s, add), high12);
                }
            };
            if (AllFlat(flat)) {
                dither(std::true_type{});
            } else {
                dither(std::false_type{});
                // Busy channels start the next CellGroup afresh; flat ones carry their error on.
                t = _mm256_and_si256(t, flat);
                u = _mm256_and_si256(u, flat);
            }
            Scatter(rows, g, samples);
        }
    }
}

KERNEL_ENTRY
void CorrectRoundingMode2Avx2(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perFieldFlag,
                              uint8_t oddFrame, int32_t firstRow, int32_t endRow, void*) {
    const bool perField = perFieldFlag != 0;
    const int32_t groups = width / 4;
    const int32_t bands = BandCount(firstRow, endRow);
    if (groups <= 0 || bands == 0) return;
    const int32_t lowBands = (bands + 1) / 2;

    const __m256i feedback = Broadcast8(kFeedback);
    const __m256i rotation = RotationShuffle();
    const __m256i parity = _mm256_set1_epi16(oddFrame != 0 ? 32 : 0);
    const __m256i low4 = _mm256_set1_epi16(15);
    const __m256i low5 = _mm256_set1_epi16(31);
    const __m256i high12 = _mm256_set1_epi16(static_cast<int16_t>(~15));
    const __m256i high11 = _mm256_set1_epi16(static_cast<int16_t>(~31));
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i thirtyTwo = _mm256_set1_epi16(32);
    const __m256i eight = _mm256_set1_epi16(8);
    const __m256i brightLimit =
        _mm256_setr_epi16(kBrightLuma, kBrightChroma, kBrightChroma, 0, kBrightLuma, kBrightChroma, kBrightChroma, 0,
                          kBrightLuma, kBrightChroma, kBrightChroma, 0, kBrightLuma, kBrightChroma, kBrightChroma, 0);
    const __m256i brightSum = _mm256_set1_epi16(kBrightSum);

    const __m128i seed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSeedMode2));
    __m256i state = PairState(seed, uint64_t(kSamples) * uint64_t(groups) * uint64_t(lowBands));
    __m256i samples[kSamples];
    BandPair rows;
    for (int32_t k = 0; k < lowBands; ++k) {
        const int32_t lowBand = firstRow + 8 * k;
        const bool alone = lowBands + k >= bands;
        if (alone) state = _mm256_permute2x128_si256(state, state, 0x00);
        SetRows(rows, image, pitch, lowBand, alone ? lowBand : firstRow + 8 * (lowBands + k), perField);

        __m256i t16 = _mm256_setzero_si256(), u16 = _mm256_setzero_si256();
        __m256i t32 = _mm256_setzero_si256(), u32 = _mm256_setzero_si256();
        for (int32_t g = 0; g < groups; ++g) {
            Gather(rows, g, samples);
            const __m256i mean = ChannelMeans(samples);
            const __m256i flat = FlatLanes(samples, mean);
            if (NoneFlat(flat)) {
                AllNearest(samples, state, feedback, rotation);
                t16 = t32 = u16 = u32 = _mm256_setzero_si256();
                Scatter(rows, g, samples);
                continue;
            }

            // Brightness: |m| against the channel's limit, or |mY| + |mCb| + |mCr| of the
            // half-block (summed in lanes 0 and 4, then broadcast over each half-block).
            const __m256i absMean = AbsDiff(mean, _mm256_setzero_si256());
            __m256i sum = _mm256_adds_epi16(absMean, _mm256_srli_epi64(absMean, 16));
            sum = _mm256_adds_epi16(sum, _mm256_srli_epi64(absMean, 32));
            sum = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sum, 0), 0);
            const __m256i bright =
                _mm256_or_si256(_mm256_cmpgt_epi16(absMean, brightLimit), _mm256_cmpgt_epi16(sum, brightSum));
            const __m256i dark = _mm256_andnot_si256(bright, flat);
            const __m256i offset = _mm256_and_si256(dark, _mm256_and_si256(mean, sixteen));
            const __m256i flatBright = _mm256_and_si256(flat, bright);
            const __m256i flat16 = _mm256_and_si256(flat, sixteen);
            const __m256i flat32 = _mm256_and_si256(flat, thirtyTwo);

            for (int i = 0; i < kSamples; ++i) {
                const __m256i s = samples[i];
                const __m256i sp = _mm256_subs_epi16(s, offset);
                t16 = _mm256_and_si256(_mm256_adds_epi16(t16, _mm256_subs_epi16(_mm256_and_si256(sp, low4), u16)), flat);
                t32 = _mm256_and_si256(_mm256_adds_epi16(t32, _mm256_subs_epi16(_mm256_and_si256(sp, low5), u32)), flat);
                const __m256i stepped = StepGenerator(state, feedback, rotation);
                // (bit 4) and (bit 5 XOR parity) of the stepped word, 0 in busy channels.
                const __m256i d16 = _mm256_and_si256(stepped, flat16);
                const __m256i d32 = _mm256_and_si256(_mm256_xor_si256(stepped, parity), flat32);
                // t16 stays within [-16, 30] and t32 within [-32, 62] (see mode 1), so the
                // lower limits -16 and -32 never act.
                u16 = _mm256_and_si256(_mm256_min_epi16(_mm256_adds_epi16(t16, d16), sixteen), high12);
                u32 = _mm256_and_si256(_mm256_min_epi16(_mm256_adds_epi16(t32, d32), thirtyTwo), high11);

                const __m256i nearest = _mm256_adds_epi16(s, eight);
                const __m256i fine = _mm256_adds_epi16(_mm256_and_si256(s, high12), u16);
                const __m256i coarse =
                    _mm256_adds_epi16(_mm256_and_si256(sp, high11), _mm256_adds_epi16(u32, offset));
                const __m256i out = Select(flatBright, fine, Select(dark, coarse, nearest));
                samples[i] = _mm256_and_si256(out, high12);
            }
            Scatter(rows, g, samples);
        }
    }
}
