// The built-in demo: a generated clip (moving shapes over gradients, fine texture, hard
// edges and thin lines) with seeded grain a viewer can see, and over its right third the
// blocks and ringing of coding at low quality; denoised with the preset and controls given;
// PSNR against the clean clip per part; the clean, noisy and denoised clips and a labelled
// before/after picture written out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console.h"
#include "filter_instance.h"
#include "output_target.h"
#include "picture_text.h"
#include "png_writer.h"
#include "report.h"
#include "run.h"
#include "run_plan.h"
#include "scheduler.h"
#include "y4m.h"
#include "y4m_writer.h"

namespace ondrel6cli {

namespace {

// The stream header text in RunDemo repeats this size, and the plane offsets below are computed
// from it, so the two must change together.
constexpr int kW = 1280, kH = 720, kFrames = 60;
constexpr int kCW = kW / 2, kCH = kH / 2;
// The factor 16 keeps both block grids aligned: chroma starts at 864 / 2 = 432 = 54 * 8, and one
// 8x8 chroma block then covers exactly 16 luma columns.
constexpr int kBlockX = 864;            // the block-coded area starts here (a multiple of 16)
// Standard deviations in 8-bit codes of the two parts of the noise, fine grain and blotches
// (grain blurred over a square of 2 * kBlotchRadius + 1 pixels): grain that shows at 1:1.
constexpr double kLumaGrain = 3.0, kLumaBlotch = 2.0;
constexpr double kChromaGrain = 2.0, kChromaBlotch = 1.5;
constexpr int kBlotchRadius = 2;
// Quantiser steps of the block coding (the DC step; higher frequencies get coarser ones):
// coarse enough that the 8x8 blocks and the ringing around edges are plain to see.
constexpr double kLumaStep = 14.0, kChromaStep = 16.0;
constexpr int kPictureFrame = kFrames / 2;

// One 4:2:0 frame in a single buffer, so it can be written to a clip in one call. With 1280x720
// luma, Cb starts at byte 921600 and Cr at 1152000, and the frame ends at 1382400. The accessors
// only add offsets: bytes must have its full size before a plane is used.
struct Planes {
    std::vector<uint8_t> bytes;  // Y, Cb, Cr as in a Y4M 4:2:0 frame
    uint8_t* Y() { return bytes.data(); }
    uint8_t* Cb() { return bytes.data() + kW * kH; }
    uint8_t* Cr() { return bytes.data() + kW * kH + kCW * kCH; }
    const uint8_t* Y() const { return bytes.data(); }
    const uint8_t* Cb() const { return bytes.data() + kW * kH; }
    const uint8_t* Cr() const { return bytes.data() + kW * kH + kCW * kCH; }
};

// Rounds first and clamps while the value is still a long, so the cast cannot wrap: -3.2 gives 0
// and 254.5 gives 255.
uint8_t Clip8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// splitmix64: a small seeded generator, the same on every platform.
struct Random {
    // The seed, then the running state. Zero is a usable seed, since Next adds its constant before
    // mixing.
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Near-Gaussian, mean 0, standard deviation 1: three uniforms from one draw.
    double Gauss() {
        uint64_t r = Next();
        double sum = static_cast<double>(r & 0x1FFFFF) + static_cast<double>((r >> 21) & 0x1FFFFF) +
                     static_cast<double>((r >> 42) & 0x1FFFFF);
        // Each 21-bit field divided by 2^21 is uniform in [0, 1). The sum of three has mean 1.5
        // and variance 3/12, a deviation of 0.5, hence the factor 2. Results stay within -3 and 3,
        // so there are no far outliers.
        return (sum / 2097152.0 - 1.5) * 2.0;
    }
};

// The clean frame t.
void DrawClean(int t, Planes& p) {
    // Shared by the worker threads that draw frames at the same time; call_once lets one of them
    // fill the tables while the others wait.
    static std::vector<double> texX, texY;
    static std::once_flag once;
    std::call_once(once, [] {
        // Indexed by x + t, at most 1279 + 59 = 1338, so the table must be longer than a row by at
        // least the number of frames.
        texX.resize(kW + kFrames + 8);
        texY.resize(kH);
        for (size_t x = 0; x < texX.size(); ++x)
            texX[x] = std::sin(x * 2 * M_PI / 3.7) + 0.5 * std::sin(x * 2 * M_PI / 11.3 + 1.0);
        for (int y = 0; y < kH; ++y) texY[y] = std::sin(y * 2 * M_PI / 5.3 + 0.4);
    });
    // Positions depend on t alone, so frames can be drawn in any order. The disc's centre moves
    // from x 480 to 952, crossing from the grain part into the coded part.
    const double discX = 480 + 8.0 * t, discY = 330, discR = 70;
    // The rectangle moves against the disc: its left edge goes from x 920 to 566 while its top
    // sinks from y 300 to 418.
    const int rectX0 = 1100 - 6 * t - 180, rectY0 = 300 + 2 * t, rectX1 = rectX0 + 180, rectY1 = rectY0 + 120;
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = p.Y() + y * kW;
        for (int x = 0; x < kW; ++x) {
            // The gradient runs from 50 to just under 170. The texture adds at most 14 * 1.5 = 21
            // either way, so neither reaches the clipping limits.
            double v = 50 + 120.0 * (x + t + 0.5 * y) / (kW + kFrames + 0.5 * kH);
            if (y >= 40 && y < 200) v += 14 * texX[x + t] * texY[y];                      // fine texture, panning
            if (x >= 420 && x < 640 && y >= 260 && y < 660) {                             // thin lines
                bool line = (y % 9 == 0) || (x % 13 == 0) || ((x + y) % 29 == 0);
                v = line ? 210 : 70;
            }
            if (x >= 900 && x < 1200 && y >= 520 && y < 680)                             // 2-pixel checkerboard
                v = (((x >> 1) + (y >> 1)) & 1) ? 180 : 90;
            // Each later shape overwrites what came before, which gives the drawing order: the
            // disc hides the patterns, and the rectangle hides the disc where they meet, as around
            // frame 30.
            double dx = x - discX, dy = y - discY;
            if (dx * dx + dy * dy < discR * discR) v = 215;                              // moving disc
            if (x >= rectX0 && x < rectX1 && y >= rectY0 && y < rectY1) v = 35;          // moving rectangle
            row[x] = Clip8(v);
        }
    }
    for (int j = 0; j < kCH; ++j) {
        uint8_t* cb = p.Cb() + j * kCW;
        uint8_t* cr = p.Cr() + j * kCW;
        for (int i = 0; i < kCW; ++i) {
            // A chroma sample is evaluated at the top left luma pixel of its 2x2 block. The shape
            // tests repeat those of the luma loop and must stay in step with them, or the colours
            // would drift away from the shapes.
            const int x = 2 * i, y = 2 * j;
            double b = 128 + 30 * std::sin((x + 2 * t) / 260.0), r = 128 + 25 * std::cos(y / 180.0 + t / 40.0);
            if (x >= 900 && x < 1200 && y >= 520 && y < 680) b = 150, r = 110;
            double dx = x - discX, dy = y - discY;
            if (dx * dx + dy * dy < discR * discR) b = 90, r = 190;
            if (x >= rectX0 && x < rectX1 && y >= rectY0 && y < rectY1) b = 175, r = 100;
            cb[i] = Clip8(b);
            cr[i] = Clip8(r);
        }
    }
}

// Block coding of one plane from column x0 on: 8x8 DCT, coarse quantisation, inverse.
void BlockCode(uint8_t* plane, int w, int h, int x0, double q0) {
    // An orthonormal DCT basis, built once for all threads. Because it is orthonormal, the inverse
    // below uses the same table with the summation over the frequencies and needs no further
    // scaling. The DC coefficient is 8 times the block's mean, so a DC step of 14 moves the mean
    // in steps of 1.75 codes.
    static double basis[8][8];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                basis[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    });
    // Only whole blocks are coded; a remainder at the right or bottom edge would stay as it is.
    // The demo's planes leave none: 416 x 720 luma and 208 x 360 chroma samples divide evenly by
    // 8.
    for (int by = 0; by + 8 <= h; by += 8) {
        for (int bx = x0; bx + 8 <= w; bx += 8) {
            double blk[8][8], tmp[8][8], c[8][8];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) blk[y][x] = plane[(by + y) * w + bx + x] - 128.0;
            // The transform is separable: rows go into tmp here, columns into c below, so each
            // output needs sums of 8 products instead of 64.
            for (int y = 0; y < 8; ++y)
                for (int u = 0; u < 8; ++u) {
                    double s = 0;
                    for (int x = 0; x < 8; ++x) s += basis[u][x] * blk[y][x];
                    tmp[y][u] = s;
                }
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double s = 0;
                    for (int y = 0; y < 8; ++y) s += basis[v][y] * tmp[y][u];
                    // The step grows with frequency: for luma it is 14 at DC, 28 at u + v = 3 and
                    // about 79 at u + v = 14. With step 28 a coefficient of 13 becomes 0 and one
                    // of 20 becomes 28; these losses make the blocks and the ringing.
                    double q = q0 * (1 + (u + v) / 3.0);
                    c[v][u] = std::round(s / q) * q;
                }
            // The inverse reuses tmp, whose forward values are no longer needed once c is
            // complete.
            for (int v = 0; v < 8; ++v)
                for (int x = 0; x < 8; ++x) {
                    double s = 0;
                    for (int u = 0; u < 8; ++u) s += basis[u][x] * c[v][u];
                    tmp[v][x] = s;
                }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    double s = 0;
                    for (int v = 0; v < 8; ++v) s += basis[v][y] * tmp[v][x];
                    // Writing in place is possible because the block was copied to blk first and
                    // blocks do not overlap.
                    plane[(by + y) * w + bx + x] = Clip8(s + 128.0);
                }
        }
    }
}

