#include "scheduler.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "progress.h"
#include "y4m.h"

namespace ondrel6cli {

namespace {

using Clock = std::chrono::steady_clock;

// Frames the reader may read for the earliest unfinished segment beyond the ones its
// current frame needs, from the reserve: so that it never waits for its next frame.
constexpr int kReadAhead = 4;

// Thrown out of a SegmentFeed call once the run stops; the instance thread ends.
struct Stopped {};

long long NextPowerOfTwo(long long v) {
    long long p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Time spent in a callback, added up over its calls.
struct Stopwatch {
    bool on;
    double seconds = 0;
    template <class F>
    auto Time(F&& f) {
        if (!on) return f();
        struct Add {
            Stopwatch& w;
            Clock::time_point start;
            ~Add() { w.seconds += std::chrono::duration<double>(Clock::now() - start).count(); }
        } add{*this, Clock::now()};
        return f();
    }
};

// Moves what the schedule's instances share into `shared`; the schedule without it.
ScheduleSpec TakeShared(ScheduleSpec& spec, std::shared_ptr<void>& shared) {
    shared = std::move(spec.shared);
    spec.shared.reset();
    return spec;
}

class Schedule {
public:
    Schedule(ScheduleSpec spec, FrameSource& source, FrameSink& sink, const InstanceFactory& make);
    ScheduleResult Run();

private:
    class Feed;
    friend class Feed;

    // Frames of the clip are counted from 0; output frames from first_ on. Segment k
    // outputs frames first_ + k * L to first_ + (k + 1) * L - 1 (L = segmentFrames_),
    // or from first_ to the end where there is one segment.
    long long SegmentFirst(long long k) const { return first_ + k * L_; }
    long long SegmentLast(long long k) const {  // as far as is known: the clip may end sooner
        long long last = lastOut_;
        if (L_ > 0) last = std::min(last, SegmentFirst(k) + L_ - 1);
        return last;
    }
    long long WindowFirst(long long k) const { return std::max(0LL, SegmentFirst(k) - reach_); }
    long long WindowLast(long long k) const {
        const long long last = SegmentLast(k);
        return last == LLONG_MAX ? LLONG_MAX : last + reach_;
    }
    bool SegmentExists(long long k) const { return (L_ > 0 || k == 0) && SegmentFirst(k) <= lastOut_; }
    // The number of segments whose windows hold input frame t, where lastOut is the last
    // output frame (LLONG_MAX: not known).
    long long NeederCount(long long t, long long lastOut) const;
    std::string Where(long long k) const;

    // Records, under the lock.
    bool MayTake(bool critical) const {
        const long long available = static_cast<long long>(free_.size()) + (capacity_ - allocated_);
        return available > 0 && (critical || available > kReservedRecords);
    }
    FrameRecord* TakeRecord();  // MayTake() was true
    void GiveRecord(FrameRecord* r);

    void Fail(const std::string& message, bool closed = false);
    void EndOfClip(long long frames);  // under the lock
    void Release(long long t);         // under the lock: one segment is done with input frame t

    void Reader();
    void Writer();
    void InstanceThread(int index);
    void RunSegments(int index, std::unique_ptr<Instance>& instance);

    // The state of a segment in flight; segments [earliest_, next_) are in flight.
    struct SegmentState {
        bool finished = false;
        long long progress = 0;  // the output frame it works on
        long long releasedTo = 0;  // its input frames below this are released
    };
    SegmentState& Seg(long long k) { return segs_[static_cast<size_t>(k) & (segs_.size() - 1)]; }

    std::shared_ptr<void> shared_;    // what the instances share, held until every instance is gone
    const ScheduleSpec spec_;         // without its hold on it
    FrameSource& source_;
    FrameSink& sink_;
    const InstanceFactory& make_;
    const long long first_;
    const int reach_;
    const long long L_;
    const long long capacity_;

    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
    std::optional<std::string> failure_;
    bool outputClosed_ = false;
    std::optional<std::string> inputError_;

    // What is known of the clip.
    long long lastOut_;              // the last output frame as far as is known (LLONG_MAX: not yet)
    long long clipFrames_ = -1;      // the clip's length once its end is seen
    long long readPos_ = 0;          // the next input frame the reader will read
    bool readerDone_ = false;
    bool instancesDone_ = false;

    // Records: all that were made (at most capacity_), those free.
    std::vector<std::unique_ptr<FrameRecord>> records_;
    std::vector<FrameRecord*> free_;
    long long allocated_ = 0;

    // Input frames [inBase_, readPos_) that are held, and output frames [writePos_, ...)
    // that are emitted, in rings indexed by frame number.
    struct InEntry {
        FrameRecord* record = nullptr;
        int refs = 0;
    };
    struct OutEntry {
        FrameRecord* record = nullptr;
        bool emitted = false;
    };
    std::vector<InEntry> in_;
    std::vector<OutEntry> out_;
    long long ringMask_ = 0;
    long long inBase_ = 0;
    long long writePos_ = 0;

    std::vector<SegmentState> segs_;
    long long earliest_ = 0;  // the earliest unfinished segment
    long long next_ = 0;      // the next segment to start

    std::atomic<long long> produced_{0};
    long long written_ = 0;
    Stopwatch reading_, writing_;
    std::vector<std::unique_ptr<Instance>> instances_;
    std::weak_ptr<void> sharedGone_;  // expired once it is gone altogether
    int instancesGone_ = 0;
    bool sharedReleased_ = false;
    std::vector<StageTime> stages_;
};

Schedule::Schedule(ScheduleSpec spec, FrameSource& source, FrameSink& sink, const InstanceFactory& make)
    : spec_(TakeShared(spec, shared_)),
      source_(source),
      sink_(sink),
      make_(make),
      first_(std::max(0, spec.first)),
      reach_(std::max(0, spec.reach)),
      L_(spec.segmentFrames > 0 ? std::max(spec.segmentFrames, 2 * std::max(0, spec.reach) + 1) : 0),
      capacity_(spec.records > 0 ? std::max(spec.records, kReservedRecords + 1)
                                 : RecordsFor(spec.instances, spec.segmentFrames, spec.reach)),
      lastOut_(spec.last >= 0 ? spec.last : LLONG_MAX),
      reading_{spec.timeStages},
      writing_{spec.timeStages} {
    const int instances = std::max(1, spec.instances);
    // The rings hold every frame between the lowest one still held and the highest one
    // read or emitted: at most the records, plus the frames of the segments in flight.
    const long long span = 2 * capacity_ + static_cast<long long>(instances + 1) * (L_ + 2 * reach_ + 1) + 16;
    const long long size = NextPowerOfTwo(span);
    ringMask_ = size - 1;
    in_.resize(static_cast<size_t>(size));
    out_.resize(static_cast<size_t>(size));
    segs_.resize(static_cast<size_t>(NextPowerOfTwo(2 * instances + 2)));
    records_.reserve(static_cast<size_t>(capacity_));
    free_.reserve(static_cast<size_t>(capacity_));
    writePos_ = first_;
    instances_.resize(static_cast<size_t>(instances));
    sharedGone_ = shared_;
}

long long Schedule::NeederCount(long long t, long long lastOut) const {
    if (lastOut < first_ || (lastOut != LLONG_MAX && t > lastOut + reach_)) return 0;
    if (L_ == 0) return t >= first_ - reach_ ? 1 : 0;
    // Segment k's window: first + kL - reach .. min(first + kL + L - 1, lastOut) + reach,
    // for the segments that exist (first + kL <= lastOut).
    const long long top = t + reach_ - first_;
    if (top < 0) return 0;
    long long hi = top / L_;
    if (lastOut != LLONG_MAX) hi = std::min(hi, (lastOut - first_) / L_);
    const long long bottom = t - reach_ - first_ - L_ + 1;
    const long long lo = bottom <= 0 ? 0 : (bottom + L_ - 1) / L_;
    return std::max(0LL, hi - lo + 1);
}

std::string Schedule::Where(long long k) const {
    const long long last = SegmentLast(k);
    return "frames " + std::to_string(SegmentFirst(k)) +
           (last == LLONG_MAX ? " to the end of the input" : " to " + std::to_string(last));
}

FrameRecord* Schedule::TakeRecord() {
    if (!free_.empty()) {
        FrameRecord* r = free_.back();
        free_.pop_back();
        return r;
    }
    records_.push_back(std::make_unique<FrameRecord>(spec_.payloadBytes));
    ++allocated_;
    return records_.back().get();
}

void Schedule::GiveRecord(FrameRecord* r) {
    free_.push_back(r);
    cv_.notify_all();
}

void Schedule::Fail(const std::string& message, bool closed) {
    std::lock_guard<std::mutex> lock(m_);
    if (!failure_) {
        failure_ = message;
        outputClosed_ = closed;
    }
    stopped_ = true;
    if (spec_.stopSignal) spec_.stopSignal->store(true);
    cv_.notify_all();
}

void Schedule::Release(long long t) {
    if (t < inBase_ || t >= readPos_) return;
    InEntry& e = in_[static_cast<size_t>(t & ringMask_)];
    if (e.refs <= 0) return;
    if (--e.refs == 0 && e.record) {
        GiveRecord(e.record);
        e.record = nullptr;
    }
    while (inBase_ < readPos_ && in_[static_cast<size_t>(inBase_ & ringMask_)].refs == 0) ++inBase_;
    cv_.notify_all();
}

void Schedule::EndOfClip(long long frames) {
    clipFrames_ = frames;
    const long long before = lastOut_;
    lastOut_ = std::min(lastOut_, frames - 1);
    // The frames read were given a share for every segment that might exist; those that
    // turn out not to exist never started, and their shares are given back.
    if (lastOut_ < before) {
        for (long long t = inBase_; t < readPos_; ++t) {
            InEntry& e = in_[static_cast<size_t>(t & ringMask_)];
            const long long phantoms = NeederCount(t, before) - NeederCount(t, lastOut_);
            e.refs -= static_cast<int>(std::min<long long>(phantoms, e.refs));
            if (e.refs == 0 && e.record) {
                GiveRecord(e.record);
                e.record = nullptr;
            }
        }
        while (inBase_ < readPos_ && in_[static_cast<size_t>(inBase_ & ringMask_)].refs == 0) ++inBase_;
    }
    cv_.notify_all();
}

// ---------------------------------------------------------------------------------------
// The reader: input frames from the first one a segment needs to the last one, as far as
// the clip goes.

void Schedule::Reader() {
    long long index = std::max(0LL, first_ - reach_);
    try {
        const int skipped = reading_.Time([&] { return source_.Skip(static_cast<int>(index)); });
        {
            std::lock_guard<std::mutex> lock(m_);
            readPos_ = index;
            inBase_ = index;
            if (skipped < index) {
                EndOfClip(skipped);
                readerDone_ = true;
                return;
            }
        }
        for (;; ++index) {
            FrameRecord* record = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_);
                if (lastOut_ != LLONG_MAX && index > lastOut_ + reach_) break;  // all that is needed is in
                // A frame the earliest unfinished segment needs soon may take from the
                // reserve; any other waits until there is more than the reserve.
                cv_.wait(lock, [&] {
                    if (stopped_) return true;
                    if (index - inBase_ > ringMask_) return false;
                    long long soon = SegmentFirst(earliest_);
                    if (earliest_ < next_) soon = std::max(soon, Seg(earliest_).progress);
                    const bool critical = index <= soon + reach_ + kReadAhead && index <= WindowLast(earliest_);
                    return MayTake(critical);
                });
                if (stopped_) return;
                record = TakeRecord();
            }
            bool ok = false;
            try {
                ok = reading_.Time([&] { return source_.Read(record->Payload()); });
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_);
                GiveRecord(record);
                throw;
            }
            std::lock_guard<std::mutex> lock(m_);
            if (!ok) {
                GiveRecord(record);
                EndOfClip(index);
                break;
            }
            InEntry& e = in_[static_cast<size_t>(index & ringMask_)];
            e.refs = static_cast<int>(NeederCount(index, lastOut_));
            e.record = record;
            readPos_ = index + 1;
            if (e.refs == 0) {
                GiveRecord(record);
                e.record = nullptr;
                while (inBase_ < readPos_ && in_[static_cast<size_t>(inBase_ & ringMask_)].refs == 0) ++inBase_;
            }
            cv_.notify_all();
        }
    } catch (const InputError& e) {
        std::lock_guard<std::mutex> lock(m_);
        inputError_ = e.what();
        EndOfClip(e.frame >= 0 ? e.frame : index);
    } catch (const std::bad_alloc&) {
        Fail("reading the input: not enough memory for " + std::to_string(capacity_) + " frames");
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    std::lock_guard<std::mutex> lock(m_);
    readerDone_ = true;
    cv_.notify_all();
}

// ---------------------------------------------------------------------------------------
// The writer: output frames in order.

void Schedule::Writer() {
    Progress progress(spec_.progress, spec_.totalFrames);
    for (;;) {
        FrameRecord* record = nullptr;
        long long frame = 0;
        {
            std::unique_lock<std::mutex> lock(m_);
            for (;;) {
                const bool ready = stopped_ || writePos_ > lastOut_ ||
                                   out_[static_cast<size_t>(writePos_ & ringMask_)].emitted;
                if (ready) break;
                if (instancesDone_) {
                    // No instance is left to make it: the run cannot go on.
                    lock.unlock();
                    Fail("internal error: output frame " + std::to_string(writePos_) + " was never made");
                    lock.lock();
                    break;
                }
                if (spec_.progress) {
                    cv_.wait_for(lock, std::chrono::milliseconds(250));
                    lock.unlock();
                    progress.Update(static_cast<int>(produced_.load()));
                    lock.lock();
                } else {
                    cv_.wait(lock);
                }
            }
            if (stopped_ || writePos_ > lastOut_) break;
            frame = writePos_;
            record = out_[static_cast<size_t>(frame & ringMask_)].record;
        }
        try {
            writing_.Time([&] { sink_.Write(static_cast<int>(frame), *record); });
        } catch (const OutputError& e) {
            Fail(e.closed ? "the output was closed early" : e.what(), e.closed);
            break;
        } catch (const std::exception& e) {
            Fail(e.what());
            break;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            out_[static_cast<size_t>(frame & ringMask_)] = OutEntry{};
            GiveRecord(record);
            ++writePos_;
            ++written_;
        }
        progress.Update(static_cast<int>(produced_.load()));
    }
    progress.Update(static_cast<int>(written_));
    progress.Finish();
}

// ---------------------------------------------------------------------------------------
// The instances

class Schedule::Feed : public SegmentFeed {
public:
    Feed(Schedule& s, long long k) : s_(s), k_(k) {}

