#include "compare.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "filter_instance.h"
#include "output_target.h"
#include "picture_text.h"
#include "platform_compat.h"
#include "png_writer.h"
#include "report.h"
#include "run.h"
#include "run_memory.h"
#include "scheduler.h"
#include "y4m_reader.h"

namespace ondrel6cli {

namespace {

using Clock = std::chrono::steady_clock;

// The sheet. The 1:1 crop is at most kCropWidth x kCropHeight; the enlarged crop is the
// part of it around the chosen point, a quarter as wide and high, kZoom times.
constexpr int kCropWidth = 400, kCropHeight = 300;
constexpr int kZoom = 4;
constexpr int kDiffScale = 8;
constexpr int kMargin = 10, kGap = 10;
constexpr int kTextScale = 2;
constexpr int kLineHeight = kGlyphHeight * kTextScale + 6;
constexpr int kMaxSheetWidth = 2000;
// Each setting runs this many times; the sheet shows the median time.
constexpr int kTimedRuns = 5;

const uint8_t kInk[3] = {0, 0, 0};

std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The frame that the options name, in a clip of `frames` frames (or more).
std::string FrameShortfall(int frame, const std::string& input, int frames) {
    return "--frame " + std::to_string(frame) + ": " + input + " has only " + std::to_string(frames) + " complete " +
           (frames == 1 ? "frame" : "frames") + (frames > 0 ? " (0 to " + std::to_string(frames - 1) + ")" : "");
}

// The samples of one frame payload, plane by plane.
class FrameView {
public:
    FrameView(const StreamFormat& f, const uint8_t* payload) : f_(f), p_(payload) {}
    int Sample(int plane, int x, int y) const {
        const size_t luma = static_cast<size_t>(f_.width) * f_.height;
        const size_t chroma = static_cast<size_t>(f_.ChromaWidth()) * f_.ChromaHeight();
        const size_t base = plane == 0 ? 0 : plane == 1 ? luma : luma + chroma;
        const int w = plane == 0 ? f_.width : f_.ChromaWidth();
        const size_t i = base + static_cast<size_t>(y) * w + x;
        if (f_.depth == 8) return p_[i];
        return p_[2 * i] | (p_[2 * i + 1] << 8);
    }
    // The pixel at (x, y) in 8-bit RGB: video range, BT.601 for standard definition, BT.709
    // above it; the chroma sample the pixel lies in.
    void Rgb(int x, int y, uint8_t* rgb) const {
        const double unit = 1 << (f_.depth - 8);
        const int cx = f_.sampling == Sampling::S444 ? x : x / 2;
        const int cy = f_.sampling == Sampling::S420 ? y / 2 : y;
        const double Y = 255.0 / 219.0 * (Sample(0, x, y) / unit - 16.0);
        const double cb = 255.0 / 224.0 * (Sample(1, cx, cy) / unit - 128.0);
        const double cr = 255.0 / 224.0 * (Sample(2, cx, cy) / unit - 128.0);
        const bool sd = f_.height <= 576;
        const double kr = sd ? 0.299 : 0.2126, kb = sd ? 0.114 : 0.0722, kg = 1 - kr - kb;
        rgb[0] = Byte(Y + 2 * (1 - kr) * cr);
        rgb[1] = Byte(Y - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr);
        rgb[2] = Byte(Y + 2 * (1 - kb) * cb);
    }
    static uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

private:
    const StreamFormat& f_;
    const uint8_t* p_;
};

// Mean absolute difference per plane, in codes of the stream's depth.
void MeanAbsoluteDifference(const StreamFormat& f, const uint8_t* a, const uint8_t* b, double mad[3]) {
    const FrameView va(f, a), vb(f, b);
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? f.width : f.ChromaWidth(), h = plane == 0 ? f.height : f.ChromaHeight();
        long long sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sum += std::abs(va.Sample(plane, x, y) - vb.Sample(plane, x, y));
        mad[plane] = static_cast<double>(sum) / (static_cast<double>(w) * h);
    }
}

// Where the crops are: the 1:1 crop, and the part of it that is enlarged.
struct Crops {
    int x = 0, y = 0, width = 0, height = 0;
    int zoomX = 0, zoomY = 0, zoomWidth = 0, zoomHeight = 0;
};

// The crops around the point (cx, cy): the enlarged part centred on it, the 1:1 crop
// centred on that, both within the frame.
Crops CropsAround(const StreamFormat& f, int cx, int cy) {
    Crops c;
    c.width = std::min(f.width, kCropWidth);
    c.height = std::min(f.height, kCropHeight);
    c.zoomWidth = std::max(1, c.width / kZoom);
    c.zoomHeight = std::max(1, c.height / kZoom);
    c.zoomX = std::clamp(cx - c.zoomWidth / 2, 0, f.width - c.zoomWidth);
    c.zoomY = std::clamp(cy - c.zoomHeight / 2, 0, f.height - c.zoomHeight);
    c.x = std::clamp(c.zoomX + c.zoomWidth / 2 - c.width / 2, 0, f.width - c.width);
    c.y = std::clamp(c.zoomY + c.zoomHeight / 2 - c.height / 2, 0, f.height - c.height);
    return c;
}

// The centre of the window of the enlarged crop's size where the source's luma has most
// detail: the largest sum of absolute differences between neighbouring pixels, summed over
// cells of 4x4 pixels and looked for cell by cell. The frame's centre where it is flat.
void MostDetail(const StreamFormat& f, const uint8_t* source, int& cx, int& cy) {
    cx = f.width / 2;
    cy = f.height / 2;
    const Crops size = CropsAround(f, 0, 0);
    constexpr int kCell = 4;
    const int cols = f.width / kCell, rows = f.height / kCell;
    const int winCols = std::max(1, size.zoomWidth / kCell), winRows = std::max(1, size.zoomHeight / kCell);
    if (cols < winCols || rows < winRows) return;
    const FrameView v(f, source);
    // Sums over the cells, then over rectangles of cells (a summed-area table).
    std::vector<long long> table(static_cast<size_t>(cols + 1) * (rows + 1), 0);
    auto at = [&](int c, int r) -> long long& { return table[static_cast<size_t>(r) * (cols + 1) + c]; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            long long sum = 0;
            for (int y = r * kCell; y < (r + 1) * kCell; ++y)
                for (int x = c * kCell; x < (c + 1) * kCell; ++x) {
                    const int s = v.Sample(0, x, y);
                    if (x + 1 < f.width) sum += std::abs(v.Sample(0, x + 1, y) - s);
                    if (y + 1 < f.height) sum += std::abs(v.Sample(0, x, y + 1) - s);
                }
            at(c + 1, r + 1) = sum + at(c, r + 1) + at(c + 1, r) - at(c, r);
        }
    long long best = 0;
    for (int r = 0; r + winRows <= rows; ++r)
        for (int c = 0; c + winCols <= cols; ++c) {
            const long long sum = at(c + winCols, r + winRows) - at(c, r + winRows) - at(c + winCols, r) + at(c, r);
            if (sum > best) {
                best = sum;
                cx = c * kCell + winCols * kCell / 2;
                cy = r * kCell + winRows * kCell / 2;
            }
        }
}

// The source frames an instance reads for output frames first..last, held in memory: a
// segment as the command runs it, as long as the clip is (or longer, when its end was not
// read). The time from the last frame's turn to its output is what that frame costs in a
// run over the clip: the frame before it has been made, and the filter analyses only the
// next one.
class WindowFeed : public SegmentFeed {
public:
    WindowFeed(const std::vector<std::vector<uint8_t>>& frames, int firstFrame, int clipFrames, int first, int last)
        : frames_(frames), firstFrame_(firstFrame), clipFrames_(clipFrames), first_(first), last_(last) {}

