// Behaviour of the MPEG noise filter, checked on both forms (vector and scalar).
#include <sstream>

#include "prefilter_fixture.h"

namespace {

using namespace pftest;

class MpegNoise : public ::testing::TestWithParam<MpegForm> {};

INSTANTIATE_TEST_SUITE_P(Forms, MpegNoise, ::testing::ValuesIn(kMpegForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A flat component stays exactly as it is, whatever its value, in both modes.
TEST_P(MpegNoise, FlatAreasUnchanged) {
    for (int16_t v : {int16_t(0), int16_t(320), int16_t(4096), int16_t(-2048), int16_t(32767), int16_t(-32768)}) {
        for (int F : {1, 2}) {
            for (int anim : {0, 1}) {
                Frame f(32, 24);
                Frame::Fill(f.current, [&](int, int, int c) { return int16_t(c == 0 ? v : -v / 2); });
                RunMpeg(GetParam().fn, f, F, uint8_t(anim));
                for (int y = 0; y < f.h; ++y)
                    for (int x = 0; x < f.w; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(Sample(f.edit.at(x, y), c), Sample(f.current.at(x, y), c))
                                << "value " << v << " F " << F << " animation " << anim << " at " << x << "," << y
                                << " " << ComponentName(c);
            }
        }
    }
}

// A clean step edge keeps its full contrast: candidates across the edge are rejected and
// the accepted ones on the sample's own side add nothing. A plain 3x3 mean would blur it.
TEST_P(MpegNoise, StepEdgeSurvives) {
    for (bool vertical : {true, false}) {
        Frame f(48, 32);
        Frame::Fill(f.current, [&](int x, int y, int c) {
            const bool high = vertical ? x >= 21 : y >= 15;
            return int16_t(c == 0 ? (high ? 3000 : 1000) : (high ? 600 : -600));
        });
        RunMpeg(GetParam().fn, f, 1, 1);
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(Sample(f.edit.at(x, y), c), Sample(f.current.at(x, y), c))
                        << (vertical ? "vertical" : "horizontal") << " edge, at " << x << "," << y << " "
                        << ComponentName(c);
    }
}

// Noise on both sides of an edge is smoothed, yet no sample next to the edge is pulled
// toward the other side.
TEST_P(MpegNoise, NoisyEdgeKeepsContrast) {
    testsupport::Rng rng{7};
    Frame f(48, 32);
    Frame::Fill(f.current, [&](int x, int, int c) {
        return int16_t((c == 0 ? (x >= 24 ? 3000 : 1000) : 0) + (c == 0 ? rng.Int(-6, 6) : 0));
    });
    RunMpeg(GetParam().fn, f, 1, 1);
    int changed = 0;
    for (int y = 2; y < f.h - 2; ++y) {
        for (int x = 2; x < f.w - 2; ++x) {
            const int in = f.current.at(x, y).y, out = f.edit.at(x, y).y;
            const int side = x >= 24 ? 3000 : 1000;
            changed += in != out;
            EXPECT_LE(std::abs(out - side), 6) << "at " << x << "," << y << ": " << in << " -> " << out;
        }
    }
    EXPECT_GT(changed, 100) << "the noise should have been smoothed";
}

// Probing the threshold: a flat area of value v with one sample raised by e. Every
// neighbour's ring then differs from the sample's ring in exactly one place, by |e|, so
// all eight neighbours are accepted when |e| < T (the sample moves to v + e - 8e/9,
// rounded) and all rejected otherwise.
struct ThresholdProbe {
    int component;
    int16_t flat;
    int anim;
    int16_t accepted;  // largest |e| below T
    const char* what;
};
constexpr ThresholdProbe kThresholdProbes[] = {
    {0, 320, 1, 20, "flat luma 320 with animation: L 500, T 21"},
    {0, 320, 0, 10, "flat luma 320: L 250, T 11"},
    {1, 320, 1, 40, "flat Cb 320 with animation: T 41"},
    {2, 320, 1, 40, "flat Cr 320 with animation: T 41"},
    {1, 320, 0, 20, "flat Cb 320: T 21"},
    {2, 320, 0, 20, "flat Cr 320: T 21"},
    // Below zero q rounds with -8 (animation) or -24 before the shift.
    {0, -320, 1, 21, "flat luma -320 with animation: q -21, L -525, T 22"},
    {0, -320, 0, 11, "flat luma -320: q -11, L -275, T 12"},
    {0, -10, 0, 2, "flat luma -10: q -2, L -50, T 3"},
    {0, 1600, 0, 50, "flat luma 1600: L 1250, T 51"},
};

TEST_P(MpegNoise, ThresholdFollowsLevelSum) {
    // Sample columns to probe: Y at the first and last filtered columns, chroma at the
    // even columns of the first and last group.
    for (const ThresholdProbe& probe : kThresholdProbes) {
        for (int sign : {1, -1}) {
            for (int e : {int(probe.accepted), probe.accepted + 1}) {
                Frame f(32, 16);
                const int rawPx[2] = {probe.component == 0 ? 3 : 2, probe.component == 0 ? 29 : 28};
                for (int px : rawPx) {
                    const int py = 7;
                    Frame::Fill(f.current, [&](int x, int y, int c) {
                        int v = c == probe.component ? probe.flat : 100;
                        if (c == probe.component && x == px && y == py) v += sign * e;
                        return int16_t(v);
                    });
                    f.ClearOutputs();
                    RunMpeg(GetParam().fn, f, 1, uint8_t(probe.anim));
                    const int raised = probe.flat + sign * e;
                    const int out = Sample(f.edit.at(px, py), probe.component);
                    std::ostringstream where;
                    where << probe.what << ", e " << sign * e << ", " << ComponentName(probe.component) << " at "
                          << px;
                    if (e <= probe.accepted) {
                        // Mean of the sample and eight neighbours: the quotient plus one
                        // half, cut toward zero (the approximate reciprocal of 9 may move
                        // it by one).
                        const int expected = raised + int(-8.0 * sign * e / 9.0 + 0.5);
                        EXPECT_NEAR(out, expected, 1) << where.str();
                        EXPECT_NE(out, raised) << where.str();
                    } else {
                        EXPECT_EQ(out, raised) << where.str();
                    }
                }
            }
        }
    }
}

// Zero chroma gives L = 0 and T = 1: a neighbour counts only when its ring matches the
// sample's exactly. Fixture: chroma 0 everywhere but 6 and 7 just right of the sample.
// The right neighbour's ring then differs in one place by 1 (it would be accepted, and
// the sample moved to 3, with any T above 1); every other neighbour differs by 6 or more.
TEST_P(MpegNoise, ZeroChromaGivesThresholdOne) {
    for (int component : {1, 2}) {
        for (int anim : {0, 1}) {
            for (int px : {2, 6, 28}) {
                Frame f(32, 16);
                const int py = 8;
                Frame::Fill(f.current, [&](int x, int y, int c) {
                    if (c == 0) return int16_t(500);
                    if (c != component || y != py) return int16_t(0);
                    return int16_t(x == px + 1 ? 6 : x == px + 2 ? 7 : 0);
                });
                RunMpeg(GetParam().fn, f, 1, uint8_t(anim));
                EXPECT_EQ(Sample(f.edit.at(px, py), component), 0)
                    << ComponentName(component) << " animation " << anim << " at " << px;
                // The same fixture raised to level 100 (T = 7) does move the sample.
                Frame g(32, 16);
                Frame::Fill(g.current, [&](int x, int y, int c) {
                    return int16_t(Sample(f.current.at(x, y), c) + (c == component ? 100 : 0));
                });
                RunMpeg(GetParam().fn, g, 1, uint8_t(anim));
                EXPECT_GT(Sample(g.edit.at(px, py), component), 100)
                    << ComponentName(component) << " animation " << anim << " at " << px;
            }
        }
    }
}

// Differences saturate: a sample of -30000 whose right neighbour starts a short ray of
// +30000 (so that the neighbour's ring matches its own exactly) accepts that neighbour
// alone, with the difference 60000 saturated to 32767: the mean moves the sample by about
// 16384. Wrapping 16-bit arithmetic would move it the other way.
TEST_P(MpegNoise, DifferencesSaturate) {
    const int X = 10, y = 8;
    Frame f(32, 16);
    Frame::Fill(f.current, [&](int x, int yy, int c) {
        return int16_t(c == 0 && yy == y && (x == X + 1 || x == X + 2) ? 30000 : c == 0 ? -30000 : 0);
    });
    RunMpeg(GetParam().fn, f, 1, 0);
    EXPECT_NEAR(f.edit.at(X, y).y, -30000 + 16384, 8);
}

// Any nonzero animation flag selects the animation constants; the checkbox counts only at
// exactly 1, which the driver settles when it passes the flag as 0 or 1.
TEST_P(MpegNoise, NonzeroAnimationFlagSelectsAnimationConstants) {
    testsupport::Rng rng{11};
    Frame a(48, 24), b(48, 24), one(48, 24);
    FillNatural(a.current, rng, Range::Video);
    for (Frame* g : {&b, &one})
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.pitch; ++x) g->current.at(x, y) = a.current.at(x, y);
    RunMpeg(GetParam().fn, a, 1, 0);
    RunMpeg(GetParam().fn, b, 1, 2);
    RunMpeg(GetParam().fn, one, 1, 1);
    EXPECT_TRUE(testsupport::SameImage(one.edit.data(), b.edit.data(), a.w, a.h, a.pitch));
    EXPECT_FALSE(testsupport::SameImage(a.edit.data(), one.edit.data(), a.w, a.h, a.pitch));
}

// Borders: rows 0 .. 2F-1 and h-2F .. h-1, and columns 0, 1, w-2, w-1 are copied; the
// next row and column in are filtered.
TEST_P(MpegNoise, BordersCopiedUnchanged) {
    for (int F : {1, 2}) {
        testsupport::Rng rng{uint32_t(20 + F)};
        Frame f(64, 32);
        FillNatural(f.current, rng, Range::Video);
        RunMpeg(GetParam().fn, f, F, 1);
        auto same = [&](int x, int y) {
            const YCPixel &a = f.edit.at(x, y), &b = f.current.at(x, y);
            return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
        };
        for (int y = 0; y < f.h; ++y) {
            const bool borderRow = y < 2 * F || y >= f.h - 2 * F;
            for (int x = 0; x < f.w; ++x) {
                if (borderRow || x < 2 || x >= f.w - 2) {
                    ASSERT_TRUE(same(x, y)) << "F " << F << " at " << x << "," << y;
                }
            }
        }
        // The first filtered row and the columns 2 and w-3 do change somewhere.
        int rowChanged = 0, colChanged = 0;
        for (int x = 2; x < f.w - 2; ++x) rowChanged += !same(x, 2 * F) + !same(x, f.h - 2 * F - 1);
        for (int y = 2 * F; y < f.h - 2 * F; ++y) colChanged += !same(2, y) + !same(f.w - 3, y);
        EXPECT_GT(rowChanged, 0) << "F " << F;
        EXPECT_GT(colChanged, 0) << "F " << F;
    }
}

// In field mode the window holds only rows of the sample's own field: filtering the even
// rows of an interleaved frame gives exactly the frame-mode result of the even field on
// its own, whatever the odd rows hold. The border rows become 0..3 and h-4..h-1.
TEST_P(MpegNoise, FieldModeUsesOwnFieldOnly) {
    testsupport::Rng rng{31};
    const int w = 48, fieldRows = 20;
    Frame field(w, fieldRows), frame(w, 2 * fieldRows);
    FillNatural(field.current, rng, Range::Video);
    GuardedImage other(frame.pitch, fieldRows);
    FillNatural(other, rng, Range::Full);
    for (int y = 0; y < fieldRows; ++y) {
        for (int x = 0; x < frame.pitch; ++x) {
            frame.current.at(x, 2 * y) = field.current.at(x, y);
            frame.current.at(x, 2 * y + 1) = other.at(x, y);
        }
    }
    RunMpeg(GetParam().fn, field, 1, 1);
    RunMpeg(GetParam().fn, frame, 2, 1);
    for (int y = 0; y < fieldRows; ++y) {
        EXPECT_TRUE(testsupport::SameImage(field.edit.data() + y * field.pitch, frame.edit.data() + 2 * y * frame.pitch,
                                           w, 1, frame.pitch))
            << "even row " << 2 * y;
    }
}

// Chroma is computed at the even columns only; each odd column gets its own chroma plus
// the correction of the even column on its left. Luma is filtered at every column.
TEST_P(MpegNoise, OddPixelsTakeLeftChromaCorrection) {
    testsupport::Rng rng{41};
    Frame f(64, 24);
    FillNatural(f.current, rng, Range::Video);
    RunMpeg(GetParam().fn, f, 1, 1);
    int corrected = 0;
    for (int y = 2; y < f.h - 2; ++y) {
        for (int x = 2; x < f.w - 2; x += 2) {
            for (int c = 1; c < 3; ++c) {
                const int delta = Sample(f.edit.at(x, y), c) - Sample(f.current.at(x, y), c);
                corrected += delta != 0;
                const int own = Sample(f.current.at(x + 1, y), c);
                ASSERT_EQ(Sample(f.edit.at(x + 1, y), c), std::clamp(own + delta, -32768, 32767))
                    << ComponentName(c) << " at " << x + 1 << "," << y;
            }
        }
    }
    EXPECT_GT(corrected, 50);
    // A small spike at an odd column in a flat area of 100 (below T, so a window of its
    // own would pull it back toward 100): luma is, chroma keeps its spike plus the small
    // correction of the even column on its left.
    Frame g(32, 16);
    Frame::Fill(g.current, [](int x, int y, int c) {
        return int16_t(x == 9 && y == 8 ? (c == 0 ? 105 : 110) : 100);
    });
    RunMpeg(GetParam().fn, g, 1, 1);
    EXPECT_LT(g.edit.at(9, 8).y, 104);
    for (int c = 1; c < 3; ++c) {
        const int leftDelta = Sample(g.edit.at(8, 8), c) - 100;
        EXPECT_EQ(Sample(g.edit.at(9, 8), c), 110 + leftDelta) << ComponentName(c);
        EXPECT_GE(Sample(g.edit.at(9, 8), c), 110) << ComponentName(c);
    }
}

// A call writes the first w pixels of its own rows and nothing else; split into bands it
// gives the same image as one call over all rows.
TEST_P(MpegNoise, WritesOnlyItsBand) {
    for (int F : {1, 2}) {
        testsupport::Rng rng{uint32_t(50 + F)};
        Frame whole(48, 36), band(48, 36), split(48, 36);
        FillNatural(whole.current, rng, Range::Video);
        for (Frame* g : {&band, &split})
            for (int y = 0; y < whole.h; ++y)
                for (int x = 0; x < whole.pitch; ++x) g->current.at(x, y) = whole.current.at(x, y);
        RunMpeg(GetParam().fn, whole, F, 0);
        EXPECT_TRUE(OnlyBandWritten(whole, whole.edit, 0, whole.h));
        // Bands that start and end inside the border rows and inside the filtered rows.
        for (auto [first, end] : {std::pair{1, 3}, std::pair{5, 17}, std::pair{30, 36}, std::pair{12, 12}}) {
            band.ClearOutputs();
            RunMpeg(GetParam().fn, band, F, 0, 1, first, end);
            EXPECT_TRUE(OnlyBandWritten(band, band.edit, first, end)) << "F " << F << " band " << first << ".." << end;
            if (end > first) {
                EXPECT_TRUE(testsupport::SameImage(whole.edit.data() + first * whole.pitch,
                                                   band.edit.data() + first * band.pitch, whole.w, end - first,
                                                   whole.pitch))
                    << "F " << F << " band " << first << ".." << end;
            }
        }
        RunMpeg(GetParam().fn, split, F, 0, 7);
        EXPECT_TRUE(testsupport::SameImage(whole.edit.data(), split.edit.data(), whole.pitch, whole.h, whole.pitch));
    }
}

}  // namespace
