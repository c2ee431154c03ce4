#include "run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "convert.h"
#include "platform_compat.h"
#include "io.h"
#include "jobs.h"
#include "memory.h"
#include "pipeline.h"
#include "platform/aligned_memory.h"
#include "report.h"

namespace ondrel6cli {

namespace {

// "1 frame", "2 frames".
std::string Frames(int n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

std::string ClosedEarly(int written) { return "the output was closed early, after " + Frames(written); }

PipelineSpec SpecFor(const Options& o, const StreamFormat& f, int total, std::atomic<bool>& stop) {
    PipelineSpec spec;
    spec.width = f.width;
    spec.height = f.height;
    spec.first = o.first >= 0 ? o.first : 0;
    spec.last = o.last;
    spec.totalFrames = total;
    spec.convertOnly = o.convertOnly;
    spec.controls = o.controls;
    if (spec.controls.field < 0) spec.controls.field = f.interlace == Interlace::Progressive ? 0 : 1;
    spec.threads = o.threads;
    spec.poolThreads = o.poolThreads;
    spec.spinMicroseconds = o.sharedCores ? kSharedSpinMicroseconds : kSoleInstanceSpinMicroseconds;
    spec.yieldWhilePolling = o.sharedCores;
    spec.progress = !o.quiet && isatty(2);
    spec.stopSignal = &stop;
    spec.timeStages = o.verbose;
    return spec;
}

#ifndef _WIN32
// Writes all of [data, data + n) at `offset` of descriptor fd.
bool WriteAt(int fd, const uint8_t* data, size_t n, off_t offset) {
    while (n > 0) {
        const ssize_t r = pwrite(fd, data, n, offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
        offset += r;
    }
    return true;
}

// A worker process of --jobs that writes its frames in place: it runs the segments it is
// given one after another, each as a run of its own (the same frames as --frames gives),
// keeping its buffers from one to the next.
int RunPlacedWorker(const Options& o, const StreamFormat& f, std::atomic<bool>& stop) {
    constexpr int kOut = 3;
    platform::KeepFreedLargeBlocks(true);
    const size_t frameBytes = f.FrameBytes() + 6;
    std::vector<uint8_t> inPayload(f.FrameBytes()), outFrame(frameBytes);
    std::memcpy(outFrame.data(), "FRAME\n", 6);
    std::string line;
    for (;;) {
        // The next segment: "first last", or the end of standard input.
        line.clear();
        char c = 0;
        ssize_t r = 0;
        while ((r = read(0, &c, 1)) == 1 && c != '\n') line += c;
        if (r < 0 && errno == EINTR) continue;
        if (line.empty()) break;
        int first = -1, last = -1;
        if (std::sscanf(line.c_str(), "%d %d", &first, &last) != 2 || first < o.placedBase || last < first) {
            PrintError("worker process: bad segment \"" + line + "\"");
            return 2;
        }
        Y4mReader reader(o.input, &stop);
        if (reader.ReadHeader().header != f.header) {
            PrintError(reader.Name() + " changed while it was read");
            return 1;
        }
        Options segment = o;
        segment.first = first;
        segment.last = last;
        PipelineSpec spec = SpecFor(segment, f, last - first + 1, stop);
        spec.progress = false;
        FrameSource source = [&](int, YCPixel* dst, int pitch) {
            if (!reader.ReadFrame(inPayload.data())) return false;
            PayloadToPixels(f, inPayload.data(), dst, pitch);
            return true;
        };
        FrameSkipper skip = [&](int count) { return reader.SkipFrames(count); };
        FrameSink sink = [&](int frame, const YCPixel* pixels, int pitch) {
            PixelsToPayload(f, pixels, pitch, outFrame.data() + 6);
            const off_t at = static_cast<off_t>(f.header.size()) +
                             static_cast<off_t>(frame - o.placedBase) * static_cast<off_t>(frameBytes);
            if (!WriteAt(kOut, outFrame.data(), frameBytes, at))
                throw OutputError("cannot write the output: " + std::string(std::strerror(errno)));
            const char done = '.';
            ssize_t w;
            while ((w = write(1, &done, 1)) < 0 && errno == EINTR) {
            }
            if (w != 1) throw OutputError("the parent process went away");
        };
        PipelineResult result = RunPipeline(spec, source, skip, sink);
        if (result.outputError) {
            PrintError(*result.outputError);
            return 1;
        }
        if (result.inputError) {
            PrintError(*result.inputError);
            return 1;
        }
        if (result.framesOut != last - first + 1) {
            PrintError("--frames " + std::to_string(first) + ":" + std::to_string(last) + ": the input has only " +
                       Frames(result.clipFrames));
            return 1;
        }
    }
    platform::KeepFreedLargeBlocks(false);
    return 0;
}
#endif

}  // namespace

void PrintError(const std::string& message) {
    // One line, whole: control characters (a NUL, a line end) are shown as escapes.
    std::string line = "ondrel6: error: ";
    static const char kHex[] = "0123456789abcdef";
    for (char ch : message) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r') line += "\\r";
        else if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if (c < 32 || c == 127) line += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        else line += ch;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintSummary(int frames, double seconds, const std::string& settings) {
    std::fprintf(stderr, "ondrel6: %d frame%s in %.2f s (%.1f fps); %s\n", frames, frames == 1 ? "" : "s", seconds,
                 seconds > 0 ? frames / seconds : 0.0, settings.c_str());
}

bool ProcessorHasSse3() { return __builtin_cpu_supports("sse3"); }

int RunCommand(const Options& o) {
    if (o.output == "-" && IsTerminal(1)) {
        PrintError("refusing to write video to a terminal: redirect standard output or use -o FILE");
        return 2;
    }
    if (!o.convertOnly && !ProcessorHasSse3()) {
        PrintError("this processor has no SSE3, which the filter needs");
        return 1;
    }
#if defined(__linux__)
    // A worker process of --jobs starts on fresh memory and runs for a segment or a few:
    // huge pages would cost it more at the start than they save.
    if (o.sharedCores) platform::MarkLargeBlocksForHugePages(false);
#endif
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
    // Writing over the input would destroy it while it is read. Character devices and
    // sockets are exempt: what is written to them is not what is read back.
    const FileIdentity input = reader->Identity();
    if (input.Same(target.identity) && !input.streamLike) {
        PrintError("output " + target.name + " and input " + reader->Name() +
                   " are the same file: the input would be overwritten; write to another file");
        return 2;
    }
    if (target.kind == OutputTarget::Kind::Descriptor && IsTerminal(target.fd)) {
        PrintError("refusing to write video to a terminal (" + target.name + "): use -o FILE or a pipe");
        return 2;
    }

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
        total = o.last - o.first + 1;
        if (reader->Seekable()) {
            int have = reader->CountRemainingFrames(o.last + 1);
            if (have <= o.last) {
                PrintError("--frames " + std::to_string(o.first) + ":" + std::to_string(o.last) + ": " + reader->Name() +
                           " has only " + std::to_string(have) + " complete frame" + (have == 1 ? "" : "s") +
                           (have > 0 ? " (0 to " + std::to_string(have - 1) + ")" : ""));
                return 1;
            }
        }
    } else if (reader->Seekable()) {
        total = reader->CountRemainingFrames(INT_MAX);
    }

    // The memory of this frame size, before the output is opened.
    if (const std::string problem = CheckRunMemory(f.width, f.height, o.convertOnly); !problem.empty()) {
        PrintError(problem);
        return 1;
    }

#ifndef _WIN32
    if (o.placedBase >= 0) return RunPlacedWorker(o, f, stop);
#endif
    // Several filter instances at once, each on its own segment of the clip.
    if (const int jobs = JobCount(o, f, total, TakesPlacedWrites(target)); jobs > 1)
        return RunJobs(o, *reader, f, total, jobs, stop);

    std::unique_ptr<OutputStream> out;
    try {
        out = std::make_unique<OutputStream>(target);
        out->Write(f.header.data(), f.header.size());
        out->Flush();
    } catch (const OutputError& e) {
        PrintError(e.closed ? ClosedEarly(0) : e.what());
        return e.refused ? 2 : 1;
    }

    PipelineSpec spec = SpecFor(o, f, total, stop);

    std::vector<uint8_t> inPayload(f.FrameBytes()), outPayload(f.FrameBytes());
    FrameSource source = [&](int, YCPixel* dst, int pitch) {
        if (!reader->ReadFrame(inPayload.data())) return false;
        PayloadToPixels(f, inPayload.data(), dst, pitch);
        return true;
    };
    // A worker process's input starts at frame segmentStart of the clip.
    const int inputStart = std::max(0, o.segmentStart);
    FrameSkipper skip = [&](int count) { return inputStart + reader->SkipFrames(count - inputStart); };
    FrameSink sink = [&](int, const YCPixel* frame, int pitch) {
        PixelsToPayload(f, frame, pitch, outPayload.data());
        out->Write("FRAME\n", 6);
        out->Write(outPayload.data(), outPayload.size());
        out->Flush();
    };

    PipelineResult r = RunPipeline(spec, source, skip, sink);

    if (r.outputError) {
        out->Abandon();
        PrintError(r.outputClosed ? ClosedEarly(r.framesOut) : *r.outputError);
        return 1;
    }
    // A range that the input ends before (a pipe: it could not be checked at the start)
    // is a failure like any other: nothing is renamed into place.
    if (o.first >= 0 && r.framesOut < total && !r.inputError && o.segmentStart < 0) {
        out->Abandon();
        PrintError("--frames " + std::to_string(o.first) + ":" + std::to_string(o.last) + ": the input has only " +
                   Frames(r.clipFrames) + (r.clipFrames > 0 ? " (0 to " + std::to_string(r.clipFrames - 1) + ")" : ""));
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
    if (r.inputError) {
        PrintError(*r.inputError + "; the " + std::to_string(r.framesOut) + " complete " +
                   (r.framesOut == 1 ? "frame before it was" : "frames before it were") + " written to " + out->Name());
        return 1;
    }
    if (!o.quiet)
        PrintSummary(r.framesOut, r.seconds, o.convertOnly ? "converted only, no filtering" : SettingsText(o, spec.controls));
    if (o.verbose) std::fprintf(stderr, "ondrel6: time per stage:\n%s", StageTable(r.stages, r.framesOut).c_str());
    return 0;
}

}  // namespace ondrel6cli
