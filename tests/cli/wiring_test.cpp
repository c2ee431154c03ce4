// The command drives the filter as a host would: each option reaches the control it
// names, and the result is that of the host kit rendering every frame of the whole clip.
#include <gtest/gtest.h>

#include <functional>

#include "cli_support.h"
#include "convert.h"
#include "hostkit.h"
#include "y4m.h"

using namespace clitest;

namespace {

// Renders every frame of the clip with the host kit directly; `setup` sets the controls.
std::string Reference(const Clip& clip, int workers, const std::function<void(hostkit::Host&)>& setup) {
    ondrel6cli::StreamFormat f = ondrel6cli::ParseStreamHeader(clip.header);
    hostkit::HostOptions ho;
    ho.workers = workers;
    // Rounds up to a multiple of 16: a 56x40 clip gives a maximum of 64x48, while SetClip below
    // still gets 56x40.
    ho.maxWidth = (f.width + 15) & ~15;
    ho.maxHeight = (f.height + 15) & ~15;
    hostkit::Host host(ho);
    // The controls are set and passed on by UpdateSettings() before any frame is rendered, so all
    // frames see the same settings.
    setup(host);
    host.UpdateSettings();
    std::vector<std::vector<YCPixel>> frames;
    for (const std::string& payload : clip.frames) {
        frames.emplace_back(static_cast<size_t>(f.width) * f.height);
        ondrel6cli::PayloadToPixels(f, reinterpret_cast<const uint8_t*>(payload.data()), frames.back().data(),
                                    f.width);
    }
    // The rows in `frames` are packed at the clip's width, but the host's buffer has its own
    // pitch, counted in pixels, so each row is copied separately. The vector is captured by
    // reference and must stay unchanged until the last ProcessFrame().
    host.SetClip(static_cast<int>(frames.size()), f.width, f.height, [&](int n, YCPixel* dst, int pitch) {
        for (int y = 0; y < f.height; ++y)
            std::copy_n(frames[n].data() + static_cast<size_t>(y) * f.width, f.width, dst + static_cast<size_t>(y) * pitch);
        return true;
    });
    // Builds the same stream as the command's output, the header and then "FRAME\n" and the
    // payload for each frame, so that the two can be compared as plain strings.
    std::string out = clip.header;
    std::vector<uint8_t> payload(f.FrameBytes());
    for (int n = 0; n < static_cast<int>(frames.size()); ++n) {
        // Frames are rendered in order from 0, and each result is taken from EditImage() before
        // the next call.
        host.ProcessFrame(n);
        ondrel6cli::PixelsToPayload(f, host.EditImage(), host.Pitch(), payload.data());
        out += "FRAME\n";
        out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    }
    return out;
}

}  // namespace

TEST(Wiring, EachOptionReachesItsControl) {
    struct Case {
        std::string args;
        int workers;
        // Sets by index what `args` sets by name. Tracks 0 to 3 are tempra, spat-l, spat-h and
        // rounding; checks 0 to 3 are field, anime, mpeg-nr and mosquito-nr.
        std::function<void(hostkit::Host&)> setup;
    } cases[] = {
        {"", 8, [](hostkit::Host&) {}},  // the command's defaults are the filter's own
        {"--tempra 3", 8, [](hostkit::Host& h) { h.SetTrack(0, 3); }},
        {"--spat-l 7", 8, [](hostkit::Host& h) { h.SetTrack(1, 7); }},
        {"--spat-h 12", 8, [](hostkit::Host& h) { h.SetTrack(2, 12); }},
        {"--rounding 0", 8, [](hostkit::Host& h) { h.SetTrack(3, 0); }},
        {"--rounding 2", 8, [](hostkit::Host& h) { h.SetTrack(3, 2); }},
        {"--no-field", 8, [](hostkit::Host& h) { h.SetCheck(0, 0); }},
        {"--no-anime", 8, [](hostkit::Host& h) { h.SetCheck(1, 0); }},
        {"--no-mpeg-nr", 8, [](hostkit::Host& h) { h.SetCheck(2, 0); }},
        {"--mosquito-nr", 8, [](hostkit::Host& h) { h.SetCheck(3, 1); }},
        {"--threads 3", 3, [](hostkit::Host&) {}},
        {"--tempra 20 --spat-l 0 --spat-h 50 --no-anime --mosquito-nr", 8,
         [](hostkit::Host& h) {
             h.SetTrack(0, 20), h.SetTrack(1, 0), h.SetTrack(2, 50), h.SetCheck(1, 0), h.SetCheck(3, 1);
         }},
    };
    TempDir dir;
    ClipFormat f;
    // Neither side is a multiple of 16, so the rounding in Reference() matters here.
    f.width = 56;
    f.height = 40;
    f.interlace = "";  // no tag: per-field keeps the filter's default
    Clip clip = NoisyClip(f, 6, 11);
    WriteFile(dir / "in.y4m", clip.Bytes());
    for (const Case& k : cases) {
        RunResult r = Ondrel6("-q " + k.args + " '" + dir / "in.y4m" + "' -o -");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == Reference(clip, k.workers, k.setup)) << "options: " << k.args;
    }
}

TEST(Wiring, DeepInterlacedClipThroughAPipeMatchesTheHostKit) {
    ClipFormat f;
    f.width = 48;
    f.height = 32;
    f.colour = "420p12";
    f.depth = 12;
    f.interlace = "b";
    Clip clip = NoisyClip(f, 7, 2);
    RunResult r = Ondrel6("-q --mosquito-nr - -o -", clip.Bytes());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The command takes per-field processing from the clip's "b" tag, whereas the host kit has to
    // be told, so the reference switches check 0 on by hand along with the mosquito filter.
    EXPECT_TRUE(r.out == Reference(clip, 8, [](hostkit::Host& h) { h.SetCheck(0, 1), h.SetCheck(3, 1); }));
}