// Noise of one plane: fine grain plus a blotchy part (grain blurred over a few pixels),
// the kind an analogue source or a heavy encode leaves.
void Noise(Random& rng, const uint8_t* clean, uint8_t* noisy, int w, int h, double fine, double coarse, int radius) {
    // g first holds the raw grain for the blotches and later its blurred form; tmp keeps the row
    // pass apart, since a blur in place would read samples it had already changed.
    std::vector<float> g(static_cast<size_t>(w) * h), tmp(g.size());
    for (float& v : g) v = static_cast<float>(rng.Gauss());
    // Box blur, rows then columns; scaled back to unit deviation.
    const float norm = static_cast<float>(2 * radius + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            // At the borders the edge sample is repeated, so the blotches are somewhat stronger
            // there: at x = 0 and radius 2 it counts three times.
            for (int k = -radius; k <= radius; ++k) s += g[y * w + std::clamp(x + k, 0, w - 1)];
            tmp[y * w + x] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = -radius; k <= radius; ++k) s += tmp[std::clamp(y + k, 0, h - 1) * w + x];
            // At radius 2, s adds 25 independent values of deviation 1, which gives a deviation of
            // 5. Dividing by 2 * 2 + 1 = 5, not by the 25 of an average, restores 1, so that
            // coarse is the blotches' deviation in codes.
            g[y * w + x] = s / norm;
        }
    // The fine grain takes fresh draws, independent of those behind g. Both parts are added before
    // the single rounding to a code.
    for (int i = 0; i < w * h; ++i) noisy[i] = Clip8(clean[i] + fine * rng.Gauss() + coarse * g[i]);
}

