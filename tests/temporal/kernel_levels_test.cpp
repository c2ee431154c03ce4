// Every entry of the temporal table at every offered level against the scalar twins, bit
// for bit: the smallest, the middle and the largest size class, several seeds, values over
// the whole float range (NaN and infinities included), first, middle and end shares, and
// under the driver's control register (flush to zero, division by zero unmasked) as well
// as the default one. The counts and shares include those that leave a tail after the
// eight-lane steps of the AVX2 kernels (a four-element fit step, an eight-sample
// conversion step, a four-pair synthesis block, four and single columns).
//
// Under flush to zero the fit never sees a denormal input in the filter: every ring value
// was produced under the same mode, which gives a signed zero instead. The inputs of the
// fit and of the stages built on it are flushed the same way under that mode (the twin's
// products with exactly 1 and -1 compile to copies and sign flips, which keep a denormal
// that the vector product flushes).
#include <cpuid.h>
#include <gtest/gtest.h>
#include <pmmintrin.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aligned_buffer.h"
#include "kernel_compare.h"
#include "kernel_harness.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/plane_geometry.h"

namespace {

using testsupport::AlignedBuffer;
using testsupport::KernelCheck;
using testsupport::Outputs;
using Check = KernelCheck<TemporalKernels>;

constexpr unsigned kDefaultCsr = 0x1F80u;
constexpr unsigned kDriverCsr = 0x9D80u;

// Runs `body` with the control register set to csr, and restores it.
template <class F>
void UnderCsr(unsigned csr, F body) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(csr);
    body();
    _mm_setcsr(saved);
}

// How a case fills its inputs: uniform in [-scale, scale], the edge values of single
// precision mixed into uniform ones, or random bit patterns (every float, NaNs included).
enum class Values { Uniform, Edges, Bits };

// A denormal becomes the zero of its sign, as the producers of the rings give it under
// flush to zero.
float FlushDenormal(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    if ((bits & 0x7F800000u) == 0) bits &= 0x80000000u;
    std::memcpy(&v, &bits, 4);
    return v;
}

struct Draw {
    Draw(uint32_t seed, Values values, float scale, bool flush = false)
        : rng(seed), values(values), scale(scale), flush(flush) {}
    float operator()() { return flush ? FlushDenormal(Raw()) : Raw(); }
    float Raw() {
        switch (values) {
            case Values::Uniform:
                return rng.Uniform(-scale, scale);
            case Values::Edges: {
                const auto& edges = testsupport::EdgeFloats();
                if (rng.Int(0, 7) == 0) return edges[size_t(rng.Int(0, int(edges.size()) - 1))];
                return rng.Uniform(-scale, scale);
            }
            case Values::Bits: {
                const uint32_t bits = uint32_t(rng.engine());
                float v;
                std::memcpy(&v, &bits, 4);
                return v;
            }
        }
        return 0.0f;
    }
    // A neighbour of c: near it (so that the fit may take it) or a fresh draw.
    float Near(float c) {
        if (values == Values::Bits && rng.Int(0, 1) == 0) return (*this)();
        if (values == Values::Edges && rng.Int(0, 15) == 0) return (*this)();
        const float v = c + rng.Uniform(-scale, scale) * 0.1f;
        return flush ? FlushDenormal(v) : v;
    }
    testsupport::Rng rng;
    Values values;
    float scale;
    bool flush;
};

const char* ValuesName(Values v) { return v == Values::Uniform ? "uniform" : v == Values::Edges ? "edges" : "bits"; }

// Thresholds of one case: four lanes, the last one different.
struct Limits {
    explicit Limits(float t) : v(4, t) { v[3] = t * 0.25f; }
    float* data() { return v.data(); }
    float& operator[](size_t k) { return v[k]; }
    AlignedBuffer<float> v;
};

// ---------------------------------------------------------------------------------------
// TemporalFit: three lines of count coefficients.

struct FitCase {
    int count;
    uint32_t seed;
    Values values;
    float scale, threshold;
    unsigned csr;
};

