#include "jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "memory.h"
#include "platform_compat.h"
#include "progress.h"
#include "run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ondrel6cli {

namespace {

// Frames the filter may read on either side of an output frame (the mosquito pre-filter
// reads the neighbours of the neighbours).
constexpr int kReach = 2;

#ifndef _WIN32
// Free memory as the system reports it (MemAvailable); 0 when unknown.
size_t AvailableMemory() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) return static_cast<size_t>(kb) * 1024;
    }
    return 0;
}

// Whether a Y4M file holds nothing but complete, well-formed frames after its header.
// Worker processes read such a file themselves; any other input runs as one instance,
// which reports the damage where it is.
bool CleanFile(const std::string& path, const StreamFormat& f) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool clean = std::fseek(file, static_cast<long>(f.header.size()), SEEK_SET) == 0;
    std::vector<char> line(kMaxFrameHeaderBytes + 1);
    for (int frame = 0; clean; ++frame) {
        if (!std::fgets(line.data(), static_cast<int>(line.size()), file)) {
            clean = std::feof(file) != 0;
            break;
        }
        std::string text(line.data());
        if (text.empty() || text.back() != '\n') {
            clean = false;
            break;
        }
        text.pop_back();
        try {
            CheckFrameHeader(text, frame);
        } catch (const InputError&) {
            clean = false;
            break;
        }
        // Past the payload; the next read finds the end or the next header.
        if (fseeko(file, static_cast<off_t>(f.FrameBytes()), SEEK_CUR) != 0) clean = false;
        const int c = std::fgetc(file);
        if (c == EOF) {
            // The payload must end exactly at the end of the file.
            struct stat st;
            const off_t pos = ftello(file);
            clean = fstat(fileno(file), &st) == 0 && pos == st.st_size;
            break;
        }
        std::ungetc(c, file);
    }
    std::fclose(file);
    return clean;
}

bool RegularFile(const std::string& path) {
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

}  // namespace

int PlacedSegmentFrames(int total, int jobs) {
    // Each segment costs its instance a fresh start (the frames around its first and last
    // ones analysed anew, the buffers cleared), so as few as there can be: a whole number
    // of equal segments per instance, at most kMaxPlacedSegmentFrames long so that the
    // instances that finish first do not wait long for the last.
    if (total <= 0 || jobs <= 0) return kMinPlacedSegmentFrames;
    const long long perRound = static_cast<long long>(jobs) * kMaxPlacedSegmentFrames;
    const long long rounds = (total + perRound - 1) / perRound;
    const long long share = (total + jobs * rounds - 1) / (jobs * rounds);
    return static_cast<int>(std::max<long long>(share, kMinPlacedSegmentFrames));
}

int SegmentFrames(bool fromFile, int total, int jobs) {
    if (!fromFile || total < 0) return kPipeSegmentFrames;
    const int share = (total + 2 * jobs - 1) / (2 * jobs);
    return std::clamp(share, kMinFileSegmentFrames, kMaxFileSegmentFrames);
}

int DefaultJobs(const StreamFormat& f, bool inPlace) {
#ifdef _WIN32
    (void)f;
    (void)inPlace;
    return 1;
#else
    // The filter uses at most eight workers, and they wait for each other at the end of
    // every stage, so an instance leaves much of its threads' time idle. Measured on a
    // 15-core machine with instances of eight workers: where the frames pass through this
    // process, one instance per four cores (rounded to the nearest) filled the cores;
    // where the instances write in place, one per core, each running its eight workers on
    // kPlacedPoolThreads threads, was fastest (the threads of one instance waiting at the
    // ends of stages leave the cores to the others).
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int jobs = inPlace ? cores : std::max(1, (cores + 2) / 4);
    // Each instance holds its filter's buffers and, where the frames pass through this
    // process, up to two segments of frames here; half of the free memory at most.
    const size_t perJob = RunMemoryBytes(f.width, f.height, false) +
                          (inPlace ? 0 : (2 * kMaxFileSegmentFrames + 2 * kReach) * (f.FrameBytes() + 6));
    const size_t available = AvailableMemory();
    if (available > 0) jobs = std::min<size_t>(jobs, std::max<size_t>(1, available / 2 / perJob));
    return std::min(jobs, kMaxJobs);
#endif
}

