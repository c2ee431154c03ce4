#include "filter_instance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "convert.h"
#include "driver/driver.h"
#include "hostkit.h"
#include "worker_pool.h"
#include "platform/aligned_memory.h"
#include "run_memory.h"
#include "run_plan.h"

namespace ondrel6cli {

namespace {

using Clock = std::chrono::steady_clock;

int RoundUp16(int v) { return (v + 15) & ~15; }

// An image in the host's layout: 16-byte aligned, zeros where nothing is written.
class Image {
public:
    explicit Image(size_t pixels) : p_(static_cast<YCPixel*>(platform::AllocateZeroed(pixels * sizeof(YCPixel)))) {
        if (p_ == nullptr) throw std::bad_alloc();
    }
    Image(Image&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image& operator=(Image&&) = delete;
    ~Image() { platform::FreeAligned(p_); }
    YCPixel* get() const { return p_; }

private:
    YCPixel* p_;
};

// Time spent in a call, added up.
struct Stopwatch {
    bool on;
    long long calls = 0;
    double seconds = 0;
    template <class F>
    auto Time(F&& f) {
        if (!on) return f();
        struct Add {
            Stopwatch& w;
            Clock::time_point start;
            ~Add() {
                w.calls += 1;
                w.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
        } add{*this, Clock::now()};
        return f();
    }
};

// What each of the filter's worker functions does, for the time per stage.
std::string StageNameOf(const void* worker) {
    if (const char* name = StageName(worker)) return name;
    char buf[64];
    std::snprintf(buf, sizeof buf, "worker at %p", worker);
    return buf;
}

// The memory of an instance that could not be had while the run went on (the check before
// it counts the buffers, not everything else a process holds).
std::string InstanceMemoryError(const InstanceSpec& spec) {
    const RunShape one = RunShape::Of(spec.format, spec.convertOnly, spec.controls.mosquitoNr != 0, 1, 0);
    char text[200];
    std::snprintf(text, sizeof text,
                  "a filter instance for frame size %dx%d needs about %.0f MB of memory, which could not be allocated%s",
                  spec.format.width, spec.format.height,
                  static_cast<double>(InstanceMemoryBytes(one)) / (1024.0 * 1024.0),
                  spec.instances > 1 ? " (fewer instances, --jobs, may fit)" : "");
    return text;
}

class FilterInstance : public Instance {
public:
    explicit FilterInstance(const InstanceSpec& spec)
        : spec_(spec),
          width_(spec.format.width),
          height_(spec.format.height),
          pitch_(RoundUp16(spec.format.width)),
          conversionIn_{spec.timeStages},
          conversionOut_{spec.timeStages},
          filtering_{spec.timeStages} {
        const size_t pixels = static_cast<size_t>(pitch_) * RoundUp16(height_);
        const int images = InstanceWindowImages(spec.convertOnly, spec.controls.mosquitoNr != 0);
        for (int i = 0; i < images; ++i) {
            window_.emplace_back(pixels);
            frames_.push_back(-1);
        }
        if (spec.convertOnly) return;
        hostkit::HostOptions ho;
        ho.workers = spec.threads;
        // Without the run's pool, a pool of its own as the run would have made.
        ho.pool = spec.pool ? spec.pool : MakeWorkerPool(spec.instances);
        ho.maxWidth = pitch_;
        ho.maxHeight = RoundUp16(height_);
        ho.recordCalls = false;
        ho.timeWorkers = spec.timeStages;
        // The filter overwrites every pixel of the frame it returns before it reads it, and
        // only those are converted out: the host's copy into editImage is not needed.
        ho.copySourceToEdit = false;
        host_ = std::make_unique<hostkit::Host>(ho);
        const Controls& c = spec.controls;
        host_->SetTrack(0, c.tempra);
        host_->SetTrack(1, c.spatL);
        host_->SetTrack(2, c.spatH);
        host_->SetTrack(3, c.rounding);
        host_->SetCheck(0, c.field);
        host_->SetCheck(1, c.anime);
        host_->SetCheck(2, c.mpegNr);
        host_->SetCheck(3, c.mosquitoNr);
        host_->UpdateSettings();
    }

    void RunSegment(SegmentFeed& feed) override {
        try {
            if (spec_.convertOnly) {
                ConvertSegment(feed);
            } else {
                FilterSegment(feed);
            }
        } catch (const std::bad_alloc&) {
            feed_ = nullptr;
            throw std::runtime_error(InstanceMemoryError(spec_));
        } catch (...) {
            feed_ = nullptr;
            throw;
        }
    }