std::vector<FitCase> FitCases() {
    std::vector<FitCase> cases;
    uint32_t seed = 1;
    // 4, 12 and 92 end on a four-element step after the eight-lane ones.
    for (int count : {4, 12, 32, 64, 80, 92, 128})
        for (Values v : {Values::Uniform, Values::Edges, Values::Bits})
            for (unsigned csr : {kDefaultCsr, kDriverCsr}) cases.push_back({count, seed++, v, 300.0f, 40.0f, csr});
    cases.push_back({128, 100, Values::Uniform, 1e-36f, 1e-37f, kDriverCsr});  // results near the denormals
    cases.push_back({128, 101, Values::Uniform, 3e4f, 0.0f, kDriverCsr});      // zero threshold: no neighbour
    cases.push_back({128, 102, Values::Uniform, 3e37f, 3e37f, kDefaultCsr});   // sums beyond the float range
    // Every triple of edge values, with edge values for thresholds.
    const int triples = int(testsupport::EdgeFloats().size());
    for (unsigned csr : {kDefaultCsr, kDriverCsr})
        cases.push_back({(triples * triples * triples + 3) / 4 * 4, 0, Values::Edges, 0.0f, 1.0f, csr});
    return cases;
}

std::string Name(const FitCase& c) {
    std::ostringstream os;
    if (c.seed == 0) {
        os << "all edge triples";
    } else {
        os << "count " << c.count << ", " << ValuesName(c.values) << ", scale " << c.scale << ", threshold "
           << c.threshold << ", seed " << c.seed;
    }
    os << ", csr 0x" << std::hex << c.csr;
    return os.str();
}

struct FitInput {
    AlignedBuffer<float> previous, current, next;
    Limits thresholds;
    explicit FitInput(const FitCase& c)
        : previous(size_t(c.count)), current(size_t(c.count)), next(size_t(c.count)), thresholds(c.threshold) {
        const bool flush = c.csr == kDriverCsr;
        if (c.seed == 0) {
            std::vector<float> e = testsupport::EdgeFloats();
            if (flush)
                for (float& v : e) v = FlushDenormal(v);
            const size_t n = e.size();
            for (size_t k = 0; k < size_t(c.count); ++k) {
                const size_t t = k % (n * n * n);
                previous[k] = e[t / (n * n)], current[k] = e[(t / n) % n], next[k] = e[t % n];
            }
            thresholds[0] = 0.5f, thresholds[1] = 1e30f, thresholds[2] = __builtin_inff(),
            thresholds[3] = __builtin_nanf("");
            return;
        }
        Draw draw(c.seed, c.values, c.scale, flush);
        for (int k = 0; k < c.count; ++k) {
            current[k] = draw();
            previous[k] = draw.Near(current[k]);
            next[k] = draw.Near(current[k]);
        }
    }
};

Check TemporalFitCheck() {
    const std::vector<FitCase> cases = FitCases();
    Check check{"TemporalFit", {}, {}};
    for (const FitCase& c : cases) check.cases.push_back(Name(c));
    check.run = [cases](const TemporalKernels& t, size_t i, Outputs& out) {
        const FitCase& c = cases[i];
        auto in = std::make_shared<FitInput>(c);
        float* result = out.Floats("out", size_t(c.count));
        UnderCsr(c.csr, [&] {
            t.TemporalFit(in->previous.data(), in->current.data(), in->next.data(), c.count, result,
                          in->thresholds.data());
        });
        out.DescribeInputs([in](const std::string&, size_t k) {
            return "previous " + testsupport::Show(in->previous[k]) + ", current " +
                   testsupport::Show(in->current[k]) + ", next " + testsupport::Show(in->next[k]) + ", threshold " +
                   testsupport::Show(in->thresholds[k % 4]);
        });
    };
    return check;
}

// ---------------------------------------------------------------------------------------
// ConvertChromaSamples: count floats to 16 bits.

struct ConvertCase {
    int count;
    uint32_t seed;
    Values values;
    float scale;
};