int JobCount(const Options& o, const StreamFormat& f, int total, bool inPlace) {
    if (o.segmentStart >= 0 || o.placedBase >= 0 || o.convertOnly) return 1;
#ifndef _WIN32
    inPlace = inPlace && RegularFile(o.input) && total >= 0;
#endif
    const int jobs = o.jobs > 0 ? o.jobs : DefaultJobs(f, inPlace);
    if (jobs <= 1) return 1;
#ifndef _WIN32
    if (total >= 0 && total <= kMinFileSegmentFrames) return 1;
    if (RegularFile(o.input) && !CleanFile(o.input, f)) return 1;
#else
    (void)total;
#endif
    return jobs;
}

#ifdef _WIN32

int RunJobs(const Options&, Y4mReader&, const StreamFormat&, int, int jobs, std::atomic<bool>&) {
    PrintError("--jobs " + std::to_string(jobs) +
               ": several filter instances need the Linux build of ondrel6; this build runs one (--jobs 1)");
    return 2;
}

#else

namespace {

using Clock = std::chrono::steady_clock;

// Ends the output of a run: after a failure (reported here) nothing is left under its name;
// otherwise it is committed. The exit code so far: 0 once committed.
int EndOutput(OutputStream& out, const std::string& failure) {
    if (!failure.empty()) {
        out.Abandon();
        PrintError(failure);
        return 1;
    }
    try {
        out.Commit();
    } catch (const OutputError& e) {
        PrintError(e.what());
        return 1;
    }
    return 0;
}

// One segment and the worker process that filters it.
struct Segment {
    int first = 0, last = 0;            // output frames; `last` shrinks where a piped clip ends
    int inputFirst = 0, inputLast = 0;  // input frames it needs (fed by this process from a pipe)
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    int inFd = -1, outFd = -1, errFd = -1;
    std::deque<std::shared_ptr<const std::string>> feed;  // FRAME lines and payloads to write
    bool feedEnd = false;
    std::deque<std::string> frames;  // output frames received, not yet written
    int received = 0;
    bool drained = false;            // the process has ended and its output is all in
    std::string problem;             // its output was not what it should be
    std::string errText;             // what it wrote on standard error
    std::thread feeder, drain;
};

class Jobs {
public:
    Jobs(const Options& o, Y4mReader& reader, const StreamFormat& f, int total, int jobs, std::atomic<bool>& stop,
         std::unique_ptr<OutputStream> out)
        : o_(o), reader_(reader), f_(f), total_(total), jobs_(jobs), stop_(stop), frameBytes_(f.FrameBytes() + 6),
          out_(std::move(out)) {
        controls_ = o.controls;
        if (controls_.field < 0) controls_.field = f.interlace == Interlace::Progressive ? 0 : 1;
        fileMode_ = RegularFile(o.input);
        first_ = o.first >= 0 ? o.first : 0;
        last_ = o.first >= 0 ? o.last : (total >= 0 ? first_ + total - 1 : INT_MAX);
        segmentFrames_ = SegmentFrames(fileMode_, total, jobs);
    }

    int Run();

private:
    int SegmentFirst(int k) const { return first_ + k * segmentFrames_; }
    bool SegmentExists(int k) const { return k >= 0 && SegmentFirst(k) <= last_ && SegmentFirst(k) < clipFrames_; }
    void Fail(const std::string& message);
    bool WaitForSlot();
    void Start(int k, std::deque<std::shared_ptr<const std::string>> backlog);
    void ReadPipe();
    void Feed(Segment& s);
    void Drain(Segment& s);
    void Write();
    std::string ChildProblem(const Segment& s) const;
    void StopChildren();

