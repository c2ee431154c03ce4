// Every rounding entry at every kernel level against the scalar twins, bit for bit, over
// pictures that mix flat, near-flat, threshold and busy channels, the edges of the 16-bit
// range, both field arrangements, even and odd frames, pitches wider than the picture and
// shares of rows of different sizes. Rows outside the bands of a share and columns past
// the last CellGroup must come back untouched, and every treated value on the grid of 16.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_harness.h"
#include "rounding/rounding_kernels.h"

namespace {

using Entry = CorrectRoundingMode1Fn*;  // both modes

enum class Content {
    Mixed,       // every 4 by 4 tile of every component a different kind of content
    EdgeWords,   // values from the edges of the 16-bit range, spread and constant
    NearFlat,    // smooth gradients with light noise: long runs of carried error
    DarkBright,  // flat tiles around the brightness limits of mode 2 and the activity limit
};
const char* Name(Content c) {
    switch (c) {
        case Content::Mixed: return "mixed";
        case Content::EdgeWords: return "edge words";
        case Content::NearFlat: return "near-flat";
        case Content::DarkBright: return "dark and bright";
    }
    return "?";
}

struct Share {
    int32_t first, end;
};

struct Case {
    int32_t width, height, pitch;
    uint8_t perField, oddFrame;
    Content content;
    std::vector<Share> shares;  // one call per share, in this order, on the same image
    uint32_t seed;
};

std::string Describe(const Case& c) {
    std::string s = std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " + std::to_string(c.pitch) +
                    ", perField " + std::to_string(c.perField) + ", oddFrame " + std::to_string(c.oddFrame) + ", " +
                    Name(c.content) + ", shares";
    for (const Share& sh : c.shares) s += " [" + std::to_string(sh.first) + "," + std::to_string(sh.end) + ")";
    return s + ", seed " + std::to_string(c.seed);
}

int16_t Saturate(int v) { return int16_t(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// The kind of content of each tile, kept for the description of a difference.
struct Picture {
    std::vector<int16_t> words;  // pitch * height pixels, three words each
    std::vector<uint8_t> kind;   // per word
};

Picture BuildPicture(const Case& c) {
    Picture p;
    const size_t count = size_t(c.pitch) * c.height * 3;
    p.words.assign(count, 0);
    p.kind.assign(count, 0);
    testsupport::Rng rng(c.seed);
    const std::vector<int16_t>& edge = testsupport::EdgeWords();
    auto edgeWord = [&] { return edge[size_t(rng.Int(0, int(edge.size()) - 1))]; };
    // Dark and bright tiles span a whole band, so that both half-blocks (in either field
    // arrangement) see the same kind; the others are 4 by 4.
    const int tileRows = c.content == Content::DarkBright ? 8 : 4;
    // Columns past the width too: they must stay as they are.
    for (int ty = 0; ty < c.height; ty += tileRows)
        for (int tx = 0; tx < c.pitch; tx += 4) {
            // Dark and bright: a colour near the limits of 768 (luma), 256 (chroma) and
            // 1280 (the sum), with either sign, flat or near the activity limit.
            const int lumaMean = rng.Int(0, 3) == 0 ? rng.Int(-900, 900) : 768 + rng.Int(-3, 3);
            const int cbMean = (rng.Int(0, 1) ? 1 : -1) * (rng.Int(0, 2) == 0 ? rng.Int(0, 400) : 256 + rng.Int(-3, 3));
            const int crMean = (rng.Int(0, 1) ? 1 : -1) *
                               (rng.Int(0, 1) ? 1280 - std::abs(lumaMean) - std::abs(cbMean) + rng.Int(-2, 2)
                                              : 256 + rng.Int(-3, 3));
            const int darkSpread = rng.Int(0, 2) == 0 ? 12 : rng.Int(0, 2);
            for (int comp = 0; comp < 3; ++comp) {
                int kind = 0;
                switch (c.content) {
                    case Content::Mixed: kind = rng.Int(0, 11); break;
                    case Content::EdgeWords: kind = rng.Int(0, 2); break;
                    default: break;
                }
                const int base = comp == 0 ? rng.Int(-200, 1400) : rng.Int(-600, 600);
                const int16_t constantEdge = edgeWord();
                for (int y = ty; y < ty + tileRows && y < c.height; ++y)
                    for (int x = tx; x < tx + 4 && x < c.pitch; ++x) {
                        int v = 0;
                        if (c.content == Content::Mixed) {
                            switch (kind) {
                                case 0: v = base; break;                                // flat
                                case 1: v = base + rng.Int(-3, 3); break;               // near-flat
                                case 2: v = base + rng.Int(-12, 12); break;             // around the limit
                                case 3: v = base + (x - tx) * 3 + (y - ty) * 2; break;  // smooth ramp
                                case 4: v = rng.Int(-32768, 32767); break;              // busy, full range
                                case 5: v = rng.Int(0, 1) ? 32767 - rng.Int(0, 20) : -32768 + rng.Int(0, 20); break;
                                case 6: v = 32767 - rng.Int(0, 6); break;   // flat at the top
                                case 7: v = -32768 + rng.Int(0, 6); break;  // flat at the bottom
                                case 8: v = rng.Int(-40, 40); break;        // weak, near zero
                                case 9: v = edgeWord(); break;              // edge words
                                case 10: v = constantEdge; break;           // one edge word
                                default: v = base + rng.Int(-300, 300); break;  // textured
                            }
                        } else if (c.content == Content::EdgeWords) {
                            if (kind == 0) v = edgeWord();
                            else if (kind == 1) v = constantEdge;
                            else v = constantEdge + rng.Int(-2, 2);
                        } else if (c.content == Content::NearFlat) {
                            const int ramp = (x + 2 * y) / 3;
                            v = (comp == 0 ? 100 + ramp : (comp == 1 ? ramp / 4 - 200 : 40 - ramp / 8)) +
                                rng.Int(-3, 3);
                        } else {
                            const int mean = comp == 0 ? lumaMean : (comp == 1 ? cbMean : crMean);
                            v = mean + rng.Int(-darkSpread, darkSpread);
                            kind = darkSpread > 2 ? 1 : 0;
                        }
                        const size_t i = (size_t(y) * c.pitch + x) * 3 + comp;
                        p.words[i] = Saturate(v);
                        p.kind[i] = uint8_t(kind);
                    }
            }
        }
    return p;
}

// Rows that the calls of a case treat: whole bands of 8 from each share's first row.
std::vector<bool> TreatedRows(const Case& c) {
    std::vector<bool> treated(size_t(c.height), false);
    for (const Share& sh : c.shares)
        for (int32_t band = sh.first; band + 8 <= sh.end; band += 8)
            for (int32_t y = band; y < band + 8; ++y) treated[size_t(y)] = true;
    return treated;
}

void RunCase(Entry entry, const Case& c, testsupport::Outputs& out) {
    const Picture input = BuildPicture(c);
    int16_t* image = out.CopyOf("image", input.words);
    out.DescribeInputs([c, input](const std::string&, size_t i) {
        static const char* names[] = {"Y", "Cb", "Cr"};
        const size_t pixel = i / 3;
        const int x = int(pixel % size_t(c.pitch)), y = int(pixel / size_t(c.pitch));
        return std::string(names[i % 3]) + " of x " + std::to_string(x) + ", y " + std::to_string(y) + " (band " +
               std::to_string(y / 8 * 8) + ", CellGroup " + std::to_string(x / 4) + "), input " +
               std::to_string(input.words[i]) + ", tile kind " + std::to_string(input.kind[i]);
    });
    alignas(16) unsigned char scratch[512];
    std::memset(scratch, 0xA5, sizeof(scratch));  // the kernels must not rely on its contents
    for (const Share& sh : c.shares)
        entry(image, c.pitch, c.width, c.perField, c.oddFrame, sh.first, sh.end, scratch);

    // Outside the bands and past the last whole CellGroup nothing changes; inside, every
    // value lies on the grid of 16. Only the first fault is reported.
    const std::vector<bool> treated = TreatedRows(c);
    const int32_t treatedWidth = c.width / 4 * 4;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.pitch; ++x)
            for (int comp = 0; comp < 3; ++comp) {
                const size_t i = (size_t(y) * c.pitch + x) * 3 + comp;
                if (treated[size_t(y)] && x < treatedWidth) {
                    if (image[i] % 16 != 0) {
                        ADD_FAILURE() << "off the grid: " << image[i] << " at x " << x << ", y " << y
                                      << ", component " << comp;
                        return;
                    }
                } else if (image[i] != input.words[i]) {
                    ADD_FAILURE() << "changed outside the share: x " << x << ", y " << y << ", component " << comp
                                  << ", " << input.words[i] << " became " << image[i];
                    return;
                }
            }
}

std::vector<Case> BuildCases() {
    std::vector<Case> cases;
    uint32_t seed = 1;
    struct Geometry {
        int32_t width, height, pitch;
        std::vector<Share> shares;
    };
    const Geometry small[] = {
        {4, 8, 4, {{0, 8}}},                         // one CellGroup
        {6, 8, 9, {{0, 8}}},                         // width not a multiple of 4
        {64, 48, 72, {{0, 48}}},                     // pitch wider than the picture
        {64, 48, 64, {{8, 40}}},                     // a share inside the picture
        {52, 48, 52, {{0, 16}, {16, 40}, {40, 48}}}, // three shares in turn
        {102, 48, 103, {{8, 45}}},                   // end not a multiple of 8
        {18, 32, 20, {{16, 24}, {24, 24}, {0, 7}}},  // an empty share, one shorter than a band
        {44, 96, 47, {{8, 53}, {56, 96}}},           // odd band counts from mid-picture, ends off 8
        {28, 80, 28, {{0, 80}}},                     // an odd number of CellGroups, ten bands
        {36, 152, 38, {{0, 56}, {56, 149}}},         // seven, then eleven bands, the second ending off 8
    };
    for (const Geometry& g : small)
        for (uint8_t perField : {0, 1})
            for (uint8_t oddFrame : {0, 1})
                for (Content content : {Content::Mixed, Content::EdgeWords, Content::NearFlat, Content::DarkBright})
                    cases.push_back({g.width, g.height, g.pitch, perField, oddFrame, content, g.shares, seed++});

    // Whole rows of the largest picture: long runs of carried error along a band.
    cases.push_back({1920, 16, 1920, 0, 0, Content::NearFlat, {{0, 16}}, seed++});
    cases.push_back({1920, 64, 1920, 1, 1, Content::DarkBright, {{0, 64}}, seed++});
    cases.push_back({1920, 64, 1920, 0, 1, Content::EdgeWords, {{0, 64}}, seed++});
    // The largest picture in one call, and in the shares of eight workers under a wider pitch.
    cases.push_back({1920, 1088, 1920, 1, 1, Content::Mixed, {{0, 1088}}, seed++});
    std::vector<Share> eight;
    for (int32_t i = 0; i < 8; ++i) eight.push_back({8 * (i * (1088 / 8) / 8), 8 * ((i + 1) * (1088 / 8) / 8)});
    cases.push_back({1916, 1088, 2048, 0, 0, Content::Mixed, eight, seed++});
    cases.push_back({333, 1088, 340, 1, 0, Content::NearFlat, {{0, 1088}}, seed++});
    return cases;
}

TEST(RoundingKernelLevels, EveryLevelMatchesTheScalarTwins) {
    const std::vector<Case> cases = BuildCases();
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(Describe(c));

    using Check = testsupport::KernelCheck<RoundingKernels>;
    const std::vector<Check> checks = {
        {"CorrectRoundingMode1", names,
         [&](const RoundingKernels& t, size_t c, testsupport::Outputs& out) {
             RunCase(t.CorrectRoundingMode1, cases[c], out);
         }},
        {"CorrectRoundingMode2", names,
         [&](const RoundingKernels& t, size_t c, testsupport::Outputs& out) {
             RunCase(t.CorrectRoundingMode2, cases[c], out);
         }},
    };
    testsupport::RunKernelChecks(&FillRoundingKernels, checks);
}

// The scalar level is the twins throughout; each vector level replaces every entry.
TEST(RoundingKernelLevels, FillSetsEveryEntry) {
    const RoundingKernels scalar = testsupport::TableAt(&FillRoundingKernels, platform::KernelLevel::Scalar);
    EXPECT_NE(scalar.CorrectRoundingMode1, nullptr);
    EXPECT_NE(scalar.CorrectRoundingMode2, nullptr);
    const RoundingKernels sse3 = testsupport::TableAt(&FillRoundingKernels, platform::KernelLevel::Sse3);
    EXPECT_NE(sse3.CorrectRoundingMode1, scalar.CorrectRoundingMode1);
    EXPECT_NE(sse3.CorrectRoundingMode2, scalar.CorrectRoundingMode2);
    const RoundingKernels avx2 = testsupport::TableAt(&FillRoundingKernels, platform::KernelLevel::Avx2);
    EXPECT_NE(avx2.CorrectRoundingMode1, sse3.CorrectRoundingMode1);
    EXPECT_NE(avx2.CorrectRoundingMode2, sse3.CorrectRoundingMode2);
    EXPECT_NE(avx2.CorrectRoundingMode1, scalar.CorrectRoundingMode1);
    EXPECT_NE(avx2.CorrectRoundingMode2, scalar.CorrectRoundingMode2);
    // Avx512: the AVX2 kernels, as long as it has none of its own.
    const RoundingKernels avx512 = testsupport::TableAt(&FillRoundingKernels, platform::KernelLevel::Avx512);
    EXPECT_EQ(avx512.CorrectRoundingMode1, avx2.CorrectRoundingMode1);
    EXPECT_EQ(avx512.CorrectRoundingMode2, avx2.CorrectRoundingMode2);
}

}  // namespace
