// The conversion between Y4M samples and the host's pixels: the lines at every depth and
// the way chroma is spread over the pixels and gathered back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "convert.h"
#include "y4m.h"

using namespace ondrel6cli;

namespace {

// The host's 8-bit lines, written out as the host gives them.
int HostLumaIn(int y) { return ((y * 1197) >> 6) - 299; }
int HostChromaIn(int c) { return ((c - 128) * 4681 + 164) >> 8; }
int HostLumaOut(int Y) { return std::clamp(((Y * 219 + 383) >> 12) + 16, 0, 255); }
int HostChromaOut(int C) { return std::clamp((((C + 2048) * 7 + 66) >> 7) + 16, 0, 255); }

}  // namespace

TEST(Lines, EightBitsAreTheHostsLinesForEveryCode) {
    // Going in, the host's lines for every code; coming out, the host's lines for every
    // value they produce, so that unfiltered video leaves exactly as the host would write it.
    for (int c = 0; c < 256; ++c) {
        ASSERT_EQ(LumaIn(c, 8), HostLumaIn(c)) << "code " << c;
        ASSERT_EQ(ChromaIn(c, 8), HostChromaIn(c)) << "code " << c;
        ASSERT_EQ(LumaOut(HostLumaIn(c), 8), HostLumaOut(HostLumaIn(c))) << "code " << c;
        ASSERT_EQ(ChromaOut(HostChromaIn(c), 8), HostChromaOut(HostChromaIn(c))) << "code " << c;
    }
    for (int v = -32768; v < 32768; ++v) ASSERT_EQ(ChromaOut(v, 8), HostChromaOut(v)) << "value " << v;
}

TEST(Lines, ValuesBetweenTheCodesRoundToTheNearestCode) {
    // The filter's results fall anywhere between the codes. Luma coming out rounds them to
    // the nearest code (a truncating constant would take about 0.4 of a code off every
    // filtered sample); on average over the video range the error is next to nothing.
    for (int depth : {8, 10, 12}) {
        const double s = 1 << (depth - 8);
        double sum = 0, worst = 0;
        int n = 0;
        for (int v = 0; v <= 4096; ++v) {
            const double exact = v * 219.0 * s / 4096.0 + 16.0 * s;
            const double err = LumaOut(v, depth) - exact;
            sum += err;
            worst = std::max(worst, std::abs(err));
            ++n;
        }
        EXPECT_LT(std::abs(sum / n), depth == 12 ? 0.2 : 0.02) << depth << " bits";
        EXPECT_LE(worst, depth == 12 ? 0.66 : 0.5) << depth << " bits";
    }
    // A flat area of 8-bit 70 (1010 in the host's units) moved onto the grid of 16 by the
    // rounding correction stays 70; the host's truncating constant would give 69.
    EXPECT_EQ(LumaIn(70, 8), 1010);
    EXPECT_EQ(LumaOut(1008, 8), 70);
    EXPECT_EQ(HostLumaOut(1008), 69);
}

TEST(Lines, EveryCodeReturnsAtEveryDepth) {
    for (int depth : {8, 10, 12}) {
        for (int c = 0; c < (1 << depth); ++c) {
            ASSERT_EQ(LumaOut(LumaIn(c, depth), depth), c) << depth << "-bit luma code " << c;
            ASSERT_EQ(ChromaOut(ChromaIn(c, depth), depth), c) << depth << "-bit chroma code " << c;
        }
    }
}

TEST(Lines, DeeperCodesLandWhereTheEightBitCodeDoes) {
    // Video-range black, white and the chroma extremes map to the same host values at
    // every depth, and the whole int16 range comes out clamped to the depth's codes.
    struct Case {
        int depth, black, white, cmin, cmid, cmax;
    } cases[] = {{8, 16, 235, 16, 128, 240}, {10, 64, 940, 64, 512, 960}, {12, 256, 3760, 256, 2048, 3840}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.depth);
        EXPECT_EQ(LumaIn(k.black, k.depth), 0);
        EXPECT_EQ(LumaIn(k.white, k.depth), 4096);
        EXPECT_EQ(ChromaIn(k.cmid, k.depth), 0);
        EXPECT_EQ(ChromaIn(k.cmin, k.depth), -2048);
        EXPECT_EQ(ChromaIn(k.cmax, k.depth), 2048);
        EXPECT_EQ(LumaOut(-32768, k.depth), 0);
        EXPECT_EQ(LumaOut(32767, k.depth), (1 << k.depth) - 1);
        EXPECT_EQ(ChromaOut(-32768, k.depth), 0);
        EXPECT_EQ(ChromaOut(32767, k.depth), (1 << k.depth) - 1);
    }
}

