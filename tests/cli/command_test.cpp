// The ondrel6 binary on generated clips: conversion round trips, frames in and out,
// segments, pipes, threads, the interlace tag, progress and summary.
#include <gtest/gtest.h>

#include <sched.h>

#include "cli_support.h"

using namespace clitest;

namespace {

// Output of `args` on the clip, through files; fails the test on a non-zero exit.
std::string RunOn(const TempDir& dir, const Clip& clip, const std::string& args, const std::string& name = "in.y4m") {
    // Later calls with the same folder overwrite both the input and out.y4m, so the result is
    // returned as a string. In the command, / binds tighter than +, so the quotes end up around
    // the whole joined path.
    WriteFile(dir / name, clip.Bytes());
    RunResult r = Ondrel6("-q " + args + " '" + dir / name + "' -o '" + dir / "out.y4m" + "'");
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // failure the caller goes on with whatever out.y4m holds.
    EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.err;
    return ReadFile(dir / "out.y4m");
}

// The first processor this test may run on (taskset pins the command to it).
int FirstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask may exclude CPU 0, for example in a container, so the set is asked for; 0
    // is only the fallback when the call fails.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) return i;
    return 0;
}

}  // namespace

TEST(ConvertOnly, EveryFormatReturnsBitForBit) {
    // The sizes give every plane room for the full code ramp of AllCodesClip. With 420p12 at
    // 128x128, a chroma plane has 64 * 64 = 4096 samples, exactly the 1 << 12 codes. Odd widths
    // and heights appear only in directions where chroma is not halved, since ClipFormat halves
    // with truncating division.
    struct Case {
        std::string colour, interlace;
        int width, height;
    } cases[] = {
        {"420jpeg", "p", 128, 128}, {"420paldv", "b", 128, 128}, {"420mpeg2", "t", 128, 128}, {"420", "?", 128, 128},
        {"", "", 128, 128},         {"422", "t", 128, 127},      {"444", "p", 129, 67},       {"420p10", "t", 128, 128},
        {"422p10", "p", 130, 75},   {"444p10", "b", 127, 65},    {"420p12", "p", 128, 128},   {"422p12", "b", 128, 129},
        {"444p12", "t", 65, 65},
    };
    TempDir dir;
    for (const Case& k : cases) {
        ClipFormat f;
        f.colour = k.colour;
        f.interlace = k.interlace;
        f.width = k.width;
        f.height = k.height;
        // "420p10" matches "p1" at index 3 and the text from index 4, "10", gives the depth.
        // "420paldv" and "420mpeg2" contain a p but no "p1", so they stay at 8.
        f.depth = k.colour.find("p1") != std::string::npos ? std::stoi(k.colour.substr(k.colour.find("p1") + 1)) : 8;
        // The leading space is needed because Header() appends this text directly after the last
        // tag. The byte comparison below then also requires the tag to survive.
        f.extra = " XYSCSS=TEST";
        Clip in = AllCodesClip(f, 3);
        std::string out = RunOn(dir, in, "--convert-only");
        // Comparing inside EXPECT_TRUE keeps a failure from printing the raw video bytes; the
        // message gives the sizes instead.
        EXPECT_TRUE(out == in.Bytes()) << "C" << k.colour << " I" << k.interlace << " " << k.width << "x" << k.height
                                       << ": output differs (" << out.size() << " bytes, input " << in.Bytes().size()
                                       << ")";
    }
}

TEST(Filter, FramesInEqualFramesOutAndTheHeaderIsKept) {
    TempDir dir;
    ClipFormat f;
    f.width = 40;  // not a multiple of 16
    f.height = 26;
    for (int frames : {1, 2, 3, 4, 7}) {
        for (const char* args : {"", "--mosquito-nr --field"}) {
            Clip in = NoisyClip(f, frames);
            // A 40x26 frame takes 1040 + 2 * 20 * 13 = 1560 bytes. ParseClip adds an entry for
            // leftover bytes, so three whole frames followed by stray bytes count as four.
            Clip out = ParseClip(RunOn(dir, in, args), f.FrameBytes());
            EXPECT_EQ(out.header, in.header);
            EXPECT_EQ(out.frames.size(), static_cast<size_t>(frames)) << frames << " frames, options: " << args;
        }
    }
}

TEST(Filter, ChangesThePictureAndIsDeterministic) {
    TempDir dir;
    ClipFormat f;
    Clip in = NoisyClip(f, 5);
    std::string a = RunOn(dir, in, "");
    std::string b = RunOn(dir, in, "");
    EXPECT_EQ(a, b);
    // Without this, a command that merely copied its input would pass the comparison above.
    EXPECT_NE(a, in.Bytes());
}

