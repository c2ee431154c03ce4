// ondrel6 compare through the built command: the sheet's size and labels, its pictures
// against frame N of the command's own run (--frames N:N), the crops, the errors, and no
// file left behind when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "cli_support.h"
#include "options.h"
#include "picture_text.h"

using namespace clitest;

namespace {

// A decoded PNG (ffmpeg), 8-bit RGB.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    const uint8_t* At(int x, int y) const {
        return reinterpret_cast<const uint8_t*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
    }
};

Picture DecodePng(const std::string& path) {
    Picture p;
    RunResult size = Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + path + "'");
    EXPECT_EQ(size.exitCode, 0) << size.err;
    if (size.out.rfind("png,", 0) != 0) {
        ADD_FAILURE() << "not a PNG: " << size.out << size.err;
        return p;
    }
    std::sscanf(size.out.c_str(), "png,%d,%d", &p.width, &p.height);
    RunResult raw = Shell("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    p.rgb = raw.out;
    EXPECT_EQ(p.rgb.size(), static_cast<size_t>(p.width) * p.height * 3);
    return p;
}

// A pattern of pixels to look for: each with its RGB value.
struct Pattern {
    int width = 0, height = 0;
    struct Px {
        int x, y;
        uint8_t v[3];
    };
    std::vector<Px> pixels;  // the telling ones first: a search fails fast on them
    int tolerance = 0;       // in each of R, G and B
};

bool Matches(const Picture& p, const Pattern& pat, int x0, int y0) {
    for (const Pattern::Px& q : pat.pixels) {
        const uint8_t* s = p.At(x0 + q.x, y0 + q.y);
        for (int k = 0; k < 3; ++k)
            if (std::abs(s[k] - q.v[k]) > pat.tolerance) return false;
    }
    return true;
}

// Where the pattern is in the picture; {-1, -1} when nowhere.
std::pair<int, int> Find(const Picture& p, const Pattern& pat) {
    for (int y = 0; y + pat.height <= p.height; ++y)
        for (int x = 0; x + pat.width <= p.width; ++x)
            if (Matches(p, pat, x, y)) return {x, y};
    return {-1, -1};
}

// Text as the sheet draws it: black on white, its ink first.
Pattern TextPattern(const std::string& text, int scale) {
    Pattern pat;
    pat.width = ondrel6cli::TextWidth(text, scale);
    pat.height = ondrel6cli::kGlyphHeight * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(pat.width) * pat.height * 3, 255);
    const uint8_t ink[3] = {0, 0, 0};
    ondrel6cli::DrawPictureText(rgb, pat.width, 0, 0, scale, text, ink);
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < pat.height; ++y)
            for (int x = 0; x < pat.width; ++x) {
                const uint8_t* v = &rgb[(static_cast<size_t>(y) * pat.width + x) * 3];
                if ((v[0] == 0) == (pass == 0)) pat.pixels.push_back({x, y, {v[0], v[1], v[2]}});
            }
    return pat;
}

bool HasText(const Picture& p, const std::string& text, int scale = 2) {
    return Find(p, TextPattern(text, scale)).first >= 0;
}

// Samples of plane `plane` of a payload.
int Sample(const ClipFormat& f, const std::string& payload, int plane, int x, int y) {
    const size_t luma = static_cast<size_t>(f.width) * f.height, chroma = static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight();
    const size_t base = plane == 0 ? 0 : plane == 1 ? luma : luma + chroma;
    const size_t i = base + static_cast<size_t>(y) * (plane == 0 ? f.width : f.ChromaWidth()) + x;
    const auto* b = reinterpret_cast<const uint8_t*>(payload.data());
    return f.depth == 8 ? b[i] : b[2 * i] | (b[2 * i + 1] << 8);
}

// The picture of what a setting changed in luma over the crop at (x0, y0): the difference
// result - source, eight times (in 8-bit codes), around mid grey.
Pattern DifferencePattern(const ClipFormat& f, const std::string& source, const std::string& result, int x0, int y0,
                          int w, int h) {
    Pattern pat;
    pat.width = w;
    pat.height = h;
    const double unit = 1 << (f.depth - 8);
    std::vector<Pattern::Px> flat;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = Sample(f, result, 0, x0 + x, y0 + y) - Sample(f, source, 0, x0 + x, y0 + y);
            const uint8_t g = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 8.0 * d / unit), 0L, 255L));
            (g != 128 ? pat.pixels : flat).push_back({x, y, {g, g, g}});
        }
    pat.pixels.insert(pat.pixels.end(), flat.begin(), flat.end());
    return pat;
}

