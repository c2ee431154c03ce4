// The conversion between Y4M samples and the host's pixels: the lines at every depth and
// the way chroma is spread over the pixels and gathered back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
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

// Every vector level of the conversions against the plain twins, pixel by pixel and byte
// by byte, on random payloads and pixels and on every code and every 16-bit value.
namespace {

std::vector<ConvertLevel> VectorLevels() {
    std::vector<ConvertLevel> levels;
    for (int l = 1; l <= static_cast<int>(OfferedConvertLevel()); ++l) levels.push_back(static_cast<ConvertLevel>(l));
    return levels;
}

const char* Component(int c) { return c == 0 ? "Y" : c == 1 ? "Cb" : "Cr"; }

// The first pixel (row, column, component) where two images differ, with both values; the
// pixels past the width (the pitch's padding) must be left as they were.
testing::AssertionResult SamePixels(const StreamFormat& f, int pitch, const std::vector<YCPixel>& expected,
                                    const std::vector<YCPixel>& actual) {
    for (int r = 0; r < f.height; ++r)
        for (int x = 0; x < pitch; ++x) {
            const YCPixel& e = expected[size_t(r) * pitch + x];
            const YCPixel& a = actual[size_t(r) * pitch + x];
            const int ev[3] = {e.y, e.cb, e.cr}, av[3] = {a.y, a.cb, a.cr};
            for (int c = 0; c < 3; ++c)
                if (ev[c] != av[c])
                    return testing::AssertionFailure() << "first difference at row " << r << ", column " << x
                                                       << (x >= f.width ? " (padding)" : "") << ", " << Component(c)
                                                       << ": twin " << ev[c] << ", level " << av[c];
        }
    return testing::AssertionSuccess();
}

// The first sample (plane, row, column) where two payloads differ, with both codes.
testing::AssertionResult SamePayload(const StreamFormat& f, const std::vector<uint8_t>& expected,
                                     const std::vector<uint8_t>& actual) {
    const int b = f.BytesPerSample();
    const size_t ny = size_t(f.width) * f.height, nc = size_t(f.ChromaWidth()) * f.ChromaHeight();
    for (size_t i = 0; i < expected.size() / b; ++i) {
        const int e = b == 1 ? expected[i] : expected[2 * i] | expected[2 * i + 1] << 8;
        const int a = b == 1 ? actual[i] : actual[2 * i] | actual[2 * i + 1] << 8;
        if (e == a) continue;
        const int plane = i < ny ? 0 : i < ny + nc ? 1 : 2;
        const size_t k = plane == 0 ? i : i - ny - (plane == 2 ? nc : 0);
        const size_t w = plane == 0 ? f.width : f.ChromaWidth();
        return testing::AssertionFailure() << "first difference in " << Component(plane) << " at row " << k / w
                                           << ", column " << k % w << ": twin " << e << ", level " << a;
    }
    return testing::AssertionSuccess();
}

struct LevelCase {
    std::string header;
    StreamFormat f;
};

// Every sampling (4:2:0 with progressive and with field chroma, 4:2:2, 4:4:4) at every
// depth, at widths below, at and past one and several vector steps (8 and 16 pixels) and
// odd ones where the sampling allows, at the smallest heights and a few more, and two
// real widths.
std::vector<LevelCase> LevelCases() {
    struct Sampling {
        const char* tags;    // interlace and colour space
        const char* siting;  // of 8-bit 4:2:0
        std::vector<int> heights;
        bool oddWidths;
    } samplings[] = {{" Ip C420", "jpeg", {2, 6}, false},
                     {" It C420", "mpeg2", {4, 8}, false},
                     {" C422", "", {1, 3}, false},
                     {" C444", "", {1, 3}, true}};
    std::vector<LevelCase> cases;
    for (const Sampling& s : samplings)
        for (int depth : {8, 10, 12}) {
            std::vector<int> widths = {2, 6, 8, 10, 14, 16, 18, 24, 30, 32, 34, 46, 48, 50, 66};
            if (s.oddWidths) widths.insert(widths.end(), {1, 3, 7, 9, 15, 17, 31, 33, 49});
            std::vector<std::pair<int, int>> sizes;
            for (int w : widths)
                for (int h : s.heights) sizes.push_back({w, h});
            sizes.push_back({1920, 8});
            sizes.push_back({3840, 4});
            for (auto [w, h] : sizes) {
                char header[64];
                std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d%s%s", w, h, s.tags,
                              depth == 8 ? s.siting : depth == 10 ? "p10" : "p12");
                cases.push_back({header, ParseStreamHeader(header)});
            }
        }
    return cases;
}