TEST(Filter, SegmentsConcatenateToTheWholeRun) {
    TempDir dir;
    struct Case {
        ClipFormat format;
        std::string args;
    } cases[] = {
        {ClipFormat{}, ""},
        {ClipFormat{}, "--mosquito-nr --field --rounding 2"},
        {ClipFormat{48, 32, "422p10", 10, "t", ""}, "--mosquito-nr"},
    };
    const int frames = 12;
    // Both ends are inclusive and count from 0. The ranges cover frames 0 to 11 without gap or
    // overlap (1 + 4 + 5 + 1 + 1 = 12), so the parts joined in order must equal the whole run.
    // Keep that when changing the frame count.
    const std::vector<std::pair<int, int>> segments = {{0, 0}, {1, 4}, {5, 9}, {10, 10}, {11, 11}};
    for (const Case& k : cases) {
        // Names the case in every failure within this loop body, including those raised inside
        // RunOn.
        SCOPED_TRACE("C" + k.format.colour + " " + k.args);
        Clip in = NoisyClip(k.format, frames, 3);
        Clip whole = ParseClip(RunOn(dir, in, k.args), k.format.FrameBytes());
        ASSERT_EQ(whole.frames.size(), static_cast<size_t>(frames));
        std::vector<std::string> joined;
        for (auto [a, b] : segments) {
            std::string range = std::to_string(a) + ":" + std::to_string(b);
            Clip part = ParseClip(RunOn(dir, in, k.args + " --frames " + range), k.format.FrameBytes());
            EXPECT_EQ(part.header, in.header);
            EXPECT_EQ(part.frames.size(), static_cast<size_t>(b - a + 1)) << range;
            joined.insert(joined.end(), part.frames.begin(), part.frames.end());
        }
        // Must be an ASSERT: the loop below indexes both vectors by the same i.
        ASSERT_EQ(joined.size(), whole.frames.size());
        for (size_t i = 0; i < joined.size(); ++i) EXPECT_TRUE(joined[i] == whole.frames[i]) << "frame " << i;

        // A segment read from a pipe gives the same frames.
        RunResult piped = Ondrel6("-q " + k.args + " --frames 5:9 - -o -", in.Bytes());
        // Shell supplies the input through a pipe, so the command cannot seek to frame 5 and has
        // to read past the earlier frames.
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        Clip part = ParseClip(piped.out, k.format.FrameBytes());
        ASSERT_EQ(part.frames.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(part.frames[i] == whole.frames[5 + i]) << "piped frame " << 5 + i;
    }
}

TEST(Filter, PipeGivesTheSameBitsAsAFile) {
    TempDir dir;
    ClipFormat f;
    f.colour = "444";
    for (int frames : {1, 2, 3, 9}) {
        Clip in = NoisyClip(f, frames, 5);
        // This call also leaves in.y4m in the folder, which the shell command below reads.
        std::string fromFile = RunOn(dir, in, "--mosquito-nr");
        // Through a pipe the length is unknown until the input ends.
        RunResult r = Shell("cat '" + dir / "in.y4m" + "' | \"$B\" -q --mosquito-nr - -o - | cat");
        // Shell sets pipefail, so a failure of the command in the middle shows here; otherwise the
        // final cat's status would hide it.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == fromFile) << frames << " frames";
    }
}

TEST(Filter, ThreadsOnOneCoreGiveTheSameBitsAsOnAllCores) {
    TempDir dir;
    ClipFormat f;
    f.width = 96;
    f.height = 64;
    Clip in = NoisyClip(f, 4);
    WriteFile(dir / "in.y4m", in.Bytes());
    for (int threads : {8, 3}) {
        std::string t = std::to_string(threads);
        RunResult all = Ondrel6("-q --threads " + t + " '" + dir / "in.y4m" + "' -o -");
        // taskset sets the affinity before it starts the command, so all of its threads inherit
        // the single processor and have to take turns.
        RunResult one = Shell("taskset -c " + std::to_string(FirstAllowedCpu()) + " \"$B\" -q --threads " + t + " '" +
                              dir / "in.y4m" + "' -o -");
        ASSERT_EQ(all.exitCode, 0) << all.err;
        ASSERT_EQ(one.exitCode, 0) << one.err;
        EXPECT_TRUE(all.out == one.out) << "--threads " << t;
    }
    EXPECT_EQ(Ondrel6("-q '" + dir / "in.y4m" + "' -o -").out, Ondrel6("-q --threads 8 '" + dir / "in.y4m" + "' -o -").out)
        << "the default is 8 threads";
}

// Each tag is checked both ways. The option that should match proves the choice, and its opposite
// proves that the choice changes the output on this clip, which a command ignoring both options
// would fail. An unknown or absent tag is expected to behave like an interlaced one.
TEST(Filter, PerFieldFollowsTheInterlaceTagUnlessGiven) {
    TempDir dir;
    struct Case {
        std::string tag;
        const char* sameAs;
        const char* differentFrom;
    } cases[] = {
        {"p", "--no-field", "--field"},
        {"t", "--field", "--no-field"},
        {"b", "--field", "--no-field"},
        {"?", "--field", "--no-field"},
        {"", "--field", "--no-field"},
    };
    for (const Case& k : cases) {
        ClipFormat f;
        f.interlace = k.tag;
        Clip in = NoisyClip(f, 3);
        std::string byTag = RunOn(dir, in, "");
        EXPECT_TRUE(byTag == RunOn(dir, in, k.sameAs)) << "I" << k.tag << " should mean " << k.sameAs;
        EXPECT_FALSE(byTag == RunOn(dir, in, k.differentFrom)) << "I" << k.tag;
    }
}

TEST(Messages, SummaryUnlessQuietAndProgressOnlyOnATerminal) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 3).Bytes());
    RunResult normal = Ondrel6("'" + dir / "in.y4m" + "' -o '" + dir / "a.y4m" + "'");
    EXPECT_EQ(normal.exitCode, 0);
    EXPECT_NE(normal.err.find("3 frames in"), std::string::npos) << normal.err;
    EXPECT_NE(normal.err.find("fps"), std::string::npos) << normal.err;
    // Shell redirects stderr to a file, so this run has no terminal. The carriage return, which
    // redraws a line in place, serves as the sign of progress output.
    EXPECT_EQ(normal.err.find('\r'), std::string::npos) << "no progress when stderr is not a terminal";

    RunResult quiet = Ondrel6("--quiet '" + dir / "in.y4m" + "' -o '" + dir / "b.y4m" + "'");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");

    // On a terminal (script gives the command one): frames done of how many, fps, ETA.
    RunResult tty = Shell("script -qec \"'$B' '" + dir / "in.y4m" + "' -o '" + dir / "c.y4m" + "'\" /dev/null");
    // script copies what its terminal shows to its own stdout, so messages the command writes to
    // stderr are found in out. Its -e option passes on the command's exit status, which this check
    // and the last one below depend on.
    EXPECT_EQ(tty.exitCode, 0) << tty.out;
    EXPECT_NE(tty.out.find("frame 3/3"), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("ETA"), std::string::npos) << tty.out;
    RunResult ttyQuiet = Shell("script -qec \"'$B' -q '" + dir / "in.y4m" + "' -o '" + dir / "d.y4m" + "'\" /dev/null");
    // "frame" occurs in both the progress text ("frame 3/3") and the summary ("3 frames in"), so
    // one search covers both.
    EXPECT_EQ(ttyQuiet.out.find("frame"), std::string::npos) << ttyQuiet.out;

    // Video is not written to a terminal.
    RunResult toTty = Shell("script -qec \"'$B' '" + dir / "in.y4m" + "' -o -\" /dev/null");
    EXPECT_NE(toTty.out.find("refusing to write video to a terminal"), std::string::npos) << toTty.out;
    EXPECT_NE(toTty.exitCode, 0);
}