// A crop of a frame as the sheet shows it, `zoom` times: BT.601 (the clips here are of
// standard definition), video range; within 1 in each of R, G and B (rounding).
Pattern CropPattern(const ClipFormat& f, const std::string& payload, int x0, int y0, int w, int h, int zoom) {
    Pattern pat;
    pat.width = w * zoom;
    pat.height = h * zoom;
    pat.tolerance = 1;
    const double unit = 1 << (f.depth - 8);
    const bool s444 = f.colour.rfind("444", 0) == 0, s420 = f.ChromaHeight() < f.height;
    for (int y = 0; y < pat.height; ++y)
        for (int x = 0; x < pat.width; ++x) {
            const int sx = x0 + x / zoom, sy = y0 + y / zoom, cx = s444 ? sx : sx / 2, cy = s420 ? sy / 2 : sy;
            const double Y = (Sample(f, payload, 0, sx, sy) / unit - 16) * 255 / 219;
            const double cb = (Sample(f, payload, 1, cx, cy) / unit - 128) * 255 / 224;
            const double cr = (Sample(f, payload, 2, cx, cy) / unit - 128) * 255 / 224;
            const double rgb[3] = {Y + 1.402 * cr, Y - 0.344136 * cb - 0.714136 * cr, Y + 1.772 * cb};
            Pattern::Px px{x, y, {}};
            for (int k = 0; k < 3; ++k) px.v[k] = static_cast<uint8_t>(std::clamp(std::lround(rgb[k]), 0L, 255L));
            pat.pixels.push_back(px);
        }
    return pat;
}

// "MAD Y 1.23 Cb 0.45 Cr 0.40": the mean absolute difference per plane, in the stream's codes.
std::string MadText(const ClipFormat& f, const std::string& a, const std::string& b) {
    std::string s = "MAD";
    const char* names[3] = {"Y", "Cb", "Cr"};
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? f.ChromaWidth() : f.width, h = plane ? f.ChromaHeight() : f.height;
        long long sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sum += std::abs(Sample(f, a, plane, x, y) - Sample(f, b, plane, x, y));
        char buf[64];
        std::snprintf(buf, sizeof buf, " %s %.2f", names[plane], static_cast<double>(sum) / (static_cast<double>(w) * h));
        s += buf;
    }
    return s;
}

// The 1:1 crop's corner from the summary ("..., crops at 12,34 (...)").
std::pair<int, int> CropCorner(const std::string& err) {
    std::pair<int, int> c{-1, -1};
    const size_t p = err.find("crops at ");
    if (p != std::string::npos) std::sscanf(err.c_str() + p, "crops at %d,%d", &c.first, &c.second);
    return c;
}

std::string ControlValuesOf(const std::string& preset) {
    return ondrel6cli::ControlValues(ondrel6cli::FindPreset(preset)->controls);
}

// "tempra=20 ... field=auto ..." with per-field processing as a progressive stream sets it.
std::string Progressive(std::string values) {
    const size_t p = values.find("field=auto");
    if (p != std::string::npos) values.replace(p, 10, "field=off");
    return values;
}

}  // namespace

