// What the rounding correction does to small, hand-made pictures: busy channels go to the
// nearest multiple of 16, flat ones keep their mean through dithered error diffusion,
// mode 2 uses steps of 32 in dark flat channels, and the two fields stay apart when asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "correct_rounding_fixture.h"

namespace {

using platform::KernelLevel;
using roundingtest::AllLevels;
using roundingtest::Name;
using roundingtest::Show;
using roundingtest::SpreadOf;
using roundingtest::TestFrame;

const char* kComponent[] = {"Y", "Cb", "Cr"};

// Busy channels: every sample goes to the nearest multiple of 16, halves upwards, with
// saturation at the top. Every channel here mixes values from -9 to 32767, so all are busy.
TEST(CorrectRounding, BusyChannelsRoundToNearest) {
    struct Pair {
        int16_t in, out;
    };
    const Pair table[] = {{1000, 1008}, {1007, 1008}, {999, 992}, {-8, 0}, {-9, -16}, {32767, 32752}};
    for (int mode : {1, 2})
        for (KernelLevel level : AllLevels())
            for (int perField : {0, 1})
                for (int oddFrame : {0, 1}) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + " " + Name(level) + " perField " +
                                 std::to_string(perField) + " oddFrame " + std::to_string(oddFrame));
                    TestFrame f(32, 16, 32, uint8_t(oddFrame));
                    auto pick = [&](int x, int y, int c) { return (x + 2 * y + c) % 6; };
                    f.Fill(0, 32, 0, 16, [&](int x, int y, int c) { return table[pick(x, y, c)].in; });
                    f.Run(mode, level, perField);
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 32; ++x)
                            for (int c = 0; c < 3; ++c) {
                                const Pair& p = table[pick(x, y, c)];
                                ASSERT_EQ(f.Get(x, y, c), p.out) << p.in << " at x " << x << ", y " << y;
                            }
                }
}

// Activity exactly 128 is busy, 127 is flat. Luma of the one CellGroup: rows 0 and 1 at
// 1032, rows 2 and 3 at 1016 (column means 1024, channel mean 1024, activity 16 x 8).
// Lowering one sample to 1031 keeps the mean and leaves activity 127.
TEST(CorrectRounding, ActivityOf128IsBusy) {
    for (int mode : {1, 2})
        for (KernelLevel level : AllLevels())
            for (int activity : {128, 127}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " " + Name(level) + " activity " +
                             std::to_string(activity));
                TestFrame f(16, 8);
                f.Fill(0, 4, 0, 8, [](int, int y, int c) -> int16_t { return c ? 0 : ((y % 4) < 2 ? 1032 : 1016); });
                if (activity == 127) f.At(0, 0, 0) = 1031;
                const TestFrame input(f);
                f.Run(mode, level, 0);

                int nearest = 0;
                int sumIn = 0, sumOut = 0;
                for (int y = 0; y < 4; ++y)  // first half-block
                    for (int x = 0; x < 4; ++x) {
                        int s = input.Get(x, y, 0), out = f.Get(x, y, 0);
                        nearest += out == ((s + 8) & ~15);
                        sumIn += s;
                        sumOut += out;
                    }
                if (activity == 128) {
                    EXPECT_EQ(nearest, 16);
                } else {
                    // Flat: error diffusion keeps the sum, which rounding every 1032 and 1016
                    // up by 8 could not do.
                    EXPECT_LT(nearest, 16);
                    EXPECT_LE(std::abs(sumOut - sumIn), 48);
                }
            }
}

