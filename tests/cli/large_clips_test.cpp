// The command on frames beyond 1920x1088: portrait 1088x1920, 2560x1440 and 3840x2160,
// 8 and 10 bits, through a file and a pipe, in segments, converted only; the limit of
// 4096x4096; and a size whose memory cannot be had.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"

namespace {

using namespace clitest;

struct LargeCase {
    int width, height, depth;
    std::string Name() const {
        return std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(depth) + " bits";
    }
};

ClipFormat Format(const LargeCase& c) {
    ClipFormat f;
    f.width = c.width;
    f.height = c.height;
    f.depth = c.depth;
    f.colour = c.depth == 8 ? "420jpeg" : "420p10";
    return f;
}

const LargeCase kCases[] = {{1088, 1920, 8}, {1088, 1920, 10}, {2560, 1440, 8},
                            {2560, 1440, 10}, {3840, 2160, 8},  {3840, 2160, 10}};

// A file and a pipe give the same bits, the picture is filtered, and segments made
// separately concatenate to the whole run.
TEST(LargeClips, FilePipeAndSegmentsGiveTheSameBits) {
    for (const LargeCase& c : kCases) {
        SCOPED_TRACE(c.Name());
        const ClipFormat f = Format(c);
        const Clip in = NoisyClip(f, 4, uint64_t(c.width + c.depth));
        TempDir dir;
        WriteFile(dir / "in.y4m", in.Bytes());
        const RunResult file = Ondrel6("-q '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const std::string whole = ReadFile(dir / "out.y4m");
        const Clip out = ParseClip(whole, f.FrameBytes());
        ASSERT_EQ(out.header, in.header);
        ASSERT_EQ(out.frames.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_NE(out.frames[i], in.frames[i]) << "frame " << i << " not filtered";

        const RunResult pipe = Shell("cat '" + dir / "in.y4m" + "' | \"$B\" -q - -o -");
        ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
        EXPECT_TRUE(pipe.out == whole) << "the pipe differs from the file";

        // Segments 0:1 and 2:3, the second through a pipe.
        const RunResult a = Ondrel6("-q --frames 0:1 '" + dir / "in.y4m" + "' -o -");
        const RunResult b = Shell("cat '" + dir / "in.y4m" + "' | \"$B\" -q --frames 2:3 - -o -");
        ASSERT_EQ(a.exitCode, 0) << a.err;
        ASSERT_EQ(b.exitCode, 0) << b.err;
        const Clip pa = ParseClip(a.out, f.FrameBytes()), pb = ParseClip(b.out, f.FrameBytes());
        ASSERT_EQ(pa.frames.size(), 2u);
        ASSERT_EQ(pb.frames.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(pa.frames[i] == out.frames[i]) << "segment frame " << i;
            EXPECT_TRUE(pb.frames[i] == out.frames[i + 2]) << "segment frame " << i + 2;
        }
    }
}

TEST(LargeClips, ConvertOnlyReturnsEveryBit) {
    for (const LargeCase& c : kCases) {
        SCOPED_TRACE(c.Name());
        const Clip in = AllCodesClip(Format(c), 2);
        const RunResult r = Ondrel6("-q --convert-only - -o -", in.Bytes());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == in.Bytes());
    }
}

// Up to 4096x4096 (a multiple of 16 at the limit, the rest rounding to it) is taken; one
// more column or row is refused before any output, naming the limit.
TEST(LargeClips, LimitIs4096By4096) {
    TempDir dir;
    struct Case {
        int width, height;
        bool taken;
    };
    for (const Case& c : {Case{4096, 16, true}, Case{16, 4096, true}, Case{4090, 32, true}, Case{4098, 16, false},
                          Case{16, 4098, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ClipFormat f;
        f.width = c.width;
        f.height = c.height;
        const Clip in = NoisyClip(f, 2);
        WriteFile(dir / "in.y4m", in.Bytes());
        const RunResult r = Ondrel6("-q '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
        if (c.taken) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const Clip out = ParseClip(ReadFile(dir / "out.y4m"), f.FrameBytes());
            EXPECT_EQ(out.frames.size(), 2u);
            EXPECT_NE(out.frames[0], in.frames[0]) << "not filtered (a black frame?)";
            EXPECT_NE(out.frames[0], std::string(f.FrameBytes(), '\0'));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "ondrel6: error: frame size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " exceeds the limit of 4096x4096\n");
            EXPECT_FALSE(Exists(dir / "out.y4m"));
        }
        std::remove((dir / "out.y4m").c_str());
    }
    const RunResult help = Ondrel6("--help");
    EXPECT_NE(help.out.find("Frames up to 4096x4096."), std::string::npos) << help.out;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With the address space limited (ulimit -v; the sanitizers reserve more than any such
// limit, so not under them), a 3840x2160 clip cannot have its buffers: one line naming
// the size and the memory, before any output, and no file left behind. A small clip under
// the same limit runs.
TEST(LargeClips, MemoryThatCannotBeHadIsAnErrorBeforeAnyOutput) {
    TempDir dir;
    ClipFormat f;
    f.width = 3840;
    f.height = 2160;
    WriteFile(dir / "in.y4m", NoisyClip(f, 1).Bytes());
    const std::string limit = "ulimit -v 700000; ";
    for (const std::string& out : {"'" + dir / "out.y4m" + "'", std::string("-")}) {
        const RunResult r = Shell(limit + "\"$B\" -q '" + dir / "in.y4m" + "' -o " + out);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("ondrel6: error: frame size 3840x2160 needs about ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" MB of memory, which could not be allocated\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "") << "nothing written to standard output";
        EXPECT_EQ(dir.Entries().size(), 1u) << "an output or temporary file was left behind";
    }
    ClipFormat small;
    const Clip in = NoisyClip(small, 3);
    const RunResult ok = Shell(limit + "\"$B\" -q --threads 2 - -o -", in.Bytes());
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ParseClip(ok.out, small.FrameBytes()).frames.size(), 3u);
}
#endif

}  // namespace