TEST(Messages, HelpListsEveryOptionWithItsDefault) {
    RunResult r = Ondrel6("--help");
    EXPECT_EQ(r.exitCode, 0);
    // "(default 8" is left unclosed so that more text may follow the number inside the
    // parentheses.
    for (const char* s : {"--tempra N", "(default 10)", "--spat-l N", "(default 25)", "--spat-h N", "(default 0)",
                          "--rounding N", "(default 1)", "--field, --no-field", "--anime, --no-anime",
                          "--mpeg-nr, --no-mpeg-nr", "--mosquito-nr, --no-mosquito-nr", "--frames A:B",
                          "--threads N", "(default 8", "--convert-only", "--quiet", "--version", "demo", "--out DIR"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    RunResult v = Ondrel6("--version");
    EXPECT_EQ(v.exitCode, 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(v.out.rfind("ondrel6 ", 0), 0u) << v.out;
}

TEST(Pipes, FfmpegIntoOndrel6IntoFfmpeg) {
    TempDir dir;
    struct Case {
        const char* pixFmt;
        const char* colour;
        ClipFormat format;
    } cases[] = {{"yuv420p", "C420jpeg", {176, 144, "420jpeg", 8, "p", ""}},
                 {"yuv422p10le", "C422p10", {176, 144, "422p10", 10, "p", ""}},
                 {"yuv444p12le", "C444p12", {176, 144, "444p12", 12, "p", ""}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pixFmt);
        std::string out = dir / (std::string(k.pixFmt) + ".y4m");
        // The -strict -1 option lets ffmpeg write the high bit depth formats as Y4M, and -nostdin
        // keeps it from taking keyboard commands from stdin.
        RunResult r = Shell(std::string("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 11 ") +
                            "-pix_fmt " + k.pixFmt + " -strict -1 -f yuv4mpegpipe - | \"$B\" -q - -o - | " +
                            "ffmpeg -v error -nostdin -f yuv4mpegpipe -i - -f yuv4mpegpipe -strict -1 -y '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string bytes = ReadFile(out);
        // Only the first line is searched, since the frame data after it may contain any bytes.
        EXPECT_NE(bytes.substr(0, bytes.find('\n')).find(k.colour), std::string::npos) << bytes.substr(0, 80);
        // The format serves just to compute the frame size: 8-bit 4:2:0 at 176x144 gives 25344 + 2
        // * 6336 = 38016 bytes.
        Clip clip = ParseClip(bytes, k.format.FrameBytes());
        EXPECT_EQ(clip.frames.size(), 11u);
        // Ten whole frames and a cut-off one would also give 11 entries, so the last entry is
        // checked to be a real frame.
        EXPECT_NE(clip.frames.back(), "<trailing bytes>");
    }
}
