// The host kit: a video-editing host for the filter, reached only through the filter
// table, its four host-filled slots and the entry points.
//
// Frame cache. Images are maxWidth x maxHeight pixels, 16-byte aligned, allocated once.
// A delivered image always holds the loader's pixels with zeros around them, whatever
// the filter wrote into it on an earlier fetch (it pads the rows below the frame in
// place): on every fetch the rows between the frame's height and that height rounded up
// to 16 are cleared again. So what the filter sees depends only on the frame number,
// never on the history of the cache, and a run split into pieces gives the same bits as
// one run.
#include "hostkit.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mm_malloc.h>
#include <stdexcept>
#include <string>
#include <thread>

#include "plugin_binding.h"
#include "worker_pool.h"

namespace hostkit {

namespace {

constexpr int kMinimumCacheFrames = 6;

int RoundUp16(int v) { return (v + 15) & ~15; }

YCPixel* NewImage(int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * height * sizeof(YCPixel);
    void* p = _mm_malloc(bytes == 0 ? 16 : bytes, 16);
    if (p == nullptr) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return static_cast<YCPixel*>(p);
}

void FreeImage(YCPixel* p) {
    if (p != nullptr) _mm_free(p);
}

struct CacheEntry {
    int frame = -1;  // -1: holds nothing
    YCPixel* image = nullptr;
    uint64_t lastUse = 0;
    // Rows the filter may have written since the image was last handed out: those between
    // the frame's height and that height rounded up to 16.
    int dirtyFrom = 0;
    int dirtyTo = 0;
};

}  // namespace

struct HostState;

// The filter record, and the token handed to the filter as its edit handle, each with the
// Host they belong to: the services find their Host from the record or the handle.
struct RecordBox {
    FilterTable record{};
    HostState* owner = nullptr;
};
struct HandleBox {
    char token = 0;
    HostState* owner = nullptr;
};

HostState* OwnerOf(FilterTable* record) { return reinterpret_cast<RecordBox*>(record)->owner; }
HostState* OwnerOf(void* editHandle) { return static_cast<HandleBox*>(editHandle)->owner; }

// Everything a Host keeps.
struct HostState {
    HostOptions options;
    FilterTable* table = nullptr;
    RecordBox box;
    FilterTable& record = box.record;
    HandleBox editHandle;
    HostServices services{};
    std::vector<int32_t> trackValues;
    std::vector<int32_t> checkValues;
    char windowToken = 0;
    char instanceToken = 0;

    int frameCount = 0;
    int clipWidth = 0;
    int clipHeight = 0;
    FrameLoader loader;
    FrameLender lender;  // set: frames come from lent images, the cache stays unused
    int selectionFirst = 0;
    int selectionLast = -1;
    bool filterEnabled = true;
    int workers = 8;
    bool exited = false;

    YCPixel* editImage = nullptr;      // what the filter receives
    YCPixel* ownEditImage = nullptr;   // the host kit's own
    YCPixel* tempImage = nullptr;
    std::vector<CacheEntry> cache;
    uint64_t clock = 0;
    // Frame size of the ProcessFrame call in progress, as the host gave it.
    int callWidth = 0;
    int callHeight = 0;

    std::vector<ServiceCall> calls;
    std::shared_ptr<WorkerPool> pool;
    std::vector<WorkerTime> workerTimes;  // reserved up front: the filter has few workers

    void Record(const ServiceCall& call) {
        if (options.recordCalls && calls.size() < kMaxRecordedCalls) calls.push_back(call);
    }

    void EnsureCache(int frames) {
        if (lender) return;
        const int wanted = std::max(kMinimumCacheFrames, frames + 3);
        while (static_cast<int>(cache.size()) < wanted) {
            CacheEntry e;
            e.image = NewImage(options.maxWidth, options.maxHeight);
            cache.push_back(e);
        }
    }

    // Rows [from, to) of an image set to zero over the full pitch.
    void ClearRows(YCPixel* image, int from, int to) {
        to = std::min(to, options.maxHeight);
        if (from >= to) return;
        std::memset(image + static_cast<size_t>(from) * options.maxWidth, 0,
                    static_cast<size_t>(to - from) * options.maxWidth * sizeof(YCPixel));
    }

