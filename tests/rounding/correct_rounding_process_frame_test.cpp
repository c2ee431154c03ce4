// The rounding correction as the frame driver runs it, through ProcessFrame in the host
// kit: trackbar 3 picks the mode (0 none), the per-field checkbox counts as on only when it
// is exactly 1, the parity of the frame number reaches mode 2, and the split over workers
// leaves every busy channel's value alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/kernel_tables.h"
#include "driver/module_state.h"
#include "hostkit.h"
#include "kernel_compare.h"
#include "kernel_tables_swap.h"
#include "rounding/rounding_kernels.h"
#include "platform/kernel_level.h"

namespace {

constexpr int kRoundingTrack = 3;  // "丸め補正"
constexpr int kPerFieldCheck = 0;  // "フィールド別処理"

// Counts the calls of each mode and forwards them to the kernels the filter chose. The
// workers run at the same time, so the counters are atomic.
struct CallCounts {
    int mode1 = 0, mode2 = 0;
    int32_t lastPerField = -1, lastOddFrame = -1;
};
struct SharedCounts {
    std::atomic<int> mode1{0}, mode2{0};
    std::atomic<int32_t> lastPerField{-1}, lastOddFrame{-1};
    void Reset() {
        mode1 = 0;
        mode2 = 0;
        lastPerField = -1;
        lastOddFrame = -1;
    }
    CallCounts Snapshot() const {
        return CallCounts{mode1.load(), mode2.load(), lastPerField.load(), lastOddFrame.load()};
    }
};
SharedCounts g_calls;
RoundingKernels g_forward{};

void CountedMode1(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                  int32_t firstRow, int32_t endRow, void* scratch) {
    ++g_calls.mode1;
    g_calls.lastPerField = perField;
    g_calls.lastOddFrame = oddFrame;
    g_forward.CorrectRoundingMode1(image, pitch, width, perField, oddFrame, firstRow, endRow, scratch);
}
void CountedMode2(int16_t* image, ptrdiff_t pitch, int32_t width, uint8_t perField, uint8_t oddFrame,
                  int32_t firstRow, int32_t endRow, void* scratch) {
    ++g_calls.mode2;
    g_calls.lastPerField = perField;
    g_calls.lastOddFrame = oddFrame;
    g_forward.CorrectRoundingMode2(image, pitch, width, perField, oddFrame, firstRow, endRow, scratch);
}

// The rounding kernels at the level InitFilter chooses.
RoundingKernels KernelsOfTheFilter() {
    RoundingKernels table{};
    FillRoundingKernels(
        platform::CappedKernelLevel(platform::OfferedKernelLevel(), platform::KernelLevelCapFromEnvironment()), &table);
    return table;
}

// The module's tables with counters in place of the rounding entries. Build it after
// InitFilter, which chooses the tables.
KernelTables CountingTables() {
    KernelTables tables = Module.kernels;
    g_forward = tables.rounding;
    tables.rounding.CorrectRoundingMode1 = &CountedMode1;
    tables.rounding.CorrectRoundingMode2 = &CountedMode2;
    g_calls.Reset();
    return tables;
}

// Source frames: a dark ramp, a mid-grey plateau with faint noise and a strong checkerboard,
// side by side, moving slightly from frame to frame.
bool LoadFrame(int frame, YCPixel* dst, int pitch, int width, int height) {
    uint32_t seed = 977u * uint32_t(frame + 1);
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 24) % 7) - 3;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            YCPixel& p = dst[size_t(y) * pitch + x];
            if (x < width / 3) {
                p = YCPixel{int16_t(120 + x + frame), int16_t(y / 4), int16_t(-y / 4)};
            } else if (x < 2 * width / 3) {
                p = YCPixel{int16_t(1500 + noise()), int16_t(300 + noise()), int16_t(-100 + noise())};
            } else {
                bool on = ((x / 2 + y / 2 + frame) & 1) != 0;
                p = YCPixel{int16_t(on ? 3000 : 600), int16_t(on ? 900 : -900), int16_t(on ? -700 : 700)};
            }
        }
    return true;
}

struct Rendered {
    std::vector<YCPixel> image;  // rows 0 .. height-1 of editImage, full pitch
    int pitch = 0;
    CallCounts calls;
};

// Renders frame n of a fresh host with the given rounding mode, per-field value and
// worker count.
Rendered Render(int width, int height, int n, int rounding, int perField, int workers) {
    hostkit::HostOptions options;
    options.workers = workers;
    options.maxWidth = 640;
    options.maxHeight = 480;
    hostkit::Host host(options);
    const testsupport::ScopedKernelTables counting(CountingTables());
    host.SetClip(6, width, height, [=](int frame, YCPixel* dst, int pitch) {
        return LoadFrame(frame, dst, pitch, width, height);
    });
    host.SetTrack(kRoundingTrack, rounding);
    host.SetCheck(kPerFieldCheck, perField);
    host.UpdateSettings();
    EXPECT_EQ(host.ProcessFrame(n), 1);
    Rendered r;
    r.pitch = host.Pitch();
    const int rows = (height + 15) / 16 * 16;
    r.image.assign(host.EditImage(), host.EditImage() + size_t(rows) * r.pitch);
    r.calls = g_calls.Snapshot();
    return r;
}

int Component(const Rendered& r, int x, int y, int c) { return (&r.image[size_t(y) * r.pitch + x].y)[c]; }

