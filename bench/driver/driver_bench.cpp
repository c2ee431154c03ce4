// The spine's own cost, apart from the stages: dispatching one stage over the host
// kit's worker pool, and a whole ProcessFrame in steady playback with every stage
// routine replaced by one that does nothing (fetch, padding, job records, eleven
// dispatches).
#include <benchmark/benchmark.h>

#include "driver/kernel_tables.h"
#include "driver/filter_state.h"
#include "hostkit.h"

namespace {

void ONDREL_CDECL Nothing(int32_t, int32_t, void*, void*) {}

void BM_RunOnWorkerThreads(benchmark::State& state) {
    hostkit::HostOptions options;
    options.workers = 8;
    options.poolThreads = static_cast<int>(state.range(0));
    options.recordCalls = false;
    hostkit::Host host(options);
    HostServices* services = host.Filter()->services;
    for (auto _ : state) services->RunOnWorkerThreads(&Nothing, nullptr, nullptr);
}
BENCHMARK(BM_RunOnWorkerThreads)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

// Tables whose stage kernels do nothing.
KernelTables NoStages() {
    KernelTables t = KernelTablesAt(platform::KernelLevel::Scalar);
    t.prefilter.MpegNoiseFilter = [](const int16_t*, int16_t*, ptrdiff_t, int32_t, int32_t, int32_t, uint8_t, int32_t,
                                     int32_t, void*) {};
    t.prefilter.MosquitoNoiseFilter = [](const int16_t*, const int16_t*, const int16_t*, int16_t*, ptrdiff_t, int32_t,
                                         int32_t, int32_t, uint8_t, int32_t, int32_t) {};
    t.wavelet.TransformColumns = [](const PlaneGeometry*, const int16_t*, ptrdiff_t, float*, float* const*, int32_t,
                                    const float*, uint8_t, uint8_t, int32_t, int32_t, float*) {};
    t.wavelet.AnalyzeLumaRow = [](const float*, int, float*, float*, const float*, uint8_t, float*, float*) {};
    t.temporal.ReconstructLumaRows = [](const PlaneGeometry*, const float*, const float*, float*, RingSlots,
                                        const float*, int32_t, int32_t, float*) {};
    t.temporal.ReconstructChromaColumns = [](const PlaneGeometry*, const float*, const float*, int16_t*, RingSlots,
                                             const float*, int32_t, int32_t, float*) {};
    t.temporal.SynthesizeColumns = [](const PlaneGeometry*, float*, int32_t, int32_t, float*, float*) {};
    t.wavelet.WriteOutputRows = [](const PlaneGeometry*, const float*, const int16_t*, const int16_t*, int16_t*,
                                   ptrdiff_t, uint8_t, int32_t, int32_t, int32_t) {};
    t.rounding.CorrectRoundingMode1 = [](int16_t*, ptrdiff_t, int32_t, uint8_t, uint8_t, int32_t, int32_t, void*) {};
    t.rounding.CorrectRoundingMode2 = [](int16_t*, ptrdiff_t, int32_t, uint8_t, uint8_t, int32_t, int32_t, void*) {};
    return t;
}

// 1920 x 1080: eight padding rows and one new source frame per call.
void BM_ProcessFrameWithoutStages(benchmark::State& state) {
    hostkit::HostOptions options;
    options.recordCalls = false;
    options.afterInitFilter = [](FilterTable* r) { FilterStateOf(r)->kernels = NoStages(); };
    hostkit::Host host(options);
    host.SetCheck(kCheckMosquitoNr, 1);  // the mosquito stage's extra fetches too
    host.UpdateSettings();
    host.SetClip(1 << 20, 1920, 1080, [](int, YCPixel*, int) { return true; });
    int n = 0;
    host.ProcessFrame(n++);
    for (auto _ : state) host.ProcessFrame(n++);
}
BENCHMARK(BM_ProcessFrameWithoutStages)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