    int First() const override { return static_cast<int>(s_.SegmentFirst(k_)); }

    int Await(int n) override {
        std::unique_lock<std::mutex> lock(s_.m_);
        SegmentState& seg = s_.Seg(k_);
        seg.progress = n;
        // Input frames below n - reach are not needed any more.
        const long long keepFrom = std::max<long long>(s_.WindowFirst(k_), n - s_.reach_);
        for (long long t = std::max(seg.releasedTo, s_.WindowFirst(k_)); t < keepFrom; ++t) s_.Release(t);
        seg.releasedTo = std::max(seg.releasedTo, keepFrom);
        s_.cv_.notify_all();
        if (n > s_.SegmentLast(k_)) return 0;  // without waiting for frames it does not need
        s_.cv_.wait(lock, [&] {
            return s_.stopped_ || s_.readPos_ > n + s_.reach_ || s_.clipFrames_ >= 0 || s_.readerDone_;
        });
        if (s_.stopped_) throw Stopped{};
        if (n > s_.SegmentLast(k_) || (s_.clipFrames_ >= 0 && n >= s_.clipFrames_) || s_.readPos_ <= n) return 0;
        long long count = n + s_.reach_ + 1;
        if (s_.clipFrames_ >= 0) count = std::min(count, s_.clipFrames_);
        awaited_ = n;
        return static_cast<int>(count);
    }

