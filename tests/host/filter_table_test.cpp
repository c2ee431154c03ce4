// The filter table the host reads, the processor level rule, and what the host kit
// hands the entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/module_state.h"
#include "host/entry_points.h"
#include "host/host_records.h"
#include "hostkit.h"
#include "platform/cpu.h"

namespace {

TEST(FilterTable, DescribesTheFilterToTheHost) {
    // No Host is created in this test, so the table is seen just as GetFilterTable returns it,
    // before a host has given it any values.
    const FilterTable* t = GetFilterTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, GetFilterTable()) << "a static table";
    EXPECT_EQ(t->flags, 0x00080000);
    EXPECT_EQ(t->hostValue4, 0);
    EXPECT_EQ(t->hostValue8, 0);
    EXPECT_STREQ(t->name, "Ondrel6a");
    // version 0.04α1 by ＲＡＫ
    EXPECT_STREQ(t->information, "version 0.04\x83\xBF" "1 by \x82q\x82`\x82j");

    // The loops below run over a fixed four entries, so a different count stops the test here.
    ASSERT_EQ(t->trackCount, 4);
    EXPECT_STREQ(t->trackLabels[0], "Tempra");
    EXPECT_STREQ(t->trackLabels[1], "SpatL");
    EXPECT_STREQ(t->trackLabels[2], "SpatH");
    EXPECT_STREQ(t->trackLabels[3], "\x8A\xDB\x82\xDF\x95\xE2\x90\xB3");  // 丸め補正
    // The four arrays share the index of the labels above. SpatH, at index 2, starts at 0 and may
    // go up to 50, while the last track starts at 1 in the range 0 to 2.
    const int32_t defaults[4] = {10, 25, 0, 1}, minimums[4] = {0, 0, 0, 0}, maximums[4] = {20, 50, 50, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t->trackDefaults[i], defaults[i]) << i;
        EXPECT_EQ(t->trackMinimums[i], minimums[i]) << i;
        EXPECT_EQ(t->trackMaximums[i], maximums[i]) << i;
    }

    ASSERT_EQ(t->checkCount, 4);
    // The labels are Shift-JIS, where the second byte of a character can be a plain letter. A hex
    // escape takes every hex digit that follows it, so the literal is split before "B"; without
    // the split, \x83B would be read as one escape too large for a char.
    EXPECT_STREQ(t->checkLabels[0], "\x83t\x83" "B\x81[\x83\x8B\x83h\x95\xCA\x8F\x88\x97\x9D");  // フィールド別処理
    EXPECT_STREQ(t->checkLabels[1], "\x83" "A\x83j\x83\x81");                                 // アニメ
    EXPECT_STREQ(t->checkLabels[2], "MpegNR");
    EXPECT_STREQ(t->checkLabels[3], "\x83\x82\x83X\x83L\x81[\x83gNR");  // モスキートNR
    const int32_t checkDefaults[4] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->checkDefaults[i], checkDefaults[i]) << i;

    // The addresses themselves are compared, so a wrapper that behaves the same would still fail.
    EXPECT_EQ(t->processFrame, &ProcessFrame);
    EXPECT_EQ(t->initFilter, &InitFilter);
    EXPECT_EQ(t->exitFilter, &ExitFilter);
    EXPECT_EQ(t->updateSettings, &UpdateSettings);
    EXPECT_EQ(t->filterWindowProc, &FilterWindowProc);
    EXPECT_EQ(t->saveStart, &SaveStart);

    // The host's slots and the empty ones are zero in the table itself.
    EXPECT_EQ(t->trackValues, nullptr);
    EXPECT_EQ(t->checkValues, nullptr);
    EXPECT_EQ(t->services, nullptr);
    EXPECT_EQ(t->instance, nullptr);
    EXPECT_EQ(t->empty76, nullptr);
    EXPECT_EQ(t->empty80, nullptr);
    EXPECT_EQ(t->empty92, nullptr);
    EXPECT_EQ(t->empty100, nullptr);
    for (void* p : t->empty108) EXPECT_EQ(p, nullptr);
}

TEST(FilterTable, EntryPointsReturnOne) {
    hostkit::Host host;
    EXPECT_EQ(host.UpdateSettings(), 1);
    EXPECT_EQ(host.SaveStart(), 1);
    FilterTable* f = host.Filter();
    EXPECT_EQ(f->initFilter(f), 1);  // a second InitFilter replaces the buffers
    // The second call in a row finds the filter already closed and must still answer 1.
    EXPECT_EQ(host.ExitFilter(), 1);
    EXPECT_EQ(host.ExitFilter(), 1);
}