// Mode 1 on flat areas: values on the grid and off it both come out as mixtures of the
// three nearest levels, keeping the mean.
TEST(CorrectRounding, Mode1FlatAreasKeepTheirMean) {
    struct Row {
        int16_t y, cb, cr;
        std::set<int> yValues, chromaValues;
    };
    const Row rows[] = {
        {1024, 0, 0, {1008, 1024, 1040}, {-16, 0, 16}},
        {1032, 0, 0, {1008, 1024, 1040}, {-16, 0, 16}},
    };
    for (const Row& r : rows)
        for (KernelLevel level : AllLevels())
            for (int perField : {0, 1}) {
                SCOPED_TRACE("Y " + std::to_string(r.y) + " " + Name(level) + " perField " + std::to_string(perField));
                TestFrame f(128, 32);
                f.FillConstant(0, 128, 0, 32, r.y, r.cb, r.cr);
                f.Run(1, level, perField);
                const int16_t in[3] = {r.y, r.cb, r.cr};
                for (int c = 0; c < 3; ++c) {
                    auto spread = SpreadOf(f, c, 0, 128, 0, 32);
                    EXPECT_EQ(spread.values, c == 0 ? r.yValues : r.chromaValues)
                        << kComponent[c] << " got " << Show(spread.values);
                    EXPECT_NEAR(spread.mean, in[c], 0.5) << kComponent[c];
                }
            }
}

// Mode 2 on flat areas of one colour: which channels are bright (steps of 16 around the
// mean) and which dark (steps of 32 on a grid through the 16-level below the mean). Each
// row lists the three levels a channel may take; a bright and a dark grid share at most
// one level, so two distinct output levels tell them apart. Where the input sits well
// between the levels all three must appear.
TEST(CorrectRounding, Mode2DarkAndBrightFlatChannels) {
    struct Row {
        int16_t value[3];
        std::set<int> levels[3];
        bool allThree;
    };
    const Row rows[] = {
        // dark luma, zero chroma: steps of 32
        {{200, 0, 0}, {{160, 192, 224}, {-32, 0, 32}, {-32, 0, 32}}, true},
        {{208, 0, 0}, {{176, 208, 240}, {-32, 0, 32}, {-32, 0, 32}}, true},
        // the luma limit: 768 is still dark, 769 bright
        {{768, 0, 0}, {{736, 768, 800}, {-32, 0, 32}, {-32, 0, 32}}, false},
        {{769, 0, 0}, {{752, 768, 784}, {-32, 0, 32}, {-32, 0, 32}}, false},
        // the half-block sum: 1300 makes all three bright; 1200 leaves only Cb (300 > 256)
        {{700, 300, 300}, {{672, 688, 704}, {272, 288, 304}, {272, 288, 304}}, false},
        {{700, 300, 200}, {{656, 688, 720}, {272, 288, 304}, {160, 192, 224}}, false},
        // a sum of exactly 1280 is not bright, 1281 is
        {{720, 250, 310}, {{688, 720, 752}, {208, 240, 272}, {288, 304, 320}}, false},
        {{721, 250, 310}, {{704, 720, 736}, {224, 240, 256}, {288, 304, 320}}, false},
        // negative means: bit 4 of -208 is set, so the grid runs through the odd multiples
        {{0, -208, 0}, {{-32, 0, 32}, {-240, -208, -176}, {-32, 0, 32}}, true},
        {{0, -264, 256}, {{-32, 0, 32}, {-288, -272, -256}, {224, 256, 288}}, false},
    };
    for (const Row& r : rows)
        for (KernelLevel level : AllLevels())
            for (int perField : {0, 1})
                for (int oddFrame : {0, 1}) {
                    SCOPED_TRACE("means " + std::to_string(r.value[0]) + "/" + std::to_string(r.value[1]) + "/" +
                                 std::to_string(r.value[2]) + " " + Name(level) + " perField " +
                                 std::to_string(perField) + " oddFrame " + std::to_string(oddFrame));
                    TestFrame f(128, 32, 128, uint8_t(oddFrame));
                    f.FillConstant(0, 128, 0, 32, r.value[0], r.value[1], r.value[2]);
                    f.Run(2, level, perField);
                    for (int c = 0; c < 3; ++c) {
                        auto spread = SpreadOf(f, c, 0, 128, 0, 32);
                        const std::set<int>& want = r.levels[c];
                        if (r.allThree) {
                            EXPECT_EQ(spread.values, want) << kComponent[c] << " got " << Show(spread.values);
                        } else {
                            EXPECT_GE(spread.values.size(), 2u) << kComponent[c] << " got " << Show(spread.values);
                            for (int v : spread.values)
                                EXPECT_TRUE(want.count(v)) << kComponent[c] << ": level " << v << " not in "
                                                           << Show(want);
                        }
                        EXPECT_NEAR(spread.mean, r.value[c], 1.0) << kComponent[c];
                    }
                }
}