    const uint8_t* Input(int t) override {
        std::lock_guard<std::mutex> lock(s_.m_);
        if (t < s_.WindowFirst(k_) || t > awaited_ + s_.reach_ || t < s_.inBase_ || t >= s_.readPos_) return nullptr;
        const InEntry& e = s_.in_[static_cast<size_t>(t & s_.ringMask_)];
        return e.record ? e.record->Payload() : nullptr;
    }

    uint8_t* Output(int n) override {
        std::unique_lock<std::mutex> lock(s_.m_);
        s_.cv_.wait(lock, [&] {
            return s_.stopped_ || (n - s_.writePos_ <= s_.ringMask_ && s_.MayTake(k_ == s_.earliest_));
        });
        if (s_.stopped_) throw Stopped{};
        OutEntry& e = s_.out_[static_cast<size_t>(n & s_.ringMask_)];
        e.record = s_.TakeRecord();
        e.emitted = false;
        return e.record->Payload();
    }

    void Emit(int n) override {
        std::lock_guard<std::mutex> lock(s_.m_);
        s_.out_[static_cast<size_t>(n & s_.ringMask_)].emitted = true;
        s_.produced_.fetch_add(1);
        s_.cv_.notify_all();
    }

    // The segment is done with all its input frames.
    void Finish() {
        std::lock_guard<std::mutex> lock(s_.m_);
        SegmentState& seg = s_.Seg(k_);
        const long long end = std::min(s_.readPos_, s_.WindowLast(k_) == LLONG_MAX ? s_.readPos_ : s_.WindowLast(k_) + 1);
        for (long long t = std::max(seg.releasedTo, s_.WindowFirst(k_)); t < end; ++t) s_.Release(t);
        seg.releasedTo = end;
        seg.finished = true;
        while (s_.earliest_ < s_.next_ && s_.Seg(s_.earliest_).finished) {
            s_.Seg(s_.earliest_) = SegmentState{};
            ++s_.earliest_;
        }
        s_.cv_.notify_all();
    }

private:
    Schedule& s_;
    const long long k_;
    long long awaited_ = -1;
};

void Schedule::InstanceThread(int index) {
    std::unique_ptr<Instance>& instance = instances_[static_cast<size_t>(index)];
    RunSegments(index, instance);
    // The instance goes, with its figures kept; then the thread waits until what the
    // instances share is gone too (see ScheduleSpec::shared).
    std::unique_lock<std::mutex> lock(m_);
    if (instance) instance->AddStageTimes(stages_);
    lock.unlock();
    instance.reset();
    lock.lock();
    ++instancesGone_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return sharedReleased_; });
    // Gone unless the caller kept a hold on it after all: then not waited for long.
    for (int i = 0; i < 100 && !sharedGone_.expired(); ++i) cv_.wait_for(lock, std::chrono::milliseconds(10));
}

