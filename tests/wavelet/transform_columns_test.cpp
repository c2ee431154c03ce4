// The vertical stage and the horizontal luma chain: twins bit for bit, shares, the column
// signal layouts with their pad rows, the pad columns, odd-pixel chroma, thresholds routing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel_compare.h"
#include "planes.h"
#include "signals.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelettest::AlignedFloats;
using wavelettest::Planes;
using wavelettest::SamePlanes;

// Tests the vertical column stage and the horizontal luma row stage of a wavelet transform, both
// against their scalar twins and against independent arithmetic. Source makes pixels, Transform
// runs the column stage over them in shares, and the tests compare the resulting luma rows and
// chroma ring columns with another run, with signals rebuilt by ColumnSignal, or with values known
// for a flat frame. RowBuffers plays the same part for single rows. Zero thresholds (kOff) make a
// stage invertible up to float error, which the synthesis tests depend on. The w x h image sits
// centred in planes of S columns and R rows.
struct Size {
    int w, h, S, R;
};
// A small class of our own (the routine takes S and R from the geometry) and the real ones.
const Size kSmall = {160, 96, 256, 128};
// The margins follow from the sizes: 720 in 1024 leaves 152 luma columns on each side, and 480 in
// 512 leaves 16 rows above and below. In k1088 they are 64 columns and 96 rows.
const Size k480 = {720, 480, 1024, 512};
const Size k1088 = {1920, 1088, 2048, 1280};
// Eight shares of 18 columns: each share ends with a single column pair.
const Size kOddShares = {144, 96, 256, 128};

// By default the pitch is six pixels wider than the image and the extra pixels are filled with
// random values too, so a stage that steps rows by w instead of P reads wrong samples and fails
// the comparisons.
struct Source {
    // Random pixels over the whole range, or (noise > 0) a flat grey with small noise,
    // where the shrinkage has work to do.
    Source(const Size& s, uint32_t seed, int noise = 0, int pitchExtra = 6)
        : w(s.w), h(s.h), P(s.w + pitchExtra), pixels(size_t(P) * h) {
        // The generator is seeded per Source, so the same size, seed and noise give the same image
        // again, and a failing case can be repeated.
        testsupport::Rng rng(seed);
        for (auto& p : pixels) {
            if (noise > 0) {
                // The three draws happen in the order y, cb, cr because a braced list is evaluated
                // left to right; the image for a given seed depends on that order.
                p = YCPixel{int16_t(1000 + rng.Int(-noise, noise)), int16_t(rng.Int(-noise, noise)),
                            int16_t(-50 + rng.Int(-noise, noise))};
                continue;
            }
            // The largest magnitudes here, 4400 for luma and 2400 for chroma, are the scale of the
            // tolerances in ColumnsReturnTheirSignalsWhenNothingIsShrunk. Widening a range means
            // widening the tolerance with it.
            p.y = int16_t(rng.Int(-300, 4400));
            p.cb = int16_t(rng.Int(-2400, 2400));
            p.cr = int16_t(rng.Int(-2400, 2400));
        }
    }
    // Rows are P pixels apart, not w, so x must stay below w to remain inside the image proper.
    YCPixel& at(int x, int y) { return pixels[size_t(y) * P + x]; }
    // The image as the stage reads it: Y, Cb, Cr words of every pixel.
    const int16_t* Words() const { return reinterpret_cast<const int16_t*>(pixels.data()); }
    // These are declared before pixels because members are initialised in declaration order, and
    // the size of pixels is computed from P and h.
    int w, h, P;
    std::vector<YCPixel> pixels;
};

