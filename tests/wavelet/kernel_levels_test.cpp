// Every entry of the wavelet table at every offered level against the scalar table, bit
// for bit and with guard bytes around every output: band lengths from the smallest to the
// largest in use, frames from 16 x 16 up to 1920 x 1088 in the smallest, middle and
// largest size classes, both modes, both flags, shares at the start, middle and end of the
// frame, and inputs over the whole 16-bit range or with NaN and infinities among them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_harness.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using testsupport::EdgeFloats;
using testsupport::EdgeWords;
using testsupport::GuardedBuffer;
using testsupport::KernelCheck;
using testsupport::Outputs;
using testsupport::Rng;
using testsupport::Show;

using Check = KernelCheck<WaveletKernels>;

// ---- inputs ----

// How the values of a float input are drawn.
enum class FloatKind { Moderate, Edges, NearThresholds };
const char* Name(FloatKind k) {
    return k == FloatKind::Moderate ? "moderate" : k == FloatKind::Edges ? "edge floats" : "near thresholds";
}

// count floats: moderate values, or one in four an edge value of single precision (NaN and
// infinities included), or small values around the shrinkage thresholds and floors.
std::vector<float> FloatInput(size_t count, FloatKind kind, uint32_t seed) {
    Rng rng(seed);
    const auto& edges = EdgeFloats();
    std::vector<float> v(count);
    for (float& x : v) {
        switch (kind) {
        case FloatKind::Moderate: x = rng.Uniform(-3000.0f, 3000.0f); break;
        case FloatKind::Edges:
            x = rng.Int(0, 3) == 0 ? edges[size_t(rng.Int(0, int(edges.size()) - 1))] : rng.Uniform(-40000.0f, 40000.0f);
            break;
        case FloatKind::NearThresholds: x = rng.Int(0, 9) == 0 ? -0.0f : rng.Uniform(-12.0f, 12.0f); break;
        }
    }
    return v;
}

// Pixels over the whole 16-bit range (one word in eight an edge value of the range), or a
// flat grey with small noise, where every shrinkage step has work to do.
enum class PixelKind { FullRange, Noise };
const char* Name(PixelKind k) { return k == PixelKind::FullRange ? "full 16-bit range" : "grey with noise"; }

std::vector<int16_t> PixelWords(size_t pixels, PixelKind kind, uint32_t seed) {
    Rng rng(seed);
    const auto& edges = EdgeWords();
    std::vector<int16_t> v(3 * pixels);
    for (size_t i = 0; i < v.size(); ++i) {
        if (kind == PixelKind::Noise) {
            v[i] = int16_t((i % 3 == 0 ? 1000 : i % 3 == 1 ? 0 : -50) + rng.Int(-6, 6));
        } else {
            v[i] = rng.Int(0, 7) == 0 ? edges[size_t(rng.Int(0, int(edges.size()) - 1))] : int16_t(rng.Int(-32768, 32767));
        }
    }
    return v;
}

// The sixteen spatial thresholds: zeroing thresholds of levels 1..4 rising from first to
// last and fourfold structure limits, luma then chroma; all zero when off.
std::vector<float> Thresholds(bool on) {
    std::vector<float> t(kThresholdCount, 0.0f);
    if (!on) return t;
    for (int g = 0; g < 2; ++g) {
        for (int l = 0; l < 4; ++l) {
            t[kChromaThresholdGroup * g + l] = (g ? 4.0f : 3.0f) + 2.0f * float(l);
            t[kChromaThresholdGroup * g + 4 + l] = 4.0f * t[kChromaThresholdGroup * g + l];
        }
    }
    return t;
}

// Any NaN that the arithmetic of a kernel produces from infinities or NaN inputs, as one
// quiet NaN. The sign and payload of such a NaN depend on the operand order the compiler
// picks for an addition and are no part of the result: the output conversion turns every
// NaN into the same word, and the shrinkage decides alike for all of them.
void CanonicalNaNs(float* v, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (v[i] != v[i]) v[i] = __builtin_nanf("");
    }
}

std::string Flag(const char* name, int v) { return std::string(", ") + name + (v ? " on" : " off"); }

// ---- the filter-bank primitives ----

// Band lengths: the smallest blocks the vector kernels take (8), lengths they hand to the
// twin (6, 10: not a multiple of four), lengths whose interior (n - 8) is one or more
// eight-wide steps and a last four-wide one (12, 20, 36) or eight-wide steps only (16),
// R / 16 of the smallest class (32), and up to S / 2 of the largest (1024).
const int kBandLengths[] = {6, 8, 10, 12, 16, 20, 32, 36, 80, 640, 1024};

