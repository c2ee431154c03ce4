// The checks at the start of ProcessFrame (black frames, the two message boxes), size
// classes and re-allocation, the hand-offs between the pre-filters and the transform,
// the stage order and the rounding choice, and the vector control register.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/workers.h"
#include "host/entry_points.h"
#include "hostkit.h"
#include "platform/aligned_memory.h"
#include "platform/win_standins.h"
#include "recording_stages.h"

namespace {

using spinetest::RecordingOptions;
using spinetest::DriverTest;
using spinetest::IsBlack;
using spinetest::PatternLoader;
using spinetest::Rec;
using spinetest::Routine;

// Whether the last call ran the stages (the frame was processed rather than blacked out).
bool Processed() { return !Rec().Of(Routine::Output).empty(); }

// One input size and the size class it must land in. The class is chosen from the size rounded up
// to 16, so 712 x 470 counts as 720 x 480 and stays in the 1024 x 512 class, while 721 x 480
// counts as 736 x 480 and moves up to 1536 x 1280.
struct SizeCase {
    int width, height;
    int stride, rows;  // expected size class
};

TEST_F(DriverTest, SizeClassFollowsTheRoundedFrameSize) {
    // The sizes sit on both sides of the class borders: 720 against 721 wide, 480 against 481
    // high, and 1440 against 1441 wide. Crossing the border in one direction alone is enough to
    // leave a class, and the row count of a class does not follow from its stride: 1280 rows go
    // with both 1536 and 2048.
    const SizeCase cases[] = {
        {16, 16, 1024, 512},    {720, 480, 1024, 512},   {712, 470, 1024, 512},  {721, 480, 1536, 1280},
        {720, 481, 1536, 1280}, {1440, 1080, 1536, 1280}, {1441, 720, 2048, 1280}, {1920, 1088, 2048, 1280},
    };
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        host.SetClip(3, c.width, c.height, PatternLoader(c.width, c.height));
        // Without this, 712 x 470 straight after 720 x 480 would find frame 1 and its neighbours
        // still in the ring, no transform would be recorded, and the ASSERT_FALSE below would stop
        // the test.
        host.SaveStart();  // a size that rounds like the last one keeps the ring
        Rec().Clear();
        host.ProcessFrame(1);
        auto transforms = Rec().Of(Routine::Transform);
        ASSERT_FALSE(transforms.empty());
        EXPECT_EQ(transforms[0].transform.geometry.S, c.stride);
        EXPECT_EQ(transforms[0].transform.geometry.R, c.rows);
        EXPECT_EQ(SoleFilterState()->allocated.stride, c.stride);
        EXPECT_EQ(SoleFilterState()->allocated.rows, c.rows);
        // Stages see the size rounded up to 16; the host gets its own values back.
        EXPECT_EQ(transforms[0].frameWidth, (c.width + 15) / 16 * 16);
        // Integer division does the rounding: for a height of 470, 485 / 16 is 30 and 30 * 16 is
        // 480. A height that is already a multiple of 16, such as 480, stays as it is.
        EXPECT_EQ(transforms[0].frameHeight, (c.height + 15) / 16 * 16);
    }
}

// The trigger is the rounded size, not the size class. 1276 x 714 rounds to 1280 x 720 and keeps
// the buffers, but going from 720 x 576 to 704 x 576 allocates again although both use the 1536 x
// 1280 class. Each step is judged against the one before it, so the steps can't be reordered
// without working out the flags anew.
TEST_F(DriverTest, ReallocatesOnlyWhenTheRoundedSizeChanges) {
    struct Step {
        int width, height;
        bool reallocates;
    };
    // InitFilter allocates for 1920 x 1088; 1080 rounds up to it.
    const Step steps[] = {
        {1920, 1080, false}, {1920, 1088, false}, {1280, 720, true}, {1280, 720, false}, {1276, 714, false},
        {720, 576, true},    {704, 576, true},    {720, 576, true},  {720, 570, false},
    };
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(10, 1920, 1088, PatternLoader(1920, 1088));
    // The first step expects no allocation and no fetch, which holds only if frames 3, 4 and 5 are
    // already in the ring. Every step then asks for frame 4 again, so a fetch can only come from a
    // ring that was emptied.
    host.ProcessFrame(4, 1920, 1080);  // fill the ring
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        // The counter runs on across steps and tests, so only its difference over this one call
        // says anything. The calls are cleared for the same reason: FetchedFrames must report this
        // step alone.
        const size_t before = platform::AllocationCountForTesting();
        host.ClearCalls();
        host.ProcessFrame(4, s.width, s.height);
        const size_t allocations = platform::AllocationCountForTesting() - before;
        // 8 scratch sets of 4 buffers and 5 plane blocks.
        EXPECT_EQ(allocations, s.reallocates ? 37u : 0u);
        // Re-allocation empties the ring: all three frames are prepared again.
        EXPECT_EQ(host.FetchedFrames(), (s.reallocates ? std::vector<int>{3, 4, 5} : std::vector<int>{}));
        // What is remembered is the rounded size, not the one the host passed. After 1276 x 714 it
        // reads 1280 x 720, and this is why sizes within the same multiple of 16 compare as equal.
        EXPECT_EQ(SoleFilterState()->rememberedWidth, (s.width + 15) / 16 * 16);
        EXPECT_EQ(SoleFilterState()->rememberedHeight, (s.height + 15) / 16 * 16);
    }
}