    const Options& o_;
    Y4mReader& reader_;
    const StreamFormat& f_;
    const int total_, jobs_;
    std::atomic<bool>& stop_;
    const size_t frameBytes_;  // a FRAME line and its payload
    Controls controls_;
    bool fileMode_ = false;
    int first_ = 0, last_ = INT_MAX;
    int segmentFrames_ = kPipeSegmentFrames;
    int clipFrames_ = INT_MAX;  // frames of the clip, once the end of a pipe is seen

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Segment>> segments_;  // in order; all that were started
    bool inputDone_ = false;  // no more segments will be started
    int retired_ = 0;         // segments written out in full
    bool failed_ = false;
    std::string failure_;
    std::atomic<int> framesDone_{0};
    int framesWritten_ = 0;
    std::optional<std::string> inputError_;
    std::unique_ptr<OutputStream> out_;
};

// The arguments of a worker process for these controls (without its frames and output).
std::vector<std::string> WorkerArguments(const Options& o, const Controls& c) {
    std::vector<std::string> args = {"ondrel6", "-q", "--threads", std::to_string(o.threads)};
    const std::pair<const char*, int> values[] = {
        {"--tempra", c.tempra}, {"--spat-l", c.spatL}, {"--spat-h", c.spatH}, {"--rounding", c.rounding}};
    for (const auto& [name, value] : values) {
        args.push_back(name);
        args.push_back(std::to_string(value));
    }
    args.push_back(c.field ? "--field" : "--no-field");
    args.push_back(c.anime ? "--anime" : "--no-anime");
    args.push_back(c.mpegNr ? "--mpeg-nr" : "--no-mpeg-nr");
    args.push_back(c.mosquitoNr ? "--mosquito-nr" : "--no-mosquito-nr");
    if (!o.cpu.empty()) args.insert(args.end(), {"--cpu", o.cpu});
    args.push_back("--internal-shared-cores");
    return args;
}

void Jobs::Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(m_);
    if (!failed_) {
        failed_ = true;
        failure_ = message;
    }
    stop_.store(true);  // a read of the input pipe gives up
    cv_.notify_all();
}

bool Jobs::WaitForSlot() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return failed_ || static_cast<int>(segments_.size()) - retired_ < jobs_; });
    return !failed_;
}

