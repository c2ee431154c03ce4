// Which source frames the driver fetches for the ring: neighbours mirrored at the ends of
// the clip and of the selection, one new frame per step in steady playback, and refills
// after the ring is emptied.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "driver/workers.h"
#include "hostkit.h"
#include "recording_stages.h"

namespace {

using spinetest::RecordingOptions;
using spinetest::DriverTest;
using spinetest::PatternLoader;

constexpr int kW = 64, kH = 48;

struct FetchCase {
    const char* name;
    int frameCount;
    int selectionFirst, selectionLast;
    std::vector<int> before;   // frames rendered first, to put the ring in a state
    int n;
    std::vector<int> fetched;  // fetches of the call for frame n, in order
    std::vector<int> missing = {};
};

// Named in test output by its case name, not by its bytes.
void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }

class RingFillTest : public DriverTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(RingFillTest, FetchesTheExpectedFrames) {
    const FetchCase& c = GetParam();
    hostkit::Host host(RecordingOptions());
    host.SetClip(c.frameCount, kW, kH, PatternLoader(kW, kH, c.missing));
    host.SetSelection(c.selectionFirst, c.selectionLast);
    host.UpdateSettings();
    for (int f : c.before) host.ProcessFrame(f);
    host.ClearCalls();
    EXPECT_EQ(host.ProcessFrame(c.n), 1);
    EXPECT_EQ(host.FetchedFrames(), c.fetched);
}