    // The region the filter may read around a frame: its size rounded up to 16, within the image.
    int ReachWidth() const { return std::min(options.maxWidth, RoundUp16(std::max(clipWidth, callWidth))); }
    int ReachHeight() const { return std::min(options.maxHeight, RoundUp16(std::max(clipHeight, callHeight))); }

    // Loads a frame into a cache entry: the loader's pixels, zeros around them.
    bool Load(CacheEntry& e, int frame) {
        e.frame = -1;
        if (!loader || !loader(frame, e.image, options.maxWidth)) return false;
        const int rows = std::min(clipHeight, options.maxHeight);
        const int reachW = ReachWidth();
        if (clipWidth < reachW) {
            for (int y = 0; y < rows; ++y) {
                std::memset(e.image + static_cast<size_t>(y) * options.maxWidth + clipWidth, 0,
                            static_cast<size_t>(reachW - clipWidth) * sizeof(YCPixel));
            }
        }
        ClearRows(e.image, rows, ReachHeight());
        e.frame = frame;
        return true;
    }

    // A lent image, with the rows the filter may have padded on an earlier hand-out
    // cleared again.
    YCPixel* Lend(int frame) {
        YCPixel* image = lender(frame);
        if (image != nullptr) ClearRows(image, std::min(clipHeight, options.maxHeight), ReachHeight());
        return image;
    }

