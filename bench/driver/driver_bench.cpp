// The spine's own cost, apart from the stages: dispatching one stage over the host
// kit's worker pool, and a whole ProcessFrame in steady playback with every stage
// routine replaced by one that does nothing (fetch, padding, job records, eleven
// dispatches).
#include <benchmark/benchmark.h>

#include "driver/stage_routines.h"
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

StageRoutines NoStages() {
    StageRoutines r;
    r.MpegNoiseFilter = [](uint32_t, const MpegJob*, const FrameInfo*, uint32_t, void*) {};
    r.MosquitoNoiseFilter = [](uint32_t, const MosquitoJob*, const FrameInfo*, uint32_t, MosquitoVariant) {};
    r.TransformColumns = [](const TransformJob*, const FrameInfo*, int, int, float*) {};
    r.AnalyzeLumaRow = [](const float*, int, float*, float*, float*, float*, const float*, uint8_t) {};
    r.ReconstructLumaRows = [](const TemporalJob*, int, int, float*, const float*) {};
    r.ReconstructChromaColumns = [](int16_t*, const float*, const float*, const TemporalJob*, int, int, float*,
                                    const float*) {};
    r.SynthesizeColumns = [](float*, int, int, float*, float*, int, int) {};
    r.WriteOutputRows = [](const FrameInfo*, const OutputJob*, int, int, int) {};
    r.CorrectRoundingMode1 = [](int32_t, int32_t, const FrameInfo*, int32_t, void*) {};
    r.CorrectRoundingMode2 = [](void*, int32_t, const FrameInfo*, int32_t, int32_t) {};
    return r;
}

// 1920 x 1080: eight padding rows and one new source frame per call.
void BM_ProcessFrameWithoutStages(benchmark::State& state) {
    hostkit::HostOptions options;
    options.recordCalls = false;
    hostkit::Host host(options);
    host.SetCheck(3, 1);  // the mosquito stage's extra fetches too
    host.UpdateSettings();
    host.SetClip(1 << 20, 1920, 1080, [](int, YCPixel*, int) { return true; });
    Stages = NoStages();
    int n = 0;
    host.ProcessFrame(n++);
    for (auto _ : state) host.ProcessFrame(n++);
    Stages = ShippedStageRoutines();
}
BENCHMARK(BM_ProcessFrameWithoutStages)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