    int First() const override { return first_; }
    int Await(int n) override {
        if (n > last_) return 0;
        available_ = n + kFilterReach;
        if (n == last_) start_ = Clock::now();
        return clipFrames_ < 0 ? n + kFilterReach + 1 : std::min(n + kFilterReach + 1, clipFrames_);
    }
    const uint8_t* Input(int t) override {
        const int i = t - firstFrame_;
        if (t > available_ || i < 0 || i >= static_cast<int>(frames_.size())) return nullptr;
        return frames_[static_cast<size_t>(i)].data();
    }
    uint8_t* Output(int) override {
        output_.resize(frames_.front().size());
        return output_.data();
    }
    void Emit(int n) override {
        if (n == last_) seconds_ = std::chrono::duration<double>(Clock::now() - start_).count();
    }
    const std::vector<uint8_t>& LastOutput() const { return output_; }
    double LastSeconds() const { return seconds_; }

private:
    const std::vector<std::vector<uint8_t>>& frames_;
    const int firstFrame_, clipFrames_, first_, last_;
    int available_ = -1;
    Clock::time_point start_;
    double seconds_ = 0;
    std::vector<uint8_t> output_;
};

struct RowResult {
    std::string name;
    std::string values;  // every control value and the threads
    std::vector<uint8_t> frame;
    double mad[3] = {};
    double ms = 0;
    std::string Label() const { return name + ": " + Figures(); }
    std::string Figures() const {
        return "MAD Y " + Fixed(mad[0], 2) + " Cb " + Fixed(mad[1], 2) + " Cr " + Fixed(mad[2], 2) + ", " +
               Fixed(ms, 1) + " ms a frame";
    }
};

// The RGB sheet.
class Sheet {
public:
    Sheet(int width, int height) : width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3, 255) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<uint8_t>& Rgb() const { return rgb_; }
    uint8_t* Pixel(int x, int y) { return &rgb_[(static_cast<size_t>(y) * width_ + x) * 3]; }
    // A label line: at the sheet's text size where it fits in `room`, else smaller.
    void Text(int x, int y, int room, const std::string& text) {
        const int scale = TextWidth(text, kTextScale) <= room ? kTextScale : 1;
        DrawPictureText(rgb_, width_, x, y, scale, text, kInk);
    }

private:
    int width_, height_;
    std::vector<uint8_t> rgb_;
};