// Zeroing thresholds of levels 1..4 and their fourfold structure limits, luma then chroma.
std::vector<float> Thresholds(float luma1, float luma4, float chroma1, float chroma4) {
    // Sixteen entries are filled: 0..3 luma thresholds, 4..7 luma limits, 8..11 chroma thresholds,
    // 12..15 chroma limits.
    std::vector<float> t(kThresholdCount);
    for (int g = 0; g < 2; ++g) {
        const float first = g ? chroma1 : luma1, last = g ? chroma4 : luma4;
        for (int l = 0; l < 4; ++l) {
            // Linear from level 1 to level 4: luma 3 to 9 gives 3, 5, 7, 9, and the limits on the
            // next line become 12, 20, 28, 36.
            t[8 * g + l] = first + (last - first) * float(l) / 3.0f;
            t[8 * g + 4 + l] = 4.0f * t[8 * g + l];
        }
    }
    return t;
}
const std::vector<float> kActive = Thresholds(3.0f, 9.0f, 4.0f, 12.0f);
const std::vector<float> kOff = Thresholds(0.0f, 0.0f, 0.0f, 0.0f);

// Runs the vertical stage over `shares` equal shares of the width, in ascending order.
void Transform(Planes& planes, Source& src, int slot, const std::vector<float>& thresholds, uint8_t perField,
               uint8_t animation, int shares, bool vector = true) {
    for (int i = 0; i < shares; ++i) {
        // The end of one share is the start of the next, so the shares cover 0..w without gap or
        // overlap even when the division is not exact. For w = 144 and eight shares they are
        // 0..18, 18..36 and so on up to 126..144.
        const int first = i * src.w / shares, end = (i + 1) * src.w / shares;
        planes.Transform(vector ? TransformColumnsSse3 : TransformColumnsScalar, src.w, src.h, src.Words(), src.P, slot,
                         thresholds.data(), perField, animation, first, end, planes.scratch.data());
    }
}

