#include "pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "hostkit.h"
#include "io.h"
#include "platform/aligned_memory.h"
#include "memory.h"
#include "progress.h"

namespace ondrel6cli {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the three threads share, under one lock: the free frame buffers and the two
// queues between the threads. A frame buffer is width x height pixels.
struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> stop{false};  // the output failed: every thread winds down

    std::vector<YCPixel*> freeSource, freeOutput;

    struct Item {
        int index = 0;
        YCPixel* pixels = nullptr;  // null: the end of the source
        bool limit = false;         // the end: the reader stopped at the last frame needed
        bool eof = false;           // the end: the source has no more frames
        std::optional<std::string> error;
    };
    std::deque<Item> sourceQueue;   // reader -> filter, at most kSourceQueue frames
    std::deque<Item> outputQueue;   // filter -> writer
    bool outputClosed = false;

    YCPixel* Take(std::vector<YCPixel*>& pool) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop || !pool.empty(); });
        if (stop) return nullptr;
        YCPixel* p = pool.back();
        pool.pop_back();
        return p;
    }
    void Give(std::vector<YCPixel*>& pool, YCPixel* p) {
        std::lock_guard<std::mutex> lock(m);
        pool.push_back(p);
        cv.notify_all();
    }
    void Push(std::deque<Item>& q, Item item) {
        std::lock_guard<std::mutex> lock(m);
        q.push_back(std::move(item));
        cv.notify_all();
    }
    // Next item, or nullopt when stopped (or, for the output queue, closed and drained).
    std::optional<Item> Pop(std::deque<Item>& q, bool closable) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop || !q.empty() || (closable && outputClosed); });
        if (stop || q.empty()) return std::nullopt;
        Item item = std::move(q.front());
        q.pop_front();
        cv.notify_all();
        return item;
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        if (external) external->store(true);
        cv.notify_all();
    }
    std::atomic<bool>* external = nullptr;  // also raised on stop (a reader polling its pipe)
};

// Frames the filter may ask for around frame n: n-2 .. n+2 (the mosquito pre-filter reads
// the neighbours of the neighbours).
constexpr int kReach = 2;
constexpr int kWindow = 2 * kReach + 1;
constexpr int kSourceQueue = 2;
constexpr int kOutputBuffers = 3;

int SourceFrameBuffers(bool convertOnly) { return convertOnly ? kSourceQueue + 2 : kWindow + kSourceQueue + 1; }

int RoundUp16(int v) { return (v + 15) & ~15; }