TEST(FilterTable, HostKitFillsTheFourHostSlotsWithTheDefaults) {
    hostkit::Host host;
    const FilterTable* f = host.Filter();
    // These are ASSERTs because the loop below reads through the pointers.
    ASSERT_NE(f->trackValues, nullptr);
    ASSERT_NE(f->checkValues, nullptr);
    ASSERT_NE(f->services, nullptr);
    EXPECT_NE(f->instance, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f->trackValues[i], GetFilterTable()->trackDefaults[i]);
        EXPECT_EQ(f->checkValues[i], GetFilterTable()->checkDefaults[i]);
        EXPECT_EQ(host.Track(i), f->trackValues[i]);
        EXPECT_EQ(host.Check(i), f->checkValues[i]);
    }
    // SetTrack writes into the array the filter itself reads, so the new value shows at once,
    // without UpdateSettings.
    host.SetTrack(3, 2);
    EXPECT_EQ(f->trackValues[3], 2);
    // Valid indexes are 0 to 3, so 4 and -1 are the nearest wrong ones on either side.
    EXPECT_THROW(host.SetTrack(4, 0), std::out_of_range);
    EXPECT_THROW(host.SetCheck(-1, 0), std::out_of_range);
}

TEST(CpuLevel, FollowsTheIdentificationFlagAndTheFeatureBits) {
    struct Case {
        bool toggles;
        uint32_t edx, ecx;
        int32_t level;
    };
    // CPUID reports SSE2 in bit 26 of EDX and SSE3 in bit 0 of ECX.
    const uint32_t sse2 = 1u << 26, sse3 = 1u;
    // The last two rows set unrelated bits. 0xFFFFFFFE has every ECX bit except bit 0, so the
    // level stays at SSE2; 0x200 beside bit 0 changes nothing.
    const Case cases[] = {
        {false, sse2, sse3, platform::kCpuLevelNone},  // no identification instruction
        {true, 0, sse3, platform::kCpuLevelNone},      // SSE3 without SSE2 still needs SSE2
        {true, sse2, 0, platform::kCpuLevelSse2},      // SSE2 only
        {true, sse2, sse3, platform::kCpuLevelSse3},   // SSE3
        {true, 0xFFFFFFFFu, 0xFFFFFFFEu, platform::kCpuLevelSse2},
        {true, sse2 | 0x1, sse3 | 0x200, platform::kCpuLevelSse3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::CpuLevelFromFeatures(c.toggles, c.edx, c.ecx), c.level)
            << "toggles " << c.toggles << ", edx 0x" << std::hex << c.edx << ", ecx 0x" << c.ecx;
    }
}

TEST(CpuLevel, ThisProcessorHasSse3AndInitFilterRecordsIt) {
    // The build itself requires SSE3 (-msse3).
    EXPECT_EQ(platform::DetectCpuLevel(), platform::kCpuLevelSse3);
    // Building the Host runs InitFilter, which must happen before the recorded level is read.
    hostkit::Host host;
    EXPECT_EQ(Module.CpuLevel, platform::kCpuLevelSse3);
}

TEST(CpuLevel, AProcessorWithoutSse3GetsBlackFrames) {
    hostkit::Host host;
    host.UpdateSettings();
    // The source is deliberately not black, so a black result cannot be a copy of it.
    host.SetClip(3, 64, 32, [](int, YCPixel* dst, int pitch) {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) dst[size_t(y) * pitch + x] = YCPixel{100, 5, -5};
        return true;
    });
    // Set after the Host is built, since InitFilter would overwrite it with the real level.
    Module.CpuLevel = platform::kCpuLevelSse2;
    host.ClearCalls();
    host.ProcessFrame(1);
    // Put back before the checks, because Module outlives this test and a failing ASSERT returns
    // at once.
    Module.CpuLevel = platform::kCpuLevelSse3;
    // No host service was used, so the source frame was not even asked for.
    EXPECT_TRUE(host.Calls().empty());
    // Columns run to Pitch() rather than 64, so anything beyond the clip's width must be black
    // too.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < host.Pitch(); ++x) {
            const YCPixel& p = host.EditImage()[size_t(y) * host.Pitch() + x];
            ASSERT_TRUE(p.y == 0 && p.cb == 0 && p.cr == 0) << x << "," << y;
        }
}

}  // namespace
