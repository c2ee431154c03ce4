// How each of the eleven workers divides its stage among the host's threads: the share of
// every thread index, the thread cap of eight, the power-of-two count of the forward
// transform, the thread pairs of the output and the 8-row bands of the rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "hostkit.h"
#include "recording_stages.h"

namespace {

using spinetest::RecordingOptions;
using spinetest::DriverTest;
using spinetest::PatternLoader;
using spinetest::Rec;
using spinetest::Routine;
using spinetest::StageCall;

// (first, end, thread index or part)
typedef std::tuple<int, int, int> Piece;
typedef std::vector<Piece> Pieces;

// Shares of the common rule over `count` threads.
Pieces Split(int count, int length) {
    Pieces p;
    for (int i = 0; i < count; ++i) p.emplace_back(i * length / count, (i + 1) * length / count, i);
    return p;
}

Pieces FromBounds(const std::vector<int>& bounds) {
    Pieces p;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) p.emplace_back(bounds[i], bounds[i + 1], int(i));
    return p;
}

// Each piece `times` times, sorted, as a multiset of calls would be.
Pieces Times(Pieces p, int times) {
    Pieces out;
    for (int t = 0; t < times; ++t) out.insert(out.end(), p.begin(), p.end());
    std::sort(out.begin(), out.end());
    return out;
}

int ScratchIndex(const void* scratch, void* ThreadScratch::*kind) {
    for (int i = 0; i < kMaxWorkers; ++i)
        if (SoleFilterState()->scratch[i].*kind == scratch) return i;
    return -1;
}
int RowScratchIndex(const void* scratch) {
    for (int i = 0; i < kMaxWorkers; ++i)
        if (SoleFilterState()->scratch[i].RowScratch == scratch) return i;
    return -1;
}
int BandScratchIndex(const void* scratch) {
    for (int i = 0; i < kMaxWorkers; ++i)
        if (SoleFilterState()->scratch[i].BandScratch == scratch) return i;
    return -1;
}

Pieces Recorded(Routine r, int (*index)(const StageCall&)) {
    Pieces p;
    for (const StageCall& c : Rec().Of(r)) p.emplace_back(c.first, c.end, index(c));
    std::sort(p.begin(), p.end());
    return p;
}

// The 1280 x 720 frame used throughout: width 1280, height 720, S = 1536, R = 1280.
struct Expected {
    int threads;
    Pieces rows;        // Mpeg and mosquito stages: rows 0 .. 720
    Pieces forward;     // columns 0 .. 1280
    Pieces planeRows;   // 0 .. R = 1280
    Pieces chroma;      // 0 .. S / 2 = 768
    Pieces columns;     // 0 .. S = 1536
    Pieces output;      // (first, end, part)
    Pieces rounding;    // rows 0 .. 720 in bands of 8
};

Pieces OutputPairs(int pairs) {
    Pieces p;
    for (int k = 0; k < pairs; ++k)
        for (int part = 0; part < 2; ++part) p.emplace_back(k * 720 / pairs, (k + 1) * 720 / pairs, part);
    return p;
}

std::vector<Expected> ExpectedShares() {
    std::vector<Expected> e;
    // One thread does everything; the output runs both parts over all rows.
    e.push_back({1, Split(1, 720), Split(1, 1280), Split(1, 1280), Split(1, 768), Split(1, 1536),
                 {{0, 720, 0}, {0, 720, 1}}, Split(1, 720)});
    // Three threads: the transform and the output use two of them.
    e.push_back({3, FromBounds({0, 240, 480, 720}), FromBounds({0, 640, 1280}), FromBounds({0, 426, 853, 1280}),
                 FromBounds({0, 256, 512, 768}), FromBounds({0, 512, 1024, 1536}), {{0, 720, 0}, {0, 720, 1}},
                 FromBounds({0, 240, 480, 720})});
    // Six: a power of two (4) for the transform, three pairs for the output.
    e.push_back({6, Split(6, 720), Split(4, 1280), FromBounds({0, 213, 426, 640, 853, 1066, 1280}), Split(6, 768),
                 Split(6, 1536), OutputPairs(3), Split(6, 720)});
    // Eight, and twelve capped to eight. 90 bands of 8 rows: 11 or 12 bands a thread.
    for (int threads : {8, 12}) {
        e.push_back({threads, Split(8, 720), Split(8, 1280), Split(8, 1280), Split(8, 768), Split(8, 1536),
                     OutputPairs(4), FromBounds({0, 88, 176, 264, 360, 448, 536, 624, 720})});
    }
    return e;
}

