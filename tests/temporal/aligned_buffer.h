// 16-byte aligned test buffers, like the filter's working planes.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

namespace testsupport {

// Owns a fixed number of elements in 16-byte aligned memory, each set to the fill value on
// construction and released with the object; copying is deleted because two owners would free the
// same block.
template <class T>
class AlignedBuffer {
public:
    explicit AlignedBuffer(size_t count, T fill = T())
        : count_(count), data_(static_cast<T*>(_mm_malloc(count * sizeof(T) + 16, 16))) {
        for (size_t i = 0; i < count_; ++i) data_[i] = fill;
    }
    ~AlignedBuffer() { _mm_free(data_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    // Copies this buffer's own count without comparing sizes, so other must hold at least as many
    // elements.
    void CopyFrom(const AlignedBuffer& other) { std::memcpy(data_, other.data_, count_ * sizeof(T)); }

private:
    size_t count_;
    T* data_;
};

}  // namespace testsupport