Check ConvertChromaSamplesCheck() {
    std::vector<ConvertCase> cases;
    uint32_t seed = 1;
    // 8 and 24 end on an eight-sample step after the sixteen-sample ones.
    for (int count : {8, 24, 512, 1280})
        for (Values v : {Values::Uniform, Values::Edges, Values::Bits}) cases.push_back({count, seed++, v, 40000.0f});
    cases.push_back({1280, 50, Values::Uniform, 3e9f});  // beyond the 32-bit range
    cases.push_back({1280, 0, Values::Uniform, 0.0f});   // halves around every limit
    Check check{"ConvertChromaSamples", {}, {}};
    for (const ConvertCase& c : cases) {
        std::ostringstream os;
        if (c.seed == 0) {
            os << "halves around the limits";
        } else {
            os << "count " << c.count << ", " << ValuesName(c.values) << ", scale " << c.scale << ", seed " << c.seed;
        }
        check.cases.push_back(os.str());
    }
    check.run = [cases](const TemporalKernels& t, size_t i, Outputs& out) {
        const ConvertCase& c = cases[i];
        auto src = std::make_shared<AlignedBuffer<float>>(size_t(c.count));
        if (c.seed == 0) {
            const float centres[] = {0.0f, 16384.0f, -8192.0f, 32767.0f, -32768.0f};
            for (int k = 0; k < c.count; ++k)
                (*src)[k] = centres[(k / 16) % 5] + 0.25f * float(k % 16 - 8) + ((k / 80) % 2 ? 0.125f : 0.0f);
        } else {
            Draw draw(c.seed, c.values, c.scale);
            for (int k = 0; k < c.count; ++k) (*src)[k] = draw();
        }
        int16_t* dst = out.Words("dst", size_t(c.count));
        UnderCsr(kDriverCsr, [&] { t.ConvertChromaSamples(src->data(), c.count, dst); });
        out.DescribeInputs([src](const std::string&, size_t k) { return "src " + testsupport::Show((*src)[k]); });
    };
    return check;
}

// ---------------------------------------------------------------------------------------
// The stages: the rings of one size class, the share, the slots.

struct StageCase {
    int S, R;
    int32_t first, end;  // rows (luma) or columns (chroma, luma columns)
    RingSlots slots;
    uint32_t seed;
    Values values;
    float scale, threshold;
};

std::string Name(const StageCase& c, const char* unit) {
    std::ostringstream os;
    os << c.S << "x" << c.R << ", " << unit << " " << c.first << ".." << c.end << ", slots " << c.slots.previous
       << c.slots.current << c.slots.next << ", " << ValuesName(c.values) << ", scale " << c.scale << ", threshold "
       << c.threshold << ", seed " << c.seed;
    return os.str();
}

// Every NaN as one and the same: which NaN a sum of two NaNs (or of opposite infinities)
// passes on depends on the order of its operands, which the compiler is free to swap in
// the scalar synthesis level. The output stage turns every NaN into the same sample.
void UnifyNaNs(float* v, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (v[i] != v[i]) v[i] = __builtin_nanf("");
}

// A worker's RowScratch with guards, checked after the call (its contents are the
// kernel's own business and are not compared).
class Scratch {
public:
    explicit Scratch(const PlaneGeometry& g) : buffer_("rowScratch", 4, g.rowScratchFloats, true) {}
    float* data() { return static_cast<float*>(buffer_.data()); }
    ~Scratch() { EXPECT_EQ(buffer_.GuardDamage(), "") << "the kernel wrote outside RowScratch"; }

private:
    testsupport::GuardedBuffer buffer_;
};

// A ring of three slots of `slot` floats. Only the lines a share reads are filled: lines
// of `line` floats, [first, end) of them in each slot.
struct Ring {
    Ring(size_t slot, size_t line) : data(3 * slot + 4), slot(slot), line(line) {}
    float* Line(int32_t s, int32_t k) { return data.data() + size_t(s) * slot + size_t(k) * line; }
    AlignedBuffer<float> data;
    size_t slot, line;
};

// Bands of the current slot over the whole line; A4 (the first line / 16) of the other
// two slots near the current one, the rest of their lines random as well.
void FillRings(const StageCase& c, Ring& a, Ring& b, int32_t first, int32_t end) {
    Draw draw(c.seed, c.values, c.scale, true);
    const size_t n = a.line, coarse = n / 16;
    for (int32_t k = first; k < end; ++k) {
        float* cur = a.Line(c.slots.current, k);
        for (size_t i = 0; i < n; ++i) cur[i] = draw(), b.Line(c.slots.current, k)[i] = draw();
        for (int32_t s : {c.slots.previous, c.slots.next}) {
            float* other = a.Line(s, k);
            for (size_t i = 0; i < n; ++i) other[i] = i < coarse ? draw.Near(cur[i]) : draw();
        }
    }
}