// Makes the noisy frame t from the clean one. Coding comes after the noise, so the quantiser works
// on grainy blocks, as an encoder fed with a noisy source would.
void AddNoise(int t, const Planes& clean, Planes& noisy) {
    noisy.bytes = clean.bytes;
    // Seeding by frame number gives the same clip whatever the number of threads. The three planes
    // draw from one generator in turn, so changing their order changes the noise.
    Random rng{0x6F6E6472656C36ull + static_cast<uint64_t>(t) * 0x1000193ull};
    Noise(rng, clean.Y(), noisy.Y(), kW, kH, kLumaGrain, kLumaBlotch, kBlotchRadius);
    Noise(rng, clean.Cb(), noisy.Cb(), kCW, kCH, kChromaGrain, kChromaBlotch, kBlotchRadius);
    Noise(rng, clean.Cr(), noisy.Cr(), kCW, kCH, kChromaGrain, kChromaBlotch, kBlotchRadius);
    BlockCode(noisy.Y(), kW, kH, kBlockX, kLumaStep);
    BlockCode(noisy.Cb(), kCW, kCH, kBlockX / 2, kChromaStep);
    BlockCode(noisy.Cr(), kCW, kCH, kBlockX / 2, kChromaStep);
}

// Squared errors per plane, over the noise-only part and the block-coded part.
struct ErrorSums {
    // Indexed by part (0 grain only, 1 coded as well), then by plane (Y, Cb, Cr).
    double sum[2][3] = {};
    double count[2][3] = {};
    void Add(const Planes& a, const Planes& b) {
        // split is the first column of the coded part in the plane's own samples, hence half of
        // kBlockX for chroma.
        auto plane = [&](const uint8_t* pa, const uint8_t* pb, int w, int h, int split, int k) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double d = static_cast<double>(pa[y * w + x]) - pb[y * w + x];
                    int part = x >= split ? 1 : 0;
                    sum[part][k] += d * d;
                    count[part][k] += 1;
                }
        };
        plane(a.Y(), b.Y(), kW, kH, kBlockX, 0);
        plane(a.Cb(), b.Cb(), kCW, kCH, kBlockX / 2, 1);
        plane(a.Cr(), b.Cr(), kCW, kCH, kBlockX / 2, 2);
    }
    double Psnr(int k, int part) const {  // part 0, 1 or -1 (whole frame)
        // The whole frame pools the squared errors of both parts before the logarithm; averaging
        // the two dB figures would give another result.
        double s = part < 0 ? sum[0][k] + sum[1][k] : sum[part][k];
        double n = part < 0 ? count[0][k] + count[1][k] : count[part][k];
        double mse = n > 0 ? s / n : 0;
        // A mean squared error of 9 gives 10 * log10(65025 / 9) = 38.59 dB. Identical planes would
        // give infinity, so 99.99 stands in, which still fits the report's column.
        return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.99;
    }
};