struct BandCase {
    int n;
    FloatKind kind;
    uint32_t seed;
    std::string Name() const { return "n " + std::to_string(n) + ", " + ::Name(kind) + ", seed " + std::to_string(seed); }
};

std::vector<BandCase> BandCases() {
    std::vector<BandCase> cases;
    for (int n : kBandLengths) {
        for (FloatKind kind : {FloatKind::Moderate, FloatKind::Edges}) cases.push_back({n, kind, uint32_t(n * 7 + int(kind))});
    }
    return cases;
}

std::vector<std::string> Names(const auto& cases) {
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.Name());
    return names;
}

std::string DescribeSource(const std::vector<float>& src, size_t index) {
    return "src[" + std::to_string(index) + "] = " + Show(src[index % src.size()]);
}

Check AnalyzeLevelCheck() {
    // Each length once with separate destinations and once with the approximation in the
    // companion line, as the chains call it.
    struct Case {
        BandCase band;
        bool shared;
        std::string Name() const { return band.Name() + (shared ? ", approximation in the companion line" : ""); }
    };
    std::vector<Case> cases;
    for (const BandCase& b : BandCases()) {
        cases.push_back({b, false});
        if (b.kind == FloatKind::Moderate) cases.push_back({b, true});
    }
    return {"AnalyzeLevel", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const Case& cs = cases[c];
                const int n = cs.band.n;
                const auto src = FloatInput(size_t(2 * n), cs.band.kind, cs.band.seed);
                float* companion = out.Floats("companion", size_t(2 * n));
                float* approx = cs.shared ? companion : out.Floats("approximation", size_t(n));
                float* detail = out.Floats("detail", size_t(2 * n));
                out.DescribeInputs([src, n](const std::string&, size_t i) { return DescribeSource(src, 2 * (i % size_t(n))); });
                k.AnalyzeLevel(src.data(), n, approx, companion, detail);
                CanonicalNaNs(companion, size_t(2 * n));
                CanonicalNaNs(approx, size_t(n));
                CanonicalNaNs(detail, size_t(2 * n));
            }};
}

Check ShrinkBandsCheck() {
    struct Case {
        int n;
        FloatKind kind;
        float t, u;
        uint8_t animation;
        std::string Name() const {
            return "n " + std::to_string(n) + ", " + ::Name(kind) + ", t " + Show(t) + ", u " + Show(u) +
                   Flag("animation", animation);
        }
    };
    std::vector<Case> cases;
    for (int n : kBandLengths) {
        for (uint8_t animation : {0, 1}) {
            cases.push_back({n, FloatKind::NearThresholds, 4.0f, 8.0f, animation});
            cases.push_back({n, FloatKind::Edges, 3000.0f, 30000.0f, animation});
        }
    }
    // Structure limits at and just above the cut below which nothing is shrunk.
    cases.push_back({64, FloatKind::NearThresholds, 4.0f, 0.1f, 0});
    cases.push_back({64, FloatKind::NearThresholds, 4.0f, 0.100000009f, 0});
    cases.push_back({64, FloatKind::NearThresholds, 0.0f, 0.0f, 1});
    return {"ShrinkBands", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const Case& cs = cases[c];
                float* a = out.CopyOf("companion", FloatInput(size_t(2 * cs.n), cs.kind, uint32_t(cs.n + 1)));
                float* b = out.CopyOf("detail", FloatInput(size_t(2 * cs.n), cs.kind, uint32_t(cs.n + 2)));
                k.ShrinkBands(cs.n, a, b, cs.t, cs.u, cs.animation);
            }};
}

Check RecoverLowBandCheck() {
    const std::vector<BandCase> cases = BandCases();
    return {"RecoverLowBand", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const BandCase& cs = cases[c];
                const auto src = FloatInput(size_t(2 * cs.n), cs.kind, cs.seed);
                float* dst = out.Floats("low band", size_t(cs.n));
                out.DescribeInputs([src](const std::string&, size_t i) { return DescribeSource(src, i); });
                k.RecoverLowBand(src.data(), cs.n, dst);
                CanonicalNaNs(dst, size_t(cs.n));
            }};
}