TEST_F(DriverTest, EveryWorkerTakesItsShareAndItsOwnScratchSet) {
    for (const Expected& x : ExpectedShares()) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(std::to_string(x.threads) + " threads, rounding mode " + std::to_string(mode));
            hostkit::HostOptions options = RecordingOptions();
            options.workers = x.threads;
            options.poolThreads = 3;
            hostkit::Host host(options);
            host.SetCheck(2, 1);
            host.SetCheck(3, 1);
            host.SetTrack(3, mode);
            host.UpdateSettings();
            host.SetClip(10, 1280, 720, PatternLoader(1280, 720));
            Rec().Clear();
            host.ProcessFrame(4);  // three frames enter the ring: the per-frame stages run three times

            EXPECT_EQ(Recorded(Routine::Mpeg,
                               [](const StageCall& c) { return ScratchIndex(c.scratch, &ThreadScratch::MpegScratch); }),
                      Times(x.rows, 3));
            // The mosquito stage has no scratch: only the shares are seen.
            Pieces mosquito;
            for (const StageCall& c : Rec().Of(Routine::Mosquito)) mosquito.emplace_back(c.first, c.end, 0);
            std::sort(mosquito.begin(), mosquito.end());
            Pieces rowsOnly;
            for (const Piece& p : x.rows) rowsOnly.emplace_back(std::get<0>(p), std::get<1>(p), 0);
            EXPECT_EQ(mosquito, Times(rowsOnly, 3));
            EXPECT_EQ(Recorded(Routine::Transform, [](const StageCall& c) { return RowScratchIndex(c.scratch); }),
                      Times(x.forward, 3));

            // The row analysis is called per plane row: gather each thread's rows.
            std::map<int, std::vector<int>> rowsByThread;
            const WorkBuffers& b = SoleFilterState()->buffers;
            const int S = 1536, R = 1280;
            for (const StageCall& c : Rec().Of(Routine::LumaRow)) {
                const int i = BandScratchIndex(c.scratch);
                ASSERT_GE(i, 0);
                const ptrdiff_t planeOffset = static_cast<const float*>(c.p[0]) - b.LumaPlane;
                ASSERT_EQ(planeOffset % S, 0);
                const int y = int(planeOffset / S);
                const ptrdiff_t ringOffset = static_cast<const float*>(c.p[1]) - b.LumaRingA;
                const int slot = int((ringOffset / S - y) / R);
                ASSERT_TRUE(slot >= 0 && slot < 3);
                ASSERT_EQ(ringOffset, (ptrdiff_t(slot) * R + y) * S);
                ASSERT_EQ(static_cast<const float*>(c.p[2]) - b.LumaRingB, ringOffset);
                ASSERT_EQ(static_cast<const float*>(c.p[3]), static_cast<const float*>(c.scratch) + S + 4);
                ASSERT_EQ(c.value, S);
                rowsByThread[i].push_back(y);
            }
            Pieces planeRows;
            for (auto& [i, ys] : rowsByThread) {
                std::sort(ys.begin(), ys.end());
                const int first = ys.front(), end = ys.back() + 1;
                // Every row of the share, once per frame entering the ring.
                ASSERT_EQ(int(ys.size()), 3 * (end - first)) << "thread " << i;
                planeRows.emplace_back(first, end, i);
            }
            Pieces nonEmpty;
            for (const Piece& p : x.planeRows)
                if (std::get<0>(p) < std::get<1>(p)) nonEmpty.push_back(p);
            EXPECT_EQ(planeRows, nonEmpty);

            EXPECT_EQ(Recorded(Routine::LumaRows, [](const StageCall& c) { return RowScratchIndex(c.scratch); }),
                      Times(x.planeRows, 1));
            EXPECT_EQ(Recorded(Routine::ChromaColumns, [](const StageCall& c) { return RowScratchIndex(c.scratch); }),
                      Times(x.chroma, 2));  // Cb and Cr
            EXPECT_EQ(Recorded(Routine::SynthesizeColumns,
                               [](const StageCall& c) { return RowScratchIndex(c.scratch); }),
                      Times(x.columns, 1));
            for (const StageCall& c : Rec().Of(Routine::SynthesizeColumns)) {
                EXPECT_EQ(c.p[0], b.LumaPlane);
                EXPECT_EQ(c.p[1], static_cast<const float*>(c.scratch) + S + 4);
                EXPECT_EQ(c.value, S);
                EXPECT_EQ(c.rows, R);
            }
            EXPECT_EQ(Recorded(Routine::Output, [](const StageCall& c) { return int(c.part); }), Times(x.output, 1));
            const Routine rounding = mode == 1 ? Routine::Rounding1 : Routine::Rounding2;
            EXPECT_EQ(Recorded(rounding,
                               [](const StageCall& c) {
                                   return ScratchIndex(c.scratch, &ThreadScratch::CorrectionScratch);
                               }),
                      Times(x.rounding, 1));
            EXPECT_TRUE(Rec().Of(mode == 1 ? Routine::Rounding2 : Routine::Rounding1).empty());
        }
    }
}

TEST_F(DriverTest, OneThreadWritesOutputPartZeroThenPartOne) {
    hostkit::HostOptions options = RecordingOptions();
    options.workers = 1;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetClip(3, 64, 48, PatternLoader(64, 48));
    Rec().recordRows = false;
    host.ProcessFrame(1);
    auto output = Rec().Of(Routine::Output);
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[0].part, 0);
    EXPECT_EQ(output[1].part, 1);
}

TEST_F(DriverTest, RoundingBandsOfAFullHighFrame) {
    // 1088 rows: 136 bands, 17 bands (136 rows) for each of 8 threads.
    hostkit::Host host(RecordingOptions());
    host.SetTrack(3, 1);
    host.UpdateSettings();
    host.SetClip(3, 1920, 1088, PatternLoader(1920, 1088));
    Rec().recordRows = false;
    host.ProcessFrame(1);
    Pieces p;
    for (const StageCall& c : Rec().Of(Routine::Rounding1)) p.emplace_back(c.first, c.end, 0);
    std::sort(p.begin(), p.end());
    Pieces expected;
    for (int i = 0; i < 8; ++i) expected.emplace_back(136 * i, 136 * (i + 1), 0);
    EXPECT_EQ(p, expected);
}

TEST_F(DriverTest, ForwardSharesOf720ColumnsOverEightThreads) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(3, 720, 480, PatternLoader(720, 480));
    Rec().recordRows = false;
    host.ProcessFrame(1);
    Pieces p;
    for (const StageCall& c : Rec().Of(Routine::Transform))
        if (c.transform.slot == 1) p.emplace_back(c.first, c.end, 0);
    std::sort(p.begin(), p.end());
    Pieces expected;
    for (int i = 0; i < 8; ++i) expected.emplace_back(90 * i, 90 * (i + 1), 0);
    EXPECT_EQ(p, expected);
}

}  // namespace