// Starts the worker process of segment k; `backlog` holds the input frames read for it
// before it started.
void Jobs::Start(int k, std::deque<std::shared_ptr<const std::string>> backlog) {
    auto s = std::make_unique<Segment>();
    s->first = SegmentFirst(k);
    s->last = std::min<long long>(last_, static_cast<long long>(s->first) + segmentFrames_ - 1);
    s->inputFirst = std::max(0, s->first - kReach);
    s->inputLast = s->last + kReach;
    s->feed = std::move(backlog);

    std::vector<std::string> args = WorkerArguments(o_, controls_);
    args.insert(args.end(), {"--frames", std::to_string(s->first) + ":" + std::to_string(s->last)});
    if (!fileMode_) args.insert(args.end(), {"--internal-segment-start", std::to_string(s->inputFirst)});
    args.insert(args.end(), {"-o", "-", "--", fileMode_ ? o_.input : "-"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, outp[2], errp[2];
    if ((!fileMode_ && pipe2(in, O_CLOEXEC) != 0) || pipe2(outp, O_CLOEXEC) != 0 || pipe2(errp, O_CLOEXEC) != 0) {
        Fail(std::string("cannot start a worker process: ") + std::strerror(errno));
        return;
    }
    // The worker process widens its standard input and output pipes itself, as every
    // instance of the command does.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (fileMode_)
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
    // The command itself, whatever its name or place.
    const int rc = posix_spawn(&s->pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (!fileMode_) close(in[0]);
    close(outp[1]);
    close(errp[1]);
    s->inFd = in[1];
    s->outFd = outp[0];
    s->errFd = errp[0];
    if (rc != 0) {
        for (int fd : {s->inFd, s->outFd, s->errFd})
            if (fd >= 0) close(fd);
        Fail(std::string("cannot start a worker process: ") + std::strerror(rc));
        return;
    }
    Segment* seg = s.get();
    {
        std::lock_guard<std::mutex> lock(m_);
        segments_.push_back(std::move(s));
        cv_.notify_all();
    }
    if (!fileMode_) seg->feeder = std::thread([this, seg] { Feed(*seg); });
    seg->drain = std::thread([this, seg] { Drain(*seg); });
}

// Writes a segment's input stream into its process: the header, then its frames.
void Jobs::Feed(Segment& s) {
    auto writeAll = [&](const char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = write(s.inFd, p, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;  // the process went away: its end reports why
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    };
    bool ok = writeAll(f_.header.data(), f_.header.size());
    while (ok) {
        std::shared_ptr<const std::string> frame;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return failed_ || s.feedEnd || !s.feed.empty(); });
            if (failed_ || s.feed.empty()) break;
            frame = std::move(s.feed.front());
            s.feed.pop_front();
        }
        ok = writeAll(frame->data(), frame->size());
    }
    close(s.inFd);
    std::lock_guard<std::mutex> lock(m_);
    s.feed.clear();
}

// Reads a process's output frames and its messages until it ends, then reaps it.
void Jobs::Drain(Segment& s) {
    std::string header, frame;
    bool headerDone = false;
    std::vector<char> buf(1 << 16);
    struct pollfd fds[2] = {{s.outFd, POLLIN, 0}, {s.errFd, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (i == 0) {
                // Frames straight into their buffer, a large part at a time.
                if (headerDone && frame.capacity() < frameBytes_) frame.reserve(frameBytes_);
                char* target = buf.data();
                size_t want = buf.size();
                const size_t had = frame.size();
                if (headerDone) {
                    frame.resize(frameBytes_);
                    target = frame.data() + had;
                    want = frameBytes_ - had;
                }
                const ssize_t r = read(fds[i].fd, target, want);
                if (headerDone) frame.resize(had + static_cast<size_t>(std::max<ssize_t>(r, 0)));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                if (!headerDone) {
                    // The header line, and the first bytes of the frames after it.
                    header.append(target, static_cast<size_t>(r));
                    const size_t nl = header.find('\n');
                    if (nl == std::string::npos) continue;
                    headerDone = true;
                    frame = header.substr(nl + 1);
                    header.resize(nl + 1);
                    if (header != f_.header) {
                        std::lock_guard<std::mutex> lock(m_);
                        if (s.problem.empty()) s.problem = "its output has another stream header";
                    }
                }
                while (frame.size() >= frameBytes_) {
                    std::string rest = frame.substr(frameBytes_);
                    frame.resize(frameBytes_);
                    std::lock_guard<std::mutex> lock(m_);
                    if (frame.compare(0, 6, "FRAME\n") != 0 && s.problem.empty())
                        s.problem = "its output is not a sequence of frames";
                    s.frames.push_back(std::move(frame));
                    s.received += 1;
                    framesDone_.fetch_add(1);
                    cv_.notify_all();
                    frame = std::move(rest);
                }
            } else {
                const ssize_t r = read(fds[i].fd, buf.data(), buf.size());
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                if (s.errText.size() < (1 << 16)) s.errText.append(buf.data(), static_cast<size_t>(r));
            }
        }
    }
    // Reaped under the lock, so that a process is never signalled after its id is free.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            int status = 0;
            const pid_t r = waitpid(s.pid, &status, WNOHANG);
            if (r == s.pid || (r < 0 && errno != EINTR)) {
                s.reaped = true;
                s.status = r == s.pid ? status : -1;
                if (!frame.empty() && s.problem.empty()) s.problem = "its output ends inside a frame";
                s.drained = true;
                cv_.notify_all();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Why a segment's process failed, in one line; empty when it did not.
std::string Jobs::ChildProblem(const Segment& s) const {
    const std::string where =
        "frames " + std::to_string(s.first) + " to " + std::to_string(s.last) + " (worker process " +
        std::to_string(s.pid) + "): ";
    if (WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) {
        if (!s.problem.empty()) return where + s.problem;
        const int expected = s.last - s.first + 1;
        if (s.received != expected)
            return where + "it returned " + std::to_string(s.received) + " of its " + std::to_string(expected) +
                   " frames";
        return "";
    }
    // Its own error line, when it wrote one.
    const std::string tag = "ondrel6: error: ";
    size_t at = s.errText.rfind(tag);
    if (at != std::string::npos) {
        std::string line = s.errText.substr(at + tag.size());
        line = line.substr(0, line.find('\n'));
        return where + line;
    }
    if (s.status == -1) return where + "it could not be waited for";
    if (WIFSIGNALED(s.status))
        return where + "it was ended by signal " + std::to_string(WTERMSIG(s.status)) + " (" +
               strsignal(WTERMSIG(s.status)) + ")";
    return where + "it ended with exit status " + std::to_string(WEXITSTATUS(s.status));
}

// Writes the segments' frames in order, and shows the progress of all of them.
void Jobs::Write() {
    Progress progress(!o_.quiet && isatty(2), total_);
    for (size_t k = 0;; ++k) {
        Segment* s = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return failed_ || segments_.size() > k || inputDone_; });
            if (failed_ || segments_.size() <= k) break;
            s = segments_[k].get();
        }
        for (;;) {
            std::string frame;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait_for(lock, std::chrono::milliseconds(250),
                             [&] { return failed_ || !s->frames.empty() || s->drained; });
                progress.Update(framesDone_.load());
                if (failed_) break;
                if (s->frames.empty()) {
                    if (!s->drained) continue;
                    break;
                }
                frame = std::move(s->frames.front());
                s->frames.pop_front();
            }
            try {
                out_->Write(frame.data(), frame.size());
                out_->Flush();
                ++framesWritten_;
            } catch (const OutputError& e) {
                Fail(e.closed ? "the output was closed early, after " + std::to_string(framesWritten_) + " frame" +
                                    (framesWritten_ == 1 ? "" : "s")
                              : std::string(e.what()));
                break;
            }
        }
        std::string problem;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (failed_) break;
            problem = ChildProblem(*s);
        }
        if (!problem.empty()) {
            Fail(problem);
            break;
        }
        std::lock_guard<std::mutex> lock(m_);
        ++retired_;
        cv_.notify_all();
    }
    progress.Finish();
}