// Busy channels give the same values in both modes, whatever the frame.
TEST(CorrectRounding, Mode2BusyChannelsMatchMode1) {
    TestFrame input(64, 16, 64, 1);
    testsupport::Rng rng(5);
    input.Fill(0, 64, 0, 16, [&](int, int, int) { return int16_t(rng.Int(-4000, 4000)); });
    TestFrame one(input), two(input);
    one.Run(1, AllLevels().back(), 0);
    two.Run(2, AllLevels().back(), 0);
    EXPECT_TRUE(testsupport::SameImage(one.image.data(), two.image.data(), 64, 16, 64));
}

// An odd frame changes mode 2's dither in dark flat areas only; mode 1 ignores the
// frame's parity altogether.
TEST(CorrectRounding, FrameParityChangesOnlyDarkFlatAreas) {
    // Columns 0..31 dark flat, 32..63 bright flat, 64..95 busy.
    auto build = [](uint8_t oddFrame) {
        TestFrame f(96, 32, 96, oddFrame);
        f.FillConstant(0, 32, 0, 32, 200, 0, 0);
        f.FillConstant(32, 64, 0, 32, 1000, 300, 300);
        testsupport::Rng rng(11);
        f.Fill(64, 96, 0, 32, [&](int, int, int) { return int16_t(rng.Int(-3000, 3000)); });
        return f;
    };
    for (KernelLevel level : AllLevels()) {
        SCOPED_TRACE(Name(level));
        TestFrame even = build(0), odd = build(1);
        TestFrame even1 = build(0), odd1 = build(1);
        even.Run(2, level, 0);
        odd.Run(2, level, 0);
        even1.Run(1, level, 0);
        odd1.Run(1, level, 0);

        int darkDiffs = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 96; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (x < 32)
                        darkDiffs += even.Get(x, y, c) != odd.Get(x, y, c);
                    else
                        ASSERT_EQ(even.Get(x, y, c), odd.Get(x, y, c)) << "x " << x << ", y " << y;
                    ASSERT_EQ(even1.Get(x, y, c), odd1.Get(x, y, c)) << "mode 1, x " << x << ", y " << y;
                }
        EXPECT_GT(darkDiffs, 0);
    }
}

// Per field, the even rows of a band form one half-block and the odd rows the other, so
// the result of one field cannot depend on the other: no shared mean, activity or carried
// error. Without it, the same change does reach across.
TEST(CorrectRounding, FieldsStayApartPerField) {
    struct Variant {
        const char* name;
        std::function<int16_t(int, int, int, int)> odd;  // content of the odd rows: (mode, x, y, component)
    };
    testsupport::Rng rng(21);
    std::vector<int16_t> noise(64 * 16 * 3);
    for (auto& v : noise) v = int16_t(rng.Int(-2000, 2000));
    // The first variant stays flat even when mixed with the even rows, the others do not.
    const Variant variants[] = {
        {"near-equal flat odd rows",
         [](int mode, int, int, int c) -> int16_t { return c == 0 ? (mode == 1 ? 1030 : 196) : (c == 1 ? 4 : -4); }},
        {"busy odd rows", [&](int, int x, int y, int c) { return noise[(y * 64 + x) * 3 + c]; }},
        {"distant flat odd rows", [](int, int, int, int c) -> int16_t { return c == 0 ? 600 : (c == 1 ? 40 : -40); }},
    };
    for (int mode : {1, 2})
        for (KernelLevel level : AllLevels()) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " " + Name(level));
            std::vector<TestFrame> perField, together;
            for (const Variant& v : variants) {
                TestFrame f(64, 16);
                f.Fill(0, 64, 0, 16, [&](int x, int y, int c) -> int16_t {
                    if (y % 2 == 1) return v.odd(mode, x, y, c);
                    return c == 0 ? (mode == 1 ? 1032 : 200) : 0;  // even rows: one flat field
                });
                TestFrame a(f), b(f);
                a.Run(mode, level, 1);
                b.Run(mode, level, 0);
                perField.push_back(a);
                together.push_back(b);
            }
            int acrossFields = 0;
            for (size_t k = 1; k < perField.size(); ++k)
                for (int y = 0; y < 16; y += 2)
                    for (int x = 0; x < 64; ++x)
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_EQ(perField[0].Get(x, y, c), perField[k].Get(x, y, c))
                                << variants[k].name << ": even row changed at x " << x << ", y " << y;
                            acrossFields += together[0].Get(x, y, c) != together[k].Get(x, y, c);
                        }
            EXPECT_GT(acrossFields, 0) << "the fixture should show the fields mixing without per-field";
        }
}

