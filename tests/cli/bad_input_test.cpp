// Bad input and unwritable output: a clear error, the right exit code, nothing lost and
// no half-written file under the requested name.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "cli_support.h"

using namespace clitest;

extern char** environ;

namespace {

std::string Header(const std::string& tags) { return "YUV4MPEG2 " + tags + "\n"; }

std::string Frames(int count, size_t bytes, char value = 'x') {
    std::string s;
    for (int i = 0; i < count; ++i) s += "FRAME\n" + std::string(bytes, value);
    return s;
}

constexpr size_t k64x48 = 64 * 48 * 3 / 2;

}  // namespace

TEST(BadInput, ClearErrorAndNoOutputFile) {
    struct Case {
        const char* name;
        std::string input;
        std::string message;  // part of the error
    } cases[] = {
        {"empty input", "", "ends before the Y4M stream header"},
        {"not Y4M", "RIFF....WAVEfmt ", "not a Y4M stream"},
        {"header without end of line", "YUV4MPEG2 W64 H48", "ends inside the Y4M stream header"},
        {"header never ends", "YUV4MPEG2 W64 H48 " + std::string(5000, 'X'), "no end of line within 4096 bytes"},
        {"no width", Header("H48 F25:1") + Frames(1, k64x48), "no width (W tag)"},
        {"no height", Header("W64 F25:1") + Frames(1, k64x48), "no height (H tag)"},
        {"malformed width", Header("W6x4 H48 F25:1"), "bad width \"W6x4\""},
        {"malformed rate", Header("W64 H48 F25"), "bad frame rate \"F25\""},
        {"malformed interlace", Header("W64 H48 Iz"), "bad interlace tag \"Iz\""},
        {"unknown tag", Header("W64 H48 Z9"), "unknown tag \"Z9\""},
        {"tag twice", Header("W64 H48 W32"), "tag W is given twice"},
        {"mixed interlacing", Header("W64 H48 Im"), "\"Im\""},
        {"unknown colour space", Header("W64 H48 C411"), "unsupported colour space \"C411\""},
        {"monochrome", Header("W64 H48 Cmono"), "unsupported colour space \"Cmono\""},
        {"alpha", Header("W64 H48 C444alpha"), "unsupported colour space \"C444alpha\""},
        {"16 bits", Header("W64 H48 C420p16"), "unsupported bit depth 16 in colour space \"C420p16\""},
        {"9 bits", Header("W64 H48 C444p9"), "unsupported bit depth 9"},
        {"zero width", Header("W0 H48"), "bad frame size 0x48"},
        {"zero height", Header("W64 H0 C444"), "bad frame size 64x0"},
        {"odd width 4:2:0", Header("W63 H48 C420jpeg"), "odd width 63: 4:2:0 needs an even width"},
        {"odd width 4:2:2", Header("W63 H48 C422"), "odd width 63: 4:2:2 needs an even width"},
        {"odd height 4:2:0", Header("W64 H47 C420mpeg2"), "odd height 47: 4:2:0 needs an even height"},
        {"interlaced 4:2:0 height", Header("W64 H46 It C420jpeg"), "multiple of 4"},
        {"too wide", Header("W4098 H1080 C420jpeg"), "frame size 4098x1080 exceeds the limit of 4096x4096"},
        {"too high", Header("W1920 H4097 C444"), "frame size 1920x4097 exceeds the limit of 4096x4096"},
        {"no frames header", Header("W64 H48") + "FRAMX\n" + std::string(k64x48, 'x'), "frame 0: expected a FRAME header"},
        {"unknown frame parameter", Header("W64 H48") + "FRAME Ip\n" + std::string(k64x48, 'x'),
         "frame 0: unknown FRAME parameter \"Ip\""},
    };
    TempDir dir;
    for (const Case& k : cases) {
        WriteFile(dir / "in.y4m", k.input);
        for (const char* extra : {"", "--convert-only"}) {
            RunResult r = Ondrel6(std::string(extra) + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
            EXPECT_EQ(r.exitCode, 1) << k.name;
            EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << ": " << r.err;
            EXPECT_EQ(r.err.rfind("ondrel6: error: ", 0), 0u) << k.name << ": " << r.err;
            if (k.message.rfind("frame 0", 0) != 0) {
                EXPECT_FALSE(Exists(dir / "out.y4m")) << k.name << ": the header is checked before any output";
            }
            std::remove((dir / "out.y4m").c_str());
            EXPECT_EQ(dir.Entries().size(), 1u) << k.name << ": a temporary file was left behind";
        }
        // Through a pipe too.
        RunResult p = Ondrel6("- -o /dev/null", k.input);
        EXPECT_EQ(p.exitCode, 1) << k.name;
        EXPECT_NE(p.err.find(k.message), std::string::npos) << k.name << " (pipe): " << p.err;
    }
}

TEST(BadInput, ExtensionParametersOfFramesAreAccepted) {
    TempDir dir;
    ClipFormat f;
    Clip in = NoisyClip(f, 2);
    std::string bytes = in.header + "FRAME Xfoo=1\n" + in.frames[0] + "FRAME\n" + in.frames[1];
    RunResult r = Ondrel6("-q --convert-only - -o -", bytes);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == in.Bytes());
}