void PutSample(std::vector<uint8_t>& p, int bytes, size_t i, int v) {
    if (bytes == 1) {
        p[i] = uint8_t(v);
    } else {
        p[2 * i] = uint8_t(v & 0xFF);
        p[2 * i + 1] = uint8_t(v >> 8);
    }
}

// Converts a payload at the twins and at every vector level, compares the pixels, and
// converts the twins' pixels back at every level.
void CheckPayloadAtEveryLevel(const LevelCase& k, const std::vector<uint8_t>& in, const char* what) {
    const StreamFormat& f = k.f;
    const int pitch = f.width + 5;
    const YCPixel guard{-12345, 23456, -32768};
    std::vector<YCPixel> twin(size_t(pitch) * f.height, guard);
    PayloadToPixelsAt(ConvertLevel::Scalar, f, in.data(), twin.data(), pitch);
    std::vector<uint8_t> twinOut(in.size(), 0xA5);
    PixelsToPayloadAt(ConvertLevel::Scalar, f, twin.data(), pitch, twinOut.data());
    for (ConvertLevel level : VectorLevels()) {
        std::vector<YCPixel> px(twin.size(), guard);
        PayloadToPixelsAt(level, f, in.data(), px.data(), pitch);
        ASSERT_TRUE(SamePixels(f, pitch, twin, px)) << k.header << ", " << what << ", going in at " << ConvertLevelName(level);
        std::vector<uint8_t> out(in.size(), 0x5A);
        PixelsToPayloadAt(level, f, twin.data(), pitch, out.data());
        ASSERT_TRUE(SamePayload(f, twinOut, out)) << k.header << ", " << what << ", coming out at " << ConvertLevelName(level);
    }
}

// Converts pixels back at the twins and at every vector level and compares the payloads.
void CheckPixelsAtEveryLevel(const LevelCase& k, const std::vector<YCPixel>& px, int pitch, const char* what) {
    const StreamFormat& f = k.f;
    std::vector<uint8_t> twin(f.FrameBytes(), 0xA5);
    PixelsToPayloadAt(ConvertLevel::Scalar, f, px.data(), pitch, twin.data());
    for (ConvertLevel level : VectorLevels()) {
        std::vector<uint8_t> out(f.FrameBytes(), 0x5A);
        PixelsToPayloadAt(level, f, px.data(), pitch, out.data());
        ASSERT_TRUE(SamePayload(f, twin, out)) << k.header << ", " << what << ", coming out at " << ConvertLevelName(level);
    }
}

}  // namespace

TEST(Levels, TheProcessorOffersTheVectorLevels) {
    // The levels below are all compared with the twins only when the processor runs them;
    // every machine the command supports runs the SSE2 code.
    EXPECT_GE(static_cast<int>(OfferedConvertLevel()), static_cast<int>(ConvertLevel::Sse3));
    std::printf("conversion levels compared with the twins: up to %s\n", ConvertLevelName(OfferedConvertLevel()));
}

TEST(Levels, RandomPayloadsGiveTheTwinsPixelsAndBytes) {
    // Random bytes: above 8 bits every 16-bit word, most of them above the largest code.
    uint32_t s = 99;
    for (const LevelCase& k : LevelCases()) {
        std::vector<uint8_t> in(k.f.FrameBytes());
        for (uint8_t& b : in) b = uint8_t((s = s * 1103515245u + 12345u) >> 16);
        CheckPayloadAtEveryLevel(k, in, "random bytes");
        if (HasFatalFailure()) return;
        if (k.f.depth == 8) continue;
        // Random legal codes, so that coming out is checked on values that are not clamped.
        for (size_t i = 0; i < in.size() / 2; ++i)
            PutSample(in, 2, i, int(((s = s * 1103515245u + 12345u) >> 8) % (1u << k.f.depth)));
        CheckPayloadAtEveryLevel(k, in, "random codes");
        if (HasFatalFailure()) return;
    }
}