// A frame buffer in the host's layout: 16-byte aligned, zeros where nothing is written.
class FrameBuffer {
public:
    explicit FrameBuffer(size_t pixels)
        : p_(static_cast<YCPixel*>(platform::AllocateZeroed(pixels * sizeof(YCPixel)))) {
        if (p_ == nullptr) throw std::bad_alloc();
    }
    FrameBuffer(FrameBuffer&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    FrameBuffer& operator=(FrameBuffer&&) = delete;
    ~FrameBuffer() {
        platform::FreeAligned(p_);
    }
    YCPixel* get() const { return p_; }

private:
    YCPixel* p_;
};

// What each of the filter's worker functions does, for the time per stage.
std::string StageNameOf(const void* worker) {
    if (const char* name = StageName(worker)) return name;
    char buf[64];
    std::snprintf(buf, sizeof buf, "worker at %p", worker);
    return buf;
}

// Time spent in a callback, added up over its calls.
struct Stopwatch {
    bool on;
    long long calls = 0;
    double seconds = 0;
    template <class F>
    auto Time(F&& f) {
        if (!on) return f();
        const auto start = Clock::now();
        struct Add {
            Stopwatch& w;
            Clock::time_point start;
            ~Add() {
                w.calls += 1;
                w.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
        } add{*this, start};
        return f();
    }
};

}  // namespace

int PipelineFrameBuffers(bool convertOnly) { return SourceFrameBuffers(convertOnly) + kOutputBuffers; }

PipelineResult RunPipeline(const PipelineSpec& spec, FrameSource source, FrameSkipper skip, FrameSink sink) {
    const int w = spec.width, h = spec.height;
    // Every frame buffer has the host's layout (the frame rounded up to 16 in both
    // directions, zeros right of the frame): the filter reads source frames from the
    // buffers they were converted into and writes each output frame into the buffer the
    // writer converts it from, so no frame is copied on the filter's thread.
    const int pitch = RoundUp16(w);
    const size_t framePixels = static_cast<size_t>(pitch) * RoundUp16(h);
    const auto started = Clock::now();
    PipelineResult result;

    Shared sh;
    sh.external = spec.stopSignal;
    const int sourceBuffers = SourceFrameBuffers(spec.convertOnly);
    std::vector<FrameBuffer> storage;
    for (int i = 0; i < sourceBuffers + kOutputBuffers; ++i) {
        storage.emplace_back(framePixels);
        (i < sourceBuffers ? sh.freeSource : sh.freeOutput).push_back(storage.back().get());
    }

    Stopwatch reading{spec.timeStages}, writing{spec.timeStages}, filtering{spec.timeStages};
    const int reach = spec.convertOnly ? 0 : kReach;
    const int start = std::max(0, spec.first - reach);
    const int lastNeeded = spec.last < 0 ? INT_MAX : spec.last + reach;

    // Reader: source frames start .. lastNeeded, as far as the clip goes.
    std::thread reader([&] {
        Shared::Item end;  // its index: the number of complete frames seen
        end.eof = true;
        int index = 0;
        try {
            index = skip(start);
            if (index < start) {
                end.index = index;
                sh.Push(sh.sourceQueue, end);
                return;
            }
            for (;; ++index) {
                if (index > lastNeeded) {
                    end.eof = false;
                    end.limit = true;
                    break;
                }
                YCPixel* buf = sh.Take(sh.freeSource);
                if (!buf) return;
                bool ok = false;
                try {
                    ok = reading.Time([&] { return source(index, buf, pitch); });
                } catch (...) {
                    sh.Give(sh.freeSource, buf);
                    throw;
                }
                if (!ok) {
                    sh.Give(sh.freeSource, buf);
                    break;
                }
                Shared::Item item;
                item.index = index;
                item.pixels = buf;
                sh.Push(sh.sourceQueue, item);
                // Keep the queue short: the window takes what it needs.
                std::unique_lock<std::mutex> lock(sh.m);
                sh.cv.wait(lock, [&] { return sh.stop || sh.sourceQueue.size() < kSourceQueue; });
                if (sh.stop) return;
            }
            end.index = index;
        } catch (const InputError& e) {
            end.error = e.what();
            end.index = e.frame >= 0 ? e.frame : index;
        } catch (const std::exception& e) {
            end.error = e.what();
            end.index = index;
        }
        sh.Push(sh.sourceQueue, end);
    });

    // Writer: output frames in order.
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (;;) {
            std::optional<Shared::Item> item = sh.Pop(sh.outputQueue, true);
            if (!item) return;
            try {
                writing.Time([&] { sink(item->index, item->pixels, pitch); });
            } catch (const OutputError& e) {
                result.outputError = e.what();
                result.outputClosed = e.closed;
                sh.Stop();
                return;
            } catch (const std::exception& e) {
                result.outputError = e.what();
                sh.Stop();
                return;
            }
            written.fetch_add(1);
            sh.Give(sh.freeOutput, item->pixels);
        }
    });

    // The filter, on this thread.
    std::deque<std::pair<int, YCPixel*>> window;  // consecutive source frames
    int known = start;                            // frames start .. known-1 have arrived
    bool ended = false;
    int frameCount = 0;                           // as presented to the host
    std::optional<int> missed;
    Progress progress(spec.progress, spec.totalFrames);

    std::unique_ptr<hostkit::Host> host;
    // The filter reads the source frames where the reader converted them.
    auto lender = [&](int frame) -> YCPixel* {
        const int t = std::clamp(frame, 0, frameCount - 1);  // a clip of one frame has no neighbours
        if (window.empty() || t < window.front().first || t > window.back().first) {
            missed = frame;
            return nullptr;
        }
        return window[t - window.front().first].second;
    };

    try {
        if (!spec.convertOnly) {
            hostkit::HostOptions ho;
            ho.workers = spec.threads;
            ho.poolThreads = spec.poolThreads;
            ho.maxWidth = RoundUp16(w);
            ho.maxHeight = RoundUp16(h);
            ho.recordCalls = false;
            ho.timeWorkers = spec.timeStages;
            // The filter overwrites every pixel of the frame it returns before it reads it,
            // and the writer reads only those: the host's copy into editImage is not needed.
            ho.copySourceToEdit = false;
            ho.spinMicroseconds = spec.spinMicroseconds;
            ho.yieldWhilePolling = spec.yieldWhilePolling;
            // The command takes frames beyond 1920x1088 (the plug-in file never does).
            EnableLargeFrames(true);
            host = std::make_unique<hostkit::Host>(ho);
            const Controls& c = spec.controls;
            host->SetTrack(0, c.tempra);
            host->SetTrack(1, c.spatL);
            host->SetTrack(2, c.spatH);
            host->SetTrack(3, c.rounding);
            host->SetCheck(0, c.field);
            host->SetCheck(1, c.anime);
            host->SetCheck(2, c.mpegNr);
            host->SetCheck(3, c.mosquitoNr);
            host->UpdateSettings();
        }
        bool clipSet = false;
        for (int n = spec.first;; ++n) {
            if (spec.last >= 0 && n > spec.last) break;
            // Read ahead until the frames the filter may ask for are in, or the clip ends.
            while (!ended && known <= n + reach) {
                std::optional<Shared::Item> item = sh.Pop(sh.sourceQueue, false);
                if (!item) break;
                if (item->pixels) {
                    window.emplace_back(item->index, item->pixels);
                    ++known;
                    continue;
                }
                ended = true;
                if (item->error) result.inputError = *item->error;
                if (!item->limit) result.clipFrames = item->index;  // complete frames of the clip
            }
            if (sh.stop || n >= known) break;
            while (!window.empty() && window.front().first < n - reach) {
                sh.Give(sh.freeSource, window.front().second);
                window.pop_front();
            }
            YCPixel* out = sh.Take(sh.freeOutput);
            if (!out) break;
            if (spec.convertOnly) {
                std::memcpy(out, window[n - window.front().first].second, sizeof(YCPixel) * framePixels);
            } else {
                // Frames up to n+2 are in, or `known` is the clip's true length: either way
                // the filter mirrors at the end exactly as it would over the whole file.
                if (!clipSet) {
                    frameCount = known;
                    host->SetLentClip(frameCount, w, h, lender);
                    clipSet = true;
                } else if (known != frameCount) {
                    frameCount = known;
                    host->SetFrameCount(frameCount);
                    host->SetSelection(0, frameCount - 1);
                }
                host->SetEditImage(out);
                filtering.Time([&] { return host->ProcessFrame(n); });
                if (!WorkingBuffersReady(host->Filter())) {
                    sh.Give(sh.freeOutput, out);
                    throw std::runtime_error(MemoryErrorText(w, h, false));
                }
                if (missed) {
                    sh.Give(sh.freeOutput, out);
                    throw std::runtime_error("internal error: the filter asked for frame " + std::to_string(*missed) +
                                             ", which is not in the read-ahead window");
                }
            }
            Shared::Item item;
            item.index = n;
            item.pixels = out;
            sh.Push(sh.outputQueue, item);
            progress.Update(n - spec.first + 1);
        }
    } catch (const std::bad_alloc&) {
        if (!result.outputError) result.outputError = MemoryErrorText(w, h, spec.convertOnly);
        sh.Stop();
    } catch (const std::exception& e) {
        if (!result.outputError) result.outputError = e.what();
        sh.Stop();
    }

    {
        std::lock_guard<std::mutex> lock(sh.m);
        sh.outputClosed = true;
        sh.cv.notify_all();
    }
    writer.join();
    sh.Stop();  // the reader may be waiting for a buffer or reading ahead
    reader.join();
    if (spec.timeStages) {
        result.stages.push_back({"reading and conversion in", reading.calls, reading.seconds});
        if (host) {
            double workers = 0;
            for (const hostkit::WorkerTime& t : host->WorkerTimes()) {
                result.stages.push_back({StageNameOf(t.worker), t.calls, t.seconds});
                workers += t.seconds;
            }
            // Fetching frames from the host's cache and the filter's steps on its own thread.
            result.stages.push_back({"filter, between the stages", filtering.calls, filtering.seconds - workers});
        }
        result.stages.push_back({"conversion out and writing", writing.calls, writing.seconds});
    }
    host.reset();
    progress.Finish();
    result.framesOut = written.load();
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
}

}  // namespace ondrel6cli