void Schedule::RunSegments(int index, std::unique_ptr<Instance>& instance) {
    for (;;) {
        long long k = 0;
        {
            std::unique_lock<std::mutex> lock(m_);
            // At most as many segments in flight as the ring of their states holds (those
            // finished wait there for the earliest to finish).
            cv_.wait(lock, [&] {
                if (stopped_) return true;
                if (next_ - earliest_ >= static_cast<long long>(segs_.size())) return false;
                return !SegmentExists(next_) || SegmentFirst(next_) < readPos_ || readerDone_;
            });
            if (stopped_ || !SegmentExists(next_) || SegmentFirst(next_) >= readPos_) return;
            k = next_++;
            SegmentState& seg = Seg(k);
            seg = SegmentState{};
            seg.progress = SegmentFirst(k);
            seg.releasedTo = WindowFirst(k);
        }
        Feed feed(*this, k);
        try {
            if (!instance) instance = make_(index, shared_);
            instance->RunSegment(feed);
        } catch (const Stopped&) {
            return;
        } catch (const std::bad_alloc&) {
            std::string where;
            {
                std::lock_guard<std::mutex> lock(m_);
                where = Where(k);
            }
            Fail(where + ": not enough memory");
            return;
        } catch (const std::exception& e) {
            std::string where;
            {
                std::lock_guard<std::mutex> lock(m_);
                where = Where(k);
            }
            Fail(where + ": " + e.what());
            return;
        }
        feed.Finish();
    }
}