// BT.709 video range to RGB.
void ToRgb(const Planes& p, int x, int y, uint8_t* rgb) {
    // The factor stretches the 219 steps from 16 to 235 over 0 to 255. Each chroma sample serves
    // its 2x2 block unfiltered.
    double Y = 1.164383 * (p.Y()[y * kW + x] - 16.0);
    double cb = p.Cb()[(y / 2) * kCW + x / 2] - 128.0, cr = p.Cr()[(y / 2) * kCW + x / 2] - 128.0;
    // Some Y, Cb, Cr triples lie outside the RGB range, so each channel is clamped.
    rgb[0] = Clip8(Y + 1.792741 * cr);
    rgb[1] = Clip8(Y - 0.213249 * cb - 0.532909 * cr);
    rgb[2] = Clip8(Y + 2.112402 * cb);
}

// Four panels a row, enlarged twice, each with its label above it: clean, noisy, denoised,
// and the difference denoised - noisy in luma, scaled by kDiffScale around mid grey (what
// the filter took out). The upper row is from the noise-only part, the lower row from the
// block-coded part.
constexpr int kDiffScale = 8;

void WritePicture(const std::string& path, const Planes* frames[3]) {
    const int cw = 200, chh = 150, zoom = 2, gap = 8, label = 28;
    const int crops[2][2] = {{520, 300}, {880, 400}};  // the lines and the disc; the rectangle's corner
    const char* rowNames[2] = {"grain", "grain + coding"};
    const int pw = cw * zoom, ph = chh * zoom;
    const int width = 4 * pw + 3 * gap, height = 2 * (label + ph) + gap;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 255);
    const uint8_t ink[3] = {0, 0, 0};
    for (int r = 0; r < 2; ++r) {
        const int top = r * (label + ph + gap);
        const std::string labels[4] = {"clean", std::string("noisy: ") + rowNames[r], "denoised",
                                       "denoised - noisy, x" + std::to_string(kDiffScale)};
        for (int c = 0; c < 4; ++c) {
            const int left = c * (pw + gap);
            DrawPictureText(rgb, width, left + 2, top + 6, 2, labels[c], ink);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const int sx = crops[r][0] + x / zoom, sy = crops[r][1] + y / zoom;
                    uint8_t* px = &rgb[(static_cast<size_t>(top + label + y) * width + left + x) * 3];
                    if (c < 3) {
                        ToRgb(*frames[c], sx, sy, px);
                    } else {
                        const int d = frames[2]->Y()[sy * kW + sx] - frames[1]->Y()[sy * kW + sx];
                        std::fill_n(px, 3, Clip8(128.0 + kDiffScale * d));
                    }
                }
        }
    }
    WritePng(path, width, height, rgb);
}