// A re-allocation must not read the trackbars. The values for track 7 are noted, the trackbar is
// moved to 15 without an update, and a frame of a new size forces the buffers to be made again.
// Thresholds worked out from the trackbar at that point would differ from the noted ones.
TEST_F(DriverTest, ThresholdsInForceAfterReallocationAreThoseOfTheLastUpdate) {
    hostkit::Host host(RecordingOptions());
    host.SetTrack(0, 7);
    host.UpdateSettings();
    const float luma = SoleFilterState()->TemporalVectors[0][0];
    const float first = SoleFilterState()->thresholds[3];
    host.SetTrack(0, 15);  // not applied: no UpdateSettings
    host.SetClip(3, 704, 576, PatternLoader(704, 576));
    host.ProcessFrame(1);
    // Exact comparison of floats is right here: the values must be the very ones left by the last
    // update, not a result computed a second time.
    EXPECT_EQ(SoleFilterState()->TemporalVectors[0][0], luma);
    EXPECT_EQ(SoleFilterState()->thresholds[3], first);
}

// Every block a re-allocation hands out starts zero-filled, so that slots a failed fetch
// leaves unfilled never show what the heap held before.
TEST_F(DriverTest, ReallocatedBuffersAreZeroFilled) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(3, 64, 48, PatternLoader(64, 48));
    host.ProcessFrame(1);
    // These are the dimensions of the smallest size class, which both 64 x 48 and 80 x 48 use. The
    // byte counts below are built from them and hold for no other class.
    const size_t S = 1024, R = 512, N = S * R, Nc = N / 2;
    // Visits each block with its size in bytes. The sizes are written out by hand and must not
    // exceed what the filter allocates, because the first pass writes through them. The state is
    // read anew on each call, so the second pass sees the blocks that replaced the dirtied ones.
    auto everyBlock = [&](auto&& visit) {
        for (ThreadScratch& t : SoleFilterState()->scratch) {
            visit(t.RowScratch, (S + 4) * 32);
            visit(t.BandScratch, (3 * S + 12) * 4);
            visit(t.CorrectionScratch, size_t(512));
            visit(t.MpegScratch, size_t(400));
        }
        const WorkBuffers& b = SoleFilterState()->buffers;
        // Per luma position there are 28 bytes: two rings of three slots of 4-byte floats make 24,
        // and the plane adds 4. The extra 4 positions leave 112 bytes, which covers the 16-byte
        // gaps between the parts.
        visit(b.lumaBlock, (N + 4) * 28);
        visit(b.chroma1Block, 24 * Nc + 96);
        visit(b.ChromaOut1, 2 * Nc);
        visit(b.chroma2Block, 24 * Nc + 96);
        visit(b.ChromaOut2, 2 * Nc);
    };
    // Dirty every block, then change the size within the same size class.
    everyBlock([](void* p, size_t bytes) { std::memset(p, 0xAB, bytes); });
    // 64 x 48 and 80 x 48 differ after rounding, so the buffers are allocated again, yet both stay
    // in the 1024 x 512 class. The class must not change, or the sizes in everyBlock would no
    // longer fit; the assertion on the stride guards this before any block is read.
    host.SetClip(3, 80, 48, PatternLoader(80, 48));
    host.ProcessFrame(1, 80, 48);
    ASSERT_EQ(SoleFilterState()->allocated.stride, 1024);
    // The stages are recorders here: they write nothing into the planes.
    int index = 0;
    // Non-zero bytes are counted and checked once per block, so a dirty block gives one failure
    // instead of millions. The index follows the order of the visits: with 8 scratch sets of 4
    // buffers, 0 to 31 are scratch buffers, 32 is lumaBlock and 33 is chroma1Block.
    everyBlock([&](void* p, size_t bytes) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; ++i) nonZero += c[i] != 0;
        EXPECT_EQ(nonZero, 0u) << "block " << index;
        ++index;
    });
}

// A clearedRows of -1 marks a frame that must be processed. An empty messages list beside a row
// count marks a frame that is refused silently.
struct BlackCase {
    const char* name;
    int maxWidth, maxHeight;
    int width, height;
    int clearedRows;              // rows of editImage set to zero
    std::vector<int> messages;    // the values in the message boxes: height first
};

