// The command's way of driving the filter (copySourceToEdit off, lent source images, the
// output written into images of the caller's that hold anything at all) against the
// host's (the source frame copied into editImage, the frame cache): the frame the filter
// returns, rows 0..h-1 and pixels 0..w-1, is the same on every path, so the filter
// writes every pixel of it before reading it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostkit.h"

namespace {

int RoundUp16(int v) { return (v + 15) & ~15; }

YCPixel Pixel(int frame, int x, int y) {
    const int v = (x * 7 + y * 5 + frame * 11) % 3000 + ((x * 131 + y * 71 + frame * 29) % 151) - 75;
    return YCPixel{int16_t(v), int16_t(((x - y) * 3 + frame * 5) % 700 - 350), int16_t(((x + 2 * y) * 2) % 500 - 250)};
}

struct Case {
    const char* name;
    int width, height;
    int workers;
    int rounding, perField, mpeg, mosquito;
    int missing;  // a frame the host cannot deliver, -1: none
};

using Frames = std::vector<std::vector<YCPixel>>;

const std::vector<int> kOrder = {0, 1, 2, 3, 4, 7, 6, 8, 8, 2};
constexpr int kFrames = 9;

void Configure(hostkit::Host& host, const Case& c) {
    host.SetTrack(2, 12);
    host.SetTrack(3, c.rounding);
    host.SetCheck(0, c.perField);
    host.SetCheck(2, c.mpeg);
    host.SetCheck(3, c.mosquito);
    host.UpdateSettings();
}

hostkit::HostOptions Options(const Case& c, bool copy) {
    hostkit::HostOptions o;
    o.workers = c.workers;
    o.maxWidth = RoundUp16(c.width);
    o.maxHeight = RoundUp16(c.height);
    o.recordCalls = false;
    o.copySourceToEdit = copy;
    return o;
}

Frames Visible(const hostkit::Host& host, const Case& c, Frames frames) {
    std::vector<YCPixel> f(size_t(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
        std::memcpy(static_cast<void*>(&f[size_t(y) * c.width]), host.EditImage() + size_t(y) * host.Pitch(),
                    sizeof(YCPixel) * c.width);
    frames.push_back(std::move(f));
    return frames;
}

// As the host does it: the source copied into editImage, frames through the cache.
Frames HostFaithful(const Case& c) {
    hostkit::Host host(Options(c, true));
    Configure(host, c);
    host.SetClip(kFrames, c.width, c.height, [=](int frame, YCPixel* dst, int pitch) {
        if (frame == c.missing) return false;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) dst[size_t(y) * pitch + x] = Pixel(frame, x, y);
        return true;
    });
    Frames out;
    for (int n : kOrder) {
        EXPECT_EQ(host.ProcessFrame(n), 1);
        out = Visible(host, c, std::move(out));
    }
    return out;
}

// As the command does it: no copy, lent images, each frame into another of three images
// that start out holding a pattern no filter result has.
Frames Lent(const Case& c) {
    const hostkit::HostOptions o = Options(c, false);
    const size_t pixels = size_t(o.maxWidth) * o.maxHeight;
    std::vector<std::unique_ptr<YCPixel[]>> sources;
    for (int t = 0; t < kFrames; ++t) {
        sources.emplace_back(new YCPixel[pixels]());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) sources[t][size_t(y) * o.maxWidth + x] = Pixel(t, x, y);
        // Rows below the frame as the filter may have left them: the host kit clears them.
        for (size_t i = size_t(c.height) * o.maxWidth; i < pixels; ++i) sources[t][i] = YCPixel{1234, -77, 55};
    }
    std::vector<std::unique_ptr<YCPixel[]>> edits;
    for (int k = 0; k < 3; ++k) {
        edits.emplace_back(new YCPixel[pixels]);
        for (size_t i = 0; i < pixels; ++i) edits[k][i] = YCPixel{int16_t(0x7ABC + k), -0x5123, 0x4321};
    }
    hostkit::Host host(o);
    Configure(host, c);
    host.SetLentClip(kFrames, c.width, c.height,
                     [&](int frame) { return frame == c.missing ? nullptr : sources[frame].get(); });
    Frames out;
    int k = 0;
    for (int n : kOrder) {
        host.SetEditImage(edits[k++ % 3].get());
        EXPECT_EQ(host.ProcessFrame(n), 1);
        out = Visible(host, c, std::move(out));
    }
    return out;
}

TEST(EditCopy, TheCommandsPathGivesTheHostsFrames) {
    const Case cases[] = {
        {"defaults 1920x1080", 1920, 1080, 8, 1, 0, 1, 0, -1},
        {"no pre-filter, no rounding", 352, 288, 8, 0, 0, 0, 0, -1},
        {"mosquito, MPEG off", 352, 288, 8, 0, 0, 0, 1, -1},
        {"mosquito and MPEG, rounding 2", 352, 288, 8, 2, 0, 1, 1, -1},
        {"per field, rounding 1", 352, 288, 8, 1, 1, 1, 0, -1},
        {"per field, rounding 2, mosquito", 352, 288, 3, 2, 1, 1, 1, -1},
        {"odd size 70x38, one worker", 70, 38, 1, 1, 0, 1, 1, -1},
        {"odd size 202x134, per field", 202, 134, 5, 2, 1, 0, 1, -1},
        {"a frame that cannot be delivered", 176, 144, 8, 1, 0, 1, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frames host = HostFaithful(c);
        const Frames lent = Lent(c);
        ASSERT_EQ(host.size(), lent.size());
        for (size_t i = 0; i < host.size(); ++i) {
            ASSERT_EQ(std::memcmp(host[i].data(), lent[i].data(), host[i].size() * sizeof(YCPixel)), 0)
                << "call #" << i << " (frame " << kOrder[i] << ")";
        }
    }
}

// Lent images are handed out at the clip's size only: a call at another size is refused.
TEST(EditCopy, LentFramesRefuseAnotherSize) {
    hostkit::HostOptions o;
    o.maxWidth = 64;
    o.maxHeight = 48;
    o.copySourceToEdit = false;
    std::vector<YCPixel> image(64 * 48);
    hostkit::Host host(o);
    host.SetLentClip(3, 64, 48, [&](int) { return image.data(); });
    EXPECT_THROW(host.ProcessFrame(0, 48, 48), std::invalid_argument);
    EXPECT_EQ(host.ProcessFrame(0), 1);
}

}  // namespace