// A clip written as a whole, under a temporary name until it is complete.
class ClipWriter {
public:
    ClipWriter(const std::string& path, const StreamFormat& f) : out_(path), writer_(out_) { writer_.WriteHeader(f); }
    void Frame(const Planes& p) { writer_.WriteFrame(p.bytes.data(), p.bytes.size()); }
    void Frame(const FrameRecord& record) { writer_.WriteFrame(record); }
    void Commit() { out_.Commit(); }
    void Abandon() { out_.Abandon(); }

private:
    OutputStream out_;
    Y4mWriter writer_;
};

// The noisy clip, from memory.
class ClipSource : public FrameSource {
public:
    explicit ClipSource(const std::vector<Planes>& clip) : clip_(clip) {}
    int Skip(int count) override {
        next_ = std::min<size_t>(static_cast<size_t>(count), clip_.size());
        return static_cast<int>(next_);
    }
    bool Read(uint8_t* payload) override {
        if (next_ >= clip_.size()) return false;
        std::copy(clip_[next_].bytes.begin(), clip_[next_].bytes.end(), payload);
        ++next_;
        return true;
    }

private:
    const std::vector<Planes>& clip_;
    size_t next_ = 0;
};

// The denoised clip: its errors against the clean clip, the frame for the picture, and
// the file.
class DemoSink : public FrameSink {
public:
    DemoSink(const std::vector<Planes>& clean, ClipWriter& out, ErrorSums& after, Planes& picture)
        : clean_(clean), out_(out), after_(after), picture_(picture) {
        frame_.bytes.resize(clean.empty() ? 0 : clean[0].bytes.size());
    }
    void Write(int index, const FrameRecord& record) override {
        std::copy(record.Payload(), record.Payload() + record.PayloadBytes(), frame_.bytes.begin());
        after_.Add(frame_, clean_[static_cast<size_t>(index)]);
        if (index == kPictureFrame) picture_ = frame_;
        out_.Frame(record);
    }

private:
    const std::vector<Planes>& clean_;
    ClipWriter& out_;
    ErrorSums& after_;
    Planes& picture_;
    Planes frame_;
};

}  // namespace