// Two limits are at work. A frame above 1920 x 1088 that still fits the host's image comes back
// black without a message; one whose rounded size exceeds the host's maximum also gets a message
// for each direction that is too small. For 1281 x 721 in a 1280 x 720 image these name 736 and
// then 1296. The rows cleared follow the unrounded height, 1089 in OneRowHigher, cut off at
// maxHeight.
TEST_F(DriverTest, FramesThatCannotBeProcessedComeBackBlack) {
    const BlackCase cases[] = {
        {"WidestAndHighestProcessed", 1920, 1088, 1920, 1088, -1, {}},
        {"SixteenWider", 2048, 1152, 1936, 1088, 1088, {}},
        {"OnePixelWider", 2048, 1152, 1921, 1088, 1088, {}},
        {"OneRowHigher", 2048, 1152, 1920, 1089, 1089, {}},
        {"WiderThanHost", 1920, 1088, 1921, 1080, 1080, {1936}},
        {"HostTooSmallForBoth", 1280, 720, 1281, 721, 720, {736, 1296}},
        {"HostTooLowOnly", 1280, 720, 1280, 721, 720, {736}},
        // The height the frame gives exceeds the image: never clear more than maxHeight rows.
        {"HeightBeyondTheImage", 1920, 720, 1280, 1000, 720, {1008}},
    };
    winstandins::SetMessageBoxEcho(false);
    for (const BlackCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostkit::HostOptions options = RecordingOptions();
        options.maxWidth = c.maxWidth;
        options.maxHeight = c.maxHeight;
        hostkit::Host host(options);
        host.UpdateSettings();
        // One source row more than the frame, so that the row below a black frame shows.
        const int loadW = std::min(c.width, c.maxWidth), loadH = std::min(c.height + 1, c.maxHeight);
        // For 1920 x 1089 this loads 1090 rows, so that row 1089 holds source pixels and would
        // show a clear that went to the rounded height of 1104. Where the host's image is smaller
        // than the frame, the clip is cut to the image.
        host.SetClip(3, loadW, loadH, PatternLoader(loadW, loadH));
        YCPixel* edit = host.MutableEditImage();
        winstandins::ClearCalls();
        Rec().Clear();
        host.ClearCalls();
        // ProcessFrame copies the source in first; look at what it leaves.
        EXPECT_EQ(host.ProcessFrame(1, c.width, c.height), 1);
        if (c.clearedRows < 0) {
            EXPECT_TRUE(Processed());
        } else {
            EXPECT_FALSE(Processed());
            EXPECT_TRUE(host.Calls().empty()) << "a refused frame asks nothing of the host";
            EXPECT_TRUE(IsBlack(edit, c.maxWidth, c.clearedRows));
            // When every row of the image was cleared there is no row below, and reading one would
            // run past the end of the image.
            if (c.clearedRows < c.maxHeight) {
                // The row below is the host's, untouched (the copy of the source is not black).
                const YCPixel& below = edit[size_t(c.clearedRows) * c.maxWidth + 1];
                EXPECT_FALSE(below.y == 0 && below.cb == 0 && below.cr == 0);
            }
        }
        std::vector<int> shown;
        std::vector<std::string> order;
        for (const auto& call : winstandins::Calls()) {
            order.push_back(call.function);
            if (call.function == "MessageBoxA") {
                EXPECT_EQ(call.args[0], winstandins::kDesktopWindow);
                EXPECT_EQ(call.args[1], 0) << "OK button only";
                EXPECT_EQ(call.strings[1], "Ondrel6");
                const std::string& text = call.strings[0];
                // The number sits between the two fixed parts of the message.
                const size_t space = text.find(' ');
                ASSERT_NE(space, std::string::npos);
                // The first space in the text stands before the number, and stoi stops at the
                // space after it. Searching by bytes works in Shift-JIS because the second byte of
                // a two-byte character is never 0x20.
                shown.push_back(std::stoi(text.substr(space + 1)));
            }
        }
        EXPECT_EQ(shown, c.messages);
        // Each message must be one GetDesktopWindow followed by one MessageBoxA, so two messages
        // give four calls in alternation. Frames without a message expect an empty list, which
        // also rules out a window lookup with no box after it.
        std::vector<std::string> expectedOrder;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            expectedOrder.push_back("GetDesktopWindow");
            expectedOrder.push_back("MessageBoxA");
        }
        EXPECT_EQ(order, expectedOrder);
    }
    winstandins::SetMessageBoxEcho(true);
}

TEST_F(DriverTest, MessageTextsAreTheShiftJisBytesWithTheRoundedSize) {
    winstandins::SetMessageBoxEcho(false);
    hostkit::HostOptions options = RecordingOptions();
    options.maxWidth = 640;
    options.maxHeight = 352;
    hostkit::Host host(options);
    host.SetClip(3, 640, 352, PatternLoader(640, 352));
    winstandins::ClearCalls();
    // Both directions exceed the 640 x 352 image. 700 rounds up to 704 and 360 to 368, and the
    // texts must name these rounded values, since a maximum of 700 x 360 would still be too small.
    host.ProcessFrame(1, 700, 360);
    std::vector<std::string> texts;
    for (const auto& call : winstandins::Calls())
        if (call.function == "MessageBoxA") texts.push_back(call.strings[0]);
    ASSERT_EQ(texts.size(), 2u);
    // 「システムの設定」の「最大画像サイズ」の「高さ」を 368 以上に設定し、AviUtlを再起動してください
    const std::string height =
        "\x81u\x83V\x83X\x83" "e\x83\x80\x82\xCC\x90\xDD\x92\xE8\x81v\x82\xCC\x81u\x8D\xC5\x91\xE5\x89\xE6"
        "\x91\x9C\x83T\x83" "C\x83Y\x81v\x82\xCC\x81u\x8D\x82\x82\xB3\x81v\x82\xF0 368 \x88\xC8\x8F\xE3\x82\xC9"
        "\x90\xDD\x92\xE8\x82\xB5\x81" "AAviUtl\x82\xF0\x8D\xC4\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
        "\x82\xB3\x82\xA2";
    // 「システムの設定」の「最大画像サイズ」の「幅」を 704 以上に設定し、AviUtlを再起動してください
    const std::string width =
        "\x81u\x83V\x83X\x83" "e\x83\x80\x82\xCC\x90\xDD\x92\xE8\x81v\x82\xCC\x81u\x8D\xC5\x91\xE5\x89\xE6"
        "\x91\x9C\x83T\x83" "C\x83Y\x81v\x82\xCC\x81u\x95\x9D\x81v\x82\xF0 704 \x88\xC8\x8F\xE3\x82\xC9"
        "\x90\xDD\x92\xE8\x82\xB5\x81" "AAviUtl\x82\xF0\x8D\xC4\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
        "\x82\xB3\x82\xA2";
    // The byte strings above are closed and reopened wherever a hex escape is followed by a letter
    // from A to F, in either case. A hex escape takes in every hex digit after it, so \x83 and a
    // plain e written together would be read as one number.
    EXPECT_EQ(texts[0], height);
    EXPECT_EQ(texts[1], width);
    // What the stand-in prints on the terminal.
    EXPECT_EQ(winstandins::ShiftJisToUtf8(texts[0]),
              "\u300c\u30b7\u30b9\u30c6\u30e0\u306e\u8a2d\u5b9a\u300d\u306e\u300c\u6700\u5927\u753b\u50cf\u30b5"
              "\u30a4\u30ba\u300d\u306e\u300c\u9ad8\u3055\u300d\u3092 368 \u4ee5\u4e0a\u306b\u8a2d\u5b9a\u3057"
              "\u3001AviUtl\u3092\u518d\u8d77\u52d5\u3057\u3066\u304f\u3060\u3055\u3044");
    // The message is shown again for every frame that fails.
    winstandins::ClearCalls();
    host.ProcessFrame(2, 700, 360);
    int boxes = 0;
    for (const auto& call : winstandins::Calls()) boxes += call.function == "MessageBoxA";
    EXPECT_EQ(boxes, 2);
    winstandins::SetMessageBoxEcho(true);
}