TEST(Levels, EveryCodeGivesTheTwinsPixels) {
    // Each plane walks through every code of the depth and past it (the largest code + 1,
    // 2^15, 2^16 - 1 are read as the largest code), starting at each multiple of the plane's
    // size until every value has been in every plane.
    for (const LevelCase& k : LevelCases()) {
        const StreamFormat& f = k.f;
        std::vector<int> codes;
        for (int c = 0; c < (1 << f.depth); ++c) codes.push_back(c);
        if (f.depth > 8) codes.insert(codes.end(), {(1 << f.depth), (1 << f.depth) + 1, 0x7FFF, 0x8000, 0xFFFF});
        const int b = f.BytesPerSample();
        const size_t ny = size_t(f.width) * f.height, nc = size_t(f.ChromaWidth()) * f.ChromaHeight();
        for (size_t start = 0; start < codes.size(); start += nc) {
            std::vector<uint8_t> in(f.FrameBytes());
            for (size_t i = 0; i < ny; ++i) PutSample(in, b, i, codes[(start + i) % codes.size()]);
            for (size_t i = 0; i < nc; ++i) {
                PutSample(in, b, ny + i, codes[(start + i) % codes.size()]);
                PutSample(in, b, ny + nc + i, codes[(start + 7 * i + 3) % codes.size()]);
            }
            CheckPayloadAtEveryLevel(k, in, "every code");
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Levels, RandomAndExtremePixelsGiveTheTwinsBytes) {
    // The filter's results are any 16-bit values: random ones, every 16-bit value in each
    // component, and blocks of the extremes (sums of four -32768 or 32767 for the chroma
    // mean, luma and chroma far beyond the clamps on both sides).
    const int extremes[] = {-32768, -32767, -30721, -2049, -1, 0, 1, 2047, 4095, 32766, 32767};
    uint32_t s = 5;
    auto next = [&] { return s = s * 1103515245u + 12345u, int16_t(s >> 12); };
    for (const LevelCase& k : LevelCases()) {
        const StreamFormat& f = k.f;
        const int pitch = f.width + 3;
        const size_t n = size_t(pitch) * f.height;
        std::vector<YCPixel> px(n);
        for (YCPixel& p : px) p = {next(), next(), next()};
        CheckPixelsAtEveryLevel(k, px, pitch, "random pixels");
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < n; ++i) {
            const int e = extremes[(i / 2 + i / size_t(pitch)) % std::size(extremes)];
            px[i] = {int16_t(e), int16_t(e), int16_t(extremes[(i * 5 + 1) % std::size(extremes)])};
        }
        CheckPixelsAtEveryLevel(k, px, pitch, "extreme pixels");
        if (HasFatalFailure()) return;
        if (f.width < 8) continue;  // no vector step: the twins' tails only
        for (int start = 0; start < 65536; start += int(n)) {
            for (size_t i = 0; i < n; ++i) {
                const int v = (start + int(i)) % 65536 - 32768;
                px[i] = {int16_t(v), int16_t(v ^ 0x5555), int16_t(-v - 1)};
            }
            CheckPixelsAtEveryLevel(k, px, pitch, "every value");
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Levels, TheLevelInUseFollowsTheCpuVariable) {
    // --cpu hands its level to the conversions through ONDREL6_CPU, as to the filter.
    const char* saved = std::getenv("ONDREL6_CPU");
    const std::string keep = saved ? saved : "";
    const ConvertLevel offered = OfferedConvertLevel();
    struct Case {
        const char* value;
        ConvertLevel expected;
    } cases[] = {{"scalar", ConvertLevel::Scalar},
                 {"sse3", ConvertLevel::Sse3},
                 {"avx2", offered},
                 {"no-such-level", offered}};
    for (const Case& c : cases) {
        setenv("ONDREL6_CPU", c.value, 1);
        EXPECT_EQ(ConvertLevelInUse(), c.expected) << c.value;
    }
    unsetenv("ONDREL6_CPU");
    EXPECT_EQ(ConvertLevelInUse(), offered);
    if (saved) setenv("ONDREL6_CPU", keep.c_str(), 1);
}

TEST(Levels, FormatsWhoseChromaRowsDoNotCoverTheFrameAreRefused) {
    // The parser refuses them; a format made by hand must not make the conversion write
    // past the frame (interlaced 4:2:0 of 6 rows would give chroma row 2 the rows 4 and 6).
    StreamFormat f = ParseStreamHeader("YUV4MPEG2 W8 H8 It C420mpeg2");
    f.height = 6;
    std::vector<uint8_t> payload(f.FrameBytes());
    std::vector<YCPixel> px(8 * 6);
    EXPECT_THROW(PayloadToPixels(f, payload.data(), px.data(), 8), std::invalid_argument);
    EXPECT_THROW(PixelsToPayload(f, px.data(), 8, payload.data()), std::invalid_argument);
}