int RunDemo(const Options& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(o.demoDir, ec);
    if (ec || !fs::is_directory(o.demoDir)) {
        PrintError("cannot create the folder " + o.demoDir + (ec ? ": " + ec.message() : ""));
        return 1;
    }
    auto in = [&](const char* name) { return (fs::path(o.demoDir) / name).string(); };
    const std::string cleanPath = in("clean.y4m"), noisyPath = in("noisy.y4m"), clipPath = in("demo.y4m"),
                      picturePath = in("demo-before-after.png");

    StreamFormat f = ParseStreamHeader("YUV4MPEG2 W1280 H720 F30:1 Ip A1:1 C420jpeg");

    // The clean and the noisy clip, generated on every core.
    std::vector<Planes> clean(kFrames), noisy(kFrames);
    {
        const int workers = std::max(1, std::min<int>(kFrames, std::thread::hardware_concurrency()));
        std::vector<std::thread> pool;
        for (int k = 0; k < workers; ++k)
            pool.emplace_back([&, k] {
                for (int t = k; t < kFrames; t += workers) {
                    clean[t].bytes.resize(f.FrameBytes());
                    DrawClean(t, clean[t]);
                    AddNoise(t, clean[t], noisy[t]);
                }
            });
        for (auto& th : pool) th.join();
    }
    ErrorSums before, after;
    for (int t = 0; t < kFrames; ++t) before.Add(noisy[t], clean[t]);

    std::unique_ptr<ClipWriter> out;
    try {
        for (auto [path, clip] : {std::pair{&cleanPath, &clean}, std::pair{&noisyPath, &noisy}}) {
            ClipWriter w(*path, f);
            for (const Planes& p : *clip) w.Frame(p);
            w.Commit();
        }
        out = std::make_unique<ClipWriter>(clipPath, f);
    } catch (const OutputError& e) {
        PrintError(e.what());
        return 1;
    }
    Planes denoisedPicture;
    InstanceSpec is;
    is.format = f;
    is.controls = o.controls;
    if (is.controls.field < 0) is.controls.field = 0;  // the clip is progressive
    is.threads = o.threads;
    is.timeStages = o.verbose;
    const bool mosquito = is.controls.mosquitoNr != 0;
    const RunPlan plan = PlanRun(f, false, mosquito, DefaultInstances(f, false, mosquito), kFrames);
    is.instances = plan.instances;
    ScheduleSpec spec;
    spec.payloadBytes = f.FrameBytes();
    spec.reach = plan.reach;
    spec.instances = plan.instances;
    spec.segmentFrames = plan.segmentFrames;
    spec.records = plan.records;
    spec.totalFrames = kFrames;
    spec.timeStages = o.verbose;
    ClipSource source(noisy);
    DemoSink sink(clean, *out, after, denoisedPicture);
    spec.shared = MakeWorkerPool(plan.instances);
    ScheduleResult r = RunSchedule(std::move(spec), source, sink, [&](int, const std::shared_ptr<void>& pool) {
        InstanceSpec mine = is;
        mine.pool = std::static_pointer_cast<hostkit::WorkerPool>(pool);
        return MakeFilterInstance(mine);
    });
    if (r.failure || r.inputError) {
        out->Abandon();
        PrintError(r.failure ? *r.failure : *r.inputError);
        return 1;
    }
    try {
        out->Commit();
        const Planes* pictures[3] = {&clean[kPictureFrame], &noisy[kPictureFrame], &denoisedPicture};
        WritePicture(picturePath, pictures);
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
    if (o.quiet) return 0;

    const std::string settings = SettingsText(o, is.controls);
    char buf[512];
    std::string text;
    std::snprintf(buf, sizeof buf,
                  "ondrel6 demo: %d frames of %dx%d 4:2:0, progressive. Noise of standard deviation %.1f (grain)\n"
                  "and %.1f (blotches) in luma, %.1f and %.1f in chroma; from x = %d on, then coded in 8x8 blocks\n"
                  "at low quality. Denoised with %s.\n\n",
                  kFrames, kW, kH, kLumaGrain, kLumaBlotch, kChromaGrain, kChromaBlotch, kBlockX, settings.c_str());
    text += buf;
    text += "PSNR against the clean clip, dB     Y       Cb      Cr\n";
    auto line = [&](const char* name, const ErrorSums& e, int part) {
        std::snprintf(buf, sizeof buf, "  %-31s %6.2f  %6.2f  %6.2f\n", name, e.Psnr(0, part), e.Psnr(1, part),
                      e.Psnr(2, part));
        text += buf;
    };
    line("noisy, whole frame", before, -1);
    line("denoised, whole frame", after, -1);
    line("noisy, grain part (left)", before, 0);
    line("denoised, grain part (left)", after, 0);
    line("noisy, coded part (right)", before, 1);
    line("denoised, coded part (right)", after, 1);
    std::snprintf(buf, sizeof buf,
                  "\nwrote %s, %s, %s (denoised)\nand %s: frame %d, enlarged twice, clean | noisy | denoised |\n"
                  "denoised - noisy (x%d, around mid grey); play a clip with ffplay %s\n",
                  cleanPath.c_str(), noisyPath.c_str(), clipPath.c_str(), picturePath.c_str(), kPictureFrame,
                  kDiffScale, clipPath.c_str());
    text += buf;
    PrintText(stdout, text);
    std::fflush(stdout);
    PrintSummary(r.framesOut, r.seconds, settings);
    if (o.verbose) {
        std::vector<StageTime> stages = r.stages;
        stages.push_back({"writing", r.framesOut, r.writingSeconds});
        std::fprintf(stderr, "ondrel6: time per stage:\n%s", StageTable(stages, r.framesOut).c_str());
    }
    return 0;
}

}  // namespace ondrel6cli
