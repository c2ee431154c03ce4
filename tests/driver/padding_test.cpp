// Rows below a frame whose height is not a multiple of 16 are filled in the host's image
// by mirroring about the last row, keeping field parity and staying inside the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hostkit.h"
#include "recording_stages.h"

namespace {

using spinetest::RecordingOptions;
using spinetest::DriverTest;
using spinetest::PatternLoader;
using spinetest::PatternPixel;
using spinetest::Rec;

bool SamePixel(const YCPixel& a, const YCPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// Renders one frame and returns, for each row 0 .. 31 of the image the transform reads,
// the source row whose pixels it holds over the rounded width (-1: none of them).
std::vector<int> RowsSeenByTheTransform(int width, int height) {
    hostkit::Host host(RecordingOptions());
    host.SetCheck(2, 0);  // the transform then reads the host's cached image
    host.SetCheck(3, 0);
    host.UpdateSettings();
    host.SetClip(3, width, height, PatternLoader(width, height));
    const int w16 = (width + 15) / 16 * 16;
    std::vector<int> rows;
    bool seen = false;
    std::mutex m;
    // Frame 1 goes into slot 1. The transform runs on several threads at once.
    const int maxHeight = host.Options().maxHeight;
    Rec().onTransform = [&](const TransformJob* job, ptrdiff_t pitch) {
        std::lock_guard<std::mutex> l(m);
        if (seen || job->slot != 1) return;
        seen = true;
        for (int y = 0; y < std::min(32, maxHeight); ++y) {
            int match = -1;
            for (int src = 0; src < height && match < 0; ++src) {
                bool all = true;
                for (int x = 0; x < width && all; ++x)
                    all = SamePixel(job->sourceImage[size_t(y) * pitch + x], PatternPixel(1, x, src));
                // Columns beyond the frame are copied as found: zero in the host kit.
                for (int x = width; x < w16 && all; ++x) {
                    const YCPixel& p = job->sourceImage[size_t(y) * pitch + x];
                    all = p.y == 0 && p.cb == 0 && p.cr == 0;
                }
                if (all) match = src;
            }
            rows.push_back(match);
        }
    };
    host.ProcessFrame(1);
    Rec().onTransform = nullptr;
    EXPECT_TRUE(seen);
    return rows;
}

TEST_F(DriverTest, RowsBelowTheFrameMirrorAboutTheLastRow) {
    struct Case {
        int width, height;
        std::vector<int> rows;  // source row shown by image rows 0 .. 31
    };
    std::vector<int> identity;
    for (int y = 0; y < 32; ++y) identity.push_back(y);
    std::vector<int> tall = identity;  // a frame of 200 rows: rows 0 .. 31 are its own
    const Case cases[] = {
        // A multiple of 16 is not padded: rows 32 and beyond are not looked at here.
        {40, 32, identity},
        // 20 rows: rows 20 .. 31 from rows 18 down to 7.
        {40, 20, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                  16, 17, 18, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7}},
        // Frames lower than 9 rows fold back at row 0 instead of reading above it: every
        // padded row comes from a row of the frame with the same parity.
        {24, 5, {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1, -1, -1, -1, -1, -1, -1, -1, -1,
                 -1, -1, -1, -1, -1, -1, -1, -1}},
        {24, 2, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1,
                 -1, -1, -1, -1, -1, -1, -1, -1}},
        {24, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1,
                 -1, -1, -1, -1, -1, -1, -1, -1}},
        {24, 8, {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1,
                 -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(RowsSeenByTheTransform(c.width, c.height), c.rows);
    }
}

TEST_F(DriverTest, FrameOf200RowsGetsRows200To207FromRows198DownTo191) {
    const int width = 72, height = 200;  // 72 rounds up to 80: columns 72 .. 79 are copied too
    hostkit::Host host(RecordingOptions());
    host.SetCheck(2, 0);
    host.SetCheck(3, 0);
    host.UpdateSettings();
    host.SetClip(3, width, height, PatternLoader(width, height));
    std::vector<YCPixel> seen;
    int pitch = 0;
    std::mutex m;
    Rec().onTransform = [&](const TransformJob* job, ptrdiff_t imagePitch) {
        std::lock_guard<std::mutex> l(m);
        if (!seen.empty() || job->slot != 1) return;
        pitch = int(imagePitch);
        seen.assign(job->sourceImage, job->sourceImage + size_t(pitch) * 216);
    };
    host.ProcessFrame(1);
    Rec().onTransform = nullptr;
    ASSERT_FALSE(seen.empty());
    for (int j = 0; j < 8; ++j) {
        for (int x = 0; x < 80; ++x) {
            const YCPixel& padded = seen[size_t(200 + j) * pitch + x];
            const YCPixel& source = seen[size_t(198 - j) * pitch + x];
            ASSERT_TRUE(SamePixel(padded, source)) << "row " << 200 + j << ", column " << x;
        }
    }
    // Nothing is written below the rounded height.
    for (int x = 0; x < pitch; ++x) ASSERT_TRUE(SamePixel(seen[size_t(208) * pitch + x], YCPixel{0, 0, 0}));
}

}  // namespace