// The cases mix sizes, ring slots, both row layouts, both animation settings and both kinds of
// source, since each may take its own branch in the two implementations.
TEST(TransformColumns, VectorMatchesScalar) {
    struct Case {
        Size size;
        int slot;
        uint8_t perField, animation;
        const std::vector<float>* thresholds;
        int noise;
    };
    const Case cases[] = {
        {kSmall, 0, 0, 0, &kActive, 0}, {kSmall, 2, 1, 0, &kActive, 6}, {kSmall, 1, 0, 1, &kActive, 4},
        {kSmall, 1, 1, 1, &kOff, 0},    {k480, 1, 0, 0, &kActive, 6},   {k480, 2, 1, 1, &kActive, 0},
        {k1088, 0, 0, 0, &kActive, 5},  {k1088, 1, 1, 0, &kActive, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("w " + std::to_string(c.size.w) + ", slot " + std::to_string(c.slot) + ", per-field " +
                     std::to_string(c.perField) + ", animation " + std::to_string(c.animation) + ", noise " +
                     std::to_string(c.noise));
        Source src(c.size, 11 + c.slot, c.noise);
        // Both sets of planes start out the same, so a sample that only one of the twins writes
        // also shows up as a difference.
        Planes scalar(c.size.S, c.size.R), vector(c.size.S, c.size.R);
        Transform(scalar, src, c.slot, *c.thresholds, c.perField, c.animation, 1, false);
        Transform(vector, src, c.slot, *c.thresholds, c.perField, c.animation, 1, true);
        EXPECT_TRUE(SamePlanes(scalar, vector));
        // This check needs active thresholds: a noisy case that used kOff would compare two equal
        // runs and fail here.
        if (c.noise > 0) {
            // The shrinkage did change something, so its path was compared too.
            Planes unshrunk(c.size.S, c.size.R);
            Transform(unshrunk, src, c.slot, kOff, c.perField, c.animation, 1, true);
            EXPECT_FALSE(SamePlanes(unshrunk, vector));
        }
    }
}

// Ties the split runs to the scalar one as well: if eight shares match both the single vector run
// and the scalar run, neither the share borders nor the vector width leave a trace in the result.
TEST(TransformColumns, OneShareAndEightSharesGiveTheSamePlanes) {
    for (const Size& size : {kSmall, kOddShares}) {
        for (uint8_t perField : {0, 1}) {
            SCOPED_TRACE("w " + std::to_string(size.w) + ", per-field " + std::to_string(perField));
            // Noise of 5 around flat grey keeps the coefficients near the thresholds, so the
            // shrinkage takes part in the comparison across share borders.
            Source src(size, 21, 5);
            Planes one(size.S, size.R), eight(size.S, size.R), two(size.S, size.R), scalar(size.S, size.R);
            Transform(one, src, 1, kActive, perField, 0, 1);
            Transform(eight, src, 1, kActive, perField, 0, 8);
            Transform(two, src, 1, kActive, perField, 0, 2);
            Transform(scalar, src, 1, kActive, perField, 0, 1, false);
            EXPECT_TRUE(SamePlanes(one, eight));
            EXPECT_TRUE(SamePlanes(one, two));
            EXPECT_TRUE(SamePlanes(scalar, eight));
        }
    }
}

// The last column pair of the last row is read at the very end of the image (pitch equal
// to the width, buffer of exactly w x h pixels: an address checker sees any overrun).
TEST(TransformColumns, ReadsOnlyTheImage) {
    for (uint8_t perField : {0, 1}) {
        // Full-range random pixels with no extra pitch: the buffer holds 160 * 96 = 15360 pixels
        // and ends with the last image pixel.
        Source src(kSmall, 27, 0, 0);
        ASSERT_EQ(src.pixels.size(), size_t(kSmall.w) * kSmall.h);
        Planes scalar(kSmall.S, kSmall.R), vector(kSmall.S, kSmall.R);
        Transform(scalar, src, 0, kActive, perField, 0, 1, false);
        // Two shares, so the vector code also handles a share that ends inside the image at column
        // 80, besides the one that ends at the buffer's end.
        Transform(vector, src, 0, kActive, perField, 0, 2, true);
        EXPECT_TRUE(SamePlanes(scalar, vector)) << "per-field " << int(perField);
    }
}

TEST(TransformColumns, EmptyShareAtTheRightEdgeWritesNothing) {
    Source src(kSmall, 23);
    Planes planes(kSmall.S, kSmall.R);
    // Called directly because the Transform helper would not give a share with first == end == w.
    // Such a share touches the right edge but owns no column that could be repeated into the pad.
    planes.Transform(TransformColumnsSse3, src.w, src.h, src.Words(), src.P, 0, kActive.data(), 0, 0, src.w, src.w,
                     planes.scratch.data());
    const Planes untouched(kSmall.S, kSmall.R);
    EXPECT_TRUE(SamePlanes(untouched, planes));
}

TEST(TransformColumns, OddPixelChromaIsNeverRead) {
    for (uint8_t perField : {0, 1}) {
        Source src(kSmall, 31);
        Planes before(kSmall.S, kSmall.R), after(kSmall.S, kSmall.R);
        Transform(before, src, 0, kActive, perField, 0, 4);
        for (int y = 0; y < src.h; ++y) {
            for (int x = 1; x < src.w; x += 2) {
                // The complement of a value never equals the value, so each odd pixel gets a
                // different Cb.
                src.at(x, y).cb = int16_t(~src.at(x, y).cb);
                // For rows 0..95 this gives 32767 down to 32672, far above the 2400 limit of the
                // random Cr, so each odd pixel changes here too. A single read of odd chroma would
                // then be likely to disturb the planes.
                src.at(x, y).cr = int16_t(32767 - y);
            }
        }
        Transform(after, src, 0, kActive, perField, 0, 4);
        EXPECT_TRUE(SamePlanes(before, after)) << "per-field " << int(perField);
    }
}

// The column signal of R samples that the layout gives for one image column.
std::vector<double> ColumnSignal(Source& src, int R, bool perField, int component, int x) {
    auto sample = [&](int y) {
        const YCPixel& p = src.at(x, y);
        return double(component == 0 ? p.y : component == 1 ? p.cb : p.cr);
    };
    std::vector<double> s(R);
    const int h = src.h;
    if (!perField) {
        // Frame layout: the image sits in the middle and its first and last rows are repeated
        // outwards. With R = 128 and h = 96, d is 16: positions 0..15 repeat row 0, 16..111 are
        // the image, 112..127 repeat row 95.
        const int d = (R - h) / 2;
        for (int k = 0; k < R; ++k) s[k] = sample(k < d ? 0 : k < d + h ? k - d : h - 1);
    } else {
        // Field layout: each half of the column holds one field with its own pads. With R = 128
        // and h = 96, q is 8, so a half of 64 positions is 8 pad, 48 field rows and 8 pad.
        const int q = (R - h) / 4;
        for (int f = 0; f < 2; ++f) {
            for (int j = 0; j < R / 2; ++j) {
                const int row = j < q ? 0 : j < q + h / 2 ? j - q : h / 2 - 1;
                // Row numbers within a field become image rows by doubling and adding the field:
                // position 73 is f = 1, j = 9, field row 1, which is image row 3.
                s[f * R / 2 + j] = sample(f + 2 * row);
            }
        }
    }
    return s;
}

// Plain D4 synthesis of [L | H] (n each), in double.
std::vector<double> D4Synthesis(const std::vector<double>& split) {
    const int n = int(split.size()) / 2;
    const double r3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
    // h0 + h2 and h1 + h3 both equal 1 / sqrt(2), so a low band of sqrt(2) v with an empty high
    // band gives back the constant v. ConstantFrameGivesConstantBands expects the same scale from
    // the forward direction.
    const double h0 = (1 + r3) / d, h1 = (3 + r3) / d, h2 = (3 - r3) / d, h3 = (1 - r3) / d;
    std::vector<double> x(2 * n);
    for (int m = 0; m < n; ++m) {
        // The signal is periodic: the predecessor of sample 0 is sample n - 1. Adding n before the
        // remainder keeps the operand from going negative.
        const int p = (m + n - 1) % n;
        const double L = split[m], Lp = split[p], H = split[n + m], Hp = split[n + p];
        x[2 * m] = h0 * L + h2 * Lp + h3 * H + h1 * Hp;
        x[2 * m + 1] = h1 * L + h3 * Lp - h2 * H - h0 * Hp;
    }
    return x;
}

// With every shrinkage step off, the luma column [L1 | H1] synthesises back to the column
// signal and the four chroma levels back to the chroma column signal: this pins the pad
// rows, the field order, the column placement and the ring slot.
TEST(TransformColumns, ColumnsReturnTheirSignalsWhenNothingIsShrunk) {
    struct Case {
        Size size;
        uint8_t perField;
    };
    for (const Case& c : {Case{kSmall, 0}, Case{kSmall, 1}, Case{k480, 0}, Case{k480, 1}}) {
        SCOPED_TRACE("w " + std::to_string(c.size.w) + ", per-field " + std::to_string(c.perField));
        const int S = c.size.S, R = c.size.R, w = c.size.w;
        // The last slot the tests use, so that a wrong slot offset cannot pass unnoticed as it
        // could with slot 0.
        const int pl = (S - w) / 2, pc = (S - w) / 4, slot = 2;
        Source src(c.size, 41);
        Planes planes(S, R);
        Transform(planes, src, slot, kOff, c.perField, 0, 2);
        // About 0.009 for luma, which goes through one float level. Chroma is allowed twice the
        // relative error because it passes through four levels of float synthesis on the way back.
        const double tolerance = 4400 * 2e-6;
        // Both image edges and the columns around w / 2, where the two shares meet.
        for (int x : {0, 1, 2, 3, w / 2 - 1, w / 2, w - 2, w - 1}) {
            std::vector<double> split(R);
            for (int r = 0; r < R; ++r) split[r] = planes.luma[size_t(r) * S + pl + x];
            const auto back = D4Synthesis(split);
            const auto expected = ColumnSignal(src, R, c.perField, 0, x);
            for (int k = 0; k < R; ++k) ASSERT_NEAR(back[k], expected[k], tolerance) << "luma column " << x << ", position " << k;
        }
        // Chroma has one column per pixel pair, so w / 4 is the first chroma column of the second
        // share.
        for (int j : {0, 1, w / 4, w / 2 - 1}) {
            for (int component : {1, 2}) {
                const AlignedFloats& A = component == 1 ? planes.ring1A : planes.ring2A;
                const AlignedFloats& B = component == 1 ? planes.ring1B : planes.ring2B;
                const float* low = planes.ChromaColumn(A, slot, pc + j);
                const float* high = planes.ChromaColumn(B, slot, pc + j);
                std::vector<float> x0(R), x1(R);
                // Undoes the levels from coarse to fine: n doubles from R / 16 to R / 2, and each
                // output is the low band of the next call. The coarsest band sits at the front of
                // A, so the first call takes it from low itself. x0 and x1 alternate so that no
                // call writes over its own input; the full column ends up in x1.
                SynthesizeLevelSse3(low, low, high, R / 16, x0.data());
                SynthesizeLevelSse3(x0.data(), low, high, R / 8, x1.data());
                SynthesizeLevelSse3(x1.data(), low, high, R / 4, x0.data());
                SynthesizeLevelSse3(x0.data(), low, high, R / 2, x1.data());
                // Chroma column j comes from the even pixel 2 * j of its pair.
                const auto expected = ColumnSignal(src, R, c.perField, component, 2 * j);
                for (int k = 0; k < R; ++k) {
                    ASSERT_NEAR(x1[k], expected[k], 2400 * 4e-6) << "chroma " << component << " column " << j << ", position " << k;
                }
            }
        }
    }
}

TEST(TransformColumns, PadColumnsRepeatTheEdgeColumnsForAnyShareCount) {
    for (const auto& [size, shares] : {std::pair{kSmall, 1}, {kSmall, 2}, {kSmall, 8}, {kOddShares, 8}}) {
        SCOPED_TRACE("w " + std::to_string(size.w) + ", " + std::to_string(shares) + " shares");
        const int S = size.S, R = size.R, w = size.w, pl = (S - w) / 2, pc = (S - w) / 4, slot = 1;
        Source src(size, 51);
        Planes planes(S, R);
        Transform(planes, src, slot, kActive, 0, 0, shares);
        // The share sizes here give luma pads of 48 and 56 columns, both multiples of eight; a new
        // size that breaks this stops the test here.
        ASSERT_EQ(pl % 8, 0);
        for (int r = 0; r < R; ++r) {
            // Pads must be exact copies of the first and last image column in the same row, hence
            // equality without a tolerance, although active thresholds have changed the values.
            const float* row = planes.luma.data() + size_t(r) * S;
            for (int c = 0; c < pl; ++c) ASSERT_EQ(row[c], row[pl]) << "left luma pad " << c << ", row " << r;
            for (int c = pl + w; c < S; ++c) ASSERT_EQ(row[c], row[pl + w - 1]) << "right luma pad " << c << ", row " << r;
        }
        for (const AlignedFloats* ring : {&planes.ring1A, &planes.ring1B, &planes.ring2A, &planes.ring2B}) {
            const float* left = planes.ChromaColumn(*ring, slot, pc);
            const float* right = planes.ChromaColumn(*ring, slot, pc + w / 2 - 1);
            for (int u = 0; u < pc; ++u) {
                ASSERT_TRUE(testsupport::SameBits(left, planes.ChromaColumn(*ring, slot, u), R)) << "left chroma pad " << u;
            }
            // A slot holds S / 2 chroma columns, so the right pad runs from pc + w / 2 to S / 2 -
            // 1: 104..127 for kSmall.
            for (int u = pc + w / 2; u < S / 2; ++u) {
                ASSERT_TRUE(testsupport::SameBits(right, planes.ChromaColumn(*ring, slot, u), R)) << "right chroma pad " << u;
            }
            // Other slots are left alone.
            for (int other : {0, 2}) {
                // Column 0 is the start of the slot and its S / 2 columns of R samples follow one
                // another, so one flat loop covers the whole slot.
                const float* column = planes.ChromaColumn(*ring, other, 0);
                for (size_t k = 0; k < size_t(S / 2) * R; ++k) ASSERT_EQ(column[k], wavelettest::kPlaneSentinel);
            }
        }
    }
}

TEST(TransformColumns, ConstantFrameGivesConstantBands) {
    for (uint8_t perField : {0, 1}) {
        Source src(kSmall, 1);
        // Pitch pixels are overwritten as well. The thresholds stay active on purpose: a flat
        // frame has nothing to shrink, so the expected values are those of the plain transform.
        for (auto& p : src.pixels) p = YCPixel{1000, -200, 300};
        Planes planes(kSmall.S, kSmall.R);
        Transform(planes, src, 0, kActive, perField, 0, 1);
        const int R = kSmall.R, S = kSmall.S;
        // [L1 | H1] of a constant column: sqrt(2) v, then zeros, in every column, pads included.
        for (int r = 0; r < R; ++r) {
            for (int c = 0; c < S; ++c) {
                const float v = planes.luma[size_t(r) * S + c];
                // Rows 0..63 hold the low band at about 1414.21, rows 64..127 the empty high band.
                ASSERT_NEAR(v, r < R / 2 ? 1000 * std::sqrt(2.0f) : 0.0f, 2e-3f) << "row " << r << ", column " << c;
            }
        }
        // A4 of chroma is 4 v, every companion and detail band is empty.
        for (int u = 0; u < S / 2; ++u) {
            const float* low = planes.ChromaColumn(planes.ring2A, 0, u);
            const float* high = planes.ChromaColumn(planes.ring2B, 0, u);
            for (int k = 0; k < R; ++k) {
                // Each level scales a constant by sqrt(2), so four levels turn 300 into 1200,
                // found in the first R / 16 = 8 positions.
                ASSERT_NEAR(low[k], k < R / 16 ? 1200.0f : 0.0f, 2e-3f) << "Cr column " << u << ", position " << k;
                // The level 4 band starts at R / 16, so positions below it carry no band and are
                // not compared.
                if (k >= R / 16) {
                    ASSERT_NEAR(high[k], 0.0f, 2e-3f) << "Cr column " << u << ", position " << k;
                }
            }
        }
    }
}

// Luma thresholds act on luma only, chroma thresholds on chroma only.
TEST(TransformColumns, LumaAndChromaUseTheirOwnThresholdGroups) {
    // Full-range random pixels have large differences, so the thresholds below are about ten times
    // those of kActive.
    Source src(kSmall, 61);
    Planes off(kSmall.S, kSmall.R), lumaOnly(kSmall.S, kSmall.R), chromaOnly(kSmall.S, kSmall.R);
    Transform(off, src, 0, kOff, 0, 0, 1);
    Transform(lumaOnly, src, 0, Thresholds(30.0f, 90.0f, 0.0f, 0.0f), 0, 0, 1);
    Transform(chromaOnly, src, 0, Thresholds(0.0f, 0.0f, 40.0f, 120.0f), 0, 0, 1);
    const size_t chroma = off.ring1A.size();
    EXPECT_TRUE(testsupport::SameBits(off.ring1A.data(), lumaOnly.ring1A.data(), chroma));
    EXPECT_TRUE(testsupport::SameBits(off.ring2B.data(), lumaOnly.ring2B.data(), chroma));
    // The negative checks matter as much as the equal ones: without them a run that ignored its
    // thresholds altogether would pass.
    EXPECT_FALSE(testsupport::SameBits(off.luma.data(), lumaOnly.luma.data(), off.luma.size()));
    EXPECT_TRUE(testsupport::SameBits(off.luma.data(), chromaOnly.luma.data(), off.luma.size()));
    EXPECT_FALSE(testsupport::SameBits(off.ring1B.data(), chromaOnly.ring1B.data(), chroma));
    EXPECT_FALSE(testsupport::SameBits(off.ring2A.data(), chromaOnly.ring2A.data(), chroma));
}

// ---- AnalyzeLumaRow ----

struct RowBuffers {
    explicit RowBuffers(int S) : S(S), a(S), b(S), x0(S + 4), x1(S + 4) {}
    int S;
    // Tests take a new RowBuffers for each run, because the check for untouched samples in b
    // relies on the initial sentinel still being there.
    AlignedFloats a, b, x0, x1;
    void Run(const float* row, const std::vector<float>& thresholds, uint8_t animation, bool vector) {
        (vector ? AnalyzeLumaRowSse3 : AnalyzeLumaRowScalar)(row, S, a.data(), b.data(), thresholds.data(), animation,
                                                              x0.data(), x1.data());
    }
};

TEST(AnalyzeLumaRow, VectorMatchesScalar) {
    for (int S : {1024, 1536, 2048}) {
        for (const auto& signal : wavelettest::EdgeSignals(S, 70 + S)) {
            for (uint8_t animation : {0, 1}) {
                SCOPED_TRACE(signal.name + ", S = " + std::to_string(S) + ", animation " + std::to_string(animation));
                RowBuffers scalar(S), vector(S);
                // Gives luma thresholds 2, 8, 14, 20 with limits 8, 32, 56, 80; the chroma group
                // is zero, since the row stage works on luma.
                const auto t = Thresholds(2.0f, 20.0f, 0.0f, 0.0f);
                scalar.Run(signal.values.data(), t, animation, false);
                vector.Run(signal.values.data(), t, animation, true);
                EXPECT_TRUE(testsupport::SameBits(scalar.a.data(), vector.a.data(), S));
                EXPECT_TRUE(testsupport::SameBits(scalar.b.data(), vector.b.data(), S));
                // Details start at S / 16, for example at 64 when S is 1024, and nothing may be
                // stored below that. Checking one twin is enough because b has just been compared
                // in full.
                for (int k = 0; k < S / 16; ++k) ASSERT_EQ(vector.b[k], wavelettest::kPlaneSentinel) << k;
            }
        }
    }
}

TEST(AnalyzeLumaRow, OnlyLevelsThreeAndFourAreShrunk) {
    const int S = 1024;
    testsupport::Rng rng(5);
    std::vector<float> row(S);
    for (auto& v : row) v = rng.Uniform(-40.0f, 40.0f);
    // Returns a followed by b as a single vector of 2 * S floats, so one comparison covers both
    // outputs. The part of b that is not written holds the same sentinel in each run.
    auto bands = [&](const std::vector<float>& t) {
        RowBuffers r(S);
        r.Run(row.data(), t, 0, true);
        std::vector<float> out(r.a.data(), r.a.data() + S);
        out.insert(out.end(), r.b.data(), r.b.data() + S);
        return out;
    };
    const auto off = bands(kOff);
    std::vector<float> fine = kOff, coarse = kOff;
    fine[0] = fine[1] = 10.0f;  // levels 1 and 2
    fine[4] = fine[5] = 40.0f;
    coarse[2] = coarse[3] = 10.0f;  // levels 3 and 4
    coarse[6] = coarse[7] = 40.0f;
    std::vector<float> chroma = kOff;  // the chroma group is not the row's
    for (int i = 8; i < 16; ++i) chroma[i] = 40.0f;
    EXPECT_TRUE(testsupport::SameBits(off, bands(fine)));
    EXPECT_TRUE(testsupport::SameBits(off, bands(chroma)));
    // Shows that this row does react to shrinkage, without which the two equalities above would
    // prove nothing.
    EXPECT_FALSE(testsupport::SameBits(off, bands(coarse)));
}

TEST(AnalyzeLumaRow, UnshrunkRowSynthesisesBack) {
    for (int S : {1024, 2048}) {
        testsupport::Rng rng(S);
        std::vector<float> row(S);
        for (auto& v : row) v = rng.Uniform(-3000.0f, 3000.0f);
        RowBuffers r(S);
        r.Run(row.data(), kOff, 0, true);
        std::vector<float> x0(S), x1(S);
        // The same coarse-to-fine chain as for the chroma columns, here with n = 64, 128, 256, 512
        // for S = 1024. The row returns in x1, and the tolerance of 0.012 again scales with the
        // largest input, 3000.
        SynthesizeLevelSse3(r.a.data(), r.a.data(), r.b.data(), S / 16, x0.data());
        SynthesizeLevelSse3(x0.data(), r.a.data(), r.b.data(), S / 8, x1.data());
        SynthesizeLevelSse3(x1.data(), r.a.data(), r.b.data(), S / 4, x0.data());
        SynthesizeLevelSse3(x0.data(), r.a.data(), r.b.data(), S / 2, x1.data());
        for (int i = 0; i < S; ++i) ASSERT_NEAR(x1[i], row[i], 3000 * 4e-6) << "S " << S << ", sample " << i;
    }
}

}  // namespace