ScheduleResult Schedule::Run() {
    const auto started = Clock::now();
    std::thread reader([this] { Reader(); });
    std::thread writer([this] { Writer(); });
    std::vector<std::thread> threads;
    for (int i = 0; i < static_cast<int>(instances_.size()); ++i) {
        try {
            threads.emplace_back([this, i] { InstanceThread(i); });
        } catch (const std::exception& e) {
            Fail(std::string("cannot start a filter instance: ") + e.what());
            break;
        }
    }
    {
        // Every instance is gone once each thread is done with its segments (or the run
        // stopped): nothing more will be emitted. What they shared goes; then the threads
        // end.
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return instancesGone_ == static_cast<int>(threads.size()); });
        instancesDone_ = true;
        cv_.notify_all();
    }
    shared_.reset();
    {
        std::lock_guard<std::mutex> lock(m_);
        sharedReleased_ = true;
        cv_.notify_all();
    }
    for (std::thread& t : threads) t.join();
    writer.join();
    {
        std::lock_guard<std::mutex> lock(m_);
        stopped_ = true;  // the reader may be waiting for a record
        if (spec_.stopSignal) spec_.stopSignal->store(true);
        cv_.notify_all();
    }
    reader.join();

    ScheduleResult r;
    r.framesOut = static_cast<int>(written_);
    r.clipFrames = clipFrames_ >= 0 ? static_cast<int>(clipFrames_) : -1;
    r.inputError = inputError_;
    r.failure = failure_;
    r.outputClosed = outputClosed_;
    r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    r.readingSeconds = reading_.seconds;
    r.writingSeconds = writing_.seconds;
    r.framesRead = readPos_;
    r.segments = static_cast<int>(next_);
    r.records = static_cast<int>(allocated_);
    r.stages = stages_;
    return r;
}

}  // namespace

int RecordsFor(int instances, int segmentFrames, int reach) {
    const int window = 2 * std::max(0, reach) + 1;
    if (segmentFrames <= 0 || instances <= 1) return kReservedRecords + window + 8;
    return kReservedRecords + instances * (segmentFrames + window);
}

ScheduleResult RunSchedule(ScheduleSpec spec, FrameSource& source, FrameSink& sink,
                           const InstanceFactory& makeInstance) {
    Schedule schedule(std::move(spec), source, sink, makeInstance);
    return schedule.Run();
}

}  // namespace ondrel6cli