std::vector<uint8_t> DrawSheet(const StreamFormat& f, const std::string& title, const Crops& c,
                               const std::vector<uint8_t>& source, const std::vector<RowResult>& rows, int& width,
                               int& height) {
    char captions[3][96];
    std::snprintf(captions[0], sizeof captions[0], "1:1, %dx%d at %d,%d", c.width, c.height, c.x, c.y);
    std::snprintf(captions[1], sizeof captions[1], "x%d, %dx%d at %d,%d", kZoom, c.zoomWidth, c.zoomHeight, c.zoomX,
                  c.zoomY);
    std::snprintf(captions[2], sizeof captions[2], "Y: result - source, x%d", kDiffScale);
    int column = c.width;
    for (const char* s : captions) column = std::max(column, TextWidth(s, kTextScale));
    // Three columns (at most about 1250 pixels), wider where a row's labels need it (a small
    // frame, many controls given): up to kMaxSheetWidth, beyond which a label is drawn smaller.
    width = 2 * kMargin + 3 * column + 2 * kGap;
    for (const RowResult& r : rows)
        for (const std::string& label : {r.Label(), r.values})
            width = std::max(width, std::min(kMaxSheetWidth, 2 * kMargin + TextWidth(label, kTextScale)));
    const int rowHeight = 2 * kLineHeight + c.height + kGap;
    // The title and the captions, then a row for the source and one for each setting.
    height = 2 * kMargin + 2 * kLineHeight + static_cast<int>(rows.size() + 1) * rowHeight;
    Sheet sheet(width, height);
    const int room = width - 2 * kMargin;
    const FrameView src(f, source.data());
    const double unit = 1 << (f.depth - 8);

    int top = kMargin;
    sheet.Text(kMargin, top, room, title);
    top += kLineHeight;
    for (int k = 0; k < 3; ++k) sheet.Text(kMargin + k * (column + kGap), top, column, captions[k]);
    top += kLineHeight + kGap;

    auto pictures = [&](const FrameView& v, bool difference) {
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) v.Rgb(c.x + x, c.y + y, sheet.Pixel(kMargin + x, top + y));
        const int left = kMargin + column + kGap;
        for (int y = 0; y < c.zoomHeight * kZoom; ++y)
            for (int x = 0; x < c.zoomWidth * kZoom; ++x)
                v.Rgb(c.zoomX + x / kZoom, c.zoomY + y / kZoom, sheet.Pixel(left + x, top + y));
        if (!difference) return;
        const int right = kMargin + 2 * (column + kGap);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int d = v.Sample(0, c.x + x, c.y + y) - src.Sample(0, c.x + x, c.y + y);
                std::fill_n(sheet.Pixel(right + x, top + y), 3, FrameView::Byte(128.0 + kDiffScale * d / unit));
            }
    };

    sheet.Text(kMargin, top, room, "source");
    top += 2 * kLineHeight;
    pictures(src, false);
    top += c.height + kGap;
    for (const RowResult& r : rows) {
        sheet.Text(kMargin, top, room, r.Label());
        sheet.Text(kMargin, top + kLineHeight, room, r.values);
        top += 2 * kLineHeight;
        pictures(FrameView(f, r.frame.data()), true);
        top += c.height + kGap;
    }
    return sheet.Rgb();
}