std::vector<StageCase> LumaRowCases() {
    const RingSlots a{2, 0, 1}, b{0, 1, 2}, c{1, 2, 0};
    return {
        {1024, 512, 0, 512, a, 1, Values::Uniform, 500.0f, 25.0f},
        {1024, 512, 0, 64, b, 2, Values::Edges, 500.0f, 25.0f},
        {1024, 512, 448, 512, c, 3, Values::Bits, 1.0f, 1e30f},
        {2048, 1280, 0, 160, b, 4, Values::Uniform, 3e4f, 3000.0f},
        {2048, 1280, 600, 613, a, 5, Values::Edges, 1e-3f, 1e-4f},
        {2048, 1280, 1120, 1280, c, 6, Values::Uniform, 500.0f, 0.0099999998f},
        {1536, 1280, 0, 96, a, 7, Values::Edges, 500.0f, 25.0f},
        {1536, 1280, 1270, 1280, b, 8, Values::Bits, 1.0f, 1e30f},
        // A stride outside the size classes: A4 of 68 coefficients (a four-element fit
        // step) and a first synthesis level of 68 pairs (a four-pair block).
        {1088, 64, 0, 64, c, 9, Values::Uniform, 500.0f, 25.0f},
    };
}

Check ReconstructLumaRowsCheck() {
    const std::vector<StageCase> cases = LumaRowCases();
    Check check{"ReconstructLumaRows", {}, {}};
    for (const StageCase& c : cases) check.cases.push_back(Name(c, "rows"));
    check.run = [cases](const TemporalKernels& t, size_t i, Outputs& out) {
        const StageCase& c = cases[i];
        const PlaneGeometry g = PlaneGeometryFor(c.S, c.R);
        Ring a(g.lumaSlot, size_t(g.S)), b(g.lumaSlot, size_t(g.S));
        FillRings(c, a, b, c.first, c.end);
        Limits limits(c.threshold);
        Scratch scratch(g);
        float* plane = out.Floats("lumaPlane", g.N);
        UnderCsr(kDriverCsr, [&] {
            t.ReconstructLumaRows(&g, a.data.data(), b.data.data(), plane, c.slots, limits.data(), c.first, c.end,
                                  scratch.data());
        });
        UnifyNaNs(plane, g.N);
        const int s = g.S;
        out.DescribeInputs([s](const std::string&, size_t k) {
            return "row " + std::to_string(k / size_t(s)) + ", sample " + std::to_string(k % size_t(s));
        });
    };
    return check;
}

std::vector<StageCase> ChromaColumnCases() {
    const RingSlots a{2, 0, 1}, b{0, 1, 2}, c{1, 2, 0};
    return {
        {1024, 512, 0, 512, b, 11, Values::Uniform, 40000.0f, 3000.0f},
        {1024, 512, 0, 7, a, 12, Values::Edges, 20000.0f, 3000.0f},
        {1024, 512, 505, 512, c, 13, Values::Bits, 1.0f, 1e30f},
        {2048, 1280, 0, 64, c, 14, Values::Uniform, 40000.0f, 6000.0f},
        {2048, 1280, 300, 341, b, 15, Values::Edges, 500.0f, 50.0f},
        {2048, 1280, 960, 1024, a, 16, Values::Uniform, 1e-3f, 0.0199999996f},
        {1536, 1280, 700, 768, c, 17, Values::Edges, 20000.0f, 3000.0f},
        // Columns of 1088 samples: A4 of 68 coefficients, a first level of 68 pairs.
        {1088, 1088, 0, 128, b, 18, Values::Uniform, 40000.0f, 3000.0f},
    };
}

Check ReconstructChromaColumnsCheck() {
    const std::vector<StageCase> cases = ChromaColumnCases();
    Check check{"ReconstructChromaColumns", {}, {}};
    for (const StageCase& c : cases) check.cases.push_back(Name(c, "columns"));
    check.run = [cases](const TemporalKernels& t, size_t i, Outputs& out) {
        const StageCase& c = cases[i];
        const PlaneGeometry g = PlaneGeometryFor(c.S, c.R);
        Ring low(g.chromaSlot, size_t(g.R)), high(g.chromaSlot, size_t(g.R));
        FillRings(c, low, high, c.first, c.end);
        Limits limits(c.threshold);
        Scratch scratch(g);
        int16_t* plane = out.Words("chromaOut", g.chromaOutSamples);
        UnderCsr(kDriverCsr, [&] {
            t.ReconstructChromaColumns(&g, low.data.data(), high.data.data(), plane, c.slots, limits.data(), c.first,
                                       c.end, scratch.data());
        });
        const int r = g.R;
        out.DescribeInputs([r](const std::string&, size_t k) {
            return "column " + std::to_string(k / size_t(r)) + ", position " + std::to_string(k % size_t(r));
        });
    };
    return check;
}

