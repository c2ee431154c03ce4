// Test fixtures of the pre-filters: a set of host-style images with guard pixels, both
// forms of each filter (the vector kernel and its scalar twin), and image generators.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "kernel_compare.h"
#include "prefilter/prefilter_kernels.h"

namespace pftest {

using testsupport::GuardedImage;

// Value of every output pixel before a filter runs, so that untouched pixels show.
constexpr int16_t kUnwritten = 0x3C3C;

inline int16_t& Sample(YCPixel& p, int component) {
    return component == 0 ? p.y : component == 1 ? p.cb : p.cr;
}
inline int16_t Sample(const YCPixel& p, int component) {
    return component == 0 ? p.y : component == 1 ? p.cb : p.cr;
}
inline const char* ComponentName(int component) { return component == 0 ? "Y" : component == 1 ? "Cb" : "Cr"; }

// The images of one filter run: source / current, previous, next, and the two outputs,
// each pitch pixels a row (pitch > width, so that columns beyond the width exist).
struct Frame {
    Frame(int width, int height, int pitchExtra = 8)
        : w(width), h(height), pitch(width + pitchExtra),
          current(pitch, height), previous(pitch, height), next(pitch, height),
          edit(pitch, height), temp(pitch, height) {
        ClearOutputs();
    }
    void ClearOutputs() {
        for (GuardedImage* img : {&edit, &temp})
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < pitch; ++x) img->at(x, y) = YCPixel{kUnwritten, kUnwritten, kUnwritten};
    }
    // Fills every component of every pixel (the whole pitch) of an image.
    static void Fill(GuardedImage& img, const std::function<int16_t(int x, int y, int c)>& value) {
        for (int y = 0; y < img.rows(); ++y)
            for (int x = 0; x < img.pitch(); ++x)
                for (int c = 0; c < 3; ++c) Sample(img.at(x, y), c) = value(x, y, c);
    }
    void FillAll(const std::function<int16_t(int x, int y, int c)>& value) {
        Fill(current, value);
        Fill(previous, value);
        Fill(next, value);
    }

    int w, h, pitch;
    GuardedImage current, previous, next, edit, temp;
};

// The pixels of an image as the filters take them: Y, Cb, Cr words, three per pixel.
inline const int16_t* Words(const YCPixel* image) { return reinterpret_cast<const int16_t*>(image); }
inline int16_t* Words(YCPixel* image) { return reinterpret_cast<int16_t*>(image); }
static_assert(sizeof(YCPixel) == 3 * sizeof(int16_t), "a pixel is three 16-bit words");

// ---- The two forms of each filter ----

using MpegFn = MpegNoiseFilterFn*;
using MosquitoFn = MosquitoNoiseFilterFn*;

struct MpegForm {
    const char* name;
    MpegFn fn;
};
struct MosquitoForm {
    const char* name;
    MosquitoFn fn;
};
inline const std::array<MpegForm, 2> kMpegForms = {
    {{"sse3", MpegNoiseFilterSse3}, {"scalar", MpegNoiseFilterScalar}}};
inline const std::array<MosquitoForm, 2> kMosquitoForms = {
    {{"sse3", MosquitoNoiseFilterSse3}, {"scalar", MosquitoNoiseFilterScalar}}};

// The mosquito filter's variants, as the animation flag selects them.
constexpr uint8_t kStandard = 0;
constexpr uint8_t kAnimation = 1;

inline void PrintTo(const MpegForm& form, std::ostream* os) { *os << form.name; }
inline void PrintTo(const MosquitoForm& form, std::ostream* os) { *os << form.name; }

struct alignas(16) MpegScratchBuffer {
    uint8_t bytes[400];
};

// Runs the MPEG filter from frame.current into frame.edit, rows [first, end) (the whole
// frame by default), split into `bands` calls the way the worker splits them.
inline void RunMpeg(MpegFn fn, Frame& f, int fieldCount, uint8_t animation, int bands = 1, int first = 0,
                    int end = -1) {
    if (end < 0) end = f.h;
    auto scratch = std::make_unique<MpegScratchBuffer>();
    const int rows = end - first;
    for (int i = 0; i < bands; ++i)
        fn(Words(f.current.data()), Words(f.edit.data()), f.pitch, f.w, f.h, fieldCount, animation,
           first + rows * i / bands, first + rows * (i + 1) / bands, scratch->bytes);
}