// The generator restarts at every call, so splitting the rows differently may change the
// dither but never a busy value; the accumulators restart at every band.
TEST(CorrectRounding, SharesKeepBusyValues) {
    for (int mode : {1, 2})
        for (KernelLevel level : AllLevels()) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " " + Name(level));
            TestFrame input(64, 32, 64, 1);
            testsupport::Rng rng(31);
            // Left half flat, right half busy.
            input.FillConstant(0, 32, 0, 32, 520, 8, -8);
            input.Fill(32, 64, 0, 32, [&](int, int, int) { return int16_t(rng.Int(-5000, 5000)); });
            TestFrame whole(input), split(input);
            whole.Run(mode, level, 0, 0, 32);
            for (int first : {0, 8, 16, 24}) split.Run(mode, level, 0, first, first + 8);
            int flatDiffs = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int c = 0; c < 3; ++c) {
                        if (x >= 32)
                            ASSERT_EQ(whole.Get(x, y, c), split.Get(x, y, c)) << "x " << x << ", y " << y;
                        else
                            flatDiffs += whole.Get(x, y, c) != split.Get(x, y, c);
                    }
            // Each call of one band sees the generator from its start: band 0 matches, the
            // others (most likely) do not.
            EXPECT_GT(flatDiffs, 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int c = 0; c < 3; ++c) ASSERT_EQ(whole.Get(x, y, c), split.Get(x, y, c));
        }
}

}  // namespace

namespace {

// The start of the dither sequence, worked out by hand from the generator: lane 0 of the
// first call. The dither bit is read from the shifted and fed-back word before the words
// rotate, e.g. the fourth step: 0x4444 (lane 3) -> 0x8888, moves to lane 2 -> 0x8341,
// lane 1 -> 0xA413, lane 0 -> 0xDCB7, whose bit 4 is set. Reading it after the rotation,
// or rotating the other way, gives other sequences.
TEST(CorrectRounding, FirstCellGroupFollowsTheGenerator) {
    struct Golden {
        int mode;
        uint8_t oddFrame;
        int16_t luma;
        int16_t out[16];  // Y of the first half-block of CellGroup 0, in sample order
    };
    const Golden golden[] = {
        {1, 0, 1024, {1024, 1024, 1024, 1040, 1024, 1024, 1024, 1008, 1040, 1008, 1040, 1024, 1024, 1024, 1024, 1008}},
        {2, 0, 200, {192, 224, 160, 224, 224, 192, 160, 224, 224, 160, 192, 224, 224, 192, 160, 224}},
        {2, 1, 200, {224, 160, 224, 224, 160, 192, 224, 224, 160, 224, 192, 224, 160, 192, 224, 224}},
    };
    for (const Golden& g : golden)
        for (KernelLevel level : AllLevels()) {
            SCOPED_TRACE("mode " + std::to_string(g.mode) + " oddFrame " + std::to_string(g.oddFrame) + " " +
                         Name(level));
            TestFrame f(16, 8, 16, g.oddFrame);
            f.FillConstant(0, 16, 0, 8, g.luma, 0, 0);
            f.Run(g.mode, level, 0);
            for (int i = 0; i < 16; ++i) EXPECT_EQ(f.Get(i % 4, i / 4, 0), g.out[i]) << "sample " << i;
        }
}

}  // namespace