// A failed allocation is remembered together with the size it was tried for. Frames of that
// rounded size stay black without another attempt, and only a different rounded size leads to a
// new one.
TEST_F(DriverTest, FailedAllocationGivesBlackFramesUntilTheSizeChanges) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(5, 704, 576, PatternLoader(704, 576));
    platform::SetAllocationFailureForTesting(true);
    host.ProcessFrame(1);
    // The seam is turned off at once, so that the black frames that follow can only come from the
    // remembered failure. A new attempt would now succeed and raise the allocation count.
    platform::SetAllocationFailureForTesting(false);
    EXPECT_FALSE(SoleFilterState()->AllocOk);
    EXPECT_FALSE(Processed());
    EXPECT_TRUE(IsBlack(host.EditImage(), host.Pitch(), 576));

    // Same size again: no new attempt, still black.
    const size_t before = platform::AllocationCountForTesting();
    Rec().Clear();
    host.ProcessFrame(2);
    EXPECT_EQ(platform::AllocationCountForTesting(), before);
    EXPECT_FALSE(Processed());
    EXPECT_TRUE(IsBlack(host.EditImage(), host.Pitch(), 576));
    // The copy of the source below the rounded height stays.
    host.SetClip(5, 704, 590, PatternLoader(704, 590));
    // 570 rounds to 576, the size that failed, so no new attempt is made. Here the rounded height
    // is what gets cleared: all 576 rows are black, and row 576, loaded from the 590-row clip,
    // keeps its pixels.
    host.ProcessFrame(2, 704, 570);
    EXPECT_TRUE(IsBlack(host.EditImage(), host.Pitch(), 576));
    EXPECT_FALSE(IsBlack(host.EditImage() + size_t(576) * host.Pitch(), host.Pitch(), 1));

    // Another size tries again.
    host.SetClip(5, 720, 576, PatternLoader(720, 576));
    host.ProcessFrame(2);
    EXPECT_TRUE(SoleFilterState()->AllocOk);
    EXPECT_TRUE(Processed());

    // ExitFilter after a failed allocation, and a second ExitFilter, free nothing twice.
    platform::SetAllocationFailureForTesting(true);
    // Leaves the filter in the failed state once more, coming from 720 x 576 with good buffers, so
    // that ExitFilter has to cope with blocks that were released and never replaced.
    host.ProcessFrame(2, 704, 576);
    platform::SetAllocationFailureForTesting(false);
    EXPECT_EQ(host.ExitFilter(), 1);
    EXPECT_EQ(host.ExitFilter(), 1);
}

// After ExitFilter there is no filter state at all, and ProcessFrame has to notice this before it
// touches a buffer or asks the host for a frame. It still returns 1 and clears the image.
TEST_F(DriverTest, AfterExitFilterFramesAreBlackAndNoBufferIsTouched) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(5, 320, 240, PatternLoader(320, 240));
    host.ProcessFrame(1);
    EXPECT_EQ(host.ExitFilter(), 1);
    EXPECT_EQ(host.ExitFilter(), 1);  // a second call frees nothing
    Rec().Clear();
    host.ClearCalls();
    EXPECT_EQ(host.ProcessFrame(2), 1);
    EXPECT_TRUE(IsBlack(host.EditImage(), host.Pitch(), 240));
    EXPECT_FALSE(Processed());
    EXPECT_TRUE(host.Calls().empty());
    // A new size does not bring the buffers back either.
    EXPECT_EQ(host.ProcessFrame(2, 640, 480), 1);
    EXPECT_EQ(FilterStateOf(host.Filter()), nullptr);
    EXPECT_FALSE(Processed());
}