// Reads the piped input and hands each segment its frames and the neighbours it needs,
// starting a segment's process once a frame that only it needs has come.
void Jobs::ReadPipe() {
    const int skipTo = std::max(0, first_ - kReach);
    int index = 0;
    std::deque<std::shared_ptr<const std::string>> backlog;  // for the next segment to start
    int next = 0;                                             // the next segment to start
    try {
        index = reader_.SkipFrames(skipTo);
        if (index < skipTo) clipFrames_ = index;
        const long long lastNeeded = static_cast<long long>(last_) + kReach;
        while (clipFrames_ == INT_MAX && index <= lastNeeded) {
            std::string frame("FRAME\n");
            frame.resize(frameBytes_);
            if (!reader_.ReadFrame(reinterpret_cast<uint8_t*>(frame.data()) + 6)) {
                clipFrames_ = index;
                break;
            }
            {
                std::lock_guard<std::mutex> lock(m_);
                if (failed_) return;
            }
            auto shared = std::make_shared<const std::string>(std::move(frame));
            {
                std::lock_guard<std::mutex> lock(m_);
                for (auto& s : segments_) {
                    if (s->feedEnd || index < s->inputFirst || index > s->inputLast) continue;
                    s->feed.push_back(shared);
                    if (index == s->inputLast) s->feedEnd = true;
                }
                cv_.notify_all();
            }
            if (SegmentExists(next) && index >= SegmentFirst(next) - kReach) backlog.push_back(shared);
            // A frame beyond the reach of the segments before it: the next one must run.
            if (SegmentExists(next) && index >= SegmentFirst(next) + kReach) {
                if (!WaitForSlot()) return;
                Start(next++, std::move(backlog));
                backlog.clear();
            }
            ++index;
        }
    } catch (const InputError& e) {
        // The clip ends before the damage, as for one instance.
        inputError_ = e.what();
        clipFrames_ = e.frame >= 0 ? e.frame : index;
    }
    // Where the clip ended: the segments not yet started, then every segment's last frame.
    const bool ended = clipFrames_ != INT_MAX;
    if (ended && clipFrames_ <= last_) last_ = std::max(first_ - 1, clipFrames_ - 1);
    while (SegmentExists(next)) {
        if (!WaitForSlot()) return;
        std::deque<std::shared_ptr<const std::string>> mine;
        for (auto& frame : backlog) mine.push_back(frame);
        backlog.clear();
        Start(next++, std::move(mine));
    }
    std::lock_guard<std::mutex> lock(m_);
    for (auto& s : segments_) {
        if (ended) s->last = std::min(s->last, clipFrames_ - 1);
        s->feedEnd = true;
    }
    cv_.notify_all();
}

