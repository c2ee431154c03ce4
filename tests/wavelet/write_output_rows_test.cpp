// WriteOutputRows: rounding and saturation of luma, the row mappings of both modes, the
// repeated chroma, shares that tile the rows, and nothing written outside pixels 0..w-1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel_compare.h"
#include "planes.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using testsupport::GuardedImage;

// The luma plane and the two 16-bit chroma planes of one size class, plus the image.
struct OutputFixture {
    // The geometry is built from the same S, R, w and h as the planes, so pl() and pc() agree with
    // the offsets the kernel uses. The image is pitch pixels wide, which lets a test look at the
    // gap to the right of pixel w - 1.
    OutputFixture(int w, int h, int S, int R, int pitch, uint8_t perField)
        : w(w), h(h), S(S), R(R), pitch(pitch), perField(perField), luma(size_t(S) * R), cb(size_t(S / 2) * R),
          cr(size_t(S / 2) * R), image(pitch, h), geometry(WithFrame(PlaneGeometryFor(S, R), w, h)) {}
    int pl() const { return (S - w) / 2; }
    int pc() const { return (S - w) / 4; }
    // Addresses luma by plane row but by image column: x = 0 is the first pixel after the left
    // pad. The caller adds the row offset itself because it depends on the mode.
    float& Luma(int r, int x) { return luma[size_t(r) * S + pl() + x]; }
    // y0 and y1 are bounds over the full height, and each part handles the rows y0 / 2 up to but
    // not including y1 / 2 of its own half. In frame mode part 0 is the top half and part 1 the
    // bottom half; in field mode the part is the field.
    void Run(int part, int y0, int y1, bool vector = true) {
        (vector ? WriteOutputRowsSse3 : WriteOutputRowsScalar)(&geometry, luma.data(), cb.data(), cr.data(),
                                                                reinterpret_cast<int16_t*>(image.data()), pitch,
                                                                perField, part, y0, y1);
    }
    int w, h, S, R, pitch;
    uint8_t perField;
    wavelettest::AlignedFloats luma;
    std::vector<int16_t> cb, cr;
    GuardedImage image;
    PlaneGeometry geometry;
};

// Luma encodes the plane row (r + 0.25 rounds to r), Cb the chroma column, Cr the row.
void EncodePositions(OutputFixture& f) {
    for (int r = 0; r < f.R; ++r) {
        for (int c = 0; c < f.S; ++c) f.luma[size_t(r) * f.S + c] = float(r) + 0.25f;
        for (int u = 0; u < f.S / 2; ++u) {
            // Chroma planes are stored column by column, so a column is R samples long and r is
            // the inner index; luma is stored row by row.
            f.cb[size_t(u) * f.R + r] = int16_t(u);
            f.cr[size_t(u) * f.R + r] = int16_t(-r);
        }
    }
}

// The fraction is cut towards zero after the addition, so negative values do not mirror positive
// ones: 2.5 becomes 3.0 and then 3, while -1.6 becomes -1.1 and then -1, and -32768 becomes
// -32767.5 and then -32767.
TEST(WriteOutputRows, LumaAddsOneHalfTruncatesAndSaturates) {
    const struct {
        float plane;
        int16_t expected;
    } cases[] = {
        {-0.5f, 0},       {99.5f, 100},     {40000.0f, 32767}, {-40000.0f, -32768}, {2.5f, 3},
        {2.49f, 2},       {-0.6f, 0},       {-1.5f, -1},       {-1.6f, -1},         {0.0f, 0},
        {32767.4f, 32767}, {-32768.0f, -32767}, {-32768.6f, -32768}, {32766.5f, 32767}, {1e9f, 32767},   {-1e9f, -32768},
        {-0.0f, 0},
    };
    for (bool vector : {false, true}) {
        OutputFixture f(16, 16, 112, 48, 16, 0);
        // Case i goes to pixel i % 16 of image row i / 16 (plane row (R - h) / 2 + i / 16).
        const int count = int(std::size(cases));
        // With 17 cases the last lands in pixel 0 of image row 1, plane row 17. Part 0 writes
        // image rows 0..7, so the table may grow to 128 cases before a second part is needed.
        for (int i = 0; i < count; ++i) f.Luma((f.R - f.h) / 2 + i / 16, i % 16) = cases[i].plane;
        f.Run(0, 0, f.h, vector);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(f.image.at(i % 16, i / 16).y, cases[i].expected)
                << (vector ? "vector" : "scalar") << ": " << cases[i].plane;
        }
    }
}

