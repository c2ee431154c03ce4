// Settings: the derived thresholds to the bit, the temporal vectors and the emptied ring.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "driver/filter_state.h"
#include "hostkit.h"
#include "kernel_compare.h"

namespace {

struct ThresholdCase {
    const char* name;
    int tempra, spatL, spatH, anime;
    float group[8];  // zeroing thresholds of levels 1 .. 4, then their structure limits
    float temporal;  // luma; the chroma vector holds `chroma`
    float chroma;
};

// Computed apart from the filter, in double precision rounded to single at each stored
// step: d = single(single(L - H) / 3), levels H, H + d, H + 2d, L, limits 4x; temporal
// single(Tt * 3.2009999752044678) or 0.0099999998; x 43/64 without "anime"; a zeroing
// threshold of 0 becomes 0.0001.
const ThresholdCase kThresholdCases[] = {
    {"Defaults", 10, 25, 0, 1, {0x1.a36e2ep-14f, 0x1.0aaaaap+3f, 0x1.0aaaaap+4f, 0x1.900000p+4f, 0x0.0p+0f, 0x1.0aaaaap+5f, 0x1.0aaaaap+6f, 0x1.900000p+6f}, 0x1.00147ap+5f, 0x1.00147ap+6f},
    {"AnimeOff", 10, 25, 0, 0, {0x1.a36e2ep-14f, 0x1.665554p+2f, 0x1.665554p+3f, 0x1.0cc000p+4f, 0x0.0p+0f, 0x1.665554p+4f, 0x1.665554p+5f, 0x1.0cc000p+6f}, 0x1.581b84p+4f, 0x1.581b84p+5f},
    {"AnimeTwoCountsAsOff", 10, 25, 0, 2, {0x1.a36e2ep-14f, 0x1.665554p+2f, 0x1.665554p+3f, 0x1.0cc000p+4f, 0x0.0p+0f, 0x1.665554p+4f, 0x1.665554p+5f, 0x1.0cc000p+6f}, 0x1.581b84p+4f, 0x1.581b84p+5f},
    {"TempraZero", 0, 25, 0, 1, {0x1.a36e2ep-14f, 0x1.0aaaaap+3f, 0x1.0aaaaap+4f, 0x1.900000p+4f, 0x0.0p+0f, 0x1.0aaaaap+5f, 0x1.0aaaaap+6f, 0x1.900000p+6f}, 0x1.47ae14p-7f, 0x1.47ae14p-6f},
    {"TempraZeroAnimeOff", 0, 25, 0, 0, {0x1.a36e2ep-14f, 0x1.665554p+2f, 0x1.665554p+3f, 0x1.0cc000p+4f, 0x0.0p+0f, 0x1.665554p+4f, 0x1.665554p+5f, 0x1.0cc000p+6f}, 0x1.b851eap-8f, 0x1.b851eap-7f},
    {"SpatialZero", 10, 0, 0, 1, {0x1.a36e2ep-14f, 0x1.a36e2ep-14f, 0x1.a36e2ep-14f, 0x1.a36e2ep-14f, 0x0.0p+0f, 0x0.0p+0f, 0x0.0p+0f, 0x0.0p+0f}, 0x1.00147ap+5f, 0x1.00147ap+6f},
    {"SpatHAboveSpatL", 10, 5, 50, 1, {0x1.900000p+5f, 0x1.180000p+5f, 0x1.400000p+4f, 0x1.400000p+2f, 0x1.900000p+7f, 0x1.180000p+7f, 0x1.400000p+6f, 0x1.400000p+4f}, 0x1.00147ap+5f, 0x1.00147ap+6f},
    {"Thirds", 20, 47, 10, 0, {0x1.ae0000p+2f, 0x1.e02aa8p+3f, 0x1.74aaa8p+4f, 0x1.f94000p+4f, 0x1.ae0000p+4f, 0x1.e02aa8p+5f, 0x1.74aaa8p+6f, 0x1.f94000p+6f}, 0x1.581b84p+5f, 0x1.581b84p+6f},
    {"Negative", -3, 25, 0, 1, {0x1.a36e2ep-14f, 0x1.0aaaaap+3f, 0x1.0aaaaap+4f, 0x1.900000p+4f, 0x0.0p+0f, 0x1.0aaaaap+5f, 0x1.0aaaaap+6f, 0x1.900000p+6f}, 0x1.47ae14p-7f, 0x1.47ae14p-6f},
};

// Named in test output by its case name, not by its bytes.
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class ThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdTest, UpdateSettingsDerivesEveryValueToTheBit) {
    const ThresholdCase& c = GetParam();
    hostkit::Host host;
    host.SetTrack(0, c.tempra);
    host.SetTrack(1, c.spatL);
    host.SetTrack(2, c.spatH);
    host.SetCheck(1, c.anime);
    EXPECT_EQ(host.UpdateSettings(), 1);
    // Both groups hold the same values: luma first, then chroma.
    EXPECT_TRUE(testsupport::SameBits(c.group, SoleFilterState()->thresholds, 8));
    EXPECT_TRUE(testsupport::SameBits(c.group, SoleFilterState()->thresholds + 8, 8));
    const float luma[4] = {c.temporal, c.temporal, c.temporal, c.temporal};
    const float chroma[4] = {c.chroma, c.chroma, c.chroma, c.chroma};
    EXPECT_TRUE(testsupport::SameBits(luma, SoleFilterState()->TemporalVectors[0], 4));
    EXPECT_TRUE(testsupport::SameBits(chroma, SoleFilterState()->TemporalVectors[1], 4));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SoleFilterState()->TemporalVectors) % 16, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThresholdTest, ::testing::ValuesIn(kThresholdCases),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Settings, DefaultsGiveTheValuesOfTheTextbookCase) {
    // The same defaults written the other way: single(25/3) steps, 25 and 100 at level 4.
    hostkit::Host host;
    host.UpdateSettings();
    const float third = static_cast<float>(25.0f / 3.0);
    EXPECT_EQ(SoleFilterState()->thresholds[0], 0.0001f);
    EXPECT_EQ(SoleFilterState()->thresholds[1], third);
    EXPECT_EQ(SoleFilterState()->thresholds[2], 2 * third);
    EXPECT_EQ(SoleFilterState()->thresholds[3], 25.0f);
    EXPECT_EQ(SoleFilterState()->thresholds[4], 0.0f);
    EXPECT_EQ(SoleFilterState()->thresholds[7], 100.0f);
    EXPECT_EQ(SoleFilterState()->TemporalVectors[0][0], static_cast<float>(10.0 * 3.2009999752044678));
}

TEST(Settings, EveryUpdateEmptiesTheRingEvenWithoutAChange) {
    hostkit::Host host;
    host.UpdateSettings();
    for (int i = 0; i < 2; ++i) {
        SoleFilterState()->FrameRing[0] = 3;
        SoleFilterState()->FrameRing[1] = 4;
        SoleFilterState()->FrameRing[2] = 5;
        EXPECT_EQ(host.UpdateSettings(), 1);
        EXPECT_EQ(SoleFilterState()->FrameRing[0], kEmptyKey);
        EXPECT_EQ(SoleFilterState()->FrameRing[1], kEmptyKey);
        EXPECT_EQ(SoleFilterState()->FrameRing[2], kEmptyKey);
    }
}

TEST(Settings, SaveStartEmptiesTheRing) {
    hostkit::Host host;
    SoleFilterState()->FrameRing[0] = 3;
    SoleFilterState()->FrameRing[1] = 4;
    SoleFilterState()->FrameRing[2] = 5;
    EXPECT_EQ(host.SaveStart(), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(SoleFilterState()->FrameRing[k], kEmptyKey);
}

}  // namespace