void Jobs::StopChildren() {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& s : segments_)
        if (!s->reaped) kill(s->pid, SIGTERM);
}

int Jobs::Run() {
    const auto started = Clock::now();
    std::thread writer([this] { Write(); });
    if (fileMode_) {
        for (int k = 0; SegmentExists(k); ++k) {
            if (!WaitForSlot()) break;
            Start(k, {});
        }
    } else {
        ReadPipe();
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        inputDone_ = true;
        cv_.notify_all();
    }
    writer.join();
    bool failed;
    {
        std::lock_guard<std::mutex> lock(m_);
        failed = failed_;
    }
    if (failed) StopChildren();
    for (auto& s : segments_) {
        if (s->feeder.joinable()) s->feeder.join();
        if (s->drain.joinable()) s->drain.join();
    }
    if (const int code = EndOutput(*out_, failed ? failure_ : std::string()); code != 0) return code;
    const int frames = framesWritten_;
    if (inputError_) {
        PrintError(*inputError_ + "; the " + std::to_string(frames) + " complete frame" + (frames == 1 ? "" : "s") +
                   " before it were written to " + out_->Name());
        return 1;
    }
    if (o_.first >= 0 && frames < o_.last - o_.first + 1) {
        PrintError("--frames " + std::to_string(o_.first) + ":" + std::to_string(o_.last) + ": the input has only " +
                   std::to_string(clipFrames_) + " frames");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!o_.quiet) PrintSummary(frames, seconds, SettingsText(o_, controls_) + " jobs=" + std::to_string(jobs_));
    return 0;
}


// Worker processes that write their frames in place, into a file or the null device: each
// is started once and runs segment after segment, as this process hands them out on its
// standard input, keeping its buffers in between; it reports each frame done with a byte
// on its standard output. Nothing passes through this process but the counts, and the
// order of the frames is that of their places in the file.
class PlacedJobs {
public:
    PlacedJobs(const Options& o, const StreamFormat& f, int total, int jobs, std::unique_ptr<OutputStream> out)
        : o_(o), f_(f), total_(total), out_(std::move(out)) {
        controls_ = o.controls;
        if (controls_.field < 0) controls_.field = f.interlace == Interlace::Progressive ? 0 : 1;
        first_ = o.first >= 0 ? o.first : 0;
        segmentFrames_ = PlacedSegmentFrames(total, jobs);
        segments_ = (total + segmentFrames_ - 1) / segmentFrames_;
        workers_.resize(static_cast<size_t>(std::min(jobs, segments_)));
    }
    ~PlacedJobs() {
        for (Worker& w : workers_) {
            for (int fd : {w.inFd, w.outFd, w.errFd})
                if (fd >= 0) close(fd);
            if (w.pid > 0 && !w.reaped) {
                kill(w.pid, SIGTERM);
                waitpid(w.pid, nullptr, 0);
            }
        }
    }

    int Run();

private:
    struct Worker {
        pid_t pid = -1;
        bool reaped = false;
        int status = 0;
        int inFd = -1, outFd = -1, errFd = -1;
        std::deque<int> given;  // segments handed out and not yet done, in order
        int doneInFront = 0;    // frames done of the first of them
        std::string errText;
    };

