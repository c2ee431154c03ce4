// The built-in demo: its files, what it prints, and that it denoises with the preset and
// controls it is given, exactly as the command does.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_support.h"

using namespace clitest;

namespace {

// Y, Cb and Cr of a line of the PSNR table ("  noisy, whole frame   36.22 41.08 41.00").
std::vector<double> TableRow(const std::string& out, const std::string& label) {
    size_t p = out.find("\n  " + label + " ");
    EXPECT_NE(p, std::string::npos) << label << " line missing:\n" << out;
    std::vector<double> v(3, 0.0);
    if (p == std::string::npos) return v;
    std::istringstream line(out.substr(p + 3 + label.size()));
    line >> v[0] >> v[1] >> v[2];
    return v;
}

ClipFormat DemoFormat() {
    ClipFormat f;
    f.width = 1280;
    f.height = 720;
    return f;
}

}  // namespace

TEST(Demo, WritesTheThreeClipsAndAPictureAndDenoisesEveryPart) {
    TempDir dir;
    RunResult r = Ondrel6("demo --out '" + dir / "sub/demo" + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const char* planes[] = {"Y", "Cb", "Cr"};
    for (const char* part : {"whole frame", "grain part (left)", "coded part (right)"}) {
        std::vector<double> noisy = TableRow(r.out, std::string("noisy, ") + part),
                            denoised = TableRow(r.out, std::string("denoised, ") + part);
        EXPECT_LT(noisy[0], 38.0) << part << ": noise in luma that a viewer can see";
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(noisy[k], 25.0) << part << " " << planes[k];
            // The demo's own preset is the strong one: a gain a viewer can see.
            EXPECT_GT(denoised[k], noisy[k] + 0.3) << part << " " << planes[k] << "\n" << r.out;
        }
    }
    EXPECT_NE(r.out.find("preset strong: tempra=20 spat-l=50 spat-h=50"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("60 frames in"), std::string::npos) << r.err;

    const ClipFormat f = DemoFormat();
    Clip clean = ParseClip(ReadFile(dir / "sub/demo/clean.y4m"), f.FrameBytes());
    Clip noisy = ParseClip(ReadFile(dir / "sub/demo/noisy.y4m"), f.FrameBytes());
    Clip denoised = ParseClip(ReadFile(dir / "sub/demo/demo.y4m"), f.FrameBytes());
    for (const Clip* c : {&clean, &noisy, &denoised}) {
        EXPECT_EQ(c->header, "YUV4MPEG2 W1280 H720 F30:1 Ip A1:1 C420jpeg\n");
        EXPECT_EQ(c->frames.size(), 60u);
    }
    EXPECT_NE(clean.frames[30], noisy.frames[30]);
    EXPECT_NE(noisy.frames[30], denoised.frames[30]);

    // The table measures the files it wrote: ffmpeg's PSNR of noisy.y4m against clean.y4m
    // (from the mean squared error over all frames) is the table's first line.
    RunResult psnr = Shell("ffmpeg -v info -nostdin -i '" + dir / "sub/demo/noisy.y4m" + "' -i '" +
                           dir / "sub/demo/clean.y4m" + "' -lavfi psnr -f null - 2>&1 | grep -o 'PSNR y:[0-9.]*'");
    ASSERT_EQ(psnr.exitCode, 0) << psnr.out;
    const double ffmpegY = std::stod(psnr.out.substr(psnr.out.find(':') + 1));
    EXPECT_NEAR(ffmpegY, TableRow(r.out, "noisy, whole frame")[0], 0.006) << psnr.out;

    // The picture: a PNG that decodes, four panels wide and two rows high.
    RunResult probe = Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                            dir / "sub/demo/demo-before-after.png" + "'");
    EXPECT_EQ(probe.out, "png,1624,664\n") << probe.err;
}

TEST(Demo, UsesThePresetAndTheControlsGivenAsTheCommandDoes) {
    TempDir dir;
    struct Case {
        std::string args, settings;
    } cases[] = {
        {"--preset default --tempra 20",
         "preset default (tempra given): tempra=20 spat-l=25 spat-h=0 rounding=1 field=off anime=on mpeg-nr=on "
         "mosquito-nr=off threads=8"},
        {"--no-mpeg-nr --preset filter-only --spat-h 30 --threads 3",
         "preset filter-only (spat-h, mpeg-nr given): tempra=10 spat-l=25 spat-h=30 rounding=0 field=off anime=on "
         "mpeg-nr=off mosquito-nr=off threads=3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        RunResult r = Ondrel6("demo --out '" + dir.path + "' " + k.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("Denoised with " + k.settings + "."), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("; " + k.settings + "\n"), std::string::npos) << r.err;
        // The command on the demo's noisy clip, with the same options, gives the demo's result.
        RunResult c = Ondrel6("-q " + k.args + " '" + dir / "noisy.y4m" + "' -o '" + dir / "command.y4m" + "'");
        ASSERT_EQ(c.exitCode, 0) << c.err;
        EXPECT_TRUE(ReadFile(dir / "command.y4m") == ReadFile(dir / "demo.y4m"));
    }
}

TEST(Demo, QuietPrintsNothingAndVerboseAddsTheStages) {
    TempDir dir;
    RunResult quiet = Ondrel6("demo -q --preset anime --out '" + dir.path + "'");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    for (const char* name : {"clean.y4m", "noisy.y4m", "demo.y4m", "demo-before-after.png"})
        EXPECT_TRUE(Exists(dir / name)) << name;

    RunResult verbose = Ondrel6("demo -v --out '" + dir.path + "'");
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_NE(verbose.err.find("time per stage"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("mosquito noise pre-filter"), std::string::npos) << verbose.err;

    // An unwritable folder is an error, and nothing is printed but the error.
    WriteFile(dir / "file", "");
    RunResult bad = Ondrel6("demo --out '" + dir / "file/sub" + "'");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("cannot create the folder " + dir / "file/sub"), std::string::npos) << bad.err;
}
