// The end-to-end scenarios; see scenarios.h.
#include "scenarios.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "hostkit.h"

namespace scenarios {

uint64_t Fnv1a64(const void* data, size_t bytes, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

uint64_t FrameDigest(const YCPixel* image, int pitch, int width, int height) {
    uint64_t hash = 0xCBF29CE484222325ull;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 6);
    for (int y = 0; y < height; ++y) {
        const YCPixel* src = image + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const int16_t v[3] = {src[x].y, src[x].cb, src[x].cr};
            for (int c = 0; c < 3; ++c) {
                const uint16_t u = static_cast<uint16_t>(v[c]);
                row[x * 6 + c * 2] = static_cast<uint8_t>(u & 0xFF);
                row[x * 6 + c * 2 + 1] = static_cast<uint8_t>(u >> 8);
            }
        }
        hash = Fnv1a64(row.data(), row.size(), hash);
    }
    return hash;
}

namespace {

uint32_t Mix(uint32_t a) {
    a ^= a >> 16;
    a *= 0x7FEB352Du;
    a ^= a >> 15;
    a *= 0x846CA68Bu;
    a ^= a >> 16;
    return a;
}

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

}  // namespace

void FillSourceFrame(uint32_t seed, int frame, int width, int height, YCPixel* dst, int pitch) {
    const bool extremes = (seed & 1u) != 0;
    // A rectangle and a bar that move a few pixels per frame.
    const int rx = (frame * 7 + static_cast<int>(seed % 97u)) % std::max(1, width);
    const int ry = (frame * 3 + static_cast<int>(seed % 31u)) % std::max(1, height);
    const int rw = std::max(4, width / 5), rh = std::max(4, height / 4);
    for (int y = 0; y < height; ++y) {
        YCPixel* row = dst + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const uint32_t h = Mix(seed ^ Mix(static_cast<uint32_t>(frame) * 0x9E3779B9u ^
                                              Mix(static_cast<uint32_t>(y) * 0x85EBCA6Bu ^
                                                  static_cast<uint32_t>(x) * 0xC2B2AE35u)));
            const int noise = static_cast<int>(h % 129u) - 64;
            const int noiseC = static_cast<int>((h >> 8) % 65u) - 32;
            int32_t Y = 400 + (x * 2600) / std::max(1, width) + (y * 900) / std::max(1, height);
            int32_t Cb = -300 + (x * 600) / std::max(1, width);
            int32_t Cr = 200 - (y * 500) / std::max(1, height);
            const bool inRect = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
            if (inRect) {
                Y += 1500;
                Cb += 700;
                Cr -= 400;
            }
            if ((x + frame * 3) % 37 == 0) Y = 3800;             // thin vertical lines
            if ((y + frame) % 29 == 0 && x % 3 != 0) Y -= 600;   // dashed horizontal lines
            Y += ((x * 13 + y * 7) & 15) * 8;                   // fine texture
            Y += (((x / 8) + (y / 8) + frame) % 3 - 1) * 24;     // block-coding steps
            Y += noise;
            Cb += noiseC;
            Cr -= noiseC / 2;
            if (extremes) {
                const uint32_t e = (h >> 20) % 499u;
                if (e == 0) Y = 32767;
                if (e == 1) Y = -32768;
                if (e == 2) Cb = 32767;
                if (e == 3) Cr = -32768;
                if (e == 4) Y = 4096 + 600;
                if (e == 5) Y = -299;
            }
            row[x] = YCPixel{Clamp16(Y), Clamp16(Cb), Clamp16(Cr)};
        }
    }
}