// The inner scope ends the first host before the second one starts. If the remembered 720 x 480
// survived into the new session, the frame below would count as unchanged and run on buffers laid
// out for the largest class; the allocation count would then be 0 instead of 37.
TEST_F(DriverTest, ASecondInitFilterStartsAgainFromTheLargestSizeClass) {
    {
        hostkit::Host host(RecordingOptions());
        host.UpdateSettings();
        host.SetClip(5, 720, 480, PatternLoader(720, 480));
        host.ProcessFrame(1);
        EXPECT_EQ(SoleFilterState()->rememberedWidth, 720);
    }
    // A new session of the same module: its buffers are those of InitFilter again, so a
    // 720 x 480 frame must re-allocate for its own size class.
    hostkit::Host host(RecordingOptions());
    EXPECT_EQ(SoleFilterState()->rememberedWidth, 1920);
    EXPECT_EQ(SoleFilterState()->rememberedHeight, 1088);
    host.UpdateSettings();
    host.SetClip(5, 720, 480, PatternLoader(720, 480));
    const size_t before = platform::AllocationCountForTesting();
    host.ProcessFrame(1);
    EXPECT_EQ(platform::AllocationCountForTesting() - before, 37u);
    EXPECT_TRUE(Processed());
}

// A width or height of zero or below is neither processed nor blacked out: the call returns 1 and
// the image stays as the host filled it. This differs from frames that are too large, which are
// cleared.
TEST_F(DriverTest, FramesWithoutPixelsAreLeftAlone) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(5, 64, 64, PatternLoader(64, 64));
    const int sizes[][2] = {{0, 64}, {64, 0}, {-16, 64}, {64, -1}, {0, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        host.ProcessFrame(1);  // fills editImage with the source
        std::vector<YCPixel> before(host.EditImage(), host.EditImage() + size_t(host.Pitch()) * 64);
        host.ClearCalls();
        Rec().Clear();
        EXPECT_EQ(host.ProcessFrame(1, s[0], s[1]), 1);
        EXPECT_TRUE(host.Calls().empty());
        EXPECT_FALSE(Processed());
        EXPECT_EQ(std::memcmp(before.data(), host.EditImage(), before.size() * sizeof(YCPixel)), 0);
    }
}

// The hand-off depends on which pre-filters run. MpegNR reads the cached frame and leaves its
// result in editImage; mosquito reads editImage if MpegNR ran, otherwise the cached frame, and
// leaves its result in tempImage; the transform reads whatever came last. The case of 2 and 2
// shows that any checkbox value but 1 counts as off.
TEST_F(DriverTest, PrefiltersHandTheirResultToTheTransform) {
    struct Case {
        int mpeg, mosquito;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("MpegNR " + std::to_string(c.mpeg) + ", mosquito " + std::to_string(c.mosquito));
        hostkit::Host host(RecordingOptions());
        host.SetCheck(2, c.mpeg);
        host.SetCheck(3, c.mosquito);
        host.UpdateSettings();
        host.SetClip(5, 64, 48, PatternLoader(64, 48));
        // Puts frames 1, 2 and 3 in the ring. The next call then has a single frame to prepare,
        // and the first recorded call of each stage belongs to that frame.
        host.ProcessFrame(2);
        host.ClearCalls();
        Rec().Clear();
        host.ProcessFrame(3);  // prepares frame 4 only
        auto mpeg = Rec().Of(Routine::Mpeg);
        auto mosquito = Rec().Of(Routine::Mosquito);
        auto transform = Rec().Of(Routine::Transform);
        ASSERT_FALSE(transform.empty());
        const YCPixel* source = transform[0].transform.sourceImage;
        const bool mpegOn = c.mpeg == 1, mosquitoOn = c.mosquito == 1;
        EXPECT_EQ(!mpeg.empty(), mpegOn);
        EXPECT_EQ(!mosquito.empty(), mosquitoOn);
        if (mosquitoOn) {
            EXPECT_EQ(source, host.TempImage());
            // Both sides are booleans: the current image must be editImage when MpegNR ran before,
            // and must not be when it did not.
            EXPECT_EQ(mosquito[0].mosquito.current == host.EditImage(), mpegOn);
        } else if (mpegOn) {
            EXPECT_EQ(source, host.EditImage());
        } else {
            // The host's cached image itself.
            EXPECT_NE(source, host.EditImage());
            EXPECT_NE(source, host.TempImage());
        }
        if (mpegOn) {
            EXPECT_NE(mpeg[0].mpeg.sourceImage, host.EditImage());
            EXPECT_NE(mpeg[0].mpeg.sourceImage, host.TempImage());
        }
    }
}