// Each setting through a filter instance of the command's own, making frame n as a run
// over the clip would, kTimedRuns times: the result, its change per plane and the median
// time.
std::vector<RowResult> RunSettings(const Options& o, const StreamFormat& f,
                                   const std::vector<std::vector<uint8_t>>& frames, int firstFrame, int clipFrames,
                                   int n) {
    std::vector<RowResult> rows;
    const std::vector<uint8_t>& source = frames[static_cast<size_t>(n - firstFrame)];
    // One pool of threads for the instances, made one after the other.
    const std::shared_ptr<hostkit::WorkerPool> pool = MakeWorkerPool(1);
    for (const CompareSetting& s : CompareSettings(o)) {
        InstanceSpec is;
        is.format = f;
        is.controls = s.controls;
        if (is.controls.field < 0) is.controls.field = f.interlace == Interlace::Progressive ? 0 : 1;
        is.threads = o.threads;
        is.instances = 1;
        is.pool = pool;
        std::unique_ptr<Instance> instance = MakeFilterInstance(is);
        RowResult r;
        r.name = s.name;
        r.values = ControlValues(is.controls) + " threads=" + std::to_string(o.threads);
        std::vector<double> ms;
        for (int k = 0; k < kTimedRuns; ++k) {
            // From the frame before n where there is one, so that n is made as in a run.
            WindowFeed feed(frames, firstFrame, clipFrames, std::max(0, n - 1), n);
            instance->RunSegment(feed);
            if (k == 0) r.frame = feed.LastOutput();
            ms.push_back(feed.LastSeconds() * 1000.0);
        }
        std::sort(ms.begin(), ms.end());
        r.ms = ms[ms.size() / 2];
        MeanAbsoluteDifference(f, r.frame.data(), source.data(), r.mad);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string SamplingName(Sampling s) { return s == Sampling::S420 ? "4:2:0" : s == Sampling::S422 ? "4:2:2" : "4:4:4"; }

}  // namespace

std::vector<CompareSetting> CompareSettings(const Options& o) {
    std::string given;
    for (size_t i = 0; i < o.overridden.size(); ++i) given += (i ? ", " : "") + o.overridden[i];
    const std::string suffix = given.empty() ? "" : " (" + given + " given)";
    std::vector<CompareSetting> settings;
    if (!o.comparePresets.empty()) {
        for (const std::string& name : o.comparePresets)
            settings.push_back({name + suffix, WithGivenControls(FindPreset(name)->controls, o)});
        return settings;
    }
    for (const Preset& p : Presets()) settings.push_back({p.name, p.controls});
    // The controls alone: on top of the plug-in's defaults, as the command takes them.
    if (!given.empty()) settings.push_back({std::string("default") + suffix, o.controls});
    return settings;
}

int RunCompare(const Options& o) {
    if (o.output == "-" && IsTerminal(1)) {
        PrintError(TerminalRefusal("standard output"));
        return 2;
    }
    if (!__builtin_cpu_supports("sse3")) {
        PrintError("this processor has no SSE3, which the filter needs");
        return 1;
    }
    std::unique_ptr<Y4mReader> reader;
    StreamFormat f;
    OutputTarget target;
    try {
        reader = std::make_unique<Y4mReader>(o.input);
        target = ResolveOutput(o.output);
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
    const FileIdentity input = reader->Identity();
    if (input.Same(target.identity) && !input.streamLike) {
        PrintError("output " + target.name + " and input " + reader->Name() +
                   " are the same file: the input would be overwritten; write to another file");
        return 2;
    }
    if (target.kind == OutputTarget::Kind::Descriptor && IsTerminal(target.fd)) {
        PrintError(TerminalRefusal(target.name));
        return 2;
    }
    try {
        f = reader->ReadHeader();
    } catch (const InputError& e) {
        PrintError(e.what());
        return 1;
    }
    if (o.verbose) {
        std::fprintf(stderr, "ondrel6: %s: %s\n", reader->Name().c_str(), FormatDescription(f).c_str());
        std::fprintf(stderr, "ondrel6: processor: %s\n", ProcessorDescription().c_str());
    }

    // The frame, checked against a file before any work is done; a pipe's length is not
    // known until it ends.
    const int length = reader->Seekable() ? reader->CountRemainingFrames(INT_MAX) : -1;
    int n = o.frame;
    if (n < 0) {
        if (length < 0) {
            PrintError(reader->Name() + " is not a file, so its middle frame is not known: give --frame N");
            return 2;
        }
        n = length / 2;
    }
    if (length >= 0 && n >= length) {
        PrintError(FrameShortfall(n, reader->Name(), length));
        return 1;
    }
    if (o.cropX >= f.width || o.cropY >= f.height) {
        PrintError("--crop-at " + std::to_string(o.cropX) + "," + std::to_string(o.cropY) + " lies outside the " +
                   std::to_string(f.width) + "x" + std::to_string(f.height) + " frame (X 0 to " +
                   std::to_string(f.width - 1) + ", Y 0 to " + std::to_string(f.height - 1) + ")");
        return 2;
    }

    // Frame n - 1 and n as a segment: the frames from n - 1 - reach to n + reach.
    const int firstFrame = std::max(0, n - 1 - kFilterReach);
    const int wanted = n + kFilterReach - firstFrame + 1;
    // The memory of one instance at a time, with the mosquito pre-filter's window (the most
    // a setting needs), and the frames held.
    if (const std::string problem = CheckRunMemory(RunShape::Of(f, false, true, 1, wanted + 1)); !problem.empty()) {
        PrintError(problem);
        return 1;
    }
    std::vector<std::vector<uint8_t>> frames;
    int clipFrames = -1;  // -1: the clip goes on past the frames read
    try {
        const int skipped = reader->SkipFrames(firstFrame);
        while (skipped == firstFrame && static_cast<int>(frames.size()) < wanted) {
            std::vector<uint8_t> payload(f.FrameBytes());
            if (!reader->ReadFrame(payload.data())) break;
            frames.push_back(std::move(payload));
        }
        if (skipped < firstFrame || static_cast<int>(frames.size()) < wanted) {
            clipFrames = skipped + static_cast<int>(frames.size());
            if (clipFrames <= n) {
                PrintError(FrameShortfall(n, reader->Name(), clipFrames));
                return 1;
            }
        }
    } catch (const InputError& e) {
        PrintError(e.what());
        return 1;
    }
    if (length >= 0) clipFrames = length;
    const std::vector<uint8_t>& source = frames[static_cast<size_t>(n - firstFrame)];

    int cx = o.cropX, cy = o.cropY;
    const bool chosen = cx >= 0;
    if (!chosen) MostDetail(f, source.data(), cx, cy);
    const Crops crops = CropsAround(f, cx, cy);

    std::vector<RowResult> rows;
    int width = 0, height = 0;
    std::vector<uint8_t> png;
    try {
        rows = RunSettings(o, f, frames, firstFrame, clipFrames, n);
        const std::string name =
            o.input == "-" ? reader->Name() : std::filesystem::path(reader->Name()).filename().string();
        std::string title = name + ", frame " + std::to_string(n);
        title += clipFrames >= 0 ? " of " + std::to_string(clipFrames) : "";
        title += "; " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " + SamplingName(f.sampling) +
                 ", " + std::to_string(f.depth) + " bits";
        const std::vector<uint8_t> rgb = DrawSheet(f, title, crops, source, rows, width, height);
        png = EncodePng(width, height, rgb);
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
    try {
        OutputStream out(target);
        out.Write(png.data(), png.size());
        out.Commit();
    } catch (const OutputError& e) {
        PrintError(e.closed ? "the output was closed early, before the sheet was written" : e.what());
        return e.refused ? 2 : 1;
    }
    if (o.quiet) return 0;
    char where[160];
    std::snprintf(where, sizeof where, "crops at %d,%d, enlarged %dx%d at %d,%d (%s)", crops.x, crops.y,
                  crops.zoomWidth, crops.zoomHeight, crops.zoomX, crops.zoomY,
                  chosen ? "around the point given" : "where the frame has the most detail");
    std::string text = "ondrel6 compare: frame " + std::to_string(n) + " of " + reader->Name() + "; " + where + "\n";
    for (const RowResult& r : rows) text += "  " + r.Label() + "; " + r.values + "\n";
    text += "ondrel6: wrote " + target.name + " (" + std::to_string(width) + "x" + std::to_string(height) + ")\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 0;
}

}  // namespace ondrel6cli