Check SynthesizeLevelCheck() {
    const std::vector<BandCase> cases = BandCases();
    return {"SynthesizeLevel", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const BandCase& cs = cases[c];
                const int n = cs.n;
                const auto approx = FloatInput(size_t(n), cs.kind, cs.seed);
                const auto companion = FloatInput(size_t(2 * n), cs.kind, cs.seed + 1);
                const auto detail = FloatInput(size_t(2 * n), cs.kind, cs.seed + 2);
                float* dst = out.Floats("signal", size_t(2 * n));
                out.DescribeInputs([approx](const std::string&, size_t i) { return DescribeSource(approx, i / 2); });
                k.SynthesizeLevel(approx.data(), companion.data(), detail.data(), n, dst);
                CanonicalNaNs(dst, size_t(2 * n));
            }};
}

// ---- the stages ----

struct Frame {
    int w, h, S, R;
    std::string Name() const {
        return std::to_string(w) + "x" + std::to_string(h) + " in " + std::to_string(S) + "x" + std::to_string(R);
    }
};
// The smallest frame and a PAL-sized one in the smallest class, 720p in the middle class,
// the largest frame in its class.
const Frame kFrames[] = {{16, 16, 1024, 512}, {720, 480, 1024, 512}, {1280, 720, 1536, 1280}, {1920, 1088, 2048, 1280}};

// A share [first, end) of the width w: all of it, the first or last of eight, one in the
// middle of four, a share ending in a single column pair, one that starts two columns
// into a group of eight and holds eight-column steps, then four columns and a single
// pair, or an empty one at the edge.
enum class Share { Whole, FirstOfEight, LastOfEight, SecondOfFour, OddPairs, Ragged, EmptyAtEdge };
const char* Name(Share s) {
    switch (s) {
    case Share::Whole: return "the whole range";
    case Share::FirstOfEight: return "first of eight shares";
    case Share::LastOfEight: return "last of eight shares";
    case Share::SecondOfFour: return "second of four shares";
    case Share::OddPairs: return "share of an odd number of pairs";
    case Share::Ragged: return "share from column 6 of 8k + 6 columns";
    case Share::EmptyAtEdge: return "empty share at the edge";
    }
    return "";
}
std::pair<int, int> Range(Share s, int length) {
    switch (s) {
    case Share::Whole: return {0, length};
    case Share::FirstOfEight: return {0, length / 8};
    case Share::LastOfEight: return {length - length / 8, length};
    case Share::SecondOfFour: return {length / 4, length / 2};
    case Share::OddPairs: return {2, length - 4 > 2 ? length - 4 : length};
    case Share::Ragged: return {6, 6 + 8 * ((length - 16) / 16) + 6};
    case Share::EmptyAtEdge: return {length, length};
    }
    return {0, 0};
}