TEST_F(DriverTest, CheckboxesReachTheJobRecordsOnlyWhenExactlyOne) {
    struct Case {
        int perField, anime;
    };
    const Case cases[] = {{1, 1}, {0, 0}, {2, 2}, {1, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("per-field " + std::to_string(c.perField) + ", anime " + std::to_string(c.anime));
        hostkit::Host host(RecordingOptions());
        host.SetCheck(0, c.perField);
        host.SetCheck(1, c.anime);
        // Both pre-filters and rounding mode 1 are turned on so that the loops over Mpeg, Mosquito
        // and Rounding1 below have calls to look at.
        host.SetCheck(2, 1);
        host.SetCheck(3, 1);
        host.SetTrack(3, 1);
        host.UpdateSettings();
        host.SetClip(5, 64, 48, PatternLoader(64, 48));
        Rec().Clear();
        host.ProcessFrame(2);
        // Only the value 1 turns a flag on. The pair of 2 and 2 must therefore give the same job
        // records as 0 and 0: one field, no animation, and the standard mosquito variant.
        const uint8_t perField = c.perField == 1, anime = c.anime == 1;
        for (const auto& call : Rec().Of(Routine::Mpeg)) {
            EXPECT_EQ(call.mpeg.fieldCount, perField ? 2 : 1);
            EXPECT_EQ(call.mpeg.animation, anime);
        }
        for (const auto& call : Rec().Of(Routine::Mosquito)) {
            EXPECT_EQ(call.mosquito.fieldCount, perField ? 2 : 1);
            EXPECT_EQ(call.mosquito.animation, anime);
            EXPECT_EQ(call.variant, anime ? spinetest::MosquitoVariant::Animation : spinetest::MosquitoVariant::Standard);
        }
        for (const auto& call : Rec().Of(Routine::Transform)) {
            EXPECT_EQ(call.transform.perField, perField);
            EXPECT_EQ(call.transform.animation, anime);
            EXPECT_EQ(call.transform.thresholds, SoleFilterState()->thresholds);
        }
        for (const auto& call : Rec().Of(Routine::LumaRow)) EXPECT_EQ(call.animation, anime);
        for (const auto& call : Rec().Of(Routine::Output)) EXPECT_EQ(call.output.perField, perField);
        // The rounding correction gets the per-field flag: on only when the checkbox is 1.
        for (const auto& call : Rec().Of(Routine::Rounding1)) EXPECT_EQ(call.value, perField);
    }
}

// The order is read from the worker functions handed to the host's thread service, compared by
// address. Trackbar values 1 and 2 each add their own worker at the very end; 0 and 3 add none, so
// the run has nine entries or ten.
TEST_F(DriverTest, StagesRunInOrderAndTheRoundingTrackbarChoosesTheMode) {
    struct Case {
        int rounding;
        std::vector<const void*> tail;
    };
    const void* common[] = {reinterpret_cast<const void*>(&LumaTemporalWorker),
                            reinterpret_cast<const void*>(&ChromaTemporalWorkerCb),
                            reinterpret_cast<const void*>(&ChromaTemporalWorkerCr),
                            reinterpret_cast<const void*>(&ColumnWorker), reinterpret_cast<const void*>(&OutputWorker)};
    const Case cases[] = {
        {0, {}},
        {1, {reinterpret_cast<const void*>(&RoundingWorkerMode1)}},
        {2, {reinterpret_cast<const void*>(&RoundingWorkerMode2)}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rounding);
        hostkit::Host host(RecordingOptions());
        host.SetCheck(2, 1);
        host.SetCheck(3, 1);
        host.SetTrack(3, c.rounding);
        host.UpdateSettings();
        host.SetClip(10, 64, 48, PatternLoader(64, 48));
        // With frames 3, 4 and 5 prepared here, frame 5 needs only frame 6 prepared. The four
        // preparing stages then appear exactly once; with an empty ring they would repeat for each
        // of three frames.
        host.ProcessFrame(4);
        host.ClearCalls();
        host.ProcessFrame(5);
        std::vector<const void*> workers;
        for (const auto& call : host.Calls())
            if (call.kind == hostkit::ServiceCall::RunOnWorkerThreads) workers.push_back(call.worker);
        std::vector<const void*> expected = {
            reinterpret_cast<const void*>(&MpegWorker), reinterpret_cast<const void*>(&MosquitoWorker),
            reinterpret_cast<const void*>(&ForwardWorker), reinterpret_cast<const void*>(&LumaRowWorker)};
        expected.insert(expected.end(), std::begin(common), std::end(common));
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(workers, expected);
    }
}

TEST_F(DriverTest, TemporalJobNamesTheSlotsOfTheThreeFrames) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(10, 1280, 720, PatternLoader(1280, 720));
    Rec().recordRows = false;
    for (int n : {3, 4, 5}) {
        Rec().Clear();
        host.ProcessFrame(n);
        auto luma = Rec().Of(Routine::LumaRows);
        ASSERT_FALSE(luma.empty());
        const TemporalJob& job = luma[0].temporal;
        // Frame n lives in slot n % 3. The previous frame's slot is written as n + 2 so that the
        // operand never goes negative. For n = 4 the slots are 0, 1 and 2; for n = 5 they are 1, 2
        // and 0. Three frames in a row take every slot through every role.
        const int prev = (n + 2) % 3, cur = n % 3, next = (n + 1) % 3;
        EXPECT_EQ(job.geometry.S, 1536);
        EXPECT_EQ(job.geometry.R, 1280);
        EXPECT_EQ(job.slots.previous, prev);
        EXPECT_EQ(job.slots.current, cur);
        EXPECT_EQ(job.slots.next, next);
        // Slots of R * S luma and R * S / 2 chroma floats.
        EXPECT_EQ(job.geometry.LumaSlotOffset(prev), size_t(prev) * 1280 * 1536);
        // A chroma slot has half the stride of a luma slot, 768 for 1536, and the same 1280 rows.
        // Offsets count floats, not bytes.
        EXPECT_EQ(job.geometry.ChromaSlotOffset(next), size_t(next) * 1280 * 768);
        for (const auto& call : Rec().Of(Routine::ChromaColumns)) {
            EXPECT_EQ(call.temporal.slots.previous, prev);
            EXPECT_EQ(call.temporal.slots.current, cur);
            EXPECT_EQ(call.temporal.slots.next, next);
        }
        EXPECT_EQ(job.lumaPlane, SoleFilterState()->buffers.LumaPlane);
        EXPECT_EQ(job.lumaRingA, SoleFilterState()->buffers.LumaRingA);
        EXPECT_EQ(job.lumaRingB, SoleFilterState()->buffers.LumaRingB);
        EXPECT_EQ(luma[0].p[0], SoleFilterState()->TemporalVectors[0]);
        // Cb before Cr, each with its own planes, the chroma threshold vector.
        auto chroma = Rec().Of(Routine::ChromaColumns);
        ASSERT_FALSE(chroma.empty());
        // The first recorded chroma call belongs to Cb and the last to Cr, which checks both the
        // order and that the planes are not mixed up. The recorded pointers are the output plane,
        // ring A, ring B and the threshold vector, in that order.
        EXPECT_EQ(chroma.front().p[0], SoleFilterState()->buffers.ChromaOut1);
        EXPECT_EQ(chroma.front().p[1], SoleFilterState()->buffers.ChromaRing1A);
        EXPECT_EQ(chroma.front().p[2], SoleFilterState()->buffers.ChromaRing1B);
        EXPECT_EQ(chroma.back().p[0], SoleFilterState()->buffers.ChromaOut2);
        EXPECT_EQ(chroma.back().p[1], SoleFilterState()->buffers.ChromaRing2A);
        EXPECT_EQ(chroma.back().p[2], SoleFilterState()->buffers.ChromaRing2B);
        for (const auto& call : chroma) EXPECT_EQ(call.p[3], SoleFilterState()->TemporalVectors[1]);
        auto output = Rec().Of(Routine::Output);
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output[0].output.geometry.S, 1536);
        EXPECT_EQ(output[0].output.geometry.R, 1280);
        EXPECT_EQ(output[0].output.lumaPlane, SoleFilterState()->buffers.LumaPlane);
        EXPECT_EQ(output[0].output.chromaOut1, SoleFilterState()->buffers.ChromaOut1);
        EXPECT_EQ(output[0].output.chromaOut2, SoleFilterState()->buffers.ChromaOut2);
    }
}