    // The cached image of a frame, loaded on a miss; null when it cannot be delivered.
    YCPixel* Fetch(int frame) {
        if (frame < 0 || frame >= frameCount) return nullptr;
        if (lender) return Lend(frame);
        EnsureCache(0);
        CacheEntry* hit = nullptr;
        for (CacheEntry& e : cache) {
            if (e.frame == frame) {
                hit = &e;
                break;
            }
        }
        if (hit != nullptr) {
            // Undo the padding an earlier fetch may have received: zeros below the
            // loader's rows, the loader's pixels again above them.
            if (hit->dirtyFrom >= clipHeight) {
                ClearRows(hit->image, hit->dirtyFrom, hit->dirtyTo);
            } else if (hit->dirtyFrom < hit->dirtyTo && !Load(*hit, frame)) {
                return nullptr;
            }
        } else {
            CacheEntry* victim = &cache[0];
            for (CacheEntry& e : cache) {
                if (e.frame == -1) {
                    victim = &e;
                    break;
                }
                if (e.lastUse < victim->lastUse) victim = &e;
            }
            if (!Load(*victim, frame)) return nullptr;
            hit = victim;
        }
        hit->lastUse = ++clock;
        const int height = callHeight > 0 ? callHeight : clipHeight;
        hit->dirtyFrom = std::max(0, height);
        hit->dirtyTo = std::min(options.maxHeight, RoundUp16(height));
        return hit->image;
    }
};

struct Host::Impl : HostState {};

namespace {

// The Host whose entry point call is in progress on this thread: RunOnWorkerThreads names
// no record, and the filter calls it on the thread that called the entry point.
thread_local HostState* t_calling = nullptr;

// Marks the Host as the one calling the filter on this thread, for the scope.
struct Calling {
    HostState* saved;
    explicit Calling(HostState* h) : saved(t_calling) { t_calling = h; }
    ~Calling() { t_calling = saved; }
    Calling(const Calling&) = delete;
    Calling& operator=(const Calling&) = delete;
};

int32_t ONDREL_CDECL RefreshFilterViewService(FilterTable* filter) {
    OwnerOf(filter)->Record(ServiceCall{ServiceCall::RefreshFilterView});
    return 1;
}

int32_t ONDREL_CDECL QueryFilterEnabledService(FilterTable* filter) {
    HostState* h = OwnerOf(filter);
    h->Record(ServiceCall{ServiceCall::QueryFilterEnabled});
    return h->filterEnabled ? 1 : 0;
}

int32_t ONDREL_CDECL QuerySelectionService(void* editHandle, int32_t* first, int32_t* last) {
    HostState* h = OwnerOf(editHandle);
    *first = h->selectionFirst;
    *last = h->selectionLast;
    h->Record(ServiceCall{ServiceCall::QuerySelection, h->selectionFirst, h->selectionLast});
    return 1;
}

int32_t ONDREL_CDECL ReserveFrameCacheService(FilterTable* filter, int32_t width, int32_t height, int32_t frames,
                                              int32_t) {
    HostState* h = OwnerOf(filter);
    h->Record(ServiceCall{ServiceCall::ReserveFrameCache, width, height, frames});
    h->EnsureCache(frames);
    return 1;
}

YCPixel* ONDREL_CDECL FetchCachedFrameService(FilterTable* filter, void*, int32_t frame, int32_t*, int32_t*) {
    HostState* h = OwnerOf(filter);
    YCPixel* image = h->Fetch(frame);
    ServiceCall call{ServiceCall::FetchCachedFrame, frame};
    call.delivered = image != nullptr;
    h->Record(call);
    return image;
}

int32_t ONDREL_CDECL RunOnWorkerThreadsService(WorkerFunc worker, void* p1, void* p2) {
    HostState* h = t_calling;
    if (h == nullptr) return 0;  // not called from inside an entry point of a Host
    ServiceCall call{ServiceCall::RunOnWorkerThreads, h->workers};
    call.worker = reinterpret_cast<const void*>(worker);
    h->Record(call);
    if (!h->options.timeWorkers) {
        h->pool->Run(worker, h->workers, p1, p2);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    h->pool->Run(worker, h->workers, p1, p2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto it = std::find_if(h->workerTimes.begin(), h->workerTimes.end(),
                           [&](const WorkerTime& t) { return t.worker == call.worker; });
    if (it == h->workerTimes.end() && h->workerTimes.size() < h->workerTimes.capacity()) {
        h->workerTimes.push_back(WorkerTime{call.worker});
        it = h->workerTimes.end() - 1;
    }
    if (it != h->workerTimes.end()) {
        it->calls += 1;
        it->seconds += seconds;
    }
    return 1;
}

// The source frame's rows (or zeros when it could not be fetched) into editImage; band
// `band` of `bands` takes its share of the rows.
struct EditCopy {
    const YCPixel* source;
    YCPixel* edit;
    int pitch, rows, columns;
};
constexpr int kMaxCopyBands = 8;

void ONDREL_CDECL CopyEditRows(int32_t band, int32_t bands, void* p1, void*) {
    const EditCopy& c = *static_cast<const EditCopy*>(p1);
    const int first = static_cast<int>(static_cast<int64_t>(band) * c.rows / bands);
    const int end = static_cast<int>(static_cast<int64_t>(band + 1) * c.rows / bands);
    for (int y = first; y < end; ++y) {
        YCPixel* dst = c.edit + static_cast<size_t>(y) * c.pitch;
        if (c.source != nullptr) {
            std::memcpy(dst, c.source + static_cast<size_t>(y) * c.pitch, c.columns * sizeof(YCPixel));
        } else {
            std::memset(dst, 0, c.columns * sizeof(YCPixel));
        }
    }
}

void CheckIndex(int index, int count, const char* what) {
    if (index < 0 || index >= count) {
        throw std::out_of_range(std::string(what) + " index " + std::to_string(index) + " is outside 0.." +
                                std::to_string(count - 1));
    }
}

}  // namespace

Host::Host(const HostOptions& options) : impl_(nullptr) {
    if (options.workers < 1) {
        throw std::invalid_argument("hostkit: workers must be at least 1, not " + std::to_string(options.workers));
    }
    if (options.poolThreads < 0) {
        throw std::invalid_argument("hostkit: poolThreads must be 0 or more, not " +
                                    std::to_string(options.poolThreads));
    }
    if (options.spinMicroseconds < 0) {
        throw std::invalid_argument("hostkit: spinMicroseconds must be 0 or more, not " +
                                    std::to_string(options.spinMicroseconds));
    }
    if (options.maxWidth < 1 || options.maxHeight < 1) {
        throw std::invalid_argument("hostkit: maximum image size " + std::to_string(options.maxWidth) + "x" +
                                    std::to_string(options.maxHeight) + " is not positive");
    }
    FilterTable* table = LoadPluginTable();
    if (table == nullptr) throw std::runtime_error("hostkit: the plug-in's filter table could not be obtained");

    auto impl = new Impl();
    impl->options = options;
    impl->workers = options.workers;
    impl->table = table;
    impl->calls.reserve(options.recordCalls ? kMaxRecordedCalls : 0);
    impl->workerTimes.reserve(options.timeWorkers ? 32 : 0);
    try {
        impl->ownEditImage = NewImage(options.maxWidth, options.maxHeight);
        impl->editImage = impl->ownEditImage;
        impl->tempImage = NewImage(options.maxWidth, options.maxHeight);
        if (options.pool) {
            impl->pool = options.pool;
        } else {
            int pool = options.poolThreads;
            if (pool == 0) pool = std::max(1u, std::thread::hardware_concurrency());
            impl->pool = std::make_shared<WorkerPool>(pool, options.spinMicroseconds, options.yieldWhilePolling);
        }
    } catch (...) {
        FreeImage(impl->ownEditImage);
        FreeImage(impl->tempImage);
        delete impl;
        throw;
    }

    // The record passed to the entry points: laid out like the table, host slots filled.
    impl->record = *table;
    impl->trackValues.assign(table->trackDefaults, table->trackDefaults + table->trackCount);
    impl->checkValues.assign(table->checkDefaults, table->checkDefaults + table->checkCount);
    impl->record.trackValues = impl->trackValues.data();
    impl->record.checkValues = impl->checkValues.data();
    impl->services.RefreshFilterView = &RefreshFilterViewService;
    impl->services.QueryFilterEnabled = &QueryFilterEnabledService;
    impl->services.QuerySelection = &QuerySelectionService;
    impl->services.ReserveFrameCache = &ReserveFrameCacheService;
    impl->services.FetchCachedFrame = &FetchCachedFrameService;
    impl->services.RunOnWorkerThreads = &RunOnWorkerThreadsService;
    impl->record.services = &impl->services;
    impl->record.instance = &impl->instanceToken;
    impl->box.owner = impl;
    impl->editHandle.owner = impl;

    impl_ = impl;
    Calling calling(impl);
    if (impl->record.initFilter != nullptr) impl->record.initFilter(&impl->record);
    if (options.afterInitFilter) options.afterInitFilter(&impl->record);
}

Host::~Host() {
    {
        Calling calling(impl_);
        if (!impl_->exited && impl_->record.exitFilter != nullptr) impl_->record.exitFilter(&impl_->record);
    }
    impl_->pool.reset();
    for (CacheEntry& e : impl_->cache) FreeImage(e.image);
    FreeImage(impl_->ownEditImage);
    FreeImage(impl_->tempImage);
    delete impl_;
}

FilterTable* Host::Filter() { return &impl_->record; }
const HostOptions& Host::Options() const { return impl_->options; }

void Host::SetTrack(int index, int value) {
    CheckIndex(index, static_cast<int>(impl_->trackValues.size()), "trackbar");
    impl_->trackValues[index] = value;
}
void Host::SetCheck(int index, int value) {
    CheckIndex(index, static_cast<int>(impl_->checkValues.size()), "checkbox");
    impl_->checkValues[index] = value;
}
int Host::Track(int index) const {
    CheckIndex(index, static_cast<int>(impl_->trackValues.size()), "trackbar");
    return impl_->trackValues[index];
}
int Host::Check(int index) const {
    CheckIndex(index, static_cast<int>(impl_->checkValues.size()), "checkbox");
    return impl_->checkValues[index];
}

int Host::UpdateSettings() {
    Calling calling(impl_);
    return impl_->record.updateSettings(&impl_->record);
}
int Host::SaveStart() {
    Calling calling(impl_);
    return impl_->record.saveStart(&impl_->record, &impl_->editHandle);
}
int Host::ExitFilter() {
    Calling calling(impl_);
    impl_->exited = true;
    return impl_->record.exitFilter(&impl_->record);
}
int Host::WindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Calling calling(impl_);
    return impl_->record.filterWindowProc(&impl_->windowToken, message, wparam, lparam, &impl_->editHandle,
                                          &impl_->record);
}

void Host::SetClip(int frameCount, int width, int height, FrameLoader loader) {
    if (frameCount < 0) throw std::invalid_argument("hostkit: frame count " + std::to_string(frameCount) + " is negative");
    impl_->frameCount = frameCount;
    impl_->clipWidth = width;
    impl_->clipHeight = height;
    impl_->loader = std::move(loader);
    impl_->lender = nullptr;
    impl_->selectionFirst = 0;
    impl_->selectionLast = frameCount - 1;
    DropCachedFrames();
}

void Host::SetLentClip(int frameCount, int width, int height, FrameLender lender) {
    SetClip(frameCount, width, height, nullptr);
    impl_->lender = std::move(lender);
}

void Host::SetFrameCount(int frameCount) {
    if (frameCount < 0) throw std::invalid_argument("hostkit: frame count " + std::to_string(frameCount) + " is negative");
    impl_->frameCount = frameCount;
    for (CacheEntry& e : impl_->cache) {
        if (e.frame >= frameCount) e.frame = -1;
    }
}

void Host::SetSelection(int first, int last) {
    impl_->selectionFirst = first;
    impl_->selectionLast = last;
}

void Host::SetFilterEnabled(bool enabled) { impl_->filterEnabled = enabled; }

void Host::SetWorkers(int workers) {
    if (workers < 1) throw std::invalid_argument("hostkit: workers must be at least 1, not " + std::to_string(workers));
    impl_->workers = workers;
}

void Host::DropCachedFrames() {
    for (CacheEntry& e : impl_->cache) e.frame = -1;
}

int Host::ProcessFrame(int n) { return ProcessFrame(n, impl_->clipWidth, impl_->clipHeight); }

namespace {

// The host hands the filter the source frame in editImage, copied by the pool threads in
// bands of rows (a 1080p frame is 16 MB, too much for one thread to move between two
// frames at speed).
void CopySourceToEdit(HostState& h, int n) {
    EditCopy copy;
    copy.source = h.Fetch(n);
    copy.edit = h.editImage;
    copy.pitch = h.options.maxWidth;
    copy.rows = h.ReachHeight();
    copy.columns = h.ReachWidth();
    const int bands = std::max(1, std::min(h.pool->Threads(), std::min(h.workers, kMaxCopyBands)));
    if (bands == 1) {
        CopyEditRows(0, 1, &copy, nullptr);
    } else {
        h.pool->Run(&CopyEditRows, bands, &copy, nullptr);
    }
}

}  // namespace

int Host::ProcessFrame(int n, int width, int height) {
    Impl& h = *impl_;
    if (h.lender && (width != h.clipWidth || height != h.clipHeight)) {
        throw std::invalid_argument("hostkit: lent frames are processed at the clip's size " +
                                    std::to_string(h.clipWidth) + "x" + std::to_string(h.clipHeight) + ", not " +
                                    std::to_string(width) + "x" + std::to_string(height));
    }
    Calling calling(&h);
    h.callWidth = width;
    h.callHeight = height;
    if (h.options.copySourceToEdit) CopySourceToEdit(h, n);

    FrameInfo info{};
    info.editImage = h.editImage;
    info.tempImage = h.tempImage;
    info.width = width;
    info.height = height;
    info.maxWidth = h.options.maxWidth;
    info.maxHeight = h.options.maxHeight;
    info.frame = n;
    info.frameCount = h.frameCount;
    info.editHandle = &h.editHandle;
    const int result = h.record.processFrame(&h.record, &info);
    h.callWidth = 0;
    h.callHeight = 0;
    return result;
}

void Host::SetEditImage(YCPixel* image) { impl_->editImage = image != nullptr ? image : impl_->ownEditImage; }
const YCPixel* Host::EditImage() const { return impl_->editImage; }
YCPixel* Host::MutableEditImage() { return impl_->editImage; }
const YCPixel* Host::TempImage() const { return impl_->tempImage; }
int Host::Pitch() const { return impl_->options.maxWidth; }

const std::vector<ServiceCall>& Host::Calls() const { return impl_->calls; }
void Host::ClearCalls() { impl_->calls.clear(); }

std::vector<int> Host::FetchedFrames() const {
    std::vector<int> frames;
    for (const ServiceCall& c : impl_->calls) {
        if (c.kind == ServiceCall::FetchCachedFrame) frames.push_back(c.a);
    }
    return frames;
}

const std::vector<WorkerTime>& Host::WorkerTimes() const { return impl_->workerTimes; }

size_t ImageMemoryBytes(const HostOptions& options, int reservedFrames) {
    const size_t image = static_cast<size_t>(options.maxWidth) * options.maxHeight * sizeof(YCPixel);
    return image * static_cast<size_t>(2 + std::max(kMinimumCacheFrames, reservedFrames + 3));
}

}  // namespace hostkit