Check TransformColumnsCheck() {
    struct Case {
        Frame frame;
        int pitchExtra, slot;
        uint8_t perField, animation;
        bool thresholdsOn;
        PixelKind kind;
        Share share;
        // Columns [first, end) in place of the share, where first >= 0.
        int first = -1, end = -1;
        // Where planeLine >= 0, the luma plane is placed so that its first image column
        // lies planeLine bytes into a 64-byte line.
        int planeLine = -1;
        std::string Name() const {
            return frame.Name() + ", pitch +" + std::to_string(pitchExtra) + ", slot " + std::to_string(slot) +
                   Flag("per-field", perField) + Flag("animation", animation) + Flag("thresholds", thresholdsOn) +
                   ", " + ::Name(kind) + ", " +
                   (first >= 0 ? "columns " + std::to_string(first) + ".." + std::to_string(end) : ::Name(share)) +
                   (planeLine >= 0 ? ", image columns " + std::to_string(planeLine) + " bytes into a line" : "");
        }
    };
    std::vector<Case> cases;
    int n = 0;
    for (const Frame& f : kFrames) {
        for (uint8_t perField : {0, 1}) {
            for (PixelKind kind : {PixelKind::FullRange, PixelKind::Noise}) {
                const uint8_t animation = uint8_t((n / 2) % 2);
                cases.push_back({f, n % 2 ? 0 : 6, n % 3, perField, animation, kind == PixelKind::Noise, kind,
                                 Share::Whole});
                ++n;
            }
        }
        // The shares at the edges (with their pad columns) and in the middle.
        for (Share s : {Share::FirstOfEight, Share::LastOfEight, Share::SecondOfFour, Share::OddPairs,
                        Share::EmptyAtEdge}) {
            if (f.w / 8 < 2 && s != Share::EmptyAtEdge) continue;
            cases.push_back({f, 2, 1, uint8_t(n % 2), 0, true, PixelKind::Noise, s});
            ++n;
        }
        // The ragged share in both modes: its last steps are four columns and one pair.
        for (uint8_t perField : {0, 1}) cases.push_back({f, 2, 2, perField, 1, true, PixelKind::Noise, Share::Ragged});
    }
    cases.push_back({kFrames[1], 0, 0, 0, 1, false, PixelKind::FullRange, Share::Whole});
    // Shares cut across the steps of sixteen and of eight columns (one column per lane) and
    // the steps for the rest of a share: a sixteen- then an eight-column step from the
    // first column and up to the last one, an eight-column step alone at either edge,
    // steps from a column that is not a multiple of 8 ending in a single pair at the edge
    // or in four columns and a pair; and the classes of larger frames, one wider than
    // 2048 and one taller than its stride.
    const Frame wide{2560, 1440, 3072, 1536}, tall{1088, 1920, 1536, 2048};
    struct Cut {
        Frame frame;
        int first, end;
    };
    for (const Cut& cut : {Cut{kFrames[1], 0, 24}, Cut{kFrames[1], 696, 720}, Cut{kFrames[1], 0, 8},
                           Cut{kFrames[0], 8, 16}, Cut{kFrames[2], 1262, 1280}, Cut{kFrames[3], 10, 32},
                           Cut{wide, 2240, 2560}, Cut{tall, 0, 136},
                           // Steps of sixteen columns and a short last one under masks: two
                           // columns alone at either edge, sixteen then fourteen, sixteen then
                           // twelve up to the edge, fourteen alone from the first column.
                           Cut{kFrames[1], 0, 2}, Cut{kFrames[1], 718, 720}, Cut{kFrames[2], 2, 32},
                           Cut{kFrames[3], 1892, 1920}, Cut{kFrames[0], 0, 14}}) {
        for (uint8_t perField : {0, 1}) {
            cases.push_back({cut.frame, 2, n % 3, perField, uint8_t(n % 2), n % 4 != 3, PixelKind::Noise,
                             Share::Whole, cut.first, cut.end});
            ++n;
        }
    }

    // The plane's lines against the steps: the image columns on whole 64-byte lines of the
    // plane or half a line in (where the pipeline's blocks place them), under shares from
    // the first column, from column 8, of sixteen columns and a short rest, and at the
    // right edge.
    for (int planeLine : {0, 32}) {
        for (const Cut& cut : {Cut{kFrames[1], 0, 720}, Cut{kFrames[1], 8, 64}, Cut{kFrames[1], 0, 24},
                               Cut{kFrames[1], 0, 22}, Cut{kFrames[3], 1880, 1920}}) {
            cases.push_back({cut.frame, 2, n % 3, uint8_t(n % 2), uint8_t((n / 2) % 2), true, PixelKind::Noise,
                             Share::Whole, cut.first, cut.end, planeLine});
            ++n;
        }
    }

    return {"TransformColumns", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const Case& cs = cases[c];
                const Frame& f = cs.frame;
                const PlaneGeometry g = WithFrame(PlaneGeometryFor(f.S, f.R), f.w, f.h);
                const int pitch = f.w + cs.pitchExtra;
                const auto source = PixelWords(size_t(pitch) * f.h, cs.kind, uint32_t(c + 1));
                const auto thresholds = Thresholds(cs.thresholdsOn);
                float* const lumaOut = out.Floats("LumaPlane", g.N);
                float* luma = lumaOut;
                // Where the case places the plane, the kernel writes a copy of the output
                // buffer at that place (within 16 floats more than the plane), then the copy
                // goes back into the output.
                std::vector<float> placed;
                if (cs.planeLine >= 0) {
                    placed.resize(g.N + 16);
                    const auto line = [&](const float* p) { return int(reinterpret_cast<uintptr_t>(p + g.pl) % 64); };
                    luma = placed.data();
                    while (line(luma) != cs.planeLine) ++luma;
                    std::memcpy(luma, lumaOut, g.N * sizeof(float));
                }
                float* rings[kChromaRings];
                const char* names[kChromaRings] = {"ChromaRing1A", "ChromaRing1B", "ChromaRing2A", "ChromaRing2B"};
                for (int r = 0; r < kChromaRings; ++r) rings[r] = out.Floats(names[r], 3 * g.chromaSlot);
                GuardedBuffer scratch("RowScratch", sizeof(float), g.rowScratchFloats, true);
                const auto [first, end] = cs.first >= 0 ? std::pair{cs.first, cs.end} : Range(cs.share, f.w);
                k.TransformColumns(&g, source.data(), pitch, luma, rings, cs.slot, thresholds.data(), cs.perField,
                                   cs.animation, first, end, static_cast<float*>(scratch.data()));
                if (luma != lumaOut) std::memcpy(lumaOut, luma, g.N * sizeof(float));
                EXPECT_EQ(scratch.GuardDamage(), "") << "RowScratch, case " << cs.Name();
            }};
}

