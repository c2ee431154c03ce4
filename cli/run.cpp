/*
 * Runs the main command from options to exit code, and holds the error and summary printing.
 * RunCommand opens the input, resolves and checks the output, reads the header, plans the
 * instances and tests their memory, and only then opens the output. RunSchedule then moves frames
 * from ReaderSource through the filter instances to WriterSink on its own threads, and returns
 * when they have ended. The result decides whether the output is abandoned or committed. Exit code
 * 2 stands for a refused output, 1 for other failures and 0 for success.
 */
#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "filter_instance.h"
#include "output_target.h"
#include "platform_compat.h"
#include "report.h"
#include "run_memory.h"
#include "run_plan.h"
#include "scheduler.h"
#include "y4m_reader.h"
#include "y4m_writer.h"

namespace ondrel6cli {

namespace {

// "1 frame", "2 frames".
std::string Frames(long long n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

std::string ClosedEarly(long long written) { return "the output was closed early, after " + Frames(written); }

// The input read by the scheduler's reader thread.
class ReaderSource : public FrameSource {
public:
    explicit ReaderSource(Y4mReader& reader) : reader_(reader) {}
    int Skip(int count) override { return reader_.SkipFrames(count); }
    bool Read(uint8_t* payload) override { return reader_.ReadFrame(payload); }

private:
    // Only a reference: the reader must outlive the schedule, whose reader thread calls through
    // it.
    Y4mReader& reader_;
};

// The output written by the scheduler's writer thread.
class WriterSink : public FrameSink {
public:
    explicit WriterSink(OutputStream& out) : writer_(out) {}
    // The frame number can be ignored because the scheduler's writer thread calls this in output
    // order, one frame at a time.
    void Write(int, const FrameRecord& record) override { writer_.WriteFrame(record); }

private:
    Y4mWriter writer_;
};

}  // namespace

// Serves both the check before a run on a seekable input and the one after a run on a pipe. With
// no frames at all the range in brackets is left out, as it would read 0 to -1.
std::string FramesShortfall(int first, int last, const std::string& input, int frames) {
    return "--frames " + std::to_string(first) + ":" + std::to_string(last) + ": " + input + " has only " +
           std::to_string(frames) + " complete " + (frames == 1 ? "frame" : "frames") +
           (frames > 0 ? " (0 to " + std::to_string(frames - 1) + ")" : "");
}

void PrintError(const std::string& message) {
    // One line, whole: control characters (a NUL, a line end) are shown as escapes.
    std::string line = "ondrel6: error: ";
    static const char kHex[] = "0123456789abcdef";
    for (char ch : message) {
        // As unsigned, bytes from 0x80 up, such as those of UTF-8 names, pass through unchanged; a
        // negative char would count as below 32 and index outside kHex. Byte 0x1B comes out as
        // \x1b.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r') line += "\\r";
        else if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if (c < 32 || c == 127) line += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        else line += ch;
    }
    line += '\n';
    // Written by length in a single call, so that the line is not put together from several
    // writes.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintSummary(int frames, double seconds, const std::string& settings) {
    std::fprintf(stderr, "ondrel6: %d frame%s in %.2f s (%.1f fps); %s\n", frames, frames == 1 ? "" : "s", seconds,
                 seconds > 0 ? frames / seconds : 0.0, settings.c_str());
}

bool ProcessorHasSse3() { return __builtin_cpu_supports("sse3"); }

int RefuseOutput(const Y4mReader& reader, const OutputTarget& target) {
    // Writing over the input would destroy it while it is read. Character devices and
    // sockets are exempt: what is written to them is not what is read back.
    const FileIdentity input = reader.Identity();
    if (input.Same(target.identity) && !input.streamLike) {
        PrintError("output " + target.name + " and input " + reader.Name() +
                   " are the same file: the input would be overwritten; write to another file");
        return 2;
    }
    // Only an output given as a descriptor is tested here; RunCommand tests "-" itself before it
    // opens the input.
    if (target.kind == OutputTarget::Kind::Descriptor && IsTerminal(target.fd)) {
        PrintError(TerminalRefusal(target.name));
        return 2;
    }
    return 0;
}

int RunCommand(const Options& o) {
    if (o.output == "-" && IsTerminal(1)) {
        PrintError(TerminalRefusal("standard output"));
        return 2;
    }
    // Converting alone does not run the filter, so it is allowed on any processor.
    if (!o.convertOnly && !ProcessorHasSse3()) {
        PrintError("this processor has no SSE3, which the filter needs");
        return 1;
    }
    // Shared by the reader, which gets its address, and the scheduler, which sets it on failure
    // and before it joins the reader thread. It is declared before the reader so that it is
    // destroyed after it.
    std::atomic<bool> stop{false};
    std::unique_ptr<Y4mReader> reader;
    try {
        reader = std::make_unique<Y4mReader>(o.input, &stop);
    } catch (const InputError& e) {
        PrintError(e.what());
        return 1;
    }
    OutputTarget target;
    try {
        target = ResolveOutput(o.output);
    } catch (const OutputError& e) {
        PrintError(e.what());
        return 1;
    }
    if (const int refused = RefuseOutput(*reader, target)) return refused;

    StreamFormat f;
    try {
        f = reader->ReadHeader();
    } catch (const InputError& e) {
        PrintError(e.what());
        return 1;
    }

    if (o.verbose) {
        std::fprintf(stderr, "ondrel6: %s: %s\n", reader->Name().c_str(), FormatDescription(f).c_str());
        std::fprintf(stderr, "ondrel6: processor: %s\n", ProcessorDescription().c_str());
    }

    // Frames to output, checked against a file before any work is done.
    int total = -1;
    if (o.first >= 0) {
        // Both ends count: 2:4 outputs 3 frames. Frames are numbered from 0, so the input must
        // hold last + 1 of them, here 5; with 4 the run ends at once. On a pipe this waits until
        // after the run.
        total = o.last - o.first + 1;
        if (reader->Seekable()) {
            const int have = reader->CountRemainingFrames(o.last + 1);
            if (have <= o.last) {
                PrintError(FramesShortfall(o.first, o.last, reader->Name(), have));
                return 1;
            }
        }
    } else if (reader->Seekable()) {
        total = reader->CountRemainingFrames(INT_MAX);
    }

    // The instances, and the memory they need, before the output is opened.
    const bool mosquito = o.controls.mosquitoNr != 0;
    const int instances = o.jobs > 0 ? o.jobs : DefaultInstances(f, o.convertOnly, mosquito);
    // The plan may use fewer instances than asked for, so the code below reads plan.instances. For
    // 20 frames and 8 instances the share of 3 is raised to the shortest segment, 8 frames; that
    // makes 3 segments and so 3 instances.
    const RunPlan plan = PlanRun(f, o.convertOnly, mosquito, instances, total);
    if (const std::string problem = CheckRunMemory(ShapeOf(f, o.convertOnly, plan)); !problem.empty()) {
        std::string hint;
        // Counts down from one fewer, so the first number that fits is the largest. Each try plans
        // anew, because the records depend on the number of instances too. If not even one fits,
        // the error carries no hint.
        for (int n = plan.instances - 1; n >= 1 && hint.empty(); --n)
            if (RunMemoryFits(ShapeOf(f, o.convertOnly, PlanRun(f, o.convertOnly, mosquito, n, total))))
                hint = " (--jobs " + std::to_string(n) + " fits)";
        PrintError(problem + hint);
        return 1;
    }

    std::unique_ptr<OutputStream> out;
    try {
        out = std::make_unique<OutputStream>(target);
        // A temporary writer puts out the header; the frames follow through the sink's own writer
        // on the same stream.
        Y4mWriter(*out).WriteHeader(f);
    } catch (const OutputError& e) {
        PrintError(e.closed ? ClosedEarly(0) : e.what());
        return e.refused ? 2 : 1;
    }

    InstanceSpec is;
    is.format = f;
    is.convertOnly = o.convertOnly;
    is.controls = o.controls;
    // A negative value leaves the choice to the stream: 0 for progressive, 1 for everything else,
    // unknown interlacing included. It is settled in the copy, which the summary uses too, so that
    // the settings shown are those that ran.
    if (is.controls.field < 0) is.controls.field = f.interlace == Interlace::Progressive ? 0 : 1;
    is.threads = o.threads;
    is.instances = plan.instances;
    is.timeStages = o.verbose;

    ScheduleSpec spec;
    spec.payloadBytes = f.FrameBytes();
    spec.first = o.first >= 0 ? o.first : 0;
    // Passed on as it is: the scheduler takes a negative last as up to the end of the input.
    spec.last = o.last;
    spec.reach = plan.reach;
    spec.instances = plan.instances;
    spec.segmentFrames = plan.segmentFrames;
    spec.records = plan.records;
    spec.totalFrames = total;
    spec.progress = !o.quiet && isatty(2);
    spec.timeStages = o.verbose;
    spec.stopSignal = &stop;

    ReaderSource source(*reader);
    WriterSink sink(*out);
    // No other hold on the pool may be kept here. The scheduler drops its own once the instances
    // are gone, and its threads wait a limited time for the pool to disappear before they end.
    spec.shared = MakeWorkerPool(plan.instances);
    ScheduleResult r = RunSchedule(std::move(spec), source, sink, [&](int, const std::shared_ptr<void>& pool) {
        // The instance threads may call this at the same time, so each fills in a copy. Setting
        // the pool in the captured spec would be a data race and would also keep the pool alive
        // after the run.
        InstanceSpec mine = is;
        mine.pool = std::static_pointer_cast<hostkit::WorkerPool>(pool);
        return MakeFilterInstance(mine);
    });

    // Checked first, since a failure stops the run midway and the other results then say little.
    // The output is given up, not committed.
    if (r.failure) {
        out->Abandon();
        PrintError(r.outputClosed ? ClosedEarly(r.framesOut) : *r.failure);
        return 1;
    }
    // A range that the input ends before (a pipe: it could not be checked at the start)
    // is a failure like any other: nothing is renamed into place.
    if (o.first >= 0 && r.framesOut < total && !r.inputError) {
        out->Abandon();
        PrintError(FramesShortfall(o.first, o.last, reader->Name(), std::max(0, r.clipFrames)));
        return 1;
    }
    // The frames written so far form a complete clip even when the input broke off: they
    // are kept, and the error names the frame where it happened.
    try {
        out->Commit();
    } catch (const OutputError& e) {
        PrintError(e.closed ? ClosedEarly(r.framesOut) : e.what());
        return 1;
    }
    // Reported only after Commit, because the message says that the frames were written. The exit
    // code is still 1, so a caller can tell the clip is cut short.
    if (r.inputError) {
        PrintError(*r.inputError + "; the " + std::to_string(r.framesOut) + " complete " +
                   (r.framesOut == 1 ? "frame before it was" : "frames before it were") + " written to " + out->Name());
        return 1;
    }
    if (!o.quiet) {
        std::string settings = o.convertOnly ? "converted only, no filtering" : SettingsText(o, is.controls);
        if (plan.instances > 1) settings += " jobs=" + std::to_string(plan.instances);
        PrintSummary(r.framesOut, r.seconds, settings);
    }
    if (o.verbose) {
        // Reading and writing are timed by the scheduler and frame the stages the instances
        // reported. All are divided by the frames put out, even reading, which may cover more
        // frames than that.
        std::vector<StageTime> stages{{"reading", r.framesRead, r.readingSeconds}};
        for (const StageTime& s : r.stages) stages.push_back(s);
        stages.push_back({"writing", r.framesOut, r.writingSeconds});
        std::fprintf(stderr, "ondrel6: time per stage:\n%s", StageTable(stages, r.framesOut).c_str());
    }
    return 0;
}

}  // namespace ondrel6cli
