// Scalar twins of the rounding correction: one lane at a time, every step as plain integer
// arithmetic with explicit 16-bit saturation. They define the result that the vector
// kernels in correct_rounding_sse3.cpp must reproduce bit for bit.
#include <cstddef>
#include <cstdint>

#include "rounding/rounding_constants.h"
#include "rounding/rounding_kernels.h"

namespace {

using rounding::kLanes;
using rounding::kSamples;

// Callers pass sums or differences of two 16-bit values, so the 32-bit input cannot overflow
// before it is limited here.
int16_t Sat(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}
// Saturation makes a chain of additions depend on its order, so the sums below must be taken in
// the same order as in the vector kernels.
int16_t AddSat(int32_t a, int32_t b) { return Sat(a + b); }
int16_t SubSat(int32_t a, int32_t b) { return Sat(a - b); }
// |a - b| on saturated 16-bit values: the difference saturates, then its negation does.
int16_t AbsDiffSat(int16_t a, int16_t b) {
    // For a = -32768 and b = 1 the difference stops at -32768, and its negation then stops at
    // 32767 instead of wrapping back to a negative value.
    int16_t d = SubSat(a, b);
    return d < 0 ? SubSat(0, d) : d;
}
// Rounds down, towards minus infinity, to a multiple of 1 << bits: with 4 bits, 27 becomes 16 and
// -5 becomes -16.
int16_t ClearLow(int16_t v, int bits) { return static_cast<int16_t>(v & ~((1 << bits) - 1)); }
int16_t Clamp(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// True for the lanes that carry a channel; component index 0..2 is Y, Cb, Cr.
bool IsChannel(int lane) { return (lane & 3) != 3; }
int ComponentOf(int lane) { return lane & 3; }
int HalfBlockOf(int lane) { return lane >> 2; }
bool IsLuma(int lane) { return ComponentOf(lane) == 0; }

// Dither source with one 16-bit word per lane. Each mode seeds it once per call and steps it once
// per sample, flat or busy, so the sequence depends only on how many samples came before.
struct Generator {
    uint16_t word[kLanes];

    explicit Generator(const uint16_t (&seed)[kLanes]) {
        for (int l = 0; l < kLanes; ++l) word[l] = seed[l];
    }
    // One step: shift and feedback in every lane, then the caller reads the bits it needs
    // from `stepped`, then the two rotations move the words to their next lanes.
    void Step(uint16_t (&stepped)[kLanes]) {
        // Idle lanes 3 and 7 must step as well, because the rotation below moves their words into
        // channel lanes on the next step.
        for (int l = 0; l < kLanes; ++l) {
            uint16_t x = word[l];
            uint16_t shifted = static_cast<uint16_t>(x << 1);
            stepped[l] = (x & 0x8000) ? static_cast<uint16_t>(shifted ^ rounding::kFeedback[l]) : shifted;
        }
        // New lanes 0..3 take old 1, 2, 3, 0; new lanes 4..7 take old 7, 4, 5, 6.
        word[0] = stepped[1];
        word[1] = stepped[2];
        word[2] = stepped[3];
        word[3] = stepped[0];
        word[4] = stepped[7];
        word[5] = stepped[4];
        word[6] = stepped[5];
        word[7] = stepped[6];
    }
};

// The image a call works on: its words and its pitch in pixels.
struct Image {
    int16_t* words;
    ptrdiff_t pitch;
    // The pitch counts pixels of three words each, hence the factor 3.
    int16_t* Row(int32_t row) const { return words + static_cast<ptrdiff_t>(row) * pitch * 3; }
};

// Copies the 16 samples of CellGroup g of the band at bandRow into samples[i][lane];
// idle lanes are set to 0.
void GatherCellGroup(const Image& image, int32_t bandRow, int32_t g, bool perField,
                     int16_t (*samples)[kLanes]) {
    for (int i = 0; i < kSamples; ++i) {
        for (int lane = 0; lane < kLanes; ++lane) {
            if (!IsChannel(lane)) {
                samples[i][lane] = 0;
                continue;
            }
            int32_t row = bandRow + rounding::HalfBlockRow(perField, HalfBlockOf(lane), i / 4);
            int32_t column = 4 * g + (i % 4);
            // Pixels are interleaved, so the component index is added to three times the column.
            samples[i][lane] = image.Row(row)[3 * column + ComponentOf(lane)];
        }
    }
}

// Writes back exactly the words that GatherCellGroup read; the idle lanes have no place in the
// image and are skipped.
void ScatterCellGroup(const Image& image, int32_t bandRow, int32_t g, bool perField,
                      const int16_t (*results)[kLanes]) {
    for (int i = 0; i < kSamples; ++i) {
        for (int lane = 0; lane < kLanes; ++lane) {
            if (!IsChannel(lane)) continue;
            int32_t row = bandRow + rounding::HalfBlockRow(perField, HalfBlockOf(lane), i / 4);
            int32_t column = 4 * g + (i % 4);
            image.Row(row)[3 * column + ComponentOf(lane)] = results[i][lane];
        }
    }
}

// Channel mean: each column's four samples in half-block row order, rounded; then the
// four column means in column order, rounded.
int16_t ChannelMean(const int16_t (*samples)[kLanes], int lane) {
    int16_t c[4];
    for (int k = 0; k < 4; ++k) {
        int16_t sum = samples[k][lane];
        sum = AddSat(sum, samples[4 + k][lane]);
        sum = AddSat(sum, samples[8 + k][lane]);
        sum = AddSat(sum, samples[12 + k][lane]);
        // Adding 2 before the shift rounds to nearest, halves upwards: a sum of 22 gives 24 >> 2 =
        // 6. Large samples hit the limit first: four of 10000 saturate at 32767, and the column
        // mean becomes 8191.
        sum = AddSat(sum, 2);
        c[k] = static_cast<int16_t>(sum >> 2);
    }
    int16_t sum = c[0];
    sum = AddSat(sum, c[1]);
    sum = AddSat(sum, c[2]);
    sum = AddSat(sum, c[3]);
    sum = AddSat(sum, 2);
    return static_cast<int16_t>(sum >> 2);
}

// Sum of absolute deviations from the mean. It sticks at 32767 instead of wrapping, so a very busy
// channel cannot come out as a small number and pass for flat.
int16_t Activity(const int16_t (*samples)[kLanes], int lane, int16_t mean) {
    int16_t d = 0;
    for (int i = 0; i < kSamples; ++i) d = AddSat(d, AbsDiffSat(samples[i][lane], mean));
    return d;
}

}  // namespace

// Mode 1 rounds to multiples of 16, with error feedback and dither in flat channels and plain
// nearest rounding in busy ones. The scratch buffer must hold 2 * 16 rows of eight words, 512
// bytes.
void CorrectRoundingMode1Scalar(int16_t* words, ptrdiff_t pitch, int32_t width, uint8_t perFieldFlag, uint8_t,
                                int32_t firstRow, int32_t endRow, void* scratch) {
    const Image image{words, pitch};
    const bool perField = perFieldFlag != 0;
    auto* samples = static_cast<int16_t(*)[kLanes]>(scratch);
    // Corrections are computed in the same pass as the activity, before it is known whether the
    // channel is flat, so they wait here until the choice is made.
    auto* corrections = samples + kSamples;
    // The division drops up to three columns at the right edge, which stay unchanged.
    const int32_t groups = width / 4;

    // Seeded once per call and not per band, so cutting a row range into several calls gives
    // different dither from one call over the whole range.
    Generator gen(rounding::kSeedMode1);
    // A remainder of fewer than 8 rows is left as it is.
    for (int32_t band = firstRow; band + 8 <= endRow; band += 8) {
        int16_t t[kLanes] = {};
        int16_t u[kLanes] = {};
        for (int32_t g = 0; g < groups; ++g) {
            GatherCellGroup(image, band, g, perField, samples);
            int16_t mean[kLanes] = {};
            int16_t activity[kLanes] = {};
            for (int lane = 0; lane < kLanes; ++lane)
                if (IsChannel(lane)) mean[lane] = ChannelMean(samples, lane);

            for (int i = 0; i < kSamples; ++i) {
                uint16_t stepped[kLanes];
                gen.Step(stepped);
                for (int lane = 0; lane < kLanes; ++lane) {
                    if (!IsChannel(lane)) continue;
                    int16_t s = samples[i][lane];
                    // t sums the low four bits seen so far minus the corrections already given.
                    // With s = 27 twice and dither 16 then 0: t = 11, u = 16, output 32; then t =
                    // 11 + 11 - 16 = 6, u = 0, output 16.
                    t[lane] = AddSat(t[lane], SubSat(s & 15, u[lane]));
                    int16_t d = static_cast<int16_t>(stepped[lane] & 16);
                    // After the limit and the mask, u is -16, 0 or 16, so a sample moves by at
                    // most one grid step from its rounded-down value.
                    u[lane] = ClearLow(Clamp(AddSat(t[lane], d), -16, 16), 4);
                    corrections[i][lane] = u[lane];
                    activity[lane] = AddSat(activity[lane], AbsDiffSat(s, mean[lane]));
                }
            }

            for (int lane = 0; lane < kLanes; ++lane) {
                if (!IsChannel(lane)) continue;
                const bool flat = activity[lane] < rounding::kFlatLimit;
                for (int i = 0; i < kSamples; ++i) {
                    int16_t s = samples[i][lane];
                    samples[i][lane] = flat ? ClearLow(AddSat(s, corrections[i][lane]), 4) : ClearLow(AddSat(s, 8), 4);
                }
                // The feedback above ran for this channel although its corrections were not used,
                // so its error must not reach the next CellGroup.
                if (!flat) {
                    t[lane] = 0;
                    u[lane] = 0;
                }
            }
            ScatterCellGroup(image, band, g, perField, samples);
        }
    }
}

// Mode 2 chooses per channel: busy ones round to nearest, flat bright ones dither in steps of 16,
// flat dark ones in steps of 32. Scratch needs only 16 rows of eight words, since flatness is
// settled before the samples are changed.
void CorrectRoundingMode2Scalar(int16_t* words, ptrdiff_t pitch, int32_t width, uint8_t perFieldFlag,
                                uint8_t oddFrame, int32_t firstRow, int32_t endRow, void* scratch) {
    const Image image{words, pitch};
    const bool perField = perFieldFlag != 0;
    auto* samples = static_cast<int16_t(*)[kLanes]>(scratch);
    const int32_t groups = width / 4;
    // Flips the dither bit of the coarse grid on odd frames. The seed is the same in every call,
    // so the same position gets 0 in one parity and 32 in the other.
    const int16_t parity = oddFrame != 0 ? 32 : 0;

    Generator gen(rounding::kSeedMode2);
    for (int32_t band = firstRow; band + 8 <= endRow; band += 8) {
        int16_t t16[kLanes] = {}, u16[kLanes] = {}, t32[kLanes] = {}, u32[kLanes] = {};
        for (int32_t g = 0; g < groups; ++g) {
            GatherCellGroup(image, band, g, perField, samples);

            int16_t mean[kLanes] = {};
            bool flat[kLanes] = {};
            for (int lane = 0; lane < kLanes; ++lane) {
                if (!IsChannel(lane)) continue;
                mean[lane] = ChannelMean(samples, lane);
                flat[lane] = Activity(samples, lane, mean[lane]) < rounding::kFlatLimit;
            }
            int16_t offset[kLanes] = {};
            bool bright[kLanes] = {};
            for (int h = 0; h < 2; ++h) {
                const int base = 4 * h;
                int16_t absMean[3];
                for (int c = 0; c < 3; ++c) absMean[c] = AbsDiffSat(mean[base + c], 0);
                // The sum is shared by the three channels of a half-block, so a high total makes
                // all of them bright even if each is under its own limit.
                int16_t sum = AddSat(AddSat(absMean[0], absMean[1]), absMean[2]);
                for (int c = 0; c < 3; ++c) {
                    const int lane = base + c;
                    const int32_t limit = IsLuma(lane) ? rounding::kBrightLuma : rounding::kBrightChroma;
                    bright[lane] = absMean[c] > limit || sum > rounding::kBrightSum;
                    // Shifts the coarse grid to the points nearest below the mean. With mean 20
                    // the offset is 16, and the outputs lie on 16 plus multiples of 32; a sample
                    // of 20 has sp = 4 and gives 16 for u32 = 0 or 48 for u32 = 32.
                    offset[lane] = (flat[lane] && !bright[lane]) ? static_cast<int16_t>(mean[lane] & 16) : 0;
                }
            }

            for (int i = 0; i < kSamples; ++i) {
                uint16_t stepped[kLanes];
                gen.Step(stepped);
                for (int lane = 0; lane < kLanes; ++lane) {
                    if (!IsChannel(lane)) continue;
                    const int16_t s = samples[i][lane];
                    const int16_t sp = SubSat(s, offset[lane]);
                    // Both error sums run in every flat channel, whichever grid is in use, so a
                    // channel that turns from bright to dark in the next CellGroup carries on with
                    // a current error.
                    t16[lane] = AddSat(t16[lane], SubSat(sp & 15, u16[lane]));
                    t32[lane] = AddSat(t32[lane], SubSat(sp & 31, u32[lane]));
                    int16_t d16 = 0, d32 = 0;
                    if (flat[lane]) {
                        d16 = static_cast<int16_t>(stepped[lane] & 16);
                        d32 = static_cast<int16_t>((stepped[lane] & 32) ^ parity);
                    } else {
                        // With t and d both 0, u16 and u32 become 0 below too, which leaves
                        // nothing for the next CellGroup to inherit.
                        t16[lane] = 0;
                        t32[lane] = 0;
                    }
                    u16[lane] = ClearLow(Clamp(AddSat(t16[lane], d16), -16, 16), 4);
                    u32[lane] = ClearLow(Clamp(AddSat(t32[lane], d32), -32, 32), 5);

                    int16_t out;
                    if (!flat[lane])
                        out = ClearLow(AddSat(s, 8), 4);
                    else if (bright[lane])
                        out = ClearLow(AddSat(ClearLow(s, 4), u16[lane]), 4);
                    else
                        out = ClearLow(AddSat(ClearLow(sp, 5), AddSat(u32[lane], offset[lane])), 4);
                    // Overwriting in place is possible because mean, flatness and brightness are
                    // already fixed and later steps read only later samples.
                    samples[i][lane] = out;
                }
            }
            ScatterCellGroup(image, band, g, perField, samples);
        }
    }
}
