// Frames beyond 1920 x 1088: the size classes of larger frames, the limit with and without
// the host's request for them, and re-allocation between the classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "hostkit.h"
#include "platform/aligned_memory.h"
#include "recording_stages.h"
#include "wavelet/plane_geometry.h"

namespace {

using spinetest::DriverTest;
using spinetest::IsBlack;
using spinetest::PatternLoader;
using spinetest::Rec;
using spinetest::RecordingOptions;
using spinetest::Routine;

bool Processed() { return !Rec().Of(Routine::Output).empty(); }

// Large frames on for one test, off again afterwards whatever happens.
class LargeFramesTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        EnableLargeFrames(true);
    }
    void TearDown() override {
        EnableLargeFrames(false);
        DriverTest::TearDown();
    }
};

struct ClassCase {
    int width, height;  // as given
    int S, R;
};

TEST(SizeClass, ClassicFramesKeepTheirClassesAndLargerOnesLeaveThePads) {
    const ClassCase cases[] = {
        // The three classes up to 1920 x 1088, at their edges.
        {16, 16, 1024, 512},
        {720, 480, 1024, 512},
        {721, 480, 1536, 1280},
        {1440, 1088, 1536, 1280},
        {1441, 16, 2048, 1280},
        {1920, 1088, 2048, 1280},
        // Larger: the given width or height decides, the rounded size sets S and R.
        {1088, 1920, 1536, 2048},
        {2560, 1440, 3072, 1536},
        {3840, 2160, 4096, 2304},
        {4096, 2160, 4608, 2304},
        {1920, 1089, 2048, 1280},
        {1921, 1088, 2048, 1280},
        {1920, 1200, 2048, 1280},
        {16, 1089, 512, 1280},
        {1921, 16, 2048, 256},
        {4000, 4000, 4096, 4096},
        {4096, 4096, 4608, 4352},
        {4090, 4090, 4608, 4352},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PlaneGeometry g = PlaneGeometryForFrame(c.width, c.height);
        EXPECT_EQ(g.S, c.S);
        EXPECT_EQ(g.R, c.R);
        EXPECT_EQ(g.w, RoundUpTo16(c.width));
        EXPECT_EQ(g.h, RoundUpTo16(c.height));
        EXPECT_EQ(g.scratchRow, size_t(std::max(c.S, c.R) + 4));
    }
}

// Every larger size, in steps of 16: the smallest S and R of their multiples that keep the
// pads of at least 96 columns and 32 rows (48 and 24 per side, 8 per field and side).
TEST(SizeClass, LargerClassesAreTheSmallestThatKeepThePads) {
    for (int w = 16; w <= kLargeMaxWidth; w += 16) {
        for (int h = 16; h <= kLargeMaxHeight; h += 16) {
            if (w <= kClassicMaxWidth && h <= kClassicMaxHeight) continue;
            const PlaneGeometry g = PlaneGeometryForFrame(w, h);
            ASSERT_TRUE(g.S % 512 == 0 && g.R % 256 == 0) << w << "x" << h;
            ASSERT_TRUE(g.S - w >= 96 && g.S - 512 - w < 96) << w << "x" << h << " in S " << g.S;
            ASSERT_TRUE(g.R - h >= 32 && g.R - 256 - h < 32) << w << "x" << h << " in R " << g.R;
            ASSERT_EQ(g.pl, (g.S - w) / 2);
            ASSERT_EQ(g.pc, (g.S - w) / 4);
            ASSERT_GE(g.scratchRow, size_t(g.R) + 4) << "a RowScratch row must hold a column signal";
        }
    }
}

// The classic classes need exactly what they always did: RowScratch of (S + 4) * 32 bytes
// and BandScratch of (3 S + 12) * 4.
TEST(SizeClass, ClassicScratchSizes) {
    // RowScratch: eight rows of S + 4 floats, or the AVX2 vertical stage's sixteen column
    // signals side by side in four buffers (64 R floats, plus room to start on a 64-byte
    // boundary) where that is more: in every classic class.
    for (const auto& sr : {std::pair{1024, 512}, std::pair{1536, 1280}, std::pair{2048, 1280}}) {
        const PlaneGeometry g = PlaneGeometryFor(sr.first, sr.second);
        EXPECT_EQ(g.rowScratchFloats, std::max(size_t(sr.first + 4) * 8, size_t(64) * sr.second + 16));
        EXPECT_GE(g.rowScratchFloats, size_t(sr.first + 4) * 8);
        EXPECT_EQ(g.bandScratchFloats * 4, size_t(3 * sr.first + 12) * 4);
    }
    // The figures of the classic largest class: 73,400,432 + 2 * 31,457,376 + 2 * 2,621,440 bytes of
    // blocks and eight scratch sets.
    const PlaneGeometry g = PlaneGeometryFor(2048, 1280);
    EXPECT_EQ(WorkingMemoryBytes(g), 73400432u + 2 * 31457376u + 2 * 2621440u + 8 * (81936u * 4 + 6156u * 4 + 912));
}

