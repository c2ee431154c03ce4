// The wavelet stages run by eight threads at once on the shares the workers hand out,
// each with its own scratch: the planes and the image equal those of one thread, and
// (under ThreadSanitizer) no two threads touch the same element.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "kernel_compare.h"
#include "planes.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelettest::AlignedFloats;
using wavelettest::Planes;

// The image of 160 by 96 sits inside planes of 256 by 128. These sizes divide evenly: eight
// threads get 20 columns or 16 plane rows each, and four pairs of threads get 24 image rows each.
constexpr int kW = 160, kH = 96, kS = 256, kR = 128;

// Each thread gets its own copy of work, but whatever the lambda captured by reference stays
// shared. Joining every thread before returning keeps those references valid and finishes one
// stage before the next reads its planes.
void RunOnThreads(int count, const std::function<void(int, int)>& work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(work, i, count);
    for (auto& t : threads) t.join();
}

std::vector<YCPixel> Picture(uint32_t seed) {
    testsupport::Rng rng(seed);
    std::vector<YCPixel> pixels(size_t(kW) * kH);
    for (auto& p : pixels) {
        p = YCPixel{int16_t(500 + rng.Int(-8, 8)), int16_t(rng.Int(-8, 8)), int16_t(rng.Int(-8, 8))};
    }
    return pixels;
}

// Luma group, then chroma group: four zeroing thresholds followed by four structure limits of four
// times their size, such as 2 and 8.
const float kThresholds[kThresholdCount] = {2, 3, 4, 5, 8, 12, 16, 20, 2, 3, 4, 5, 8, 12, 16, 20};

TEST(WaveletStagesOnEightThreads, SameAsOneThread) {
    for (uint8_t perField : {0, 1}) {
        SCOPED_TRACE("per-field " + std::to_string(perField));
        auto pixels = Picture(3 + perField);
        const int16_t* words = reinterpret_cast<const int16_t*>(pixels.data());
        const PlaneGeometry g = WithFrame(PlaneGeometryFor(kS, kR), kW, kH);

        Planes one(kS, kR), eight(kS, kR);
        std::vector<AlignedFloats> scratch;
        // The row stage splits a buffer into two lines of kS + 4 floats, 520 together.
        for (int i = 0; i < 8; ++i) scratch.emplace_back(g.rowScratchFloats);
        auto stages = [&](Planes& planes, int threads) {
            RunOnThreads(threads, [&](int i, int n) {
                // Thread 3 of 8 transforms columns 60 to 79. The ring slot passed here, 2, must
                // agree with the row offset in the next stage.
                planes.Transform(TransformColumnsSse3, kW, kH, words, kW, 2, kThresholds, perField, 0, i * kW / n,
                                 (i + 1) * kW / n, scratch[i].data());
            });
            // A luma row crosses the columns of all threads, so this stage may start only after
            // the column threads have been joined.
            RunOnThreads(threads, [&](int i, int n) {
                float* x0 = scratch[i].data();
                for (int y = i * kR / n; y < (i + 1) * kR / n; ++y) {
                    const size_t row = (size_t(2) * kR + y) * kS;
                    AnalyzeLumaRowSse3(planes.luma.data() + size_t(y) * kS, kS, planes.lumaRingA.data() + row,
                                       planes.lumaRingB.data() + row, kThresholds, 0, x0, x0 + kS + 4);
                }
            });
        };
        stages(one, 1);
        stages(eight, 8);
        EXPECT_TRUE(wavelettest::SamePlanes(one, eight));

        // Output: pairs of threads, even ones on part 0, odd ones on part 1.
        std::vector<int16_t> cb(size_t(kS / 2) * kR), cr(size_t(kS / 2) * kR);
        testsupport::Rng rng(8);
        for (size_t k = 0; k < cb.size(); ++k) {
            cb[k] = int16_t(rng.Int(-99, 99));
            cr[k] = int16_t(rng.Int(-99, 99));
        }
        testsupport::GuardedImage single(kW, kH), paired(kW, kH);
        auto output = [&](testsupport::GuardedImage& image, int part, int first, int end) {
            WriteOutputRowsSse3(&g, one.luma.data(), cb.data(), cr.data(), reinterpret_cast<int16_t*>(image.data()), kW,
                                perField, part, first, end);
        };
        output(single, 0, 0, kH);
        output(single, 1, 0, kH);
        RunOnThreads(8, [&](int i, int n) {
            const int pairs = n / 2, k = i / 2;
            // Threads 4 and 5 both get rows 48 to 71, one for part 0 and one for part 1, so the
            // two parts must write different elements of the same rows.
            output(paired, i % 2, kH * k / pairs, kH * (k + 1) / pairs);
        });
        EXPECT_TRUE(testsupport::SameImage(single.data(), paired.data(), kW, kH, kW));
        EXPECT_TRUE(paired.GuardsIntact());
    }
}

}  // namespace