TEST(BadInput, BrokenFrameKeepsEveryCompleteFrameBeforeIt) {
    // Where the input breaks off, the clip ends: the frames before are processed as for a
    // clip of that length, written and the file is kept; the error names the frame.
    ClipFormat f;
    Clip in = NoisyClip(f, 6);
    Clip five = in;
    five.frames.pop_back();
    struct Case {
        const char* name;
        std::string tail;
        std::string message;
    } cases[] = {
        {"truncated payload", "FRAME\n" + in.frames[5].substr(0, 1000),
         "frame 5 is truncated: the input ends after 1000 of its 4608 bytes"},
        {"truncated FRAME header", "FRA", "frame 5 is truncated"},
        {"garbage header", "GARBAGE\n", "frame 5: expected a FRAME header"},
        {"unknown parameter", "FRAME Ib\n" + in.frames[5], "frame 5: unknown FRAME parameter \"Ib\""},
    };
    TempDir dir;
    for (const char* extra : {"", "--mosquito-nr"}) {
        WriteFile(dir / "five.y4m", five.Bytes());
        ASSERT_EQ(Ondrel6(std::string("-q ") + extra + " '" + dir / "five.y4m" + "' -o '" + dir / "ref.y4m" + "'").exitCode, 0);
        const std::string reference = ReadFile(dir / "ref.y4m");
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " " + extra);
            WriteFile(dir / "in.y4m", five.Bytes() + k.tail);
            RunResult r = Ondrel6(std::string(extra) + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the 5 complete frames before it were written"), std::string::npos) << r.err;
            EXPECT_TRUE(ReadFile(dir / "out.y4m") == reference);

            RunResult p = Ondrel6(std::string(extra) + " - -o -", five.Bytes() + k.tail);
            EXPECT_EQ(p.exitCode, 1);
            EXPECT_TRUE(p.out == reference) << "through pipes";
        }
    }
}

TEST(BadOutput, UnwritablePathsAreErrors) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 2).Bytes());
    WriteFile(dir / "plain", "x");
    struct Case {
        std::string output, message;
    } cases[] = {
        {dir / "missing/out.y4m", "cannot write " + dir / "missing/out.y4m" + ": No such file or directory"},
        {dir / "plain/out.y4m", "cannot write " + dir / "plain/out.y4m" + ": Not a directory"},
        {dir.path, "cannot write " + dir.path + ": it is a directory"},
        {"/dev/full", "cannot write /dev/full: No space left on device"},
    };
    for (const Case& k : cases) {
        RunResult r = Ondrel6("'" + dir / "in.y4m" + "' -o '" + k.output + "'");
        EXPECT_EQ(r.exitCode, 1) << k.output;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.Entries().size(), 2u);
    RunResult missing = Ondrel6("'" + dir / "nothing.y4m" + "' -o '" + dir / "out.y4m" + "'");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open " + dir / "nothing.y4m" + ": No such file or directory"),
              std::string::npos)
        << missing.err;
}

TEST(BadOutput, OutputPipeClosedEarly) {
    TempDir dir;
    ClipFormat f;
    f.width = 320;
    f.height = 240;
    WriteFile(dir / "in.y4m", NoisyClip(f, 30).Bytes());
    for (const char* extra : {"", "--convert-only"}) {
        RunResult r = Shell(std::string("\"$B\" ") + extra + " '" + dir / "in.y4m" +
                            "' -o - | head -c 1000 >/dev/null; echo \"status ${PIPESTATUS[0]}\"");
        EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.err.find("the output was closed early, after"), std::string::npos) << r.err;
    }
}

