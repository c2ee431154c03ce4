// The states of the filter records, and the calls that create, set up and release them.
//
// A fixed table of (record, state) pairs. Looking a record up takes no lock: a state is
// complete before its record is published, and a record is withdrawn before its state is
// freed, so a lookup for one record never sees another record's state change under it.
// Creating and withdrawing entries (InitFilter, ExitFilter) take a short spin lock.
#include <mm_malloc.h>

#include <atomic>
#include <new>

#include "driver/driver.h"
#include "driver/filter_state.h"

namespace {

// More filter records than any host of ours keeps at once (the command runs at most 32
// instances).
constexpr int kMaxFilterStates = 64;

struct Entry {
    std::atomic<const FilterTable*> record{nullptr};
    FilterState* state = nullptr;
};

Entry g_entries[kMaxFilterStates];
std::atomic_flag g_entriesLock = ATOMIC_FLAG_INIT;

struct EntriesLock {
    EntriesLock() {
        while (g_entriesLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~EntriesLock() { g_entriesLock.clear(std::memory_order_release); }
};

// The states live in blocks of their own, outside the heap of new and delete (which tests
// replace to count the allocations of a frame).
FilterState* NewState() {
    void* block = _mm_malloc(sizeof(FilterState), alignof(FilterState) > 16 ? alignof(FilterState) : 16);
    return block != nullptr ? new (block) FilterState() : nullptr;
}

void DeleteState(FilterState* state) {
    state->~FilterState();
    _mm_free(state);
}

// Frees the state of `record` and withdraws its entry; the caller holds the lock.
void Withdraw(const FilterTable* record) {
    for (Entry& e : g_entries) {
        if (e.record.load(std::memory_order_relaxed) != record) continue;
        e.record.store(nullptr, std::memory_order_release);
        ReleaseBuffers(*e.state);
        DeleteState(e.state);
        e.state = nullptr;
    }
}

float Single(double x) { return static_cast<float>(x); }

constexpr double kTemporalFactor = 3.2009999752044678;  // the single-precision value nearest 3.201
constexpr double kNonAnimationScale = 0.671875;        // 43/64
constexpr float kTemporalFloor = 0.0099999998f;        // the single nearest 0.01
constexpr float kZeroThreshold = 9.99999975e-05f;      // the single nearest 0.0001

// DerivedThresholds and TemporalVectors from the trackbars and checkboxes.
void DeriveThresholds(const FilterTable* filter, FilterState& state) {
    const int32_t Tt = filter->trackValues[kTrackTempra];
    const int32_t L = filter->trackValues[kTrackSpatL];
    const int32_t H = filter->trackValues[kTrackSpatH];

    // Zeroing thresholds step from SpatH at level 1 to SpatL at level 4 in thirds.
    const float d = Single(static_cast<double>(static_cast<float>(L - H)) / 3.0);
    const float h = static_cast<float>(H);
    float zero[4];
    zero[0] = h;
    zero[1] = Single(static_cast<double>(h) + static_cast<double>(d));
    zero[2] = Single(static_cast<double>(h) + 2.0 * static_cast<double>(d));
    zero[3] = static_cast<float>(L);

    float* t = state.thresholds;
    for (int group = 0; group < 2; ++group) {
        for (int level = 0; level < 4; ++level) {
            t[group * 8 + level] = zero[level];
            t[group * 8 + 4 + level] = Single(4.0 * static_cast<double>(zero[level]));
        }
    }
    float temporal = Tt > 0 ? Single(static_cast<double>(static_cast<float>(Tt)) * kTemporalFactor)
                            : kTemporalFloor;

    if (filter->checkValues[kCheckAnimation] != 1) {
        for (int i = 0; i < kThresholdCount; ++i) t[i] = Single(static_cast<double>(t[i]) * kNonAnimationScale);
        temporal = Single(static_cast<double>(temporal) * kNonAnimationScale);
    }
    // A zeroing threshold of exactly zero becomes a tiny positive one; the structure
    // limits and the temporal threshold keep their values.
    for (int group = 0; group < 2; ++group) {
        for (int level = 0; level < 4; ++level) {
            float& z = t[group * 8 + level];
            if (z == 0.0f) z = kZeroThreshold;
        }
    }

    const float chroma = Single(2.0 * static_cast<double>(temporal));
    for (int lane = 0; lane < 4; ++lane) {
        state.TemporalVectors[0][lane] = temporal;
        state.TemporalVectors[1][lane] = chroma;
    }
}

}  // namespace

FilterState* FilterStateOf(const FilterTable* record) {
    if (record == nullptr) return nullptr;
    for (Entry& e : g_entries) {
        if (e.record.load(std::memory_order_acquire) == record) return e.state;
    }
    return nullptr;
}

FilterState* SoleFilterState() {
    FilterState* found = nullptr;
    for (Entry& e : g_entries) {
        if (e.record.load(std::memory_order_acquire) == nullptr) continue;
        if (found != nullptr) return nullptr;
        found = e.state;
    }
    return found;
}

namespace driver {

void Initialize(const FilterTable* record, int32_t cpuLevel, platform::KernelLevel level) {
    if (record == nullptr) return;
    EntriesLock lock;
    Withdraw(record);
    FilterState* state = NewState();
    if (state == nullptr) return;
    state->CpuLevel = cpuLevel;
    state->kernels = KernelTablesAt(level);
    // The buffers fit the largest size class from the start.
    state->AllocOk = Allocate(*state, 2048, 1280);
    state->rememberedWidth = 1920;
    state->rememberedHeight = 1088;
    for (Entry& e : g_entries) {
        if (e.record.load(std::memory_order_relaxed) != nullptr) continue;
        e.state = state;
        e.record.store(record, std::memory_order_release);
        return;
    }
    // Every entry is taken: this record has no state.
    ReleaseBuffers(*state);
    DeleteState(state);
}

void Release(const FilterTable* record) {
    if (record == nullptr) return;
    EntriesLock lock;
    Withdraw(record);
}

void ApplySettings(const FilterTable* record) {
    FilterState* state = FilterStateOf(record);
    if (state == nullptr) return;
    DeriveThresholds(record, *state);
    ::EmptyRing(*state);
}

void EmptyRing(const FilterTable* record) {
    if (FilterState* state = FilterStateOf(record)) ::EmptyRing(*state);
}

}  // namespace driver

bool WorkingBuffersReady(const FilterTable* record) {
    const FilterState* state = FilterStateOf(record);
    return state != nullptr && state->AllocOk;
}