// In frame mode the plane row is 16 + y. In field mode each half of 256 plane rows starts with 8
// pad rows, so image row y of field 1 comes from 264 + y / 2: row 479 gives 264 + 239 = 503.
TEST(WriteOutputRows, RowMappingsOfBothModes) {
    const int w = 720, h = 480, S = 1024, R = 512;
    struct Case {
        const char* what;
        uint8_t perField;
        int part, y0, y1;
        std::vector<std::pair<int, int>> rows;  // (output row, plane row) pairs expected
        int written;                            // rows written
    };
    const Case cases[] = {
        {"frame, part 0 of two threads", 0, 0, 0, h, {{0, 16}, {1, 17}, {239, 255}}, 240},
        {"frame, part 1 of two threads", 0, 1, 0, h, {{240, 256}, {241, 257}, {479, 495}}, 240},
        {"field, part 0", 1, 0, 0, h, {{0, 8}, {2, 9}, {478, 247}}, 240},
        {"field, part 1", 1, 1, 0, h, {{1, 264}, {3, 265}, {479, 503}}, 240},
        {"field, part 1, second of three pairs", 1, 1, 160, 320, {{161, 264 + 80}, {319, 264 + 159}}, 80},
        {"frame, odd bounds halve downwards", 0, 0, 3, 9, {{1, 17}, {3, 19}}, 3},
    };
    for (const auto& c : cases) {
        for (bool vector : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (vector ? ", vector" : ", scalar"));
            OutputFixture f(w, h, S, R, w, c.perField);
            EncodePositions(f);
            f.Run(c.part, c.y0, c.y1, vector);
            for (auto [y, r] : c.rows) {
                // The first two pairs, an odd pixel in the middle and the last pixel. Pixel 357
                // belongs to pair 178, so with pc() = 76 its Cb must be 254.
                for (int x : {0, 1, 2, 3, 357, w - 1}) {
                    const YCPixel& p = f.image.at(x, y);
                    EXPECT_EQ(p.y, r) << "row " << y << ", pixel " << x;
                    EXPECT_EQ(p.cr, -r) << "row " << y << ", pixel " << x;
                    EXPECT_EQ(p.cb, f.pc() + x / 2) << "row " << y << ", pixel " << x;
                }
            }
            int written = 0;
            // A row counts as written once its first pixel no longer has the guard luma, so the
            // count catches extra rows that the listed pairs would miss. It holds only while no
            // encoded row number equals the guard value.
            for (int y = 0; y < h; ++y) written += f.image.at(0, y).y != testsupport::GuardedImage::kGuardValue;
            EXPECT_EQ(written, c.written);
            EXPECT_TRUE(f.image.GuardsIntact());
        }
    }
}

TEST(WriteOutputRows, PairsOfPixelsCarryTheSameChroma) {
    OutputFixture f(64, 32, 160, 64, 64, 0);
    testsupport::Rng rng(3);
    // Chroma covers the whole 16-bit range because it must arrive unchanged, with none of the
    // rounding that luma gets.
    for (auto& v : f.cb) v = int16_t(rng.Int(-32768, 32767));
    for (auto& v : f.cr) v = int16_t(rng.Int(-32768, 32767));
    f.Run(0, 0, f.h);
    // Both parts are needed, since each fills only half of the 32 rows and the loop below checks
    // the full image.
    f.Run(1, 0, f.h);
    for (int y = 0; y < f.h; ++y) {
        const int r = (f.R - f.h) / 2 + y;
        for (int x = 0; x < f.w; ++x) {
            // Pixels 4 and 5 share x / 2 = 2 and so read the same chroma column, 24 + 2 = 26.
            const size_t k = size_t(f.pc() + x / 2) * f.R + r;
            ASSERT_EQ(f.image.at(x, y).cb, f.cb[k]) << x << ", " << y;
            ASSERT_EQ(f.image.at(x, y).cr, f.cr[k]) << x << ", " << y;
        }
    }
}