// Rounding 0 runs neither mode and leaves the denoised values as they are; 1 and 2 run
// their mode on the finished frame over the rounded-up size, exactly as one call of the
// kernel over all rows would (one worker), per field only for a checkbox value of 1 and
// with the parity of the frame number.
TEST(RoundingThroughProcessFrame, TrackbarChoosesTheMode) {
    struct Size {
        int width, height;
    };
    for (Size size : {Size{320, 240}, Size{200, 116}})
        for (int perField : {0, 1, 2})
            for (int n : {1, 2}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " perField " +
                             std::to_string(perField) + " frame " + std::to_string(n));
                const int w16 = (size.width + 15) / 16 * 16, h16 = (size.height + 15) / 16 * 16;
                const Rendered none = Render(size.width, size.height, n, 0, perField, 1);
                EXPECT_EQ(none.calls.mode1 + none.calls.mode2, 0);
                int offGrid = 0;
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x)
                        for (int c = 0; c < 3; ++c) offGrid += Component(none, x, y, c) % 16 != 0;
                EXPECT_GT(offGrid, 0) << "without rounding the denoised values stay off the grid";

                for (int mode : {1, 2}) {
                    SCOPED_TRACE("mode " + std::to_string(mode));
                    const Rendered got = Render(size.width, size.height, n, mode, perField, 1);
                    EXPECT_EQ(got.calls.mode1, mode == 1 ? 1 : 0);
                    EXPECT_EQ(got.calls.mode2, mode == 2 ? 1 : 0);
                    const uint8_t perFieldOn = perField == 1 ? 1 : 0;
                    const uint8_t oddFrame = uint8_t(n & 1);
                    EXPECT_EQ(got.calls.lastPerField, perFieldOn);
                    EXPECT_EQ(got.calls.lastOddFrame, oddFrame);

                    // The same kernel applied by hand to the unrounded frame.
                    std::vector<YCPixel> expected = none.image;
                    const RoundingKernels table = KernelsOfTheFilter();
                    alignas(16) unsigned char scratch[512];
                    (mode == 1 ? table.CorrectRoundingMode1 : table.CorrectRoundingMode2)(
                        reinterpret_cast<int16_t*>(expected.data()), none.pitch, w16, perFieldOn, oddFrame, 0, h16,
                        scratch);
                    // Over the rounded-up size: the rows and columns past the frame belong to
                    // the last CellGroups too.
                    EXPECT_TRUE(testsupport::SameImage(expected.data(), got.image.data(), w16, h16, none.pitch))
                        << "\"scalar\": the kernel applied by hand, \"vector\": ProcessFrame";
                }
            }
}

// The dither pattern depends on how the bands are shared out, the busy values do not:
// every channel whose CellGroup is busy in the unrounded frame gets the same value with
// 1, 2, 3, 7, 8 and 12 workers, and every value lands on the grid of 16.
TEST(RoundingThroughProcessFrame, WorkerCountKeepsBusyValues) {
    const int width = 320, height = 240, n = 3;
    for (int mode : {1, 2})
        for (int perField : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " perField " + std::to_string(perField));
            const Rendered none = Render(width, height, n, 0, perField, 1);

            // Busy channels of the unrounded frame: activity of at least 128 around the
            // channel mean (column means of four, then the mean of those, each rounded).
            std::vector<char> busy(size_t(height) * width * 3, 0);
            int busyCount = 0;
            for (int band = 0; band < height; band += 8)
                for (int g = 0; g < width / 4; ++g)
                    for (int h = 0; h < 2; ++h)
                        for (int c = 0; c < 3; ++c) {
                            auto row = [&](int r) { return band + (perField == 1 ? 2 * r + h : 4 * h + r); };
                            int col[4];
                            for (int k = 0; k < 4; ++k) {
                                int sum = 0;
                                for (int r = 0; r < 4; ++r) sum += Component(none, 4 * g + k, row(r), c);
                                col[k] = (sum + 2) >> 2;
                            }
                            const int mean = (col[0] + col[1] + col[2] + col[3] + 2) >> 2;
                            int activity = 0;
                            for (int r = 0; r < 4; ++r)
                                for (int k = 0; k < 4; ++k) activity += std::abs(Component(none, 4 * g + k, row(r), c) - mean);
                            if (activity < 128) continue;
                            for (int r = 0; r < 4; ++r)
                                for (int k = 0; k < 4; ++k) busy[(size_t(row(r)) * width + 4 * g + k) * 3 + c] = 1;
                            busyCount += 16;
                        }
            ASSERT_GT(busyCount, 0);

            for (int workers : {1, 2, 3, 7, 8, 12}) {
                SCOPED_TRACE("workers " + std::to_string(workers));
                const Rendered got = Render(width, height, n, mode, perField, workers);
                EXPECT_EQ(mode == 1 ? got.calls.mode1 : got.calls.mode2, workers < 8 ? workers : 8);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < 3; ++c) {
                            const int out = Component(got, x, y, c);
                            ASSERT_EQ(out % 16, 0) << "x " << x << ", y " << y << ", component " << c;
                            if (busy[(size_t(y) * width + x) * 3 + c]) {
                                ASSERT_EQ(out, (Component(none, x, y, c) + 8) & ~15)
                                    << "busy value moved at x " << x << ", y " << y << ", component " << c;
                            }
                        }
            }
        }
}

}  // namespace