namespace {

StreamFormat Format(const char* header) { return ParseStreamHeader(header); }

}  // namespace

TEST(Chroma, InterlacedFourTwoZeroKeepsEachFieldsChromaInItsOwnRows) {
    // 4 rows: chroma row 0 belongs to the top field (rows 0 and 2), chroma row 1 to the
    // bottom field (rows 1 and 3).
    StreamFormat f = Format("YUV4MPEG2 W4 H4 F25:1 It C420mpeg2");
    std::vector<uint8_t> p(f.FrameBytes(), 100);
    uint8_t* cb = p.data() + 16;
    cb[0] = cb[1] = 60;   // chroma row 0
    cb[2] = cb[3] = 200;  // chroma row 1
    std::vector<YCPixel> px(16);
    PayloadToPixels(f, p.data(), px.data(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px[y * 4 + x].cb, ChromaIn(y % 2 == 0 ? 60 : 200, 8)) << "row " << y << " column " << x;

    StreamFormat prog = Format("YUV4MPEG2 W4 H4 F25:1 Ip C420mpeg2");
    PayloadToPixels(prog, p.data(), px.data(), 4);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(px[y * 4].cb, ChromaIn(y < 2 ? 60 : 200, 8)) << "row " << y;
}

TEST(Chroma, ComingOutTheBlockIsAveragedRoundedToNearest) {
    struct Case {
        const char* header;
        std::vector<int> cb;  // host values of the pixels of chroma sample 0, row by row
        int expected;         // host value that is converted
    } cases[] = {
        // 4:2:0: pixels (0,0) (1,0) (0,1) (1,1); the sum 4*v + 2 rounds half up
        {"YUV4MPEG2 W2 H2 C420jpeg", {100, 101, 101, 101}, 101},
        {"YUV4MPEG2 W2 H2 C420jpeg", {-100, -101, -101, -102}, -101},
        {"YUV4MPEG2 W2 H2 C420jpeg", {-100, -100, -101, -101}, -100},  // -100.5 rounds up
        {"YUV4MPEG2 W2 H2 C420jpeg", {0, 0, 0, 2047}, 512},
        // 4:2:2: pixels (0,0) (1,0) of row 0, (0,1) (1,1) of row 1 are another sample
        {"YUV4MPEG2 W2 H2 C422", {-7, -8, 0, 0}, -7},
        // 4:4:4: nothing to average
        {"YUV4MPEG2 W2 H2 C444", {-7, 500, 0, 0}, -7},
    };
    for (const Case& k : cases) {
        StreamFormat f = Format(k.header);
        std::vector<YCPixel> px(4);
        for (int i = 0; i < 4; ++i) px[i] = {0, static_cast<int16_t>(k.cb[i]), 0};
        std::vector<uint8_t> p(f.FrameBytes());
        PixelsToPayload(f, px.data(), 2, p.data());
        EXPECT_EQ(p[4], ChromaOut(k.expected, 8)) << k.header << " from " << k.cb[0] << " " << k.cb[1] << " "
                                                  << k.cb[2] << " " << k.cb[3];
    }
}

TEST(Chroma, EveryFormatReturnsAPayloadBitForBit) {
    // Including the padding of the pixel rows (pitch wider than the frame).
    const char* headers[] = {"YUV4MPEG2 W6 H4 C420jpeg",    "YUV4MPEG2 W6 H8 It C420paldv", "YUV4MPEG2 W6 H8 Ib C420",
                             "YUV4MPEG2 W6 H3 C422p10",     "YUV4MPEG2 W5 H3 C444p12",      "YUV4MPEG2 W8 H4 C420p12"};
    for (const char* h : headers) {
        StreamFormat f = Format(h);
        std::vector<uint8_t> in(f.FrameBytes());
        uint32_t s = 1;
        for (size_t i = 0; i < in.size(); ++i) {
            s = s * 1103515245u + 12345u;
            in[i] = static_cast<uint8_t>(s >> 16);
        }
        if (f.depth > 8)  // legal codes only
            for (size_t i = 1; i < in.size(); i += 2) in[i] &= (1 << (f.depth - 8)) - 1;
        const int pitch = f.width + 3;
        std::vector<YCPixel> px(static_cast<size_t>(pitch) * f.height);
        PayloadToPixels(f, in.data(), px.data(), pitch);
        std::vector<uint8_t> out(in.size());
        PixelsToPayload(f, px.data(), pitch, out.data());
        EXPECT_EQ(in, out) << h;
    }
}

namespace {

// The image rows that chroma row j of a format belongs to, written out independently of
// the conversion: 4:2:0 progressive rows 2j and 2j + 1, interlaced rows of one field
// (chroma rows alternate between the fields), the other samplings row j only.
std::vector<int> RowsOfChromaRow(const StreamFormat& f, int j) {
    if (f.sampling != Sampling::S420) return {j};
    if (!f.fieldChroma) return {2 * j, 2 * j + 1};
    const int first = 4 * (j / 2) + j % 2;
    return {first, first + 2};
}

}  // namespace

TEST(Chroma, EveryPixelGetsItsSamplesGoingInAndEveryBlockItsMeanComingOut) {
    // Random codes going in and random host values coming out (the filter's results are
    // any 16-bit values), each pixel and each chroma sample checked against the lines.
    // Widths below, at and past the eight pixels the 8-bit paths take per step.
    const char* headers[] = {"YUV4MPEG2 W8 H6 Ip C420jpeg",   "YUV4MPEG2 W22 H6 Ip C420jpeg",
                             "YUV4MPEG2 W6 H2 Ip C420jpeg",   "YUV4MPEG2 W8 H8 It C420mpeg2",
                             "YUV4MPEG2 W24 H8 It C420mpeg2", "YUV4MPEG2 W8 H6 It C420mpeg2",
                             "YUV4MPEG2 W18 H3 C422",         "YUV4MPEG2 W10 H4 C422p10",
                             "YUV4MPEG2 W6 H4 C444",          "YUV4MPEG2 W12 H4 Ib C420p12"};
    for (const char* h : headers) {
        StreamFormat f;
        try {
            f = Format(h);
        } catch (const std::exception&) {
            continue;  // a format the command refuses needs no conversion
        }
        const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight(), pitch = w + 2;
        const int bw = f.sampling == Sampling::S444 ? 1 : 2;
        const size_t ny = size_t(w) * f.height, nc = size_t(cw) * ch;
        uint32_t s = 7;
        auto next = [&] { return s = s * 1103515245u + 12345u, s >> 8; };
        auto sample = [&](const std::vector<uint8_t>& p, size_t i) {
            return f.depth == 8 ? int(p[i]) : int(p[2 * i] | (p[2 * i + 1] << 8));
        };

        std::vector<uint8_t> in(f.FrameBytes());
        for (size_t i = 0; i < ny + 2 * nc; ++i) {
            const int code = int(next() % (1u << f.depth));
            if (f.depth == 8) {
                in[i] = uint8_t(code);
            } else {
                in[2 * i] = uint8_t(code & 0xFF);
                in[2 * i + 1] = uint8_t(code >> 8);
            }
        }
        std::vector<YCPixel> px(size_t(pitch) * f.height);
        PayloadToPixels(f, in.data(), px.data(), pitch);
        for (int j = 0; j < ch; ++j)
            for (int r : RowsOfChromaRow(f, j))
                for (int x = 0; x < w; ++x) {
                    const YCPixel& p = px[size_t(r) * pitch + x];
                    const size_t c = size_t(j) * cw + x / bw;
                    ASSERT_EQ(p.y, LumaIn(sample(in, size_t(r) * w + x), f.depth)) << h << " row " << r << " x " << x;
                    ASSERT_EQ(p.cb, ChromaIn(sample(in, ny + c), f.depth)) << h << " row " << r << " x " << x;
                    ASSERT_EQ(p.cr, ChromaIn(sample(in, ny + nc + c), f.depth)) << h << " row " << r << " x " << x;
                }

        for (YCPixel& p : px) p = {int16_t(next()), int16_t(next()), int16_t(next())};
        std::vector<uint8_t> out(f.FrameBytes());
        PixelsToPayload(f, px.data(), pitch, out.data());
        for (int j = 0; j < ch; ++j) {
            const std::vector<int> rows = RowsOfChromaRow(f, j);
            for (int r : rows)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(sample(out, size_t(r) * w + x), LumaOut(px[size_t(r) * pitch + x].y, f.depth))
                        << h << " row " << r << " x " << x;
            const int n = int(rows.size()) * bw, shift = n == 4 ? 2 : n == 2 ? 1 : 0;
            for (int i = 0; i < cw; ++i) {
                int sb = 0, sr = 0;
                for (int r : rows)
                    for (int m = 0; m < bw; ++m) {
                        sb += px[size_t(r) * pitch + i * bw + m].cb;
                        sr += px[size_t(r) * pitch + i * bw + m].cr;
                    }
                const size_t c = size_t(j) * cw + i;
                ASSERT_EQ(sample(out, ny + c), ChromaOut((sb + n / 2) >> shift, f.depth)) << h << " chroma " << c;
                ASSERT_EQ(sample(out, ny + nc + c), ChromaOut((sr + n / 2) >> shift, f.depth)) << h << " chroma " << c;
            }
        }
    }
}