    // The conversions, each of the filter's worker stages and the filter's own thread
    // between them.
    void AddStageTimes(std::vector<StageTime>& stages) const override {
        AddStageTime(stages, "conversion in", conversionIn_.calls, conversionIn_.seconds);
        if (host_ && filtering_.calls > 0) {
            // The filter's own thread: the call less its stages and the conversions inside it.
            double between = filtering_.seconds - conversionIn_.seconds;
            for (const hostkit::WorkerTime& t : host_->WorkerTimes()) {
                AddStageTime(stages, StageNameOf(t.worker), t.calls, t.seconds);
                between -= t.seconds;
            }
            AddStageTime(stages, "filter, between the stages", filtering_.calls, between);
        }
        AddStageTime(stages, "conversion out", conversionOut_.calls, conversionOut_.seconds);
    }

private:
    void ConvertSegment(SegmentFeed& feed) {
        YCPixel* pixels = window_[0].get();
        for (int n = feed.First(); feed.Await(n) > 0; ++n) {
            const uint8_t* in = feed.Input(n);
            if (in == nullptr) throw std::runtime_error("internal error: input frame " + std::to_string(n) + " is missing");
            conversionIn_.Time([&] { PayloadToPixels(spec_.format, in, pixels, pitch_); });
            uint8_t* out = feed.Output(n);
            conversionOut_.Time([&] { PixelsToPayload(spec_.format, pixels, pitch_, out); });
            feed.Emit(n);
        }
    }

    // The segment as a run of its own over the frames around it (as --frames runs it): no
    // analysed frames kept from an earlier segment, the clip as long as the frames read
    // for it show, growing as they come.
    void FilterSegment(SegmentFeed& feed) {
        host_->SaveStart();
        std::fill(frames_.begin(), frames_.end(), -1);
        feed_ = &feed;
        bool clipSet = false;
        for (int n = feed.First();; ++n) {
            const int count = feed.Await(n);
            if (count == 0) break;
            if (!clipSet) {
                frameCount_ = count;
                host_->SetLentClip(count, width_, height_, [this](int frame) { return Lend(frame); });
                clipSet = true;
            } else if (count != frameCount_) {
                frameCount_ = count;
                host_->SetFrameCount(count);
                host_->SetSelection(0, count - 1);
            }
            missed_.reset();
            filtering_.Time([&] { return host_->ProcessFrame(n); });
            if (!WorkingBuffersReady(host_->Filter()))
                throw std::runtime_error(InstanceMemoryError(spec_));
            if (missed_)
                throw std::runtime_error("internal error: the filter asked for frame " + std::to_string(*missed_) +
                                         ", which is not among the frames read for it");
            uint8_t* out = feed.Output(n);
            conversionOut_.Time([&] { PixelsToPayload(spec_.format, host_->EditImage(), host_->Pitch(), out); });
            feed.Emit(n);
        }
        feed_ = nullptr;
    }

    // The image of source frame t for the filter, converted from its payload the first
    // time it is asked for. The filter asks for frames n - 2 .. n + 2 while it makes
    // output frame n (n - 1 .. n + 1 without the mosquito pre-filter): consecutive frames,
    // each in an image of its own.
    YCPixel* Lend(int frame) {
        const int t = std::clamp(frame, 0, frameCount_ - 1);  // a clip of one frame has no neighbours
        const size_t slot = static_cast<size_t>(t) % window_.size();
        if (frames_[slot] != t) {
            const uint8_t* payload = feed_ ? feed_->Input(t) : nullptr;
            if (payload == nullptr) {
                missed_ = frame;
                return nullptr;
            }
            YCPixel* image = window_[slot].get();
            conversionIn_.Time([&] { PayloadToPixels(spec_.format, payload, image, pitch_); });
            frames_[slot] = t;
        }
        return window_[slot].get();
    }

    const InstanceSpec spec_;
    const int width_, height_, pitch_;
    std::unique_ptr<hostkit::Host> host_;
    std::vector<Image> window_;
    std::vector<int> frames_;  // the frame in each window image, -1 for none
    SegmentFeed* feed_ = nullptr;
    int frameCount_ = 0;
    std::optional<int> missed_;
    Stopwatch conversionIn_, conversionOut_, filtering_;
};

}  // namespace

int InstanceWindowImages(bool convertOnly, bool mosquito) {
    // The filter fetches frames n - 1 .. n + 1 for output frame n, and with the mosquito
    // pre-filter their neighbours as well.
    return convertOnly ? 1 : mosquito ? 2 * kFilterReach + 1 : 3;
}

std::shared_ptr<hostkit::WorkerPool> MakeWorkerPool(int instances) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const PoolPlan p = PlanPool(instances, cores);
    return std::make_shared<hostkit::WorkerPool>(p.threads, p.spinMicroseconds, p.yieldWhilePolling,
                                                 p.helpersPerStage);
}

std::unique_ptr<Instance> MakeFilterInstance(const InstanceSpec& spec) {
    // The command takes frames beyond 1920x1088 (the plug-in file never does).
    EnableLargeFrames(true);
    try {
        return std::make_unique<FilterInstance>(spec);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(InstanceMemoryError(spec));
    }
}

}  // namespace ondrel6cli