Check AnalyzeLumaRowCheck() {
    struct Case {
        int S;
        FloatKind kind;
        bool thresholdsOn;
        uint8_t animation;
        std::string Name() const {
            return "S " + std::to_string(S) + ", " + ::Name(kind) + Flag("thresholds", thresholdsOn) +
                   Flag("animation", animation);
        }
    };
    std::vector<Case> cases;
    for (int S : {1024, 1536, 2048}) {
        for (uint8_t animation : {0, 1}) {
            cases.push_back({S, FloatKind::Moderate, true, animation});
            cases.push_back({S, FloatKind::Edges, true, animation});
        }
        cases.push_back({S, FloatKind::Moderate, false, 0});
    }
    return {"AnalyzeLumaRow", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const Case& cs = cases[c];
                auto row = FloatInput(size_t(cs.S), cs.kind, uint32_t(cs.S + c));
                // Moderate rows scaled down so that the shrinkage of levels 3 and 4 acts.
                if (cs.kind == FloatKind::Moderate) {
                    for (float& v : row) v *= 0.004f;
                }
                const auto thresholds = Thresholds(cs.thresholdsOn);
                float* a = out.Floats("ring A row", size_t(cs.S));
                float* b = out.Floats("ring B row", size_t(cs.S));
                float* x0 = out.Floats("x0", size_t(cs.S) + 4);
                float* x1 = out.Floats("x1", size_t(cs.S) + 4);
                k.AnalyzeLumaRow(row.data(), cs.S, a, b, thresholds.data(), cs.animation, x0, x1);
                for (float* v : {a, b}) CanonicalNaNs(v, size_t(cs.S));
                for (float* v : {x0, x1}) CanonicalNaNs(v, size_t(cs.S) + 4);
            }};
}

Check WriteOutputRowsCheck() {
    struct Case {
        Frame frame;
        int pitchExtra;
        uint8_t perField;
        int part;
        Share share;
        // Bounds [first, end) given directly instead of by the share when first >= 0.
        int first = -1, end = -1;
        std::string Name() const {
            return frame.Name() + ", pitch +" + std::to_string(pitchExtra) + Flag("per-field", perField) + ", part " +
                   std::to_string(part) + ", " +
                   (first >= 0 ? "rows " + std::to_string(first) + ".." + std::to_string(end) : ::Name(share));
        }
    };
    std::vector<Case> cases;
    for (const Frame& f : kFrames) {
        for (uint8_t perField : {0, 1}) {
            for (int part : {0, 1}) cases.push_back({f, part ? 8 : 0, perField, part, Share::Whole});
        }
        for (Share s : {Share::FirstOfEight, Share::LastOfEight, Share::SecondOfFour, Share::OddPairs,
                        Share::EmptyAtEdge}) {
            cases.push_back({f, 0, uint8_t(s == Share::LastOfEight || s == Share::OddPairs), 1, s});
        }
    }
    // The vector kernels take eight rows and eight pixels per step: widths that end in a
    // step of four pixels, parts whose row count leaves single rows after the groups of
    // eight, and odd bounds (halved downwards) that start and end a group anywhere.
    const Frame ragged[] = {{20, 24, 1024, 512}, {1940, 1080, 2048, 1280}, {724, 484, 1024, 512}};
    for (const Frame& f : ragged) {
        for (uint8_t perField : {0, 1}) {
            for (int part : {0, 1}) cases.push_back({f, part ? 0 : 4, perField, part, Share::Whole});
        }
        cases.push_back({f, 0, 0, 1, Share::Whole, 3, f.h - 5});
        cases.push_back({f, 2, 1, 0, Share::Whole, 5, 5 + 2 * 9 + 1});
    }
    return {"WriteOutputRows", Names(cases), [cases](const WaveletKernels& k, size_t c, Outputs& out) {
                const Case& cs = cases[c];
                const Frame& f = cs.frame;
                const PlaneGeometry g = WithFrame(PlaneGeometryFor(f.S, f.R), f.w, f.h);
                const int pitch = f.w + cs.pitchExtra;
                const auto luma = FloatInput(g.N, FloatKind::Edges, uint32_t(c + 3));
                const auto chroma = PixelWords(g.chromaOutSamples, PixelKind::FullRange, uint32_t(c + 5));
                // The two chroma planes: the even and odd words of one draw.
                std::vector<int16_t> cb(g.chromaOutSamples), cr(g.chromaOutSamples);
                for (size_t i = 0; i < g.chromaOutSamples; ++i) {
                    cb[i] = chroma[2 * i];
                    cr[i] = chroma[2 * i + 1];
                }
                int16_t* image = out.Words("image", size_t(pitch) * f.h * 3);
                out.DescribeInputs([luma, g, pitch, perField = cs.perField](const std::string&, size_t i) {
                    // The plane row of image row y, as the output maps it.
                    const int x = int(i / 3 % size_t(pitch)), y = int(i / 3 / size_t(pitch));
                    const int r = perField ? (y % 2) * (g.R / 2) + (g.R - g.h) / 4 + y / 2 : (g.R - g.h) / 2 + y;
                    if (x >= g.w) return std::string("outside the frame");
                    return "luma " + Show(luma[size_t(r) * g.S + g.pl + x]);
                });
                const auto [first, end] = cs.first >= 0 ? std::pair{cs.first, cs.end} : Range(cs.share, f.h);
                k.WriteOutputRows(&g, luma.data(), cb.data(), cr.data(), image, pitch, cs.perField, cs.part, first,
                                  end);
            }};
}