// Luma columns: eight at a time, then four, then single ones; shares that start and end
// on every one of those, and shares that start in the middle of a vector's columns.
std::vector<StageCase> LumaColumnCases() {
    const RingSlots none{0, 0, 0};
    return {
        {1024, 512, 0, 1024, none, 21, Values::Uniform, 4000.0f, 0.0f},
        {1024, 512, 0, 13, none, 22, Values::Edges, 4000.0f, 0.0f},
        {1024, 512, 1011, 1024, none, 23, Values::Bits, 1.0f, 0.0f},
        {2048, 1280, 0, 2048, none, 24, Values::Uniform, 4000.0f, 0.0f},
        {2048, 1280, 700, 705, none, 25, Values::Edges, 1e-3f, 0.0f},
        {2048, 1280, 2035, 2048, none, 26, Values::Uniform, 3e37f, 0.0f},
        {1024, 512, 3, 27, none, 27, Values::Edges, 4000.0f, 0.0f},       // three steps of eight, odd start
        {1024, 512, 5, 12, none, 28, Values::Uniform, 4000.0f, 0.0f},     // four and three single ones
        {1536, 1280, 0, 1536, none, 29, Values::Uniform, 4000.0f, 0.0f},
        {1536, 1280, 1525, 1536, none, 30, Values::Bits, 1.0f, 0.0f},     // eight and three single ones
    };
}

Check SynthesizeColumnsCheck() {
    const std::vector<StageCase> cases = LumaColumnCases();
    Check check{"SynthesizeColumns", {}, {}};
    for (const StageCase& c : cases) {
        std::ostringstream os;
        os << c.S << "x" << c.R << ", columns " << c.first << ".." << c.end << ", " << ValuesName(c.values)
           << ", scale " << c.scale << ", seed " << c.seed;
        check.cases.push_back(os.str());
    }
    check.run = [cases](const TemporalKernels& t, size_t i, Outputs& out) {
        const StageCase& c = cases[i];
        const PlaneGeometry g = PlaneGeometryFor(c.S, c.R);
        auto input = std::make_shared<std::vector<float>>(g.N);
        Draw draw(c.seed, c.values, c.scale);
        for (float& v : *input) v = draw();
        Scratch scratch(g);
        float* plane = out.CopyOf("lumaPlane", *input);
        UnderCsr(kDriverCsr, [&] {
            t.SynthesizeColumns(&g, plane, c.first, c.end, scratch.data(), scratch.data() + g.scratchRow);
        });
        const int s = g.S;
        out.DescribeInputs([s, input](const std::string&, size_t k) {
            return "column " + std::to_string(k % size_t(s)) + ", row " + std::to_string(k / size_t(s)) +
                   ", input there " + testsupport::Show((*input)[k]);
        });
    };
    return check;
}

TEST(TemporalKernelLevels, EveryEntryMatchesTheScalarTwins) {
    RunKernelChecks(FillTemporalKernels, std::vector<Check>{TemporalFitCheck(), ConvertChromaSamplesCheck(),
                                                            ReconstructLumaRowsCheck(), ReconstructChromaColumnsCheck(),
                                                            SynthesizeColumnsCheck()});
}

// XGETBV with ECX = 1 where the processor has it: the state components not in their
// initial configuration. Bit 2 is the upper halves of the ymm registers.
bool ReadStateInUse(uint64_t* inUse) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || (a & 4u) == 0) return false;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(1u));
    *inUse = (uint64_t(hi) << 32) | lo;
    return true;
}