TEST(BadOutput, NothingUnderTheRequestedNameUntilTheRunSucceeds) {
    TempDir dir;
    ClipFormat f;
    Clip in = NoisyClip(f, 3);
    const std::string out = dir / "out.y4m";
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "finished");
        // The input comes through a pipe that the test feeds slowly.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {kBin, "-", "-o", out};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, kBin.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        std::string first = in.header + "FRAME\n" + in.frames[0];
        ASSERT_EQ(write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
        // Wait for the temporary file to appear next to the output.
        bool sawTemporary = false;
        for (int i = 0; i < 1000 && !sawTemporary; ++i) {
            for (const std::string& e : dir.Entries()) sawTemporary |= e.rfind(".out.y4m.", 0) == 0;
            if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(sawTemporary);
        EXPECT_FALSE(Exists(out));
        int status = 0;
        if (interrupt) {
            kill(pid, SIGINT);
            close(fds[1]);
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_TRUE(dir.Entries().empty()) << "left behind: " << dir.Entries()[0];
        } else {
            std::string rest = in.Bytes().substr(first.size());
            ASSERT_EQ(write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            close(fds[1]);
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.y4m"});
            EXPECT_EQ(ParseClip(ReadFile(out), f.FrameBytes()).frames.size(), 3u);
            std::remove(out.c_str());
        }
    }
}

TEST(Usage, BadOptionsExitWithTwoAndNameTheOption) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 1).Bytes());
    const std::string io = " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'";
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--tempra 21" + io, "--tempra takes an integer from 0 to 20 (got 21)"},
        {"--tempra=-1" + io, "--tempra takes an integer from 0 to 20 (got -1)"},
        {"--spat-l 51" + io, "--spat-l takes an integer from 0 to 50 (got 51)"},
        {"--spat-h x" + io, "--spat-h takes an integer from 0 to 50 (got \"x\")"},
        {"--rounding 3" + io, "--rounding takes an integer from 0 to 2 (got 3)"},
        {"--rounding 1.5" + io, "--rounding takes an integer from 0 to 2 (got \"1.5\")"},
        {"--threads 0" + io, "--threads takes an integer from 1 to 64 (got 0)"},
        {"--threads 65" + io, "--threads takes an integer from 1 to 64 (got 65)"},
        {io + " --tempra", "--tempra needs a value"},
        {"--frames 5:2" + io, "--frames takes A:B, the first and the last frame to output (counted from 0, A <= B) (got 5:2)"},
        {"--frames 5" + io, "--frames takes A:B"},
        {"--frames -1:3" + io, "--frames takes A:B"},
        {"--bogus" + io, "unknown option \"--bogus\""},
        {"--anime=1" + io, "--anime takes no value"},
        {"'" + dir / "in.y4m" + "'", "no output given"},
        {"-o '" + dir / "out.y4m" + "'", "no input given"},
        {"a b -o c", "more than one input given"},
        {"demo --frames 1:2", "--frames does not apply to the demo"},
        {"demo --preset grainy", "unknown preset \"grainy\" (choose one of default, live-action, anime, strong, filter-only)"},
        {"--preset" + io, "unknown preset"},
        {"--preset", "--preset needs a value (one of default, live-action, anime, strong, filter-only)"},
        {"-q -v" + io, "--quiet and --verbose contradict each other"},
        {"--list-presets x", "--list-presets takes no input"},
        {"demo extra", "the demo takes no file names"},
        {"--out x" + io, "--out belongs to the demo"},
    };
    for (const Case& k : cases) {
        RunResult r = Ondrel6(k.args);
        EXPECT_EQ(r.exitCode, 2) << k.args;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << ": " << r.err;
    }
    EXPECT_FALSE(Exists(dir / "out.y4m"));
}

TEST(Usage, FramesBeyondTheInput) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 4).Bytes());
    RunResult r = Ondrel6("--frames 2:4 '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("has only 4 complete frames (0 to 3)"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "out.y4m")) << "checked before any work";

    RunResult p = Ondrel6("--frames 2:4 - -o /dev/null", NoisyClip(f, 4).Bytes());
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.err.find("the input has only 4 frames"), std::string::npos) << p.err;
}