    int SegmentFirst(int k) const { return first_ + k * segmentFrames_; }
    int SegmentLast(int k) const { return std::min(first_ + total_ - 1, SegmentFirst(k) + segmentFrames_ - 1); }
    std::string Where(const Worker& w, int k) const {
        return "frames " + std::to_string(SegmentFirst(k)) + " to " + std::to_string(SegmentLast(k)) +
               " (worker process " + std::to_string(w.pid) + "): ";
    }
    bool Start(Worker& w, int placedFd);
    void Give(Worker& w);
    void CloseInputs();
    std::string Problem(const Worker& w) const;

    const Options& o_;
    const StreamFormat& f_;
    const int total_;
    std::unique_ptr<OutputStream> out_;
    Controls controls_;
    int first_ = 0;
    int segmentFrames_ = kMinFileSegmentFrames;
    int segments_ = 0;
    int next_ = 0;  // the next segment to hand out
    std::vector<Worker> workers_;
    std::string failure_;
};

bool PlacedJobs::Start(Worker& w, int placedFd) {
    std::vector<std::string> args = WorkerArguments(o_, controls_);
    args.insert(args.end(), {"--internal-pool-threads", std::to_string(kPlacedPoolThreads)});
    args.insert(args.end(), {"--internal-placed-output", std::to_string(first_), "-o", "-", "--", o_.input});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], outp[2], errp[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(outp, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pipe2(errp, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], outp[0], outp[1]}) close(fd);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
    posix_spawn_file_actions_adddup2(&fa, placedFd, 3);
    const int rc = posix_spawn(&w.pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(outp[1]);
    close(errp[1]);
    w.inFd = in[1];
    w.outFd = outp[0];
    w.errFd = errp[0];
    if (rc != 0) {
        w.pid = -1;
        errno = rc;
        return false;
    }
    return true;
}