TEST(WaveletKernels, EveryLevelMatchesTheScalarTwins) {
    testsupport::RunKernelChecks(FillWaveletKernels,
                                 std::vector<Check>{AnalyzeLevelCheck(), ShrinkBandsCheck(), RecoverLowBandCheck(),
                                                    SynthesizeLevelCheck(), TransformColumnsCheck(),
                                                    AnalyzeLumaRowCheck(), WriteOutputRowsCheck()});
}

// The scalar table holds the twins, the SSE3 table the SSE3 kernels and the AVX2 table the
// AVX2 kernels, entry by entry; the AVX-512 table its own kernels or the AVX2 ones.
TEST(WaveletKernels, FillPutsEachLevelsKernelsInItsEntries) {
    auto entries = [](platform::KernelLevel level) {
        WaveletKernels t{};
        FillWaveletKernels(level, &t);
        return std::vector<const void*>{reinterpret_cast<const void*>(t.AnalyzeLevel),
                                        reinterpret_cast<const void*>(t.ShrinkBands),
                                        reinterpret_cast<const void*>(t.RecoverLowBand),
                                        reinterpret_cast<const void*>(t.SynthesizeLevel),
                                        reinterpret_cast<const void*>(t.TransformColumns),
                                        reinterpret_cast<const void*>(t.AnalyzeLumaRow),
                                        reinterpret_cast<const void*>(t.WriteOutputRows)};
    };
    const auto s = entries(platform::KernelLevel::Scalar);
    const auto v = entries(platform::KernelLevel::Sse3);
    const auto a = entries(platform::KernelLevel::Avx2);
    const auto z = entries(platform::KernelLevel::Avx512);
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_NE(s[i], nullptr) << "entry " << i;
        EXPECT_NE(v[i], nullptr) << "entry " << i;
        EXPECT_NE(s[i], v[i]) << "entry " << i << " is the same kernel at the scalar and SSE3 levels";
        EXPECT_NE(a[i], v[i]) << "entry " << i << " is the same kernel at the SSE3 and AVX2 levels";
        EXPECT_NE(a[i], s[i]) << "entry " << i;
        EXPECT_NE(z[i], v[i]) << "entry " << i << " is the same kernel at the SSE3 and AVX-512 levels";
        EXPECT_NE(z[i], s[i]) << "entry " << i;
    }
    WaveletKernels avx512{};
    FillWaveletKernels(platform::KernelLevel::Avx512, &avx512);
    EXPECT_EQ(avx512.TransformColumns, &TransformColumnsAvx512);
}

}  // namespace