TEST_F(DriverTest, TransformJobCarriesTheCurrentBuffersAndTheSlotOfTheFrame) {
    hostkit::Host host(RecordingOptions());
    host.UpdateSettings();
    host.SetClip(10, 704, 576, PatternLoader(704, 576));
    Rec().recordRows = false;
    host.ProcessFrame(0);
    auto transforms = Rec().Of(Routine::Transform);
    std::vector<int> slots;
    // One frame's transform can be recorded as several calls, so runs of the same slot are folded
    // into one entry. What remains is the order in which frames were prepared. Frame -1 goes to
    // slot 2, as (-1 + 3) % 3, so the remainder must not be taken of a negative number.
    for (const auto& c : transforms)
        if (slots.empty() || slots.back() != c.transform.slot) slots.push_back(c.transform.slot);
    EXPECT_EQ(slots, (std::vector<int>{2, 0, 1}));  // frames -1, 0, 1
    const WorkBuffers& b = SoleFilterState()->buffers;
    const TransformJob& job = transforms[0].transform;
    EXPECT_EQ(job.lumaPlane, b.LumaPlane);
    EXPECT_EQ(job.chromaRings[kCbLowRing], b.ChromaRing1A);
    EXPECT_EQ(job.chromaRings[kCrLowRing], b.ChromaRing2A);
    EXPECT_EQ(job.chromaRings[kCbHighRing], b.ChromaRing1B);
    EXPECT_EQ(job.chromaRings[kCrHighRing], b.ChromaRing2B);
    // The luma rings reach the row analysis (the shares test follows its rows into them).
    // The block layout: the rings and the plane at their byte offsets, all 16-byte aligned.
    const size_t N = 1536 * 1280, Nc = 768 * 1280;
    const char* luma = reinterpret_cast<const char*>(b.LumaRingA);
    // A ring is three slots of N floats, 12 * N bytes, followed by a gap of 16 bytes. Ring B thus
    // starts at 12 * N + 16 and the plane, after two rings and two gaps, at 24 * N + 32. As all of
    // these are multiples of 16, the parts keep the alignment of the block.
    EXPECT_EQ(reinterpret_cast<const char*>(b.LumaRingB) - luma, ptrdiff_t(12 * N + 16));
    EXPECT_EQ(reinterpret_cast<const char*>(b.LumaPlane) - luma, ptrdiff_t(24 * N + 32));
    EXPECT_EQ(reinterpret_cast<const char*>(b.ChromaRing1B) - reinterpret_cast<const char*>(b.ChromaRing1A),
              ptrdiff_t(12 * Nc + 16));
    EXPECT_EQ(reinterpret_cast<const char*>(b.ChromaRing2B) - reinterpret_cast<const char*>(b.ChromaRing2A),
              ptrdiff_t(12 * Nc + 16));
    for (const void* p : {(const void*)b.LumaRingA, (const void*)b.LumaRingB, (const void*)b.LumaPlane,
                          (const void*)b.ChromaRing1A, (const void*)b.ChromaRing1B, (const void*)b.ChromaRing2A,
                          (const void*)b.ChromaRing2B, (const void*)b.ChromaOut1, (const void*)b.ChromaOut2})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
}