const FetchCase kFetchCases[] = {
    // An empty ring: n - 1, n, n + 1 in this order.
    {"Middle", 10, 0, 9, {}, 4, {3, 4, 5}},
    // Frame 0 outside the selection: both neighbour slots from frame 1.
    {"FirstFrameOutsideSelection", 10, 3, 6, {}, 0, {1, 0, 1}},
    {"FirstFrameInsideSelection", 10, 0, 9, {}, 0, {1, 0, 1}},
    {"LastFrame", 10, 0, 9, {}, 9, {8, 9, 8}},
    {"LastFrameOutsideSelection", 10, 0, 3, {}, 9, {8, 9, 8}},
    {"OutsideSelectionAwayFromEnds", 10, 0, 3, {}, 6, {5, 6, 7}},
    // At the selection's ends the neighbour beyond it is the frame on the other side.
    {"SelectionStart", 10, 4, 7, {}, 4, {5, 4, 5}},
    {"SelectionEnd", 10, 4, 7, {}, 7, {6, 7, 6}},
    {"SelectionStartAtFrameOne", 10, 1, 7, {}, 1, {2, 1, 2}},
    // Steady playback: one new frame per step.
    {"StepForward", 10, 0, 9, {3}, 4, {5}},
    {"StepAfterFirstFrame", 10, 0, 9, {0}, 1, {2}},
    {"StepOntoLastFrame", 10, 0, 9, {7}, 8, {9}},
    {"StepBackward", 10, 0, 9, {5}, 4, {3}},
    {"SameFrameAgain", 10, 0, 9, {4}, 4, {}},
    {"Jump", 10, 0, 9, {2}, 7, {6, 7, 8}},
    {"JumpByTwo", 10, 0, 9, {2}, 4, {4, 5}},
    // A mirrored fetch is kept under the number fetched, in a slot its own lookup never
    // visits, so it is fetched again.
    {"FirstFrameAgain", 10, 0, 9, {0}, 0, {1}},
    {"LastFrameAgain", 10, 0, 9, {9}, 9, {8}},
    // One-frame clips and selections: neighbours stay inside the clip.
    {"OneFrameClip", 1, 0, 0, {}, 0, {0, 0, 0}},
    {"OneFrameSelection", 10, 5, 5, {}, 5, {6, 5, 4}},
    {"OneFrameSelectionAtClipEnd", 10, 9, 9, {}, 9, {9, 9, 8}},
    {"OneFrameSelectionAtClipStart", 10, 0, 0, {}, 0, {1, 0, 0}},
    {"TwoFrameClip", 2, 0, 1, {}, 1, {0, 1, 0}},
    // A frame the host cannot deliver leaves its slot empty: asked for again next time.
    {"UndeliveredFrame", 10, 0, 9, {}, 4, {3, 4, 5}, {5}},
    {"UndeliveredFrameAgain", 10, 0, 9, {4}, 4, {5}, {5}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RingFillTest, ::testing::ValuesIn(kFetchCases),
                         [](const ::testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

TEST_F(DriverTest, SteadyPlaybackFetchesOneFramePerCallAndReservesBeforeEachMiss) {
    hostkit::Host host(RecordingOptions());
    host.SetClip(20, kW, kH, PatternLoader(kW, kH));
    host.UpdateSettings();
    host.ProcessFrame(2);
    for (int n = 3; n < 18; ++n) {
        host.ClearCalls();
        host.ProcessFrame(n);
        ASSERT_EQ(host.FetchedFrames(), std::vector<int>{n + 1}) << "frame " << n;
        const auto& calls = host.Calls();
        // Selection query, then the reservation right before the fetch.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0].kind, hostkit::ServiceCall::QuerySelection);
        EXPECT_EQ(calls[1].kind, hostkit::ServiceCall::ReserveFrameCache);
        EXPECT_EQ(calls[1].a, host.Options().maxWidth);
        EXPECT_EQ(calls[1].b, host.Options().maxHeight);
        EXPECT_EQ(calls[1].c, 3);
        EXPECT_EQ(calls[2].kind, hostkit::ServiceCall::FetchCachedFrame);
    }
    // The ring holds n - 1, n, n + 1 in their slots.
    EXPECT_EQ(SoleFilterState()->FrameRing[16 % 3], 16);
    EXPECT_EQ(SoleFilterState()->FrameRing[17 % 3], 17);
    EXPECT_EQ(SoleFilterState()->FrameRing[18 % 3], 18);
}

TEST_F(DriverTest, EveryWayOfEmptyingTheRingRefetchesAllThreeFrames) {
    struct Case {
        const char* name;
        std::function<void(hostkit::Host&)> act;
        std::vector<int> fetched;
    };
    const Case cases[] = {
        {"UpdateSettings", [](hostkit::Host& h) { h.UpdateSettings(); }, {4, 5, 6}},
        {"SaveStart", [](hostkit::Host& h) { h.SaveStart(); }, {4, 5, 6}},
        {"CacheResetFilterOn", [](hostkit::Host& h) { h.WindowMessage(0x111, 40001, 0); }, {4, 5, 6}},
        {"CacheResetFilterOff",
         [](hostkit::Host& h) {
             h.SetFilterEnabled(false);
             h.WindowMessage(0x111, 40001, 0);
             h.SetFilterEnabled(true);
         },
         {}},
        {"OtherCommand", [](hostkit::Host& h) { h.WindowMessage(0x111, 40002, 0); }, {}},
        {"FrameSizeChange", [](hostkit::Host& h) { h.ProcessFrame(5, kW + 16, kH); }, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostkit::Host host(RecordingOptions());
        host.SetClip(10, kW, kH, PatternLoader(kW, kH));
        host.UpdateSettings();
        host.ProcessFrame(5);
        c.act(host);
        host.ClearCalls();
        host.ProcessFrame(5);
        EXPECT_EQ(host.FetchedFrames(), c.fetched);
    }
}

TEST_F(DriverTest, MosquitoFilterFetchesTheNeighboursOfEveryFrameItPrepares) {
    struct Case {
        int n;
        std::vector<int> fetched;
    };
    // For each ring miss: the frame, then its previous and next frame, except beyond the
    // clip's ends, where the frame itself stands in.
    const Case cases[] = {
        {4, {3, 2, 4, 4, 3, 5, 5, 4, 6}},
        {0, {1, 0, 2, 0, 1, 1, 0, 2}},
        {9, {8, 7, 9, 9, 8, 8, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        hostkit::Host host(RecordingOptions());
        host.SetClip(10, kW, kH, PatternLoader(kW, kH));
        host.SetCheck(3, 1);
        host.UpdateSettings();
        host.ClearCalls();
        host.ProcessFrame(c.n);
        EXPECT_EQ(host.FetchedFrames(), c.fetched);
    }
}

TEST_F(DriverTest, MosquitoFilterUsesTheCurrentImageForANeighbourTheHostCannotDeliver) {
    hostkit::Host host(RecordingOptions());
    host.SetClip(10, kW, kH, PatternLoader(kW, kH, {3}));
    host.SetCheck(2, 0);
    host.SetCheck(3, 1);
    host.UpdateSettings();
    host.ProcessFrame(4);
    std::vector<spinetest::StageCall> mosquito = spinetest::Rec().Of(spinetest::Routine::Mosquito);
    // Frames 4 and 5 are prepared (3 is not delivered); frame 4's previous is missing.
    bool sawFrame4 = false;
    for (const auto& c : mosquito) {
        ASSERT_NE(c.mosquito.previous, nullptr);
        ASSERT_NE(c.mosquito.next, nullptr);
        if (c.mosquito.previous == c.mosquito.current) {
            sawFrame4 = true;
            EXPECT_NE(c.mosquito.next, c.mosquito.current);
        }
    }
    EXPECT_TRUE(sawFrame4);
    EXPECT_EQ(SoleFilterState()->FrameRing[3 % 3], kEmptyKey);
    EXPECT_EQ(SoleFilterState()->FrameRing[4 % 3], 4);
    EXPECT_EQ(SoleFilterState()->FrameRing[5 % 3], 5);
}

}  // namespace