namespace {

std::string Hex(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Plays one host for one scenario and writes its lines.
class Player {
public:
    Player(std::vector<std::string>& lines, const char* name, const hostkit::HostOptions& options = {})
        : lines_(lines), name_(name), host_(std::make_unique<hostkit::Host>(options)) {}

    hostkit::Host& Host() { return *host_; }

    void Clip(int frameCount, int width, int height, uint32_t seed, int undeliverable = -1) {
        width_ = width;
        height_ = height;
        host_->SetClip(frameCount, width, height, [=](int frame, YCPixel* dst, int pitch) {
            if (frame == undeliverable) return false;
            FillSourceFrame(seed, frame, width, height, dst, pitch);
            return true;
        });
        Line("clip " + std::to_string(frameCount) + " " + std::to_string(width) + "x" + std::to_string(height));
    }

    void Render(int n) {
        host_->ClearCalls();
        const int ret = host_->ProcessFrame(n);
        std::string fetched;
        for (int f : host_->FetchedFrames()) {
            if (!fetched.empty()) fetched += ',';
            fetched += std::to_string(f);
        }
        Line("frame " + std::to_string(n) + " ret=" + std::to_string(ret) + " fetched=" +
             (fetched.empty() ? "-" : fetched) + " digest=" +
             Hex(FrameDigest(host_->EditImage(), host_->Pitch(), width_, height_)));
    }

    void RenderRange(int first, int last) {
        for (int n = first; n <= last; ++n) Render(n);
    }

    void Settings(std::initializer_list<int> tracks, std::initializer_list<int> checks) {
        int i = 0;
        for (int v : tracks) host_->SetTrack(i++, v);
        i = 0;
        for (int v : checks) host_->SetCheck(i++, v);
        Update();
    }

    void Update() { Line("UpdateSettings ret=" + std::to_string(host_->UpdateSettings())); }
    void SaveStart() { Line("SaveStart ret=" + std::to_string(host_->SaveStart())); }
    void Message(uint32_t message, uintptr_t wparam, intptr_t lparam = 0) {
        const int ret = host_->WindowMessage(message, wparam, lparam);
        char buf[96];
        std::snprintf(buf, sizeof buf, "message 0x%x wparam=0x%llx ret=%d", message,
                      static_cast<unsigned long long>(wparam), ret);
        Line(buf);
    }
    void Line(const std::string& text) { lines_.push_back(name_ + " " + std::to_string(step_++) + " " + text); }

private:
    std::vector<std::string>& lines_;
    std::string name_;
    std::unique_ptr<hostkit::Host> host_;
    int width_ = 0, height_ = 0;
    int step_ = 0;
};

const std::initializer_list<int> kDefaultTracks = {10, 25, 0, 1};
const std::initializer_list<int> kDefaultChecks = {1, 1, 1, 0};

hostkit::HostOptions Workers(int n) {
    hostkit::HostOptions o;
    o.workers = n;
    return o;
}

// Every size through a clip of its own: first frame, playback, last frame.
void Sizes(std::vector<std::string>& lines) {
    struct Size {
        int w, h, frames;
    };
    const Size sizes[] = {{64, 48, 4}, {720, 480, 4}, {1280, 720, 4}, {1920, 1080, 6},
                          {1920, 1088, 2}, {320, 200, 4}, {318, 202, 3}, {16, 16, 3}};
    uint32_t seed = 100;
    {
        Player p(lines, "sizes");
        p.Settings(kDefaultTracks, kDefaultChecks);
        for (const Size& s : sizes) {
            p.Clip(s.frames, s.w, s.h, seed += 2);
            p.RenderRange(0, s.frames - 1);
        }
    }
    // 16 pixels wider or 16 rows higher than 1920 x 1088, in a host whose images hold them:
    // the black frame and no message, as for every host that does not ask for larger frames.
    hostkit::HostOptions large;
    large.maxWidth = 1936;
    large.maxHeight = 1104;
    Player p(lines, "beyond_1080", large);
    p.Settings(kDefaultTracks, kDefaultChecks);
    for (const Size& s : {Size{1936, 1088, 3}, Size{1920, 1104, 3}}) {
        p.Clip(s.frames, s.w, s.h, seed += 2);
        p.Render(1);
        bool black = true;
        const YCPixel* image = p.Host().EditImage();
        for (size_t i = 0; i < size_t(p.Host().Pitch()) * s.h; ++i)
            black = black && image[i].y == 0 && image[i].cb == 0 && image[i].cr == 0;
        p.Line(black ? "black frame" : "processed: a frame beyond 1920x1088 was not blacked out");
    }
}

// 720x576 then 704x576: same size class, another rounded size, so the buffers are made anew.
void PalThen704(std::vector<std::string>& lines) {
    Player p(lines, "pal_then_704");
    p.Settings(kDefaultTracks, kDefaultChecks);
    p.Clip(5, 720, 576, 202);
    p.RenderRange(0, 2);
    p.Clip(5, 704, 576, 204);
    p.RenderRange(0, 2);
    p.Clip(5, 720, 576, 202);
    p.Render(4);
}

// The defaults, then each control changed on its own, then combinations.
void Controls(std::vector<std::string>& lines) {
    Player p(lines, "controls");
    p.Clip(6, 352, 288, 300);
    struct Variant {
        std::initializer_list<int> tracks, checks;
    };
    const Variant variants[] = {
        {{10, 25, 0, 1}, {1, 1, 1, 0}},   // defaults
        {{0, 25, 0, 1}, {1, 1, 1, 0}},    // Tempra at its minimum
        {{20, 25, 0, 1}, {1, 1, 1, 0}},   // and its maximum
        {{10, 0, 0, 1}, {1, 1, 1, 0}},    // SpatL 0
        {{10, 50, 0, 1}, {1, 1, 1, 0}},   // SpatL 50
        {{10, 25, 30, 1}, {1, 1, 1, 0}},  // SpatH above SpatL
        {{10, 25, 50, 1}, {1, 1, 1, 0}},  // SpatH at its maximum
        {{10, 25, 0, 0}, {1, 1, 1, 0}},   // no rounding correction
        {{10, 25, 0, 2}, {1, 1, 1, 0}},   // rounding mode 2
        {{10, 25, 0, 1}, {0, 1, 1, 0}},   // whole frames
        {{10, 25, 0, 2}, {0, 1, 1, 0}},   // whole frames, rounding mode 2
        {{10, 25, 0, 1}, {1, 0, 1, 0}},   // animation off
        {{10, 25, 0, 1}, {1, 1, 0, 0}},   // no MPEG noise filter
        {{10, 25, 0, 1}, {1, 1, 1, 1}},   // mosquito noise filter, animation variant
        {{10, 25, 0, 1}, {1, 0, 1, 1}},   // mosquito noise filter, standard variant
        {{10, 25, 0, 1}, {1, 1, 0, 1}},   // mosquito only
        {{10, 25, 0, 1}, {0, 0, 0, 1}},   // mosquito only, whole frames, standard variant
        {{0, 0, 0, 0}, {0, 0, 0, 0}},     // everything off
        {{20, 50, 50, 2}, {1, 0, 1, 1}},  // everything at its maximum
        {{10, 25, 0, 1}, {2, 2, 2, 2}},   // checkbox values other than 1 count as off
    };
    for (const Variant& v : variants) {
        p.Settings(v.tracks, v.checks);
        p.Render(2);
        p.Render(3);
    }
}

// 1, 3, 8 and 12 host threads, with every stage switched on; the thread count changed
// between frames of one host as well.
void Threads(std::vector<std::string>& lines) {
    for (int n : {1, 3, 8, 12}) {
        const std::string name = "threads_" + std::to_string(n);
        Player p(lines, name.c_str(), Workers(n));
        p.Settings({10, 25, 5, 2}, {1, 1, 1, 1});
        p.Clip(5, 720, 480, 400);
        p.RenderRange(0, 4);
        p.Settings({10, 25, 5, 1}, {0, 0, 1, 1});
        p.RenderRange(1, 2);
        p.Settings({10, 25, 0, 2}, {1, 1, 1, 1});
        p.Clip(3, 1920, 1080, 402);
        p.RenderRange(0, 2);
    }
    Player p(lines, "threads_changing", Workers(2));
    p.Settings({10, 25, 5, 1}, {1, 1, 1, 1});
    p.Clip(8, 640, 360, 404);
    int frame = 0;
    for (int n : {2, 5, 7, 1, 16, 4, 6, 3}) {
        p.Host().SetWorkers(n);
        p.Line("workers " + std::to_string(n));
        p.Render(frame++);
    }
}

// Forward playback, a jump, the last frame, a jump back, the same frame twice.
void Playback(std::vector<std::string>& lines) {
    Player p(lines, "playback");
    p.Settings(kDefaultTracks, {1, 1, 1, 1});
    p.Clip(12, 352, 288, 500);
    p.RenderRange(0, 4);
    p.Render(9);
    p.RenderRange(10, 11);
    p.Render(3);
    p.Render(3);
    p.Render(2);
}

// A selection in the middle of the clip, its ends, and frames outside it.
void Selection(std::vector<std::string>& lines) {
    Player p(lines, "selection");
    p.Settings(kDefaultTracks, {1, 1, 1, 1});
    p.Clip(12, 352, 288, 600);
    p.Host().SetSelection(3, 8);
    p.Line("selection 3 8");
    p.RenderRange(3, 8);
    p.Render(2);
    p.Render(9);
    p.Render(0);
    p.Render(11);
    p.Host().SetSelection(0, 0);
    p.Line("selection 0 0");
    p.SaveStart();
    p.Render(5);
}

// UpdateSettings and SaveStart empty the ring: the next frame is built from fresh fetches.
void Lifecycle(std::vector<std::string>& lines) {
    {
        // Frames before any UpdateSettings: every threshold is still zero.
        Player p(lines, "before_update");
        p.Clip(4, 64, 64, 700);
        p.RenderRange(0, 1);
        p.Update();
        p.Render(2);
    }
    Player p(lines, "lifecycle");
    p.Settings(kDefaultTracks, kDefaultChecks);
    p.Clip(10, 320, 240, 702);
    p.RenderRange(3, 5);
    p.Update();
    p.Render(6);
    p.Render(7);
    p.SaveStart();
    p.Render(8);
    p.Render(9);
    // A change of control without UpdateSettings: the rounding trackbar and the checkboxes
    // act at once, the thresholds only after UpdateSettings.
    p.Host().SetTrack(3, 2);
    p.Host().SetTrack(1, 40);
    p.Line("set rounding 2, SpatL 40 (no UpdateSettings)");
    p.Render(8);
    p.Update();
    p.Render(8);
    // A second filter life in the same process.
    p.Line("ExitFilter ret=" + std::to_string(p.Host().ExitFilter()));
}

// The settings window: built, keys and the wheel, the Cache Reset button with the filter on
// and off, another command, the window going away.
void WindowMessages(std::vector<std::string>& lines) {
    Player p(lines, "window");
    p.Settings(kDefaultTracks, kDefaultChecks);
    p.Clip(8, 160, 120, 800);
    p.Message(0x467, 0);
    p.RenderRange(2, 3);
    p.Message(0x100, 0x41, 0x1E0001);
    p.Message(0x101, 0x41, static_cast<intptr_t>(0xC01E0001u));
    p.Message(0x20A, 0xFF880000u, 0x00640064);
    p.Message(0x111, 40001);
    p.Render(4);
    p.Host().SetFilterEnabled(false);
    p.Line("filter off");
    p.Message(0x111, 40001);
    p.Render(5);
    p.Host().SetFilterEnabled(true);
    p.Line("filter on");
    p.Message(0x111, 0x10000 | 40001);  // a notification code in the high word
    p.Render(6);
    p.Message(0x111, 40002);
    p.Message(0x111, 0);
    p.Render(7);
    p.Message(0x468, 0);
    p.Message(0x0F, 0);
}

// A frame the host cannot deliver, and source frames at the limits of the 16-bit range.
void HostFailures(std::vector<std::string>& lines) {
    {
        Player p(lines, "undeliverable");
        p.Settings(kDefaultTracks, {1, 1, 1, 1});
        p.Clip(10, 176, 144, 900, 5);
        p.RenderRange(3, 7);
    }
    Player p(lines, "extreme_samples");
    p.Settings({20, 50, 50, 2}, {1, 1, 1, 1});
    p.Clip(5, 240, 176, 901);  // odd seed: samples at the range limits
    p.RenderRange(0, 4);
    p.Settings({10, 25, 0, 1}, {0, 0, 0, 0});
    p.RenderRange(0, 1);
}

}  // namespace

const std::vector<Scenario>& All() {
    static const std::vector<Scenario> all = {
        {"sizes", Sizes},       {"pal_then_704", PalThen704}, {"controls", Controls},
        {"threads", Threads},   {"playback", Playback},       {"selection", Selection},
        {"lifecycle", Lifecycle}, {"window", WindowMessages}, {"host_failures", HostFailures},
    };
    return all;
}

bool WriteY4m(const std::string& path, int width, int height, int frames, bool interlaced) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "YUV4MPEG2 W%d H%d F30000:1001 I%c A1:1 C420jpeg\n", width, height, interlaced ? 't' : 'p');
    std::vector<YCPixel> src(static_cast<size_t>(width) * height);
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    for (int n = 0; n < frames; ++n) {
        FillSourceFrame(1000, n, width, height, src.data(), width);
        std::fputs("FRAME\n", f);
        // 8-bit video range from the host's scale, by a plain straight line.
        for (size_t i = 0; i < src.size(); ++i) plane[i] = static_cast<uint8_t>(std::clamp(16 + src[i].y * 219 / 4096, 0, 255));
        std::fwrite(plane.data(), 1, plane.size(), f);
        for (int c = 0; c < 2; ++c) {
            size_t k = 0;
            for (int y = 0; y < height; y += 2)
                for (int x = 0; x < width; x += 2) {
                    const YCPixel& s = src[static_cast<size_t>(y) * width + x];
                    const int v = c == 0 ? s.cb : s.cr;
                    plane[k++] = static_cast<uint8_t>(std::clamp(128 + v * 112 / 2048, 0, 255));
                }
            std::fwrite(plane.data(), 1, k, f);
        }
    }
    return std::fclose(f) == 0;
}

}  // namespace scenarios