struct LimitCase {
    int width, height;
    bool processedWhenAsked;
};

// A host that does not ask gets the black frame beyond 1920 x 1088 as given; one that asks
// gets frames up to 4096 x 4096 after rounding, and the black frame beyond.
TEST_F(LargeFramesTest, LargeFramesOnlyForAHostThatAsks) {
    const LimitCase cases[] = {
        {1936, 1088, true}, {1920, 1104, true}, {1921, 16, true}, {16, 1089, true}, {4096, 16, true},
        {16, 4096, true},   {4081, 32, true},   {4097, 16, false}, {16, 4097, false}, {4112, 4112, false},
    };
    hostkit::HostOptions options = RecordingOptions();
    options.maxWidth = 4112;
    options.maxHeight = 4112;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetClip(3, 64, 48, PatternLoader(64, 48));
    for (bool asked : {false, true, false}) {
        EnableLargeFrames(asked);
        for (const LimitCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (asked ? ", asked" : ""));
            host.SetClip(3, c.width, c.height, PatternLoader(c.width, c.height));
            Rec().Clear();
            host.ProcessFrame(1);
            const bool expected = asked && c.processedWhenAsked;
            EXPECT_EQ(Processed(), expected);
            if (!expected) {
                EXPECT_TRUE(IsBlack(host.EditImage(), host.Pitch(), c.height));
                EXPECT_TRUE(Rec().Of(Routine::Transform).empty());
            } else {
                const PlaneGeometry g = PlaneGeometryForFrame(c.width, c.height);
                auto transforms = Rec().Of(Routine::Transform);
                ASSERT_FALSE(transforms.empty());
                EXPECT_EQ(transforms[0].transform.geometry.S, g.S);
                EXPECT_EQ(transforms[0].transform.geometry.R, g.R);
                EXPECT_EQ(SoleFilterState()->allocated.stride, g.S);
                EXPECT_EQ(SoleFilterState()->allocated.rows, g.R);
            }
        }
    }
}

// Between classic and larger classes, as between any two sizes: a new rounded size
// re-allocates (and empties the ring), the same rounded size does not.
TEST_F(LargeFramesTest, ReallocatesOnEveryChangeOfRoundedSize) {
    struct Step {
        int width, height;
        bool reallocates;
    };
    const Step steps[] = {
        {1920, 1080, false}, {2560, 1440, true}, {2550, 1436, false}, {1088, 1920, true}, {1920, 1080, true},
        {3840, 2160, true},  {3840, 2160, false}, {3856, 2160, true}, {720, 576, true},
    };
    hostkit::HostOptions options = RecordingOptions();
    options.maxWidth = 3856;
    options.maxHeight = 2160;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetClip(10, 3856, 2160, PatternLoader(3856, 2160));
    host.ProcessFrame(4, 1920, 1080);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const size_t before = platform::AllocationCountForTesting();
        host.ClearCalls();
        Rec().Clear();
        host.ProcessFrame(4, s.width, s.height);
        EXPECT_TRUE(Processed());
        EXPECT_EQ(platform::AllocationCountForTesting() - before, s.reallocates ? 37u : 0u);
        EXPECT_EQ(host.FetchedFrames(), (s.reallocates ? std::vector<int>{3, 4, 5} : std::vector<int>{}));
        const PlaneGeometry g = PlaneGeometryForFrame(s.width, s.height);
        EXPECT_EQ(SoleFilterState()->allocated.stride, g.S);
        EXPECT_EQ(SoleFilterState()->allocated.rows, g.R);
        EXPECT_TRUE(WorkingBuffersReady(host.Filter()));
    }
}

// The scratch the stages get is sized for the class: a tall class's RowScratch rows hold a
// column signal of R samples.
TEST_F(LargeFramesTest, TallClassesGetScratchRowsOfTheirHeight) {
    hostkit::HostOptions options = RecordingOptions();
    options.maxWidth = 1088;
    options.maxHeight = 1920;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetClip(3, 1088, 1920, PatternLoader(1088, 1920));
    Rec().Clear();
    host.ProcessFrame(1);
    auto transforms = Rec().Of(Routine::Transform);
    ASSERT_FALSE(transforms.empty());
    const PlaneGeometry& g = transforms[0].transform.geometry;
    EXPECT_EQ(g.S, 1536);
    EXPECT_EQ(g.R, 2048);
    EXPECT_EQ(g.scratchRow, 2052u);
    EXPECT_EQ(g.rowScratchFloats, 64u * 2048 + 16);  // the AVX2 vertical stage's lane buffers
    // The buffers handed out are that large: the last float of every worker's RowScratch
    // and of the luma block can be written.
    for (ThreadScratch& t : SoleFilterState()->scratch) t.RowScratch[g.rowScratchFloats - 1] = 1.0f;
    SoleFilterState()->buffers.lumaBlock[g.lumaBlockFloats - 1] = 1.0f;
}

}  // namespace