// A minimal host of the test's own, to see the calling thread's control register inside
// the host's services and the workers run on that same thread.
namespace fakehost {
// Register values noted inside the host's services. The vector is global to the test file, so each
// case clears it before its call.
std::vector<uint32_t> seen;
int32_t ONDREL_CDECL QuerySelection(void*, int32_t* s, int32_t* e) {
    seen.push_back(platform::ReadVectorControl());
    *s = 0;
    *e = 9;
    return 1;
}
int32_t ONDREL_CDECL Reserve(FilterTable*, int32_t, int32_t, int32_t, int32_t) { return 1; }
std::vector<YCPixel> image(64 * 64);
// Every frame number gets the same 64 x 64 image, as only the register matters here, not the
// pixels.
YCPixel* ONDREL_CDECL Fetch(FilterTable*, void*, int32_t, int32_t*, int32_t*) {
    seen.push_back(platform::ReadVectorControl());
    return image.data();
}
// Runs the two shares one after the other on the calling thread. The control register belongs to a
// thread, so workers on threads of their own would not show what ProcessFrame set for its
// caller's.
int32_t ONDREL_CDECL Run(WorkerFunc worker, void* p1, void* p2) {
    for (int i = 0; i < 2; ++i) worker(i, 2, p1, p2);
    return 1;
}
}  // namespace fakehost

// ProcessFrame sets its own control value on entry and has to put the host's back on every way
// out: processed, no pixels, too large, and a failed allocation. The filter is driven through its
// table directly, without hostkit, so that the register can be set right before the call and read
// right after it.
TEST_F(DriverTest, VectorControlIsSetForTheCallAndRestoredOnEveryPath) {
    // Working on a copy keeps the pointers to this test's local arrays and services out of the
    // shared table, where they would dangle once the test returns.
    FilterTable record = *GetFilterTable();
    int32_t tracks[4] = {10, 25, 0, 1}, checks[4] = {1, 1, 1, 1};
    HostServices services{};
    services.QuerySelection = &fakehost::QuerySelection;
    services.ReserveFrameCache = &fakehost::Reserve;
    services.FetchCachedFrame = &fakehost::Fetch;
    services.RunOnWorkerThreads = &fakehost::Run;
    record.trackValues = tracks;
    record.checkValues = checks;
    record.services = &services;
    record.initFilter(&record);
    // The order of these steps is fixed: initFilter creates the state, only then can the recording
    // kernels be put into it, and updateSettings then reads the trackbars and checkboxes set
    // above.
    SoleFilterState()->kernels = spinetest::RecordingTables();
    record.updateSettings(&record);
    std::vector<YCPixel> edit(64 * 64), temp(64 * 64);
    winstandins::SetMessageBoxEcho(false);

    struct Case {
        const char* name;
        int width, height;
        bool failAllocation;
        bool processed;
    };
    // The order matters. 48 x 48 differs from the 64 x 48 processed first, so it does reach an
    // allocation and fails there; 64 x 64 differs again and shows that the filter recovers. 80 is
    // refused because it exceeds the 64-pixel image.
    const Case cases[] = {
        {"Processed", 64, 48, false, true},      {"NoPixels", 0, 48, false, false},
        {"TooLargeForHost", 80, 48, false, false}, {"AllocationFails", 48, 48, true, false},
        {"ProcessedAgain", 64, 64, false, true},
    };
    // This is 0x9F80, one bit (0x0200) away from the 0x9D80 expected inside the call, and also
    // different from the plain 0x1F80. Leaving the filter's value in place or resetting to 0x1F80
    // would both be noticed.
    const uint32_t hostValue = 0x1F80 | 0x8000;  // something other than the filter's value
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInfo info{};
        info.editImage = edit.data();
        info.tempImage = temp.data();
        info.width = c.width;
        info.height = c.height;
        info.maxWidth = 64;
        info.maxHeight = 64;
        info.frame = 4;
        info.frameCount = 10;
        fakehost::seen.clear();
        Rec().Clear();
        platform::SetAllocationFailureForTesting(c.failAllocation);
        platform::WriteVectorControl(hostValue);
        EXPECT_EQ(record.processFrame(&record, &info), 1);
        // The register is read before anything else runs, then set to 0x1F80 so that the checks
        // and the test framework do not run under the unusual value.
        const uint32_t after = platform::ReadVectorControl();
        platform::WriteVectorControl(0x1F80);
        platform::SetAllocationFailureForTesting(false);
        EXPECT_EQ(after, hostValue);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(Processed(), c.processed);
        // Both loops pass over an empty list, which is what the early ways out give. The check for
        // a processed frame below makes sure that the services were really called there.
        for (uint32_t v : fakehost::seen) EXPECT_EQ(v, 0x9D80u);
        for (const auto& call : Rec().All()) EXPECT_EQ(call.vectorControl, 0x9D80u);
        if (c.processed) {
            EXPECT_FALSE(fakehost::seen.empty());
        }
    }
    winstandins::SetMessageBoxEcho(true);
    // No host object ends this session, so the test has to call exitFilter itself to release the
    // state it created with initFilter.
    record.exitFilter(&record);
}

}  // namespace
