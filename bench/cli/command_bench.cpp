// The ondrel6 command on a generated 1920x1080 clip through pipes: a feeder thread writes
// the clip into its standard input, a drain thread reads its standard output. Frames per
// second of the whole command, for comparison with the ProcessFrame benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 48;

const std::string& Clip() {
    static const std::string clip = [] {
        std::string s = "YUV4MPEG2 W1920 H1080 F25:1 Ip A1:1 C420jpeg\n";
        uint64_t r = 12345;
        for (int t = 0; t < kFrames; ++t) {
            s += "FRAME\n";
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    r = r * 6364136223846793005ull + 1442695040888963407ull;
                    s.push_back(static_cast<char>(40 + (x + y + 4 * t) % 160 + static_cast<int>((r >> 60) & 7)));
                }
            for (int i = 0; i < kW * kH / 2; ++i) s.push_back(static_cast<char>(128 + (i / 97 + t) % 20));
        }
        return s;
    }();
    return clip;
}

// Runs the command once over the clip; returns whether it exited with 0.
bool RunThroughPipes(const std::vector<std::string>& extra) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> args = {ONDREL6_BIN, "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-", "-o", "-"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, ONDREL6_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) return false;
    std::thread feeder([&] {
        const std::string& c = Clip();
        size_t done = 0;
        while (done < c.size()) {
            ssize_t w = write(in[1], c.data() + done, c.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        close(in[1]);
    });
    std::vector<char> buf(1 << 20);
    while (read(out[0], buf.data(), buf.size()) > 0) {
    }
    close(out[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void CommandThroughPipes(benchmark::State& state, std::vector<std::string> extra) {
    signal(SIGPIPE, SIG_IGN);
    Clip();
    for (auto _ : state) {
        if (!RunThroughPipes(extra)) {
            state.SkipWithError("ondrel6 failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The start of a run: the process, the host's and the filter's buffers, the three frames
// analysed for the first output frame (the rest of the clip is not read).
void CommandStartUp(benchmark::State& state, std::vector<std::string> extra) {
    signal(SIGPIPE, SIG_IGN);
    Clip();
    for (auto _ : state) {
        if (!RunThroughPipes(extra)) {
            state.SkipWithError("ondrel6 failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(CommandThroughPipes, defaults, std::vector<std::string>{})->Unit(benchmark::kMillisecond)->UseRealTime();
// The settings of the ProcessFrame benchmark: pre-filters and rounding correction off.
BENCHMARK_CAPTURE(CommandThroughPipes, no_prefilter_no_rounding,
                  std::vector<std::string>{"--no-mpeg-nr", "--rounding", "0"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CommandThroughPipes, mosquito_nr, std::vector<std::string>{"--mosquito-nr"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// One instance against the default number (from the machine's cores).
BENCHMARK_CAPTURE(CommandThroughPipes, jobs_1, std::vector<std::string>{"--jobs", "1"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CommandStartUp, one_output_frame, std::vector<std::string>{"--jobs", "1", "--frames", "0:0"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CommandThroughPipes, convert_only, std::vector<std::string>{"--convert-only"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