// Hands the worker the next segment, if there is one left.
void PlacedJobs::Give(Worker& w) {
    if (next_ >= segments_ || w.inFd < 0) return;
    const int k = next_++;
    const std::string line = std::to_string(SegmentFirst(k)) + " " + std::to_string(SegmentLast(k)) + "\n";
    // A few bytes into an empty pipe: written whole, or the process has gone (its end
    // tells why).
    ssize_t r;
    while ((r = write(w.inFd, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    w.given.push_back(k);
    if (next_ >= segments_) CloseInputs();
}

// Every segment is handed out: the workers see the end of their input once they are done.
void PlacedJobs::CloseInputs() {
    for (Worker& w : workers_)
        if (w.inFd >= 0) {
            close(w.inFd);
            w.inFd = -1;
        }
}

// Why a worker that has ended failed, in one line; empty when it did not.
std::string PlacedJobs::Problem(const Worker& w) const {
    const bool exitedCleanly = WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0;
    if (exitedCleanly && w.given.empty()) return "";
    const std::string where = w.given.empty() ? "worker process " + std::to_string(w.pid) + ": " : Where(w, w.given.front());
    if (exitedCleanly) return where + "it ended before its frames were done";
    const std::string tag = "ondrel6: error: ";
    const size_t at = w.errText.rfind(tag);
    if (at != std::string::npos) {
        std::string line = w.errText.substr(at + tag.size());
        line = line.substr(0, line.find('\n'));
        // It writes into this process's output, under this process's name for it.
        const std::string own = "cannot write the output";
        if (line.compare(0, own.size(), own) == 0) line = "cannot write " + out_->Name() + line.substr(own.size());
        return where + line;
    }
    if (WIFSIGNALED(w.status))
        return where + "it was ended by signal " + std::to_string(WTERMSIG(w.status)) + " (" +
               strsignal(WTERMSIG(w.status)) + ")";
    return where + "it ended with exit status " + std::to_string(WEXITSTATUS(w.status));
}

int PlacedJobs::Run() {
    const auto started = Clock::now();
    // The descriptor the workers write into, kept clear of the standard ones.
    const int placedFd = fcntl(out_->PlacedDescriptor(), F_DUPFD_CLOEXEC, 10);
    if (placedFd < 0) {
        PrintError("cannot start a worker process: " + std::string(std::strerror(errno)));
        out_->Abandon();
        return 1;
    }
    for (Worker& w : workers_) {
        if (!Start(w, placedFd)) {
            failure_ = "cannot start a worker process: " + std::string(std::strerror(errno));
            break;
        }
        Give(w);
    }
    close(placedFd);
    Progress progress(!o_.quiet && isatty(2), total_);
    int done = 0;
    std::vector<char> buf(4096);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Worker*, bool>> whose;  // the worker, and whether it is its output
        for (Worker& w : workers_) {
            if (w.outFd >= 0) {
                fds.push_back({w.outFd, POLLIN, 0});
                whose.push_back({&w, true});
            }
            if (w.errFd >= 0) {
                fds.push_back({w.errFd, POLLIN, 0});
                whose.push_back({&w, false});
            }
        }
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) {
            failure_ = "cannot wait for the worker processes: " + std::string(std::strerror(errno));
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Worker& w = *whose[i].first;
            int& fd = whose[i].second ? w.outFd : w.errFd;
            const ssize_t r = read(fd, buf.data(), buf.size());
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                close(fd);
                fd = -1;
                continue;
            }
            if (!whose[i].second) {
                if (w.errText.size() < (1 << 16)) w.errText.append(buf.data(), static_cast<size_t>(r));
                continue;
            }
            for (ssize_t b = 0; b < r; ++b) {
                if (w.given.empty()) {
                    if (failure_.empty()) failure_ = Where(w, 0) + "it reported more frames than it was given";
                    break;
                }
                ++done;
                const int k = w.given.front();
                if (++w.doneInFront == SegmentLast(k) - SegmentFirst(k) + 1) {
                    w.given.pop_front();
                    w.doneInFront = 0;
                }
                // One segment ahead, so that it never waits for the next.
                if (w.given.size() < 2) Give(w);
            }
        }
        for (Worker& w : workers_) {
            if (w.pid < 0 || w.reaped || w.outFd >= 0 || w.errFd >= 0) continue;
            while (waitpid(w.pid, &w.status, 0) < 0 && errno == EINTR) {
            }
            w.reaped = true;
            if (const std::string problem = Problem(w); !problem.empty() && failure_.empty()) failure_ = problem;
        }
        if (!failure_.empty()) {
            CloseInputs();
            for (Worker& w : workers_)
                if (w.pid > 0 && !w.reaped) kill(w.pid, SIGTERM);
        }
        progress.Update(done);
    }
    progress.Finish();
    if (failure_.empty() && done != total_) failure_ = "the worker processes returned " + std::to_string(done) +
                                                       " of " + std::to_string(total_) + " frames";
    if (const int code = EndOutput(*out_, failure_); code != 0) return code;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!o_.quiet)
        PrintSummary(done, seconds,
                     SettingsText(o_, controls_) + " jobs=" + std::to_string(static_cast<int>(workers_.size())));
    return 0;
}

}  // namespace

int RunJobs(const Options& o, Y4mReader& reader, const StreamFormat& f, int total, int jobs,
            std::atomic<bool>& stop) {
    std::unique_ptr<OutputStream> out;
    try {
        out = std::make_unique<OutputStream>(o.output);
        out->Write(f.header.data(), f.header.size());
        out->Flush();
    } catch (const OutputError& e) {
        PrintError(e.what());
        return 1;
    }
    // From a file into a file (or the null device): the worker processes write their
    // frames in place, each taking the next segment when it is done with one.
    if (RegularFile(o.input) && total >= 0 && out->PlacedDescriptor() >= 0) {
        PlacedJobs run(o, f, total, jobs, std::move(out));
        return run.Run();
    }
    Jobs run(o, reader, f, total, jobs, stop, std::move(out));
    return run.Run();
}

#endif

}  // namespace ondrel6cli
