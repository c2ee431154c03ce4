// No memory is allocated per frame: this executable replaces the heap functions of the
// whole program with counting ones and renders many frames of one size.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc and free; there the
// count covers operator new and the plug-in's own block allocations only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hostkit.h"
#include "platform/aligned_memory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNT_MALLOC 0
#else
#define COUNT_MALLOC 1
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
inline void Count() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    Count();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    Count();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    Count();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    Count();
    void* p = __libc_memalign(a, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif

void* operator new(size_t n) {
#if !COUNT_MALLOC
    Count();
#endif
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// Every delete goes through one function the compiler does not see into: inlined, a free()
// of memory from the operator new above reads to it as a mismatched pair, which it is not.
namespace {
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

YCPixel Pixel(int frame, int x, int y) {
    return YCPixel{int16_t((frame * 13 + x * 3 + y * 5) % 4000), int16_t((x - y) % 512), int16_t((frame - x) % 512)};
}

TEST(Allocation, NoneAcrossManyFramesOfOneSize) {
    hostkit::HostOptions options;
    options.workers = 8;
    options.poolThreads = 4;
    hostkit::Host host(options);
    // Every stage on: both pre-filters, rounding mode 2.
    host.SetCheck(2, 1);
    host.SetCheck(3, 1);
    host.SetTrack(3, 2);
    host.UpdateSettings();
    const int width = 720, height = 570;
    host.SetClip(60, width, height, [=](int frame, YCPixel* dst, int pitch) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dst[size_t(y) * pitch + x] = Pixel(frame, x, y);
        return true;
    });
    // The first frame of the size allocates the working buffers (and the host its cache).
    host.ProcessFrame(0);
    host.ProcessFrame(1);

    const size_t blocksBefore = platform::AllocationCountForTesting();
    g_counting = true;
    for (int n = 2; n < 40; ++n) host.ProcessFrame(n);
    host.ProcessFrame(55);  // a jump: three frames prepared
    host.SaveStart();       // the ring emptied: three again
    host.ProcessFrame(56);
    host.UpdateSettings();
    host.ProcessFrame(59);  // the last frame, mirrored neighbour
    host.ProcessFrame(0);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(platform::AllocationCountForTesting(), blocksBefore);
}

}  // namespace
