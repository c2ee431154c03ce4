// Several filter instances in one process (--jobs), through the built command: the bytes
// of one instance from files and pipes in both directions; the README's output rules with
// several instances from a pipe and from a file; a run that is killed or fails; memory
// that stays flat over a long piped clip.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cli_support.h"

using namespace clitest;

namespace {

// The four ways through the command, as shell lines reading $IN (a file) and writing
// $OUT (a file name) or standard output.
struct Way {
    const char* name;
    const char* line;  // "$B" options follow in $ARGS
};
const Way kWays[] = {
    {"file to file", "\"$B\" -q $ARGS \"$IN\" -o \"$OUT\" && cat \"$OUT\""},
    {"file to pipe", "\"$B\" -q $ARGS \"$IN\" -o - | cat"},
    {"pipe to file", "cat \"$IN\" | \"$B\" -q $ARGS - -o \"$OUT\" && cat \"$OUT\""},
    {"pipe to pipe", "cat \"$IN\" | \"$B\" -q $ARGS - -o - | cat"},
};

RunResult RunWay(const Way& way, const TempDir& dir, const std::string& args) {
    return Shell("IN='" + dir / "in.y4m" + "' OUT='" + dir / "out.y4m" + "' ARGS='" + args + "'\n" + way.line);
}

// The bytes of --jobs 1, 2 to 8 and the default agree for `args` on the clip in dir/in.y4m,
// every way through the command.
void ExpectOneInstancesBytes(const TempDir& dir, const std::string& args, const std::vector<std::string>& jobs) {
    const RunResult one = Ondrel6("-q --jobs 1 " + args + " '" + dir / "in.y4m" + "' -o -");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    for (const std::string& j : jobs) {
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(way.name) + ", " + (j.empty() ? "the default" : j) + ", " + args);
            const RunResult r = RunWay(way, dir, j + " " + args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(r.out == one.out) << "the output differs from that of one instance (" << r.out.size()
                                          << " bytes, " << one.out.size() << " from one instance)";
        }
    }
}

const std::vector<std::string> kEveryJobs = {"--jobs 2", "--jobs 3", "--jobs 4", "--jobs 5",
                                             "--jobs 6", "--jobs 7", "--jobs 8", ""};

}  // namespace

// Small frames, long enough for segments from pipes (whose length is not known) as well as
// from files: the rounding correction's two modes (its dither follows the frame number),
// per field, ranges that start and end inside segments, a last segment of one frame. One
// test per set of options, so that they run beside each other.
class EveryJobsCount : public testing::TestWithParam<const char*> {};

TEST_P(EveryJobsCount, GivesTheBytesOfOneInstance) {
    TempDir dir;
    ClipFormat f;
    f.width = 48;
    f.height = 32;
    f.interlace = "t";
    WriteFile(dir / "in.y4m", NoisyClip(f, 230, 11).Bytes());
    ExpectOneInstancesBytes(dir, GetParam(), kEveryJobs);
}

INSTANTIATE_TEST_SUITE_P(Instances, EveryJobsCount,
                         testing::Values("--no-field", "--rounding 2 --mosquito-nr",
                                         "--rounding 1 --frames 7:200 --threads 3",
                                         "--rounding 2 --no-mpeg-nr --frames 0:64", "--frames 33:33 --mosquito-nr"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::to_string(info.index); });

// 1920x1080 and 3840x2160, a few frames: several segments from the file, and from the
// pipe at 1080p.
struct LargeCase {
    int width, height, frames;
    const char* args;
    std::vector<std::string> jobs;
};

class LargeFrames : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeFrames, GiveTheBytesOfOneInstance) {
    const LargeCase& c = GetParam();
    TempDir dir;
    ClipFormat f;
    f.width = c.width;
    f.height = c.height;
    WriteFile(dir / "in.y4m", NoisyClip(f, c.frames, 5).Bytes());
    ExpectOneInstancesBytes(dir, c.args, c.jobs);
}

INSTANTIATE_TEST_SUITE_P(Instances, LargeFrames,
                         testing::Values(LargeCase{1920, 1080, 36, "--rounding 2 --mosquito-nr", {"--jobs 2", "--jobs 8", ""}},
                                         LargeCase{1920, 1080, 36, "--field --frames 2:35", {"--jobs 3"}},
                                         LargeCase{3840, 2160, 10, "--frames 1:9", {"--jobs 2", ""}}),
                         [](const testing::TestParamInfo<LargeCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                    std::to_string(info.index);
                         });

// The summary counts the frames of every instance and names them; so does the progress on
// a terminal.
TEST(Instances, SummaryAndProgressCountEveryFrame) {
    TempDir dir;
    ClipFormat f;
    const Clip in = NoisyClip(f, 100, 3);
    WriteFile(dir / "in.y4m", in.Bytes());
    for (const std::string& args : {std::string("--jobs 3 - -o /dev/null"), "--jobs 3 '" + dir / "in.y4m" + "' -o -"}) {
        RunResult r = Shell("\"$B\" " + args + " >/dev/null", in.Bytes());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("ondrel6: 100 frames in "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" jobs=3\n"), std::string::npos) << r.err;
    }
    RunResult tty = Shell("script -qec \"'$B' --jobs 3 '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'\" /dev/null");
    EXPECT_EQ(tty.exitCode, 0) << tty.out;
    EXPECT_NE(tty.out.find("frame 100/100"), std::string::npos) << tty.out;
}