TEST(Compare, EveryPresetByDefaultWithItsLabelsOnASheetOfTheLayoutsSize) {
    TempDir dir;
    ClipFormat f;
    f.width = 640;
    f.height = 360;
    WriteFile(dir / "clip.y4m", NoisyClip(f, 7).Bytes());
    RunResult r = Ondrel6("compare '" + dir / "clip.y4m" + "' -o '" + dir / "sheet.png" + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // Three columns of 400 pixels (the 1:1 crop) and the margins; the title and the
    // captions, then a row for the source and one for each preset, each two label lines and
    // 300 pixels of pictures.
    const int presets = static_cast<int>(ondrel6cli::Presets().size());
    const Picture sheet = DecodePng(dir / "sheet.png");
    EXPECT_EQ(sheet.width, 10 + 3 * 400 + 2 * 10 + 10);
    EXPECT_EQ(sheet.height, 2 * 10 + 2 * 20 + (presets + 1) * (2 * 20 + 300 + 10));

    // The middle frame, and every preset in the table's order, on the sheet and in the summary.
    EXPECT_TRUE(HasText(sheet, "clip.y4m, frame 3 of 7; 640x360 4:2:0, 8 bits"));
    EXPECT_TRUE(HasText(sheet, "source"));
    const std::pair<int, int> corner = CropCorner(r.err);
    EXPECT_TRUE(HasText(sheet, "1:1, 400x300 at " + std::to_string(corner.first) + "," + std::to_string(corner.second)))
        << r.err;
    EXPECT_TRUE(HasText(sheet, "Y: result - source, x8"));
    size_t last = 0;
    for (const ondrel6cli::Preset& p : ondrel6cli::Presets()) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(HasText(sheet, std::string(p.name) + ": MAD Y "));
        const std::string values = Progressive(ControlValuesOf(p.name)) + " threads=8";
        EXPECT_TRUE(HasText(sheet, values));
        const size_t at = r.err.find("\n  " + std::string(p.name) + ": MAD Y ");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_GT(at, last) << "presets in the table's order";
        last = at;
        EXPECT_NE(r.err.find(" ms a frame; " + values + "\n", at), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("wrote " + dir / "sheet.png" + " (" + std::to_string(sheet.width) + "x" +
                         std::to_string(sheet.height) + ")\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.Entries().size(), 2u);  // the clip and the sheet, no temporary file

    // -q prints nothing; -v adds the stream and the processor; -o - writes the PNG to a pipe.
    RunResult quiet = Ondrel6("compare -q --frame 1 --preset default '" + dir / "clip.y4m" + "' -o - > '" +
                              dir / "piped.png" + "'");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const Picture piped = DecodePng(dir / "piped.png");
    EXPECT_EQ(piped.height, 2 * 10 + 2 * 20 + 2 * (2 * 20 + 300 + 10));
    RunResult verbose = Ondrel6("compare -v --frame 1 --preset default '" + dir / "clip.y4m" + "' -o '" +
                                dir / "v.png" + "'");
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("640x360, 4:2:0 (C420jpeg), 8 bits, progressive"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("processor: "), std::string::npos) << verbose.err;
}

TEST(Compare, PresetsChosenAndControlsGivenMakeTheRowsAsTheCommandTakesThem) {
    TempDir dir;
    ClipFormat f;
    f.width = 96;
    f.height = 64;
    WriteFile(dir / "clip.y4m", NoisyClip(f, 5).Bytes());
    struct Case {
        std::string args;
        std::vector<std::pair<std::string, std::string>> rows;  // label, control values
    } cases[] = {
        // Each preset once, in the order given; the controls on top of each.
        {"--preset strong,filter-only,strong --tempra 3 --no-field",
         {{"strong (tempra, field given)",
           "tempra=3 spat-l=50 spat-h=50 rounding=0 field=off anime=on mpeg-nr=on mosquito-nr=on threads=8"},
          {"filter-only (tempra, field given)",
           "tempra=3 spat-l=25 spat-h=0 rounding=0 field=off anime=on mpeg-nr=off mosquito-nr=off threads=8"}}},
        // No preset: every preset, then the controls alone, on the plug-in's defaults.
        {"--spat-h 30 --threads 3", {}},
    };
    for (const ondrel6cli::Preset& p : ondrel6cli::Presets()) {
        std::string values = Progressive(ondrel6cli::ControlValues(p.controls)) + " threads=3";
        cases[1].rows.push_back({p.name, values});
    }
    cases[1].rows.push_back(
        {"default (spat-h given)",
         "tempra=10 spat-l=25 spat-h=30 rounding=1 field=off anime=on mpeg-nr=on mosquito-nr=off threads=3"});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        RunResult r = Ondrel6("compare --frame 2 " + k.args + " '" + dir / "clip.y4m" + "' -o '" + dir / "s.png" + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture sheet = DecodePng(dir / "s.png");
        EXPECT_EQ(sheet.height, 2 * 10 + 2 * 20 + static_cast<int>(k.rows.size() + 1) * (2 * 20 + 64 + 10));
        std::string expected;
        for (const auto& [label, values] : k.rows) {
            EXPECT_TRUE(HasText(sheet, label + ": MAD Y ")) << label;
            EXPECT_TRUE(HasText(sheet, values)) << values;
            expected += "  " + label + ": MAD Y ";
        }
        // The summary's rows, in order, and no other.
        std::string got;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  ", 0) == 0) got += line.substr(0, line.find(": MAD Y ") + 8);
        EXPECT_EQ(got, expected) << r.err;
    }
}

// The result of each setting is frame N of the command's own run with the same settings
// (the frames around it read and mirrored at the ends as a run over the clip does), from a
// file and from a pipe, at every depth and sampling.
TEST(Compare, EachResultIsFrameNOfTheCommandsRun) {
    TempDir dir;
    struct Case {
        ClipFormat format;
        int frames;
        std::vector<int> at;
        std::string presets, controls;
    };
    ClipFormat p8;
    p8.width = 96;
    p8.height = 64;
    ClipFormat i10 = p8;
    i10.colour = "422p10";
    i10.depth = 10;
    i10.interlace = "t";
    ClipFormat s444 = p8;
    s444.colour = "444";
    const Case cases[] = {
        {p8, 7, {0, 1, 3, 5, 6}, "strong,anime", ""},
        {p8, 7, {2}, "live-action", "--tempra 20 --threads 3"},
        {p8, 1, {0}, "strong", ""},
        {p8, 2, {0, 1}, "strong", ""},
        {i10, 5, {0, 2, 4}, "strong", "--spat-h 40"},
        {s444, 4, {3}, "anime", ""},
    };
    for (const Case& k : cases) {
        const ClipFormat& f = k.format;
        const Clip clip = NoisyClip(f, k.frames, 11);
        WriteFile(dir / "clip.y4m", clip.Bytes());
        std::vector<std::string> presets;
        for (size_t s = 0, e; s != std::string::npos; s = e == std::string::npos ? e : e + 1)
            presets.push_back(k.presets.substr(s, (e = k.presets.find(',', s)) - s));
        for (int n : k.at) {
            for (bool pipe : {false, true}) {
                SCOPED_TRACE(f.Header() + "frame " + std::to_string(n) + " " + k.presets + " " + k.controls +
                             (pipe ? " (pipe)" : ""));
                const std::string args = "compare --frame " + std::to_string(n) + " --preset " + k.presets + " " +
                                         k.controls + " -o '" + dir / "s.png" + "' ";
                RunResult r = pipe ? Ondrel6(args + "-", clip.Bytes()) : Ondrel6(args + "'" + dir / "clip.y4m" + "'");
                ASSERT_EQ(r.exitCode, 0) << r.err;
                const Picture sheet = DecodePng(dir / "s.png");
                const std::pair<int, int> corner = CropCorner(r.err);
                ASSERT_EQ(corner, std::make_pair(0, 0)) << "the whole frame is the crop\n" << r.err;
                int zx = -1, zy = -1;
                std::sscanf(r.err.c_str() + r.err.find("enlarged 24x16 at "), "enlarged 24x16 at %d,%d", &zx, &zy);
                ASSERT_GE(zx, 0) << r.err;
                const std::string& source = clip.frames[static_cast<size_t>(n)];
                EXPECT_GE(Find(sheet, CropPattern(f, source, 0, 0, f.width, f.height, 1)).first, 0) << "the source";
                EXPECT_GE(Find(sheet, CropPattern(f, source, zx, zy, 24, 16, 4)).first, 0) << "the source enlarged";
                for (const std::string& preset : presets) {
                    SCOPED_TRACE(preset);
                    RunResult c = Ondrel6("-q --preset " + preset + " " + k.controls + " --frames " +
                                          std::to_string(n) + ":" + std::to_string(n) + " '" + dir / "clip.y4m" +
                                          "' -o '" + dir / "n.y4m" + "'");
                    ASSERT_EQ(c.exitCode, 0) << c.err;
                    const Clip out = ParseClip(ReadFile(dir / "n.y4m"), f.FrameBytes());
                    ASSERT_EQ(out.frames.size(), 1u);
                    EXPECT_NE(out.frames[0], source) << "a setting that changes the frame";
                    EXPECT_GE(Find(sheet, CropPattern(f, out.frames[0], 0, 0, f.width, f.height, 1)).first, 0)
                        << "no picture of frame " << n << " of the command's run";
                    EXPECT_GE(Find(sheet, CropPattern(f, out.frames[0], zx, zy, 24, 16, 4)).first, 0)
                        << "no enlarged picture of frame " << n << " of the command's run";
                    EXPECT_GE(Find(sheet, DifferencePattern(f, source, out.frames[0], 0, 0, f.width, f.height)).first, 0)
                        << "no picture of the difference that frame " << n << " of the command's run makes";
                    const std::string mad = MadText(f, out.frames[0], source);
                    EXPECT_NE(r.err.find(": " + mad + ", "), std::string::npos) << mad << "\n" << r.err;
                    EXPECT_TRUE(HasText(sheet, ": " + mad + ", ")) << mad;
                }
            }
        }
    }
}

TEST(Compare, CropsAreWhereTheUserSaysOrWhereTheFrameHasMostDetail) {
    TempDir dir;
    // A flat frame with one patch of fine detail, 64x64 at (600, 400).
    ClipFormat f;
    f.width = 800;
    f.height = 600;
    Clip clip;
    clip.header = f.Header();
    std::string frame(f.FrameBytes(), static_cast<char>(128));
    for (int y = 400; y < 464; ++y)
        for (int x = 600; x < 664; ++x) frame[static_cast<size_t>(y) * f.width + x] = ((x + y) & 1) ? 60 : 190;
    clip.frames.assign(3, frame);
    WriteFile(dir / "clip.y4m", clip.Bytes());

    struct Case {
        std::string at;
        int x, y, zoomX, zoomY;  // the 1:1 crop's corner, the enlarged part's; -1: the detail's
    } cases[] = {
        {"", -1, -1, -1, -1},
        {"--crop-at 400,300", 200, 150, 350, 263},  // centred on the point
        {"--crop-at 0,0", 0, 0, 0, 0},              // within the frame at its corners
        {"--crop-at 799,599", 400, 300, 700, 525},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.at);
        RunResult r = Ondrel6("compare --preset default " + k.at + " '" + dir / "clip.y4m" + "' -o '" +
                              dir / "s.png" + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture sheet = DecodePng(dir / "s.png");
        const size_t p = r.err.find("crops at ");
        ASSERT_NE(p, std::string::npos) << r.err;
        int x = -1, y = -1;
        EXPECT_NE(r.err.find(k.at.empty() ? "(where the frame has the most detail)" : "(around the point given)"), std::string::npos) << r.err;
        int zx = -1, zy = -1;
        std::sscanf(r.err.c_str() + p, "crops at %d,%d, enlarged 100x75 at %d,%d", &x, &y, &zx, &zy);
        EXPECT_TRUE(HasText(sheet, "x4, 100x75 at " + std::to_string(zx) + "," + std::to_string(zy))) << r.err;
        if (k.x >= 0) {
            EXPECT_EQ(x, k.x);
            EXPECT_EQ(y, k.y);
            EXPECT_EQ(zx, k.zoomX);
            EXPECT_EQ(zy, k.zoomY);
        } else {
            // The whole patch in the enlarged part, and that inside the 1:1 crop.
            EXPECT_TRUE(zx <= 600 && zx + 100 >= 664 && zy <= 400 && zy + 75 >= 464) << zx << "," << zy;
            EXPECT_TRUE(x <= zx && x + 400 >= zx + 100 && y <= zy && y + 300 >= zy + 75) << x << "," << y;
        }
        EXPECT_TRUE(HasText(sheet, "1:1, 400x300 at " + std::to_string(x) + "," + std::to_string(y)));
    }
}

// Bad input or options: one line, the command's exit codes, and nothing written: no new
// file, and a file already under the output name untouched.
TEST(Compare, ErrorsAreOneLineAndLeaveNoFile) {
    TempDir dir;
    ClipFormat f;
    f.width = 96;
    f.height = 64;
    const Clip clip = NoisyClip(f, 4);
    WriteFile(dir / "clip.y4m", clip.Bytes());
    WriteFile(dir / "not.y4m", "RIFF....AVI LIST");
    WriteFile(dir / "sheet.png", "old");
    const std::string in = "'" + dir / "clip.y4m" + "'", out = " -o '" + dir / "sheet.png" + "'";
    struct Case {
        std::string args, input;  // input: what standard input carries
        int exitCode;
        std::string message;
    } cases[] = {
        {"compare --frame 4 " + in + out, "", 1, "--frame 4: " + dir / "clip.y4m" + " has only 4 complete frames (0 to 3)"},
        {"compare --frame 9 -" + out, clip.Bytes(), 1, "--frame 9: standard input has only 4 complete frames (0 to 3)"},
        {"compare -" + out, clip.Bytes(), 2, "standard input is not a file, so its middle frame is not known: give --frame N"},
        {"compare --frame x " + in + out, "", 2, "--frame takes a frame number, counted from 0 (got \"x\")"},
        {"compare --frame -1 " + in + out, "", 2, "--frame takes a frame number, counted from 0 (got \"-1\")"},
        {"compare --preset anime,nope " + in + out, "", 2, "unknown preset \"nope\""},
        {"compare --preset anime, " + in + out, "", 2, "unknown preset \"\""},
        {"compare '" + dir / "not.y4m" + "'" + out, "", 1, "not a Y4M stream"},
        {"compare '" + dir / "missing.y4m" + "'" + out, "", 1, "cannot open " + dir / "missing.y4m"},
        {"compare " + in + " -o '" + dir / "no/such/folder/s.png" + "'", "", 1, dir / "no/such/folder/s.png"},
        {"compare " + in + " -o '" + dir.path + "'", "", 1, dir.path},
        {"compare " + in + " -o " + in, "", 2, "are the same file"},
        {"compare --crop-at 96,10 " + in + out, "", 2, "--crop-at 96,10 lies outside the 96x64 frame (X 0 to 95, Y 0 to 63)"},
        {"compare --crop-at 5 " + in + out, "", 2, "--crop-at takes X,Y"},
        {"compare --jobs 2 " + in + out, "", 2, "--jobs does not apply to ondrel6 compare"},
        {"compare --frames 1:2 " + in + out, "", 2, "--frames does not apply to ondrel6 compare"},
        {"compare " + in, "", 2, "no output given: add -o SHEET.png"},
        {"compare" + out, "", 2, "no input given: ondrel6 compare INPUT -o SHEET.png"},
        {"--frame 1 " + in + out, "", 2, "--frame belongs to ondrel6 compare"},
        {"--crop-at 1,1 " + in + out, "", 2, "--crop-at belongs to ondrel6 compare"},
        {"compare --tempra 21 " + in + out, "", 2, "--tempra takes an integer from 0 to 20 (got 21)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        RunResult r = Ondrel6(k.args, k.input);
        EXPECT_EQ(r.exitCode, k.exitCode) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_EQ(r.err.rfind("ondrel6: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(dir / "sheet.png"), "old");
        std::vector<std::string> entries = dir.Entries();
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"clip.y4m", "not.y4m", "sheet.png"}));
    }
}

// Every printable ASCII character has a glyph of its own, so that any label can be drawn.
TEST(CompareLabels, TheFontHasEveryPrintableCharacter) {
    std::set<std::string> seen;
    for (int c = 32; c <= 126; ++c) {
        const char* const* rows = ondrel6cli::GlyphRows(static_cast<char>(c));
        ASSERT_NE(rows, nullptr) << "no glyph for '" << static_cast<char>(c) << "'";
        std::string all;
        for (int r = 0; r < ondrel6cli::kGlyphHeight; ++r) {
            const std::string row = rows[r];
            EXPECT_EQ(row.size(), static_cast<size_t>(ondrel6cli::kGlyphWidth)) << "'" << static_cast<char>(c) << "'";
            EXPECT_EQ(row.find_first_not_of("#."), std::string::npos) << "'" << static_cast<char>(c) << "'";
            all += row;
        }
        EXPECT_TRUE(seen.insert(all).second) << "'" << static_cast<char>(c) << "' looks like another character";
        EXPECT_EQ(c == ' ', all.find('#') == std::string::npos) << "'" << static_cast<char>(c) << "'";
    }
    EXPECT_EQ(ondrel6cli::GlyphRows('\x7f'), nullptr);
    EXPECT_EQ(ondrel6cli::GlyphRows('\xc3'), nullptr);
}
