// The built-in demo runs, writes its clip and picture, and denoising raises the PSNR.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_support.h"

using namespace clitest;

TEST(Demo, DenoisedIsCloserToTheCleanClipThanNoisy) {
    TempDir dir;
    RunResult r = Ondrel6("demo --out '" + dir / "sub/demo" + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto psnr = [&](const std::string& label) {
        size_t p = r.out.find("\n  " + label + " ");
        EXPECT_NE(p, std::string::npos) << label << " line missing:\n" << r.out;
        std::istringstream line(r.out.substr(p + 3 + label.size()));
        std::vector<double> v(3, 0.0);
        line >> v[0] >> v[1] >> v[2];
        return v;
    };
    std::vector<double> noisy = psnr("noisy"), denoised = psnr("denoised");
    const char* planes[] = {"Y", "Cb", "Cr"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(noisy[k], 20.0) << planes[k];
        EXPECT_GT(denoised[k], noisy[k]) << planes[k] << "\n" << r.out;
    }
    EXPECT_NE(r.err.find("60 frames in"), std::string::npos) << r.err;

    ClipFormat f;
    f.width = 1280;
    f.height = 720;
    Clip clip = ParseClip(ReadFile(dir / "sub/demo/demo.y4m"), f.FrameBytes());
    EXPECT_EQ(clip.header.rfind("YUV4MPEG2 W1280 H720 ", 0), 0u) << clip.header;
    EXPECT_EQ(clip.frames.size(), 60u);
    std::string png = ReadFile(dir / "sub/demo/demo-before-after.png");
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}