// Every AVX2 and AVX-512 entry returns with the upper parts of the vector registers clean
// (XINUSE bits 2 and 6: ymm0-15 above 128 bits, zmm0-15 above 256): the SSE3 kernels of
// the other stages run next on the same worker, and a dirty upper state makes every one
// of their instructions wait on it.
TEST(TemporalKernelLevels, AvxEntriesLeaveTheUpperStateClean) {
    const platform::KernelLevel offered = platform::OfferedKernelLevel();
    if (!platform::AtLeast(offered, platform::KernelLevel::Avx2)) GTEST_SKIP() << "no AVX2";
    constexpr uint64_t kUpperState = 0x44;
    uint64_t inUse = 0;
    if (!ReadStateInUse(&inUse) || (inUse & kUpperState) != 0)
        GTEST_SKIP() << "the processor does not report the state";
    TemporalKernels t{};
    FillTemporalKernels(offered, &t);
    const PlaneGeometry g = PlaneGeometryFor(1024, 512);
    AlignedBuffer<float> luma(g.lumaBlockFloats), chroma(g.chromaBlockFloats), scratch(g.rowScratchFloats);
    AlignedBuffer<int16_t> out(g.chromaOutSamples);
    testsupport::Rng rng(5);
    for (AlignedBuffer<float>* b : {&luma, &chroma, &scratch})
        for (size_t i = 0; i < b->size(); ++i) (*b)[i] = rng.Uniform(-200.0f, 200.0f);
    Limits limits(30.0f);
    const RingSlots slots{2, 0, 1};
    float* lumaB = luma.data() + g.lumaRingBOffset;
    float* plane = luma.data() + g.lumaPlaneOffset;
    const struct {
        const char* entry;
        std::function<void()> call;
    } calls[] = {
        {"TemporalFit",
         [&] { t.TemporalFit(luma.data(), luma.data() + 64, luma.data() + 128, 60, scratch.data(), limits.data()); }},
        {"ConvertChromaSamples", [&] { t.ConvertChromaSamples(chroma.data(), 520, out.data()); }},
        {"ReconstructLumaRows",
         [&] { t.ReconstructLumaRows(&g, luma.data(), lumaB, plane, slots, limits.data(), 0, 2, scratch.data()); }},
        {"ReconstructChromaColumns",
         [&] {
             t.ReconstructChromaColumns(&g, chroma.data(), chroma.data() + g.chromaRingBOffset, out.data(), slots,
                                        limits.data(), 0, 2, scratch.data());
         }},
        {"SynthesizeColumns",
         [&] { t.SynthesizeColumns(&g, plane, 0, 13, scratch.data(), scratch.data() + g.scratchRow); }},
    };
    for (const auto& c : calls) {
        c.call();
        ASSERT_TRUE(ReadStateInUse(&inUse));
        EXPECT_EQ(inUse & kUpperState, 0u) << c.entry << " at level " << platform::KernelLevelName(offered)
                                           << " returned with the upper parts of the vector registers in use";
    }
}

TEST(TemporalKernelLevels, EachLevelHoldsItsOwnKernels) {
    TemporalKernels t{};
    FillTemporalKernels(platform::KernelLevel::Scalar, &t);
    EXPECT_EQ(t.TemporalFit, &TemporalFitScalar);
    EXPECT_EQ(t.ConvertChromaSamples, &ConvertChromaSamplesScalar);
    EXPECT_EQ(t.ReconstructLumaRows, &ReconstructLumaRowsScalar);
    EXPECT_EQ(t.ReconstructChromaColumns, &ReconstructChromaColumnsScalar);
    EXPECT_EQ(t.SynthesizeColumns, &SynthesizeColumnsScalar);
    FillTemporalKernels(platform::KernelLevel::Sse3, &t);
    EXPECT_EQ(t.TemporalFit, &TemporalFitSse3);
    EXPECT_EQ(t.ConvertChromaSamples, &ConvertChromaSamplesSse3);
    EXPECT_EQ(t.ReconstructLumaRows, &ReconstructLumaRowsSse3);
    EXPECT_EQ(t.ReconstructChromaColumns, &ReconstructChromaColumnsSse3);
    EXPECT_EQ(t.SynthesizeColumns, &SynthesizeColumnsSse3);
    FillTemporalKernels(platform::KernelLevel::Avx2, &t);
    EXPECT_EQ(t.TemporalFit, &TemporalFitAvx2);
    EXPECT_EQ(t.ConvertChromaSamples, &ConvertChromaSamplesAvx2);
    EXPECT_EQ(t.ReconstructLumaRows, &ReconstructLumaRowsAvx2);
    EXPECT_EQ(t.ReconstructChromaColumns, &ReconstructChromaColumnsAvx2);
    EXPECT_EQ(t.SynthesizeColumns, &SynthesizeColumnsAvx2);
    // Avx512: the AVX2 kernels, as long as no entry has one of its own.
    const TemporalKernels avx2 = t;
    FillTemporalKernels(platform::KernelLevel::Avx512, &t);
    EXPECT_EQ(t.TemporalFit, avx2.TemporalFit);
    EXPECT_EQ(t.ConvertChromaSamples, avx2.ConvertChromaSamples);
    EXPECT_EQ(t.ReconstructLumaRows, avx2.ReconstructLumaRows);
    EXPECT_EQ(t.ReconstructChromaColumns, avx2.ReconstructChromaColumns);
    EXPECT_EQ(t.SynthesizeColumns, avx2.SynthesizeColumns);
}

}  // namespace