TEST(Instances, OutOfRangeIsAUsageErrorNamingTheRange) {
    for (const char* value : {"0", "33", "-1", "two", "1.5"}) {
        RunResult r = Ondrel6(std::string("--jobs ") + value + " - -o -");
        EXPECT_EQ(r.exitCode, 2) << value;
        EXPECT_NE(r.err.find("--jobs takes an integer from 1 to 32"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// --frames past the end of a pipe, with several instances: exit 1 with the one wording,
// an existing output untouched, nothing left under a new name.
TEST(InstancesOutput, FramesPastTheEndOfAPipe) {
    TempDir dir;
    ClipFormat f;
    const Clip in = NoisyClip(f, 10, 2);
    for (const char* jobs : {"--jobs 1", "--jobs 3"}) {
        for (const char* output : {"old.y4m", "new.y4m"}) {
            SCOPED_TRACE(std::string(jobs) + " into " + output);
            WriteFile(dir / "old.y4m", "old");
            RunResult r = Ondrel6(std::string(jobs) + " --frames 0:99 - -o '" + dir / output + "'", in.Bytes());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "ondrel6: error: --frames 0:99: standard input has only 10 complete frames (0 to 9)\n");
            EXPECT_EQ(ReadFile(dir / "old.y4m"), "old");
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.y4m"});
        }
    }
}

// The input is read once through the descriptor opened at the start: renamed or replaced
// while the run goes on, it gives the output of the file as it was opened. The output is
// a named pipe read in two parts, with the input renamed and another clip put in its place
// between them, while the command waits to write.
TEST(InstancesOutput, AnInputRenamedDuringTheRun) {
    TempDir dir;
    ClipFormat f;
    f.width = 320;
    f.height = 240;
    WriteFile(dir / "in.y4m", NoisyClip(f, 300, 1).Bytes());
    WriteFile(dir / "other.y4m", NoisyClip(f, 300, 2).Bytes());
    RunResult ref = Ondrel6("-q --jobs 1 '" + dir / "in.y4m" + "' -o '" + dir / "ref.y4m" + "'");
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    const std::string original = ReadFile(dir / "in.y4m");
    for (const std::string input : {"in.y4m", "in.fifo"}) {
        SCOPED_TRACE(input);
        const std::string feed = input == "in.fifo" ? "mkfifo in.fifo; cat in.y4m >in.fifo &\n" : "";
        RunResult r = Shell("cd '" + dir.path + "'\n" + feed +
                            "mkfifo out.fifo\n"
                            "\"$B\" -q --jobs 3 " + input + " -o out.fifo & pid=$!\n"
                            "exec 3<out.fifo\n"
                            "head -c 200000 <&3 >got.y4m\n"
                            "mv " + input + " renamed; cp other.y4m " + input + "\n"
                            "cat <&3 >>got.y4m\n"
                            "wait $pid; echo \"rc $?\"\n"
                            "rm -f renamed out.fifo in.fifo\n");
        EXPECT_NE(r.out.find("rc 0"), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(ReadFile(dir / "got.y4m") == ReadFile(dir / "ref.y4m")) << "the output is not that of the input opened";
        WriteFile(dir / "in.y4m", original);
    }
}

// /dev/stdin, /proc/self/fd/0 and /dev/fd/3 as the input, a file or a pipe behind them.
TEST(InstancesOutput, TheCommandsOwnDescriptorsAsTheInput) {
    TempDir dir;
    ClipFormat f;
    WriteFile(dir / "in.y4m", NoisyClip(f, 80, 4).Bytes());
    const RunResult one = Ondrel6("-q --jobs 1 '" + dir / "in.y4m" + "' -o -");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const std::string in = "'" + dir / "in.y4m" + "'";
    for (const std::string& line : {"\"$B\" -q --jobs 3 /dev/stdin -o - <" + in,
                                    "cat " + in + " | \"$B\" -q --jobs 3 /dev/stdin -o -",
                                    "cat " + in + " | \"$B\" -q --jobs 3 /proc/self/fd/0 -o -",
                                    "\"$B\" -q --jobs 3 /dev/fd/3 -o - 3<" + in,
                                    "cat " + in + " | \"$B\" -q --jobs 3 /dev/fd/3 -o - 3<&0"}) {
        SCOPED_TRACE(line);
        const RunResult r = Shell(line);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == one.out);
    }
}

// Output that fails or goes away while several instances run: one line, the temporary
// file removed, the frames written before counted.
TEST(InstancesOutput, OutputThatFailsOrGoesAway) {
    TempDir dir;
    ClipFormat f;
    f.width = 320;
    f.height = 240;
    WriteFile(dir / "in.y4m", NoisyClip(f, 60, 5).Bytes());
    for (const char* input : {"in.y4m", "- <in.y4m"}) {
        SCOPED_TRACE(input);
        RunResult limit = Shell("cd '" + dir.path + "'; ulimit -f 2000; \"$B\" -q --jobs 3 " + input + " -o out.y4m");
        EXPECT_EQ(limit.exitCode, 1);
        EXPECT_EQ(limit.err, "ondrel6: error: cannot write out.y4m: File too large\n");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.y4m"});

        RunResult closed = Shell("cd '" + dir.path + "'; \"$B\" -q --jobs 3 " + input +
                                 " -o - | head -c 1000000 >/dev/null; exit ${PIPESTATUS[0]}");
        EXPECT_EQ(closed.exitCode, 1);
        EXPECT_EQ(closed.err.rfind("ondrel6: error: the output was closed early, after ", 0), 0u) << closed.err;
        EXPECT_TRUE(OneLine(closed.err)) << closed.err;
    }
    // Closed before the stream header: after 0 frames.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    FedRun run({kBin, "--jobs", "3", dir / "in.y4m", "-o", "-"}, dir / "err", fds[1]);
    close(fds[1]);
    run.EndInput();
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(ReadFile(dir / "err"), "ondrel6: error: the output was closed early, after 0 frames\n");
}

// A run of several instances killed by SIGTERM while it waits for input: it ends by the
// signal, renames nothing into place and leaves no file; the process and its threads are
// gone.
TEST(InstancesOutput, AKilledRunLeavesNothing) {
    TempDir dir, logs;
    ClipFormat f;
    const Clip in = NoisyClip(f, 200, 6);
    WriteFile(dir / "old.y4m", "old");
    FedRun run({kBin, "--jobs", "3", "-", "-o", dir / "old.y4m"}, logs / "err");
    // Enough frames for every instance to be at work, then the run waits for more.
    const std::string part = in.Bytes().substr(0, in.header.size() + 120 * (6 + f.FrameBytes()));
    ASSERT_TRUE(run.Feed(part));
    ASSERT_NE(AwaitTemporary(dir, run), "");
    usleep(200000);
    const int pid = run.Pid();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = run.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.y4m"});
    EXPECT_EQ(ReadFile(dir / "old.y4m"), "old");
    EXPECT_FALSE(Exists("/proc/" + std::to_string(pid))) << "the process is still there";
}

// 50,000 small frames through pipes with several instances: the address space stays as it
// was after the first frames (nothing grows per frame or per segment), and the run keeps
// within an address-space limit (not under the sanitizers, which reserve more than any
// such limit).
TEST(InstancesOutput, FiftyThousandFramesFromAPipeInFlatMemory) {
    TempDir dir;
    ClipFormat f;
    f.width = 16;
    f.height = 16;
    const Clip one = NoisyClip(f, 1, 9);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under a sanitizer: its shadow memory takes no address-space limit, and a tenth of the
    // frames shows the same flat line in a tenth of the (much longer) time.
    const std::string limit = "";
    const int frames = 5000;
#else
    const std::string limit = "ulimit -v 4000000; ";
    const int frames = 50000;
#endif
    std::string clip = one.header;
    for (int i = 0; i < frames; ++i) clip += "FRAME\n" + one.frames[0];
    WriteFile(dir / "in.y4m", clip);
    // The address space, every 20 ms, while the run goes on. glibc gives each thread that
    // allocates its own 64 MiB arena of address space when it first does, which on a busy
    // machine can come late in the run for some threads: one arena keeps the figure to
    // what the frames cost.
    RunResult r = Shell("cd '" + dir.path + "'\n" + "(" + limit +
                        "export MALLOC_ARENA_MAX=1; exec \"$B\" --jobs 4 --threads 1 - -o - <in.y4m 2>err.txt | wc -c >bytes.txt) & sub=$!\n"
                        "sleep 0.2; pid=$(pgrep -P $sub -x ondrel6 | head -1)\n"
                        "while kill -0 $pid 2>/dev/null; do grep VmSize /proc/$pid/status 2>/dev/null; sleep 0.02; done\n"
                        "wait $sub; echo \"rc $?\"\n");
    EXPECT_NE(r.out.find("rc 0"), std::string::npos) << r.out << ReadFile(dir / "err.txt");
    EXPECT_NE(ReadFile(dir / "err.txt").find("ondrel6: " + std::to_string(frames) + " frames in "), std::string::npos)
        << ReadFile(dir / "err.txt");
    EXPECT_EQ(std::stoll(ReadFile(dir / "bytes.txt")), static_cast<long long>(clip.size()));
    std::vector<long long> sizes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VmSize:", 0) == 0) sizes.push_back(std::stoll(line.substr(7)));
    ASSERT_GE(sizes.size(), 4u) << "the run was too short to watch";
    // From a quarter of the run on, never more than at a quarter.
    const long long early = sizes[sizes.size() / 4];
    for (size_t i = sizes.size() / 4; i < sizes.size(); ++i)
        EXPECT_LE(sizes[i], early) << "the address space grew to " << sizes[i] << " kB from " << early << " kB";
}