// Runs the mosquito filter from frame.current (with frame.previous and frame.next) into
// frame.temp, likewise.
inline void RunMosquito(MosquitoFn fn, Frame& f, int fieldCount, uint8_t animation, int bands = 1, int first = 0,
                        int end = -1) {
    if (end < 0) end = f.h;
    const int rows = end - first;
    for (int i = 0; i < bands; ++i)
        fn(Words(f.current.data()), Words(f.previous.data()), Words(f.next.data()), Words(f.temp.data()), f.pitch,
           f.w, f.h, fieldCount, animation, first + rows * i / bands, first + rows * (i + 1) / bands);
}

// True when, in `out`, rows [first, end) hold something other than kUnwritten only in
// their first w pixels, the other rows are untouched, and the guards are intact.
inline ::testing::AssertionResult OnlyBandWritten(const Frame& f, const GuardedImage& out, int first, int end) {
    if (!out.GuardsIntact()) return ::testing::AssertionFailure() << "guard pixels around the image changed";
    GuardedImage& o = const_cast<GuardedImage&>(out);
    for (int y = 0; y < f.h; ++y) {
        const bool inBand = y >= first && y < end;
        for (int x = inBand ? f.w : 0; x < f.pitch; ++x) {
            const YCPixel& p = o.at(x, y);
            if (p.y != kUnwritten || p.cb != kUnwritten || p.cr != kUnwritten)
                return ::testing::AssertionFailure() << "pixel x " << x << ", y " << y << " written (band " << first
                                                     << ".." << end << ", width " << f.w << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- Image generators ----

enum class Range { Video, Full };
inline const char* RangeName(Range r) { return r == Range::Video ? "video" : "full"; }

// Smooth areas with noise, a few edges and scattered outliers: enough similar neighbours
// for the filters to act, and enough extremes to reach saturation in the full range.
inline void FillNatural(GuardedImage& img, testsupport::Rng& rng, Range range) {
    const int lo[3] = {range == Range::Video ? 0 : -32768, range == Range::Video ? -2048 : -32768,
                       range == Range::Video ? -2048 : -32768};
    const int hi[3] = {range == Range::Video ? 4096 : 32767, range == Range::Video ? 2048 : 32767,
                       range == Range::Video ? 2048 : 32767};
    for (int c = 0; c < 3; ++c) {
        const float base = rng.Uniform(float(lo[c]), float(hi[c]));
        const float gx = rng.Uniform(-40.f, 40.f), gy = rng.Uniform(-40.f, 40.f);
        const int edgeX = rng.Int(0, img.pitch() - 1);
        const int edgeJump = rng.Int(lo[c] - hi[c], hi[c] - lo[c]) / 2;
        const int noise = rng.Int(0, range == Range::Video ? 40 : 2000);
        for (int y = 0; y < img.rows(); ++y) {
            for (int x = 0; x < img.pitch(); ++x) {
                int v;
                const int pick = rng.Int(0, 99);
                if (pick < 4) {
                    v = rng.Int(lo[c], hi[c]);  // outlier
                } else if (range == Range::Full && pick < 7) {
                    v = rng.Int(0, 1) ? 32767 - rng.Int(0, 20) : -32768 + rng.Int(0, 20);
                } else {
                    v = int(base + gx * x + gy * y) + (x >= edgeX ? edgeJump : 0) + rng.Int(-noise, noise);
                }
                Sample(img.at(x, y), c) = int16_t(std::clamp(v, lo[c], hi[c]));
            }
        }
    }
}

// A neighbouring frame: the given one moved by (dx, dy) with a little noise, sometimes
// replaced by unrelated values.
inline void FillNeighbour(GuardedImage& img, GuardedImage& from, testsupport::Rng& rng, Range range, int dx,
                          int dy) {
    const int noise = range == Range::Video ? 12 : 400;
    for (int y = 0; y < img.rows(); ++y) {
        for (int x = 0; x < img.pitch(); ++x) {
            const int sx = std::clamp(x + dx, 0, img.pitch() - 1), sy = std::clamp(y + dy, 0, img.rows() - 1);
            for (int c = 0; c < 3; ++c) {
                int v = Sample(from.at(sx, sy), c) + rng.Int(-noise, noise);
                if (rng.Int(0, 99) < 3) v = rng.Int(-32768, 32767);
                Sample(img.at(x, y), c) = int16_t(std::clamp(v, -32768, 32767));
            }
        }
    }
}

}  // namespace pftest
