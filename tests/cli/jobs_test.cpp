// Several filter instances at once (--jobs): the bytes of one instance from files and
// pipes, with the rounding correction's dither (which follows the frame parity) on; a
// worker process that dies; the option's range.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "jobs.h"

using namespace clitest;

namespace {

// Shell lines for a run started in the background with its process id in $pid: wait for
// two worker processes, run `then`, wait for the run and print its exit code, run `after`,
// then print the workers still alive and what is in the folder.
std::string WatchWorkers(const std::string& then, const std::string& after = "") {
    return "kids=''\n"
           "for i in $(seq 1 3000); do\n"
           "  kids=$(pgrep -P $pid | tr '\\n' ' ')\n"
           "  [ $(echo $kids | wc -w) -ge 2 ] && break\n"
           "  sleep 0.01\n"
           "done\n" +
           then +
           "wait $pid; echo \"rc: $?\"\n" +
           after +
           "for k in $kids; do kill -0 $k 2>/dev/null && echo \"alive: $k\"; done\n"
           "ls -A\n";
}

// The run failed with exit code 1 and one error line, left no worker process behind and
// nothing under the output name out.y4m (nor a temporary file).
void ExpectCleanFailure(const RunResult& r, const std::string& err) {
    EXPECT_NE(r.out.find("rc: 1\n"), std::string::npos) << r.out << err;
    EXPECT_EQ(r.out.find("alive:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("out.y4m"), std::string::npos) << r.out;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Long enough for several segments of a file (at least 32 frames each) and of a pipe (64).
constexpr int kFrames = 150;

TEST(Jobs, FilesAndPipesGiveTheBytesOfOneInstance) {
    TempDir dir;
    ClipFormat f;
    f.width = 48;
    f.height = 32;
    const Clip in = NoisyClip(f, kFrames, 11);
    WriteFile(dir / "in.y4m", in.Bytes());
    struct Case {
        const char* args;
    } cases[] = {
        {""},                                          // the defaults: rounding mode 1
        {"--rounding 2 --field --mosquito-nr"},        // mode 2's dither takes the frame parity
        {"--rounding 1 --frames 7:140 --threads 3"},   // segments that start on odd frames
        {"--rounding 2 --no-mpeg-nr --frames 0:64"},  // a segment of one frame at the end
    };
    for (const Case& c : cases) {
        const std::string args = c.args;
        SCOPED_TRACE(args);
        RunResult one = Ondrel6("-q --jobs 1 " + args + " '" + dir / "in.y4m" + "' -o -");
        ASSERT_EQ(one.exitCode, 0) << one.err;
        for (const char* jobs : {"", "--jobs 1", "--jobs 3"}) {
            SCOPED_TRACE(jobs);
            RunResult file = Ondrel6("-q " + std::string(jobs) + " " + args + " '" + dir / "in.y4m" + "' -o '" +
                                     dir / "out.y4m" + "'");
            ASSERT_EQ(file.exitCode, 0) << file.err;
            EXPECT_TRUE(ReadFile(dir / "out.y4m") == one.out) << "file";
            RunResult pipe = Ondrel6("-q " + std::string(jobs) + " " + args + " - -o -", in.Bytes());
            ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
            EXPECT_TRUE(pipe.out == one.out) << "pipe";
        }
    }
    // The summary names the instances, from a pipe and (where the instances write in
    // place) from the file into the null device.
    for (const std::string& args : {std::string("--jobs 3 - -o /dev/null"), "--jobs 3 '" + dir / "in.y4m" + "' -o /dev/null"}) {
        RunResult r = Ondrel6(args, in.Bytes());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("150 frames in"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("jobs=3"), std::string::npos) << r.err;
    }
}

// An instance writing in place that runs several segments one after another (its buffers
// kept from one to the next) gives the bytes of one instance.
TEST(Jobs, SeveralSegmentsPerInstanceGiveTheBytesOfOneInstance) {
    TempDir dir;
    ClipFormat f;
    f.width = 32;
    f.height = 16;
    // Two instances, two segments each.
    const int frames = 2 * ondrel6cli::kMaxPlacedSegmentFrames + 20;
    WriteFile(dir / "in.y4m", NoisyClip(f, frames, 3).Bytes());
    for (const char* args : {"--rounding 1", "--rounding 2 --field --mosquito-nr"}) {
        SCOPED_TRACE(args);
        RunResult one = Ondrel6(std::string("-q --jobs 1 ") + args + " '" + dir / "in.y4m" + "' -o -");
        ASSERT_EQ(one.exitCode, 0) << one.err;
        RunResult two = Ondrel6(std::string("--jobs 2 ") + args + " '" + dir / "in.y4m" + "' -o '" + dir / "out.y4m" + "'");
        ASSERT_EQ(two.exitCode, 0) << two.err;
        EXPECT_NE(two.err.find(std::to_string(frames) + " frames in"), std::string::npos) << two.err;
        EXPECT_TRUE(ReadFile(dir / "out.y4m") == one.out);
    }
}

// From a file into a file, the worker processes write their frames in place. A worker
// that fails there (killed, or its write refused by a file size limit) fails the run with
// one line naming its frames and the cause; nothing is left under the output name (nor
// the temporary file), and no worker process is left behind.
TEST(Jobs, AWorkerWritingInPlaceThatFailsFailsTheRunCleanly) {
    TempDir dir;
    ClipFormat f;
    f.width = 320;
    f.height = 240;
    WriteFile(dir / "in.y4m", NoisyClip(f, 150, 5).Bytes());
    struct Case {
        const char* name;
        std::string run;      // started in the background, its process id in $pid
        std::string then;     // after the workers have started
        std::string message;  // in the error line, after the frames and the worker
    } cases[] = {
        {"killed", "\"$B\" -q --jobs 2 in.y4m -o out.y4m 2>err.txt & pid=$!\n", "kill -9 $(pgrep -P $pid -n)\n",
         "signal 9"},
        {"file size limit", "(ulimit -f 600; exec \"$B\" -q --jobs 2 in.y4m -o out.y4m 2>err.txt) & pid=$!\n", "",
         "cannot write out.y4m: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Shell("cd '" + dir.path + "'\n" + c.run + WatchWorkers(c.then));
        const std::string err = ReadFile(dir / "err.txt");
        ExpectCleanFailure(r, err);
        EXPECT_EQ(err.rfind("ondrel6: error: frames ", 0), 0u) << err;
        EXPECT_NE(err.find(" (worker process "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// A piped clip that breaks off inside a frame: the complete frames before it are filtered
// as a clip of that length, written and kept, as with one instance.
TEST(Jobs, PipeThatBreaksOffEndsTheClipAsForOneInstance) {
    ClipFormat f;
    const Clip in = NoisyClip(f, 100, 4);
    const std::string cut = in.Bytes().substr(0, in.Bytes().size() - f.FrameBytes() / 2);
    RunResult one = Ondrel6("-q --jobs 1 - -o -", cut);
    RunResult three = Ondrel6("-q --jobs 3 - -o -", cut);
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(three.exitCode, 1);
    EXPECT_EQ(ParseClip(three.out, f.FrameBytes()).frames.size(), 99u);
    EXPECT_TRUE(three.out == one.out);
    EXPECT_EQ(three.err, one.err);
}

// A worker process killed while it waits for its input: the run fails with one line that
// names its segment and the signal, leaves nothing under the output name (nor the
// temporary file), and no worker process is left behind.
TEST(Jobs, AWorkerThatDiesFailsTheRunCleanly) {
    TempDir dir;
    ClipFormat f;
    const Clip in = NoisyClip(f, 70, 8);
    // The header and 70 frames: segment 0 (frames 0 to 63) has all it needs, segment 1
    // waits for frames beyond 69.
    WriteFile(dir / "part.y4m", in.Bytes());
    const std::string script = "cd '" + dir.path + "'\n" +
                               "mkfifo in.fifo\n"
                               "\"$B\" -q --jobs 2 in.fifo -o out.y4m 2>err.txt & pid=$!\n"
                               "exec 3>in.fifo\n"
                               "cat part.y4m >&3\n" +
                               WatchWorkers("kill -9 $(pgrep -P $pid -n)\n", "exec 3>&-\n");
    RunResult r = Shell(script);
    const std::string err = ReadFile(dir / "err.txt");
    ExpectCleanFailure(r, err);
    EXPECT_NE(err.find("ondrel6: error: frames 64 to 127 (worker process "), std::string::npos) << err;
    EXPECT_NE(err.find("signal 9"), std::string::npos) << err;
}

// Segments where the instances write in place: as few as can be, a whole number of equal
// ones per instance, none longer than the longest allowed nor shorter than the shortest.
TEST(Jobs, InPlaceSegmentsAreAsFewAsTheLengthLimitAllows) {
    using ondrel6cli::PlacedSegmentFrames;
    constexpr int kMin = ondrel6cli::kMinPlacedSegmentFrames, kMax = ondrel6cli::kMaxPlacedSegmentFrames;
    struct Case {
        int total, jobs, frames;
    } cases[] = {
        {480, 8, 60},             // one each
        {481, 8, 61},             // the last one a frame short
        {8 * kMax, 8, kMax},      // one each at the longest
        {8 * kMax + 1, 8, 257},   // two each
        {5000, 3, 417},           // four each
        {100, 8, kMin},           // fewer segments than instances, none too short
        {65, 1, 65},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlacedSegmentFrames(c.total, c.jobs), c.frames) << c.total << " frames, " << c.jobs << " jobs";
    }
    for (int jobs = 1; jobs <= 16; ++jobs) {
        for (int total = 65; total < 40000; total += 97) {
            const int frames = PlacedSegmentFrames(total, jobs);
            const int segments = (total + frames - 1) / frames;
            ASSERT_GE(frames, kMin);
            ASSERT_LE(frames, kMax);
            if (frames > kMin) {
                ASSERT_EQ((segments + jobs - 1) / jobs * jobs, (total + jobs * kMax - 1) / (jobs * kMax) * jobs)
                    << total << " frames, " << jobs << " jobs: " << segments << " segments of " << frames;
            }
        }
    }
}

TEST(Jobs, OutOfRangeIsAUsageErrorNamingTheRange) {
    for (const char* value : {"0", "33", "-1", "two", "1.5"}) {
        RunResult r = Ondrel6(std::string("--jobs ") + value + " - -o -");
        EXPECT_EQ(r.exitCode, 2) << value;
        EXPECT_NE(r.err.find("--jobs takes an integer from 1 to 32"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
