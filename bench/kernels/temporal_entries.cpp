// The temporal table's entries at every level, on the smallest and the largest size
// class. Each iteration is one stage's worth of work for one worker covering the whole
// frame: the fit of every luma row's A4, every luma row rebuilt, every chroma column of
// one component rebuilt, every chroma column converted, every luma column synthesised.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "kernel_bench.h"
#include "platform/aligned_memory.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"

namespace {

using benchsupport::AlignedBuffer;

// Working memory from the filter's own allocator, so that the kernels see the alignment
// they see in the filter.
template <class T>
class Block {
public:
    explicit Block(size_t count) : data_(static_cast<T*>(platform::AllocateZeroed(count * sizeof(T)))), count_(count) {}
    ~Block() { platform::FreeAligned(data_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    T* data() const { return data_; }
    size_t size() const { return count_; }

private:
    T* data_;
    size_t count_;
};

// The luma block (both rings of three slots and the plane) and the chroma block of one
// component, laid out as the filter lays them out, one worker's RowScratch and a 16-bit
// chroma plane of one size class, filled with noise.
struct Planes {
    Planes(int32_t stride, int32_t rows)
        : g(PlaneGeometryFor(stride, rows)),
          lumaBlock(g.lumaBlockFloats),
          chromaBlock(g.chromaBlockFloats),
          scratch(g.rowScratchFloats),
          out(g.chromaOutSamples),
          limits(4) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-200.0f, 200.0f);
        for (const Block<float>* b : {&lumaBlock, &chromaBlock, &scratch})
            for (size_t i = 0; i < b->size(); ++i) b->data()[i] = u(rng);
        for (int i = 0; i < 4; ++i) limits[i] = 32.0f;
        lumaA = lumaBlock.data();
        lumaB = lumaBlock.data() + g.lumaRingBOffset;
        plane = lumaBlock.data() + g.lumaPlaneOffset;
        chromaA = chromaBlock.data();
        chromaB = chromaBlock.data() + g.chromaRingBOffset;
    }
    PlaneGeometry g;
    RingSlots slots{2, 0, 1};
    Block<float> lumaBlock, chromaBlock, scratch;
    Block<int16_t> out;
    AlignedBuffer<float> limits;
    float *lumaA, *lumaB, *plane, *chromaA, *chromaB;
};

struct SizeCase {
    const char* name;
    int32_t stride, rows;
};
constexpr SizeCase kSizes[] = {{"1024x512", 1024, 512}, {"2048x1280", 2048, 1280}};

// Built on first use, so that listing or filtering the benchmarks allocates nothing, and
// never freed: the allocator's record of its large blocks is itself a static object, which
// may be gone by the time this one would be destroyed at exit.
Planes& PlanesFor(const SizeCase& size) {
    static auto* planes = new std::map<std::string, std::unique_ptr<Planes>>;
    auto& p = (*planes)[size.name];
    if (!p) p = std::make_unique<Planes>(size.stride, size.rows);
    return *p;
}

using Body = void (*)(const TemporalKernels&, Planes&, benchmark::State&);

void FitAllLumaRows(const TemporalKernels& t, Planes& p, benchmark::State& state) {
    const PlaneGeometry& g = p.g;
    const float* previous = p.lumaA + g.LumaSlotOffset(p.slots.previous);
    const float* current = p.lumaA + g.LumaSlotOffset(p.slots.current);
    const float* next = p.lumaA + g.LumaSlotOffset(p.slots.next);
    for (auto _ : state) {
        for (int32_t y = 0; y < g.R; ++y) {
            const size_t row = size_t(y) * size_t(g.S);
            t.TemporalFit(previous + row, current + row, next + row, g.S / 16, p.scratch.data(), p.limits.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * g.R * (g.S / 16));
}

void ConvertAllChromaColumns(const TemporalKernels& t, Planes& p, benchmark::State& state) {
    const PlaneGeometry& g = p.g;
    for (auto _ : state) {
        for (int32_t k = 0; k < g.S / 2; ++k)
            t.ConvertChromaSamples(p.chromaA + size_t(k) * g.R, g.R, p.out.data() + size_t(k) * g.R);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * g.R * (g.S / 2));
}

void AllLumaRows(const TemporalKernels& t, Planes& p, benchmark::State& state) {
    const PlaneGeometry& g = p.g;
    for (auto _ : state) {
        t.ReconstructLumaRows(&g, p.lumaA, p.lumaB, p.plane, p.slots, p.limits.data(), 0, g.R,
                              p.scratch.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * g.R * g.S);
}

void AllChromaColumns(const TemporalKernels& t, Planes& p, benchmark::State& state) {
    const PlaneGeometry& g = p.g;
    for (auto _ : state) {
        t.ReconstructChromaColumns(&g, p.chromaA, p.chromaB, p.out.data(), p.slots, p.limits.data(),
                                   0, g.S / 2, p.scratch.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * g.R * (g.S / 2));
}

void AllLumaColumns(const TemporalKernels& t, Planes& p, benchmark::State& state) {
    const PlaneGeometry& g = p.g;
    for (auto _ : state) {
        t.SynthesizeColumns(&g, p.plane, 0, g.S, p.scratch.data(), p.scratch.data() + g.scratchRow);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * g.R * g.S);
}

const bool registered = [] {
    const struct {
        const char* entry;
        Body body;
    } entries[] = {
        {"TemporalFit", FitAllLumaRows},
        {"ConvertChromaSamples", ConvertAllChromaColumns},
        {"ReconstructLumaRows", AllLumaRows},
        {"ReconstructChromaColumns", AllChromaColumns},
        {"SynthesizeColumns", AllLumaColumns},
    };
    for (const auto& e : entries) {
        for (const SizeCase& size : kSizes) {
            const Body body = e.body;
            benchsupport::RegisterKernelBench<TemporalKernels>(
                e.entry, size.name, FillTemporalKernels,
                [body, size](const TemporalKernels& t, benchmark::State& state) { body(t, PlanesFor(size), state); });
        }
    }
    return true;
}();

}  // namespace
