// Working planes of one size class for the wavelet stage tests, 16-byte aligned and filled
// with a sentinel so that any write outside the expected elements shows.
#pragma once

#include <mm_malloc.h>

#include <cstring>
#include <vector>

#include "driver/jobs.h"
#include "host/host_records.h"
#include "kernel_compare.h"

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
          scratch(size_t(8) * (stride + 4)) {}
    int S, R;
    AlignedFloats luma, ring1A, ring1B, ring2A, ring2B, lumaRingA, lumaRingB, scratch;

    const float* ChromaColumn(const AlignedFloats& ring, int slot, int u) const {
        return ring.data() + (size_t(S / 2) * slot + u) * R;
    }
    TransformJob Job(const YCPixel* source, int slot, const float* thresholds, uint8_t perField,
                     uint8_t animation) {
        TransformJob job{};
        job.sourceImage = source;
        job.slot = slot;
        job.stride = S;
        job.rows = R;
        job.lumaPlane = luma.data();
        job.chromaRing1A = ring1A.data();
        job.chromaRing2A = ring2A.data();
        job.chromaRing1B = ring1B.data();
        job.chromaRing2B = ring2B.data();
        job.thresholds = thresholds;
        job.perField = perField;
        job.animation = animation;
        job.lumaRingA = lumaRingA.data();
        job.lumaRingB = lumaRingB.data();
        return job;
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