// Each row is written only in pixels 0..w-1: when the pitch equals w the neighbouring
// rows, owned by other threads, are left exactly as they were.
TEST(WriteOutputRows, WritesNothingOutsideItsRowsAndPixels) {
    for (int pitch : {720, 736}) {
        for (uint8_t perField : {0, 1}) {
            OutputFixture f(720, 480, 1024, 512, pitch, perField);
            EncodePositions(f);
            f.Run(1, 160, 320);  // j = 80 .. 159 of part 1
            for (int y = 0; y < f.h; ++y) {
                // In frame mode rows 80..159 of the bottom half are image rows 240 + 80 = 320 up
                // to 399. In field mode they are the odd rows 161 up to 319.
                const bool mine = perField ? (y % 2 == 1 && y / 2 >= 80 && y / 2 < 160) : (y >= 320 && y < 400);
                for (int x = 0; x < pitch; ++x) {
                    // One changed component is enough to call a pixel written. The encoding makes
                    // this reliable: luma is r and Cr is -r with r above zero, so they cannot both
                    // equal the guard value.
                    const bool written = f.image.at(x, y).y != GuardedImage::kGuardValue ||
                                         f.image.at(x, y).cb != GuardedImage::kGuardValue ||
                                         f.image.at(x, y).cr != GuardedImage::kGuardValue;
                    ASSERT_EQ(written, mine && x < f.w) << "pitch " << pitch << ", pixel " << x << ", row " << y;
                }
            }
            EXPECT_TRUE(f.image.GuardsIntact());
        }
    }
}

TEST(WriteOutputRows, VectorMatchesScalar) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint8_t perField : {0, 1}) {
        for (int pitch : {1920, 1928}) {
            OutputFixture scalar(1920, 1088, 2048, 1280, pitch, perField), vector(1920, 1088, 2048, 1280, pitch, perField);
            testsupport::Rng rng(17 + pitch + perField);
            for (size_t i = 0; i < scalar.luma.size(); ++i) {
                // About one sample in 61 each is NaN, a value that may lie beyond the 32-bit
                // integer range, or an exact half. The rest span -40000..40000, so both ends of
                // the 16-bit range saturate regularly.
                const int kind = rng.Int(0, 60);
                float v = kind == 0 ? nan : kind == 1 ? rng.Uniform(-5e9f, 5e9f) : kind == 2 ? float(rng.Int(-8, 8)) + 0.5f
                                                                                            : rng.Uniform(-40000.0f, 40000.0f);
                scalar.luma[i] = vector.luma[i] = v;
            }
            for (size_t i = 0; i < scalar.cb.size(); ++i) {
                scalar.cb[i] = vector.cb[i] = int16_t(rng.Int(-32768, 32767));
                scalar.cr[i] = vector.cr[i] = int16_t(rng.Int(-32768, 32767));
            }
            // The second part in slices whose row counts are not multiples of eight.
            scalar.Run(0, 0, 1088, false);
            vector.Run(0, 0, 1088, true);
            // Halved, the bounds give slices of 7, 293 and 244 rows. The odd bound 601 halves to
            // 300 both as an end and as a start, so the slices still meet without a gap.
            for (auto [y0, y1] : {std::pair{0, 14}, {14, 601}, {601, 1088}}) {
                scalar.Run(1, y0, y1, false);
                vector.Run(1, y0, y1, true);
            }
            // The comparison width is the pitch, so the pixels past w are compared too. The
            // description given for a mismatch uses the row offsets 96 and 48 and the half height
            // 640 that follow from R = 1280 and h = 1088. For x past w it reads luma from the
            // right pad, still inside the plane row.
            EXPECT_TRUE(testsupport::SameImage(scalar.image.data(), vector.image.data(), pitch, 1088, pitch,
                                               [&](int x, int y) {
                                                   // Plane row of image row y in this mode.
                                                   const int r = perField ? (y % 2) * 640 + 48 + y / 2 : 96 + y;
                                                   return "luma " + testsupport::Show(vector.Luma(r, x));
                                               }))
                << "per-field " << int(perField) << ", pitch " << pitch;
            EXPECT_TRUE(vector.image.GuardsIntact());
        }
    }
}

}  // namespace
