// Working planes of one size class for the wavelet stage tests, 16-byte aligned and filled
// with a sentinel so that any write outside the expected elements shows.
#pragma once

#include <mm_malloc.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "kernel_compare.h"
#include "wavelet/plane_geometry.h"
#include "wavelet/wavelet_kernels.h"

namespace wavelettest {

constexpr float kPlaneSentinel = -99999.5f;

class AlignedFloats {
public:
    explicit AlignedFloats(size_t count) : count_(count), data_(static_cast<float*>(_mm_malloc(count * 4 + 16, 16))) {
        Fill(kPlaneSentinel);
    }
    ~AlignedFloats() { _mm_free(data_); }
    AlignedFloats(const AlignedFloats& o) : AlignedFloats(o.count_) { std::memcpy(data_, o.data_, count_ * 4); }
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    void Fill(float v) {
        for (size_t i = 0; i < count_; ++i) data_[i] = v;
    }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](size_t i) { return data_[i]; }
    float operator[](size_t i) const { return data_[i]; }
    size_t size() const { return count_; }

private:
    size_t count_;
    float* data_;
};

// LumaPlane, the four chroma ring arrays, the luma ring arrays and one RowScratch.
struct Planes {
    Planes(int stride, int rows)
        : S(stride),
          R(rows),
          luma(size_t(stride) * rows),
          ring1A(size_t(3) * (stride / 2) * rows),
          ring1B(ring1A.size()),
          ring2A(ring1A.size()),
          ring2B(ring1A.size()),
          lumaRingA(size_t(3) * rows * stride),
          lumaRingB(lumaRingA.size()),
          scratch(PlaneGeometryFor(stride, rows).rowScratchFloats) {}
    int S, R;
    AlignedFloats luma, ring1A, ring1B, ring2A, ring2B, lumaRingA, lumaRingB, scratch;

    const float* ChromaColumn(const AlignedFloats& ring, int slot, int u) const {
        return ring.data() + (size_t(S / 2) * slot + u) * R;
    }
    // The four chroma rings in the order the vertical stage takes them.
    struct Rings {
        float* ring[kChromaRings];
    };
    Rings ChromaRings() { return {{ring1A.data(), ring1B.data(), ring2A.data(), ring2B.data()}}; }
    // One share [first, end) of the vertical stage `fn` over these planes, for the w by h
    // image of 16-bit words at `source` (pitch in pixels), with the given RowScratch.
    template <class Fn>
    void Transform(Fn fn, int w, int h, const int16_t* source, ptrdiff_t pitch, int slot, const float* thresholds,
                   uint8_t perField, uint8_t animation, int first, int end, float* rowScratch) {
        const PlaneGeometry g = WithFrame(PlaneGeometryFor(S, R), w, h);
        const Rings rings = ChromaRings();
        fn(&g, source, pitch, luma.data(), rings.ring, slot, thresholds, perField, animation, first, end, rowScratch);
    }
};

// Every plane of a and b bit for bit.
inline ::testing::AssertionResult SamePlanes(const Planes& a, const Planes& b) {
    const std::pair<const char*, const AlignedFloats Planes::*> planes[] = {
        {"LumaPlane", &Planes::luma},       {"ChromaRing1A", &Planes::ring1A}, {"ChromaRing1B", &Planes::ring1B},
        {"ChromaRing2A", &Planes::ring2A},  {"ChromaRing2B", &Planes::ring2B}, {"LumaRingA", &Planes::lumaRingA},
        {"LumaRingB", &Planes::lumaRingB},
    };
    for (const auto& [name, member] : planes) {
        const AlignedFloats& x = a.*member;
        const AlignedFloats& y = b.*member;
        auto r = testsupport::SameBits(x.data(), y.data(), x.size());
        if (!r) return r << " in " << name;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace wavelettest
