// Behaviour of the mosquito noise filter, checked on both forms (vector and scalar).
#include <sstream>

#include "prefilter_fixture.h"

namespace {

using namespace pftest;

class MosquitoNoise : public ::testing::TestWithParam<MosquitoForm> {};

INSTANTIATE_TEST_SUITE_P(Forms, MosquitoNoise, ::testing::ValuesIn(kMosquitoForms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Probe fixture: one sample, a background far from it, and chosen pair members ----

enum Img { P, N, C };
struct Tap {
    Img img;
    int dx, dy;
    bool fieldRows;  // dy counts field rows of F rows
};
GuardedImage& ImageOf(Frame& f, Img img) { return img == P ? f.previous : img == N ? f.next : f.current; }

// Every sample of every image at `background`, the probed sample (X, y) of the current
// image at s. Any pair with a background member costs at least 2 |background - s|.
void SetProbe(Frame& f, int X, int y, int component, int16_t s, int16_t background) {
    f.FillAll([&](int, int, int) { return background; });
    Sample(f.current.at(X, y), component) = s;
}
void Place(Frame& f, const Tap& t, int X, int y, int F, int component, int16_t v) {
    Sample(ImageOf(f, t.img).at(X + t.dx, y + t.dy * (t.fieldRows ? F : 1)), component) = v;
}

// The nineteen pairs, in order, with their members.
struct PairRow {
    int no;
    Tap a, b;
};
constexpr PairRow kPairTable[] = {
    {1, {P, 0, 0, false}, {N, 0, 0, false}},
    {2, {P, -1, 0, false}, {N, 1, 0, false}},
    {3, {P, 1, 0, false}, {N, -1, 0, false}},
    {4, {P, -2, 0, false}, {N, 2, 0, false}},
    {5, {P, 2, 0, false}, {N, -2, 0, false}},
    {6, {P, 0, -1, true}, {N, 0, 1, true}},
    {7, {P, 0, 1, true}, {N, 0, -1, true}},
    {8, {P, 0, -1, false}, {N, 0, 1, false}},
    {9, {P, 0, 1, false}, {N, 0, -1, false}},
    {10, {C, 0, -1, true}, {C, 0, 1, true}},
    {11, {C, -1, 0, false}, {C, 1, 0, false}},
    {12, {C, -2, 0, false}, {C, 2, 0, false}},
    {13, {C, -2, -1, true}, {C, 2, 1, true}},
    {14, {C, 2, -1, true}, {C, -2, 1, true}},
    {15, {C, -1, -1, true}, {C, 1, 1, true}},
    {16, {C, 1, -1, true}, {C, -1, 1, true}},
    {17, {C, 0, -1, false}, {C, 0, 1, false}},
    {18, {C, -1, -1, false}, {C, 1, 1, false}},
    {19, {C, 1, -1, false}, {C, -1, 1, false}},
};

bool UsesFieldRows(const PairRow& row) { return row.a.fieldRows || row.b.fieldRows; }

// The worked example: a Y sample of 400 (initial threshold 25 in the standard variant)
// with 410 and 398 as the members of one pair (cost 20) and nothing else near becomes
// (3 * 808 + 800 + 4) >> 3 = 403, whichever pair it is, in every lane of the group. In
// field mode the field-row pairs reach two rows up and down; in frame mode the same
// members two rows away belong to no pair and the sample stays 400.
TEST_P(MosquitoNoise, EveryPairCanBeChosen) {
    const int y = 7;
    for (const PairRow& row : kPairTable) {
        for (int F : {1, 2}) {
            for (int X : {6, 7, 8, 9}) {
                Frame f(32, 16);
                SetProbe(f, X, y, 0, 400, -3600);
                Place(f, row.a, X, y, F, 0, 410);
                Place(f, row.b, X, y, F, 0, 398);
                RunMosquito(GetParam().fn, f, F, kStandard);
                EXPECT_EQ(f.temp.at(X, y).y, 403) << "pair " << row.no << " F " << F << " at " << X;
                if (F == 2 && UsesFieldRows(row)) {
                    f.ClearOutputs();
                    RunMosquito(GetParam().fn, f, 1, kStandard);
                    EXPECT_EQ(f.temp.at(X, y).y, 400) << "pair " << row.no << " members two rows away, frame mode";
                }
            }
        }
    }
    // Chroma of an even pixel likewise; the odd pixel to its right takes the result.
    for (int component : {1, 2}) {
        Frame f(32, 16);
        SetProbe(f, 8, y, component, 400, -3600);
        Place(f, kPairTable[0].a, 8, y, 1, component, 410);
        Place(f, kPairTable[0].b, 8, y, 1, component, 398);
        RunMosquito(GetParam().fn, f, 1, kStandard);
        EXPECT_EQ(Sample(f.temp.at(8, y), component), 403) << ComponentName(component);
        EXPECT_EQ(Sample(f.temp.at(9, y), component), 403) << ComponentName(component);
    }
}

// Pair 1 at one cost, pair 2 at another: the initial threshold of each variant, the
// rule cost <= best (a later pair of equal cost wins), and the blend of the chosen pair.
struct ChoiceCase {
    uint8_t variant;  // animation flag
    int16_t s;
    int16_t a1, b1;  // pair 1: P(0,0), N(0,0)
    int16_t a2, b2;  // pair 2: P(-1,0), N(+1,0); 0 0 = background
    int16_t expected;
    const char* what;
};
constexpr ChoiceCase kChoiceCases[] = {
    {kStandard, 400, 412, 400, 0, 0, 405, "cost 24 within threshold 25"},
    {kStandard, 400, 413, 400, 0, 0, 400, "cost 26 above threshold 25"},
    {kAnimation, 400, 420, 400, 0, 0, 408, "cost 40 within threshold 50"},
    {kStandard, 400, 420, 400, 0, 0, 400, "cost 40 above threshold 25"},
    {kAnimation, 400, 426, 400, 0, 0, 400, "cost 52 above threshold 50"},
    {kStandard, 400, 410, 400, 390, 400, 396, "equal cost 20: the later pair wins"},
    {kStandard, 400, 410, 400, 389, 400, 404, "cost 22 after cost 20: the earlier pair stays"},
    {kStandard, 400, 410, 400, 401, 399, 400, "cost 2 after cost 20"},
    {kStandard, 17, 18, 18, 0, 0, 18, "threshold 2 at 17: cost 2 taken"},
    {kStandard, -400, -410, -398, 0, 0, -403, "negative sample"},
    // Blends whose plain 16-bit sums would saturate: exact, saturated only at the end.
    {kStandard, 4000, 4010, 3998, 0, 0, 4003, "no step saturates"},
    {kStandard, 20000, 20010, 19990, 0, 0, 20000, "pair sum 40000"},
    {kStandard, -20000, -20010, -19990, 0, 0, -20000, "pair sum -40000"},
    {kStandard, 32000, 32767, 32767, 0, 0, 32575, "pair sum 65534"},
    {kStandard, -32000, -32768, -32768, 0, 0, -32576, "pair sum -65536"},
};

TEST_P(MosquitoNoise, ChoosesAndBlendsClosestPair) {
    const int X = 7, y = 7;
    for (const ChoiceCase& c : kChoiceCases) {
        Frame f(32, 16);
        // Far from the sample, and far even where 16-bit sums saturate.
        const int16_t background = int16_t(std::abs(c.s) > 16000 ? 0 : c.s > 0 ? c.s - 8000 : c.s + 8000);
        SetProbe(f, X, y, 0, c.s, background);
        Place(f, kPairTable[0].a, X, y, 1, 0, c.a1);
        Place(f, kPairTable[0].b, X, y, 1, 0, c.b1);
        if (c.a2 != 0 || c.b2 != 0) {
            Place(f, kPairTable[1].a, X, y, 1, 0, c.a2);
            Place(f, kPairTable[1].b, X, y, 1, 0, c.b2);
        }
        RunMosquito(GetParam().fn, f, 1, c.variant);
        EXPECT_EQ(f.temp.at(X, y).y, c.expected) << c.what;
    }
}

// Previous, current and next equal: every sample comes out unchanged (the odd pixels'
// chroma becomes that of the pixel on their left), bright and dark values included.
// The blend is exact, so 4096 and above do not come out as 4095 or clipped.
TEST_P(MosquitoNoise, StaticAreasUnchanged) {
    const int16_t flats[] = {4095, 4096, 4097, 8191, 16383, 16384, 20000, 32767, -4096, -4097, -20000, -32768, 0};
    for (uint8_t variant : {kStandard, kAnimation}) {
        for (int F : {1, 2}) {
            for (int16_t v : flats) {
                Frame f(32, 16);
                f.FillAll([&](int, int, int c) { return int16_t(c == 0 ? v : c == 1 ? v / 2 : -v); });
                RunMosquito(GetParam().fn, f, F, variant);
                for (int y = 0; y < f.h; ++y)
                    for (int x = 0; x < f.w; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(Sample(f.temp.at(x, y), c), Sample(f.current.at(x, y), c))
                                << "flat " << v << " at " << x << "," << y << " " << ComponentName(c);
            }
            // A still picture over the whole 16-bit range.
            testsupport::Rng rng{uint32_t(60 + F)};
            Frame f(64, 24);
            FillNatural(f.current, rng, Range::Full);
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.pitch; ++x) f.previous.at(x, y) = f.next.at(x, y) = f.current.at(x, y);
            RunMosquito(GetParam().fn, f, F, variant);
            for (int y = 0; y < f.h; ++y) {
                for (int x = 0; x < f.w; ++x) {
                    const bool filtered = y >= 2 && y < f.h - 2 && x >= 2 && x < f.w - 2;
                    const int chromaFrom = filtered && x % 2 == 1 ? x - 1 : x;
                    ASSERT_EQ(f.temp.at(x, y).y, f.current.at(x, y).y) << "at " << x << "," << y;
                    ASSERT_EQ(f.temp.at(x, y).cb, f.current.at(chromaFrom, y).cb) << "at " << x << "," << y;
                    ASSERT_EQ(f.temp.at(x, y).cr, f.current.at(chromaFrom, y).cr) << "at " << x << "," << y;
                }
            }
        }
    }
}

// A sample of magnitude at most 16 (standard) or 8 (animation), zero included, never
// changes, whatever its neighbours hold.
TEST_P(MosquitoNoise, SmallSamplesNeverChange) {
    for (auto [variant, limit] : {std::pair{kStandard, 16}, std::pair{kAnimation, 8}}) {
        for (int F : {1, 2}) {
            testsupport::Rng rng{uint32_t(70 + limit + F)};
            Frame f(48, 20);
            Frame::Fill(f.current, [&](int, int, int) { return int16_t(rng.Int(-limit, limit)); });
            Frame::Fill(f.previous, [&](int, int, int) { return int16_t(rng.Int(-3 * limit, 3 * limit)); });
            Frame::Fill(f.next, [&](int, int, int) { return int16_t(rng.Int(-3 * limit, 3 * limit)); });
            RunMosquito(GetParam().fn, f, F, variant);
            for (int y = 2; y < f.h - 2; ++y) {
                for (int x = 2; x < f.w - 2; ++x) {
                    const int chromaFrom = x % 2 == 1 ? x - 1 : x;
                    ASSERT_EQ(f.temp.at(x, y).y, f.current.at(x, y).y) << "at " << x << "," << y;
                    ASSERT_EQ(f.temp.at(x, y).cb, f.current.at(chromaFrom, y).cb) << "at " << x << "," << y;
                    ASSERT_EQ(f.temp.at(x, y).cr, f.current.at(chromaFrom, y).cr) << "at " << x << "," << y;
                }
            }
        }
    }
}

// Early stop. A group whose samples all start with a threshold of 15 or less (magnitude
// at most 240 standard, 120 animation) is decided by pair 1 alone: a cheaper pair 2 is
// never tried. One more and the threshold is 16, so the group goes on and takes pair 2.
TEST_P(MosquitoNoise, LowThresholdGroupsStopAfterFirstPair) {
    const int X = 7, y = 7;
    for (auto [variant, edge] : {std::pair{kStandard, 240}, std::pair{kAnimation, 120}}) {
        for (int s : {edge, edge + 1}) {
            Frame f(32, 16);
            f.FillAll([](int, int, int) { return int16_t(100); });  // the rest of the group is still
            f.current.at(X, y).y = int16_t(s);
            Place(f, kPairTable[0].a, X, y, 1, 0, 1000);  // pair 1 far off
            Place(f, kPairTable[0].b, X, y, 1, 0, 1000);
            Place(f, kPairTable[1].a, X, y, 1, 0, int16_t(s + 6));  // pair 2 at cost 12
            Place(f, kPairTable[1].b, X, y, 1, 0, int16_t(s));
            RunMosquito(GetParam().fn, f, 1, variant);
            const int blended = (3 * (2 * s + 6) + 2 * s + 4) >> 3;
            EXPECT_EQ(f.temp.at(X, y).y, s == edge ? s : blended)
                << (variant == kStandard ? "standard " : "animation ") << s;
        }
    }
}

// The stop is decided for the whole group: two groups with the same luma, one with still
// chroma and one with a chroma sample that matches nothing, stop at different stages and
// so give different luma. Luma at x+1: pair 1 costs 12 (stop allowed), pair 2 costs 0.
TEST_P(MosquitoNoise, EarlyStopDecidedForWholeGroup) {
    const int y = 7;
    Frame f(32, 16);
    f.FillAll([](int, int, int) { return int16_t(100); });
    for (int X : {7, 15}) {  // pixel x+1 of the groups at x = 6 and x = 14
        f.current.at(X, y).y = 400;
        Place(f, kPairTable[0].a, X, y, 1, 0, 406);
        Place(f, kPairTable[0].b, X, y, 1, 0, 400);
        Place(f, kPairTable[1].a, X, y, 1, 0, 400);
        Place(f, kPairTable[1].b, X, y, 1, 0, 400);
    }
    // Cb of pixel 14: far from everything, threshold 63.
    f.current.at(14, y).cb = 1000;
    f.previous.at(14, y).cb = -1000;
    f.next.at(14, y).cb = 3000;
    RunMosquito(GetParam().fn, f, 1, kStandard);
    EXPECT_EQ(f.temp.at(7, y).y, 402) << "still chroma: stopped after pair 1";
    EXPECT_EQ(f.temp.at(15, y).y, 400) << "unmatched chroma: went on to pair 2";
    EXPECT_EQ(f.temp.at(14, y).cb, 1000);
}

// Rows 0, 1, h-2, h-1 and columns 0, 1, w-2, w-1 are copied, in both modes; the odd
// pixels' chroma equals the filtered chroma of the pixel on their left.
TEST_P(MosquitoNoise, BordersCopiedAndOddChromaFollowsLeft) {
    for (int F : {1, 2}) {
        testsupport::Rng rng{uint32_t(80 + F)};
        Frame f(64, 24);
        FillNatural(f.current, rng, Range::Video);
        FillNeighbour(f.previous, f.current, rng, Range::Video, 1, 0);
        FillNeighbour(f.next, f.current, rng, Range::Video, -1, 0);
        RunMosquito(GetParam().fn, f, F, kAnimation);
        int oddDiffered = 0, changed = 0;
        for (int y = 0; y < f.h; ++y) {
            for (int x = 0; x < f.w; ++x) {
                const YCPixel &out = f.temp.at(x, y), &in = f.current.at(x, y);
                if (y < 2 || y >= f.h - 2 || x < 2 || x >= f.w - 2) {
                    ASSERT_TRUE(out.y == in.y && out.cb == in.cb && out.cr == in.cr)
                        << "F " << F << " border pixel " << x << "," << y;
                } else if (x % 2 == 1) {
                    const YCPixel& left = f.temp.at(x - 1, y);
                    ASSERT_EQ(out.cb, left.cb) << "at " << x << "," << y;
                    ASSERT_EQ(out.cr, left.cr) << "at " << x << "," << y;
                    oddDiffered += in.cb != f.current.at(x - 1, y).cb;
                } else {
                    changed += out.y != in.y;
                }
            }
        }
        EXPECT_GT(oddDiffered, 100);
        EXPECT_GT(changed, 100);
    }
}

// A call writes the first w pixels of its own rows and nothing else; split into bands it
// gives the same image as one call over all rows. The previous or next image may be the
// current image itself.
TEST_P(MosquitoNoise, WritesOnlyItsBand) {
    for (int F : {1, 2}) {
        testsupport::Rng rng{uint32_t(90 + F)};
        Frame whole(48, 36), band(48, 36), split(48, 36);
        FillNatural(whole.current, rng, Range::Video);
        FillNeighbour(whole.previous, whole.current, rng, Range::Video, 0, 1);
        FillNeighbour(whole.next, whole.current, rng, Range::Video, 2, 0);
        for (Frame* g : {&band, &split}) {
            for (int y = 0; y < whole.h; ++y) {
                for (int x = 0; x < whole.pitch; ++x) {
                    g->current.at(x, y) = whole.current.at(x, y);
                    g->previous.at(x, y) = whole.previous.at(x, y);
                    g->next.at(x, y) = whole.next.at(x, y);
                }
            }
        }
        RunMosquito(GetParam().fn, whole, F, kStandard);
        EXPECT_TRUE(OnlyBandWritten(whole, whole.temp, 0, whole.h));
        for (auto [first, end] : {std::pair{0, 3}, std::pair{5, 17}, std::pair{33, 36}, std::pair{12, 12}}) {
            band.ClearOutputs();
            RunMosquito(GetParam().fn, band, F, kStandard, 1, first, end);
            EXPECT_TRUE(OnlyBandWritten(band, band.temp, first, end)) << "F " << F << " band " << first << ".." << end;
            if (end > first) {
                EXPECT_TRUE(testsupport::SameImage(whole.temp.data() + first * whole.pitch,
                                                   band.temp.data() + first * band.pitch, whole.w, end - first,
                                                   whole.pitch))
                    << "F " << F << " band " << first << ".." << end;
            }
        }
        RunMosquito(GetParam().fn, split, F, kStandard, 5);
        EXPECT_TRUE(testsupport::SameImage(whole.temp.data(), split.temp.data(), whole.pitch, whole.h, whole.pitch));

        // At the first frame of a clip the previous image is the current image.
        Frame alias(48, 36), copy(48, 36);
        for (int y = 0; y < whole.h; ++y) {
            for (int x = 0; x < whole.pitch; ++x) {
                alias.current.at(x, y) = copy.current.at(x, y) = copy.previous.at(x, y) = whole.current.at(x, y);
                alias.next.at(x, y) = copy.next.at(x, y) = whole.next.at(x, y);
            }
        }
        GetParam().fn(Words(alias.current.data()), Words(alias.current.data()), Words(alias.next.data()),
                      Words(alias.temp.data()), alias.pitch, alias.w, alias.h, F, kStandard, 0, alias.h);
        RunMosquito(GetParam().fn, copy, F, kStandard);
        EXPECT_TRUE(testsupport::SameImage(copy.temp.data(), alias.temp.data(), copy.pitch, copy.h, copy.pitch));
    }
}

}  // namespace
