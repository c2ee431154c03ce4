// ProcessFrame: checks, size class and re-allocation, the ring fill with its mirroring
// and row padding, the pre-filter hand-offs, and the stages of one output frame.
#include <cstdio>
#include <cstring>

#include "driver/jobs.h"
#include "driver/large_frames.h"
#include "driver/module_state.h"
#include "driver/workers.h"
#include "host/entry_points.h"
#include "host/texts.h"
#include "platform/cpu.h"
#include "platform/win_api.h"

namespace {

// Frames the filter takes: up to 1920 x 1088 as given, or, when the host asked for larger
// frames, up to the large limit after rounding.
bool SizeTaken(int32_t w0, int32_t h0, int32_t w16, int32_t h16) {
    if (Module.largeFrames) return w16 <= kLargeMaxWidth && h16 <= kLargeMaxHeight;
    return w0 <= kClassicMaxWidth && h0 <= kClassicMaxHeight;
}

int32_t SlotOf(int32_t t) { return ((t % 3) + 3) % 3; }

YCPixel* Row(YCPixel* image, int32_t pitch, int32_t y) { return image + static_cast<size_t>(y) * pitch; }

// Sets rows 0 .. rows - 1 of editImage to black over the full pitch. Never more than the
// image holds: at most maxHeight rows.
void BlackFrame(const FrameInfo* frame, int32_t rows) {
    if (rows > frame->maxHeight) rows = frame->maxHeight;
    if (rows <= 0 || frame->maxWidth <= 0 || frame->editImage == nullptr) return;
    std::memset(frame->editImage, 0, static_cast<size_t>(frame->maxWidth) * rows * sizeof(YCPixel));
}

void ShowSizeMessage(const char* format, int32_t value) {
    char text[200];
    std::snprintf(text, sizeof text, format, value);
    MessageBoxA(GetDesktopWindow(), text, texts::kMessageCaption, MB_OK);
}

// Row of the frame that padding row h0 + j copies: the mirror about the last row without
// repeating it (h0 - 2 - j), folded back into the frame for frames too low for that, so
// that every padded row keeps its field parity and reads only rows of the frame.
int32_t PaddingSource(int32_t h0, int32_t j) {
    int32_t src = h0 - 2 - j;
    if (src >= 0) return src;
    if (h0 <= 1) return 0;
    const int32_t period = 2 * (h0 - 1);
    int32_t m = src % period;
    if (m < 0) m += period;
    return m > h0 - 1 ? period - m : m;
}

// The frame fetched for neighbour t of the current frame n.
int32_t NeighbourToFetch(int32_t t, bool insideSelection, int32_t s, int32_t e, int32_t frameCount) {
    if (insideSelection) {
        if (t < s) {
            t = s + 1;
        } else if (t > e) {
            t = e - 1;
        }
    } else {
        if (t < 0) {
            t = -t;
        } else if (t >= frameCount) {
            t = 2 * frameCount - t - 2;
        }
    }
    // A clip or selection of one frame has no neighbour on either side: stay in the clip.
    if (frameCount > 0) {
        if (t < 0) t = 0;
        if (t > frameCount - 1) t = frameCount - 1;
    }
    return t;
}

}  // namespace

extern "C" int32_t ONDREL_CDECL ProcessFrame(FilterTable* filter, FrameInfo* frame) {
    platform::ScopedVectorControl vectorControl(platform::kProcessingVectorControl);

    const int32_t w0 = frame->width;
    const int32_t h0 = frame->height;
    // A frame without pixels: nothing to do and nothing to clear.
    if (w0 <= 0 || h0 <= 0) return 1;

    const int32_t h16 = RoundUpTo16(h0);
    const int32_t w16 = RoundUpTo16(w0);
    bool shown = false;
    if (h16 > frame->maxHeight) {
        ShowSizeMessage(texts::kHeightMessage, h16);
        shown = true;
    }
    if (w16 > frame->maxWidth) {
        ShowSizeMessage(texts::kWidthMessage, w16);
        shown = true;
    }
    if (!SizeTaken(w0, h0, w16, h16) || Module.CpuLevel != platform::kCpuLevelSse3 || shown || !Module.initialized) {
        BlackFrame(frame, h0);
        return 1;
    }

    frame->height = h16;
    frame->width = w16;
    struct RestoreSize {
        FrameInfo* frame;
        int32_t w0, h0;
        ~RestoreSize() {
            frame->width = w0;
            frame->height = h0;
        }
    } restoreSize{frame, w0, h0};

    // The size class of the frame as given, the rounded frame placed in it.
    const PlaneGeometry geometry = PlaneGeometryForFrame(w0, h0);
    if (w16 != Module.rememberedWidth || h16 != Module.rememberedHeight) {
        Module.AllocOk = Allocate(geometry.S, geometry.R);
        Module.rememberedWidth = w16;
        Module.rememberedHeight = h16;
    }
    if (!Module.AllocOk) {
        BlackFrame(frame, h16);
        return 1;
    }

    HostServices* services = filter->services;
    const int32_t n = frame->frame;
    const int32_t frameCount = frame->frameCount;
    const int32_t pitch = frame->maxWidth;
    const uint8_t perField = filter->checkValues[kCheckPerField] == 1 ? 1 : 0;
    const uint8_t animation = filter->checkValues[kCheckAnimation] == 1 ? 1 : 0;
    const int32_t fieldCount = perField ? 2 : 1;
    const bool mpegOn = filter->checkValues[kCheckMpegNr] == 1;
    const bool mosquitoOn = filter->checkValues[kCheckMosquitoNr] == 1;
    WorkBuffers& b = Module.buffers;
    const KernelTables* kernels = &Module.kernels;

    int32_t s = 0, e = 0;
    services->QuerySelection(frame->editHandle, &s, &e);
    const bool insideSelection = s <= n && n <= e;

    for (int32_t k = -1; k <= 1; ++k) {
        int32_t t = n + k;
        const int32_t slot = SlotOf(t);
        if (Module.FrameRing[slot] == t) continue;
        services->ReserveFrameCache(filter, frame->maxWidth, frame->maxHeight, 3, 0);
        t = NeighbourToFetch(t, insideSelection, s, e, frameCount);
        YCPixel* img = services->FetchCachedFrame(filter, frame->editHandle, t, nullptr, nullptr);
        if (img == nullptr) {
            Module.FrameRing[slot] = kEmptyKey;
            continue;
        }
        // Rows below the frame, mirrored about its last row.
        for (int32_t j = 0; j < h16 - h0; ++j) {
            std::memcpy(Row(img, pitch, h0 + j), Row(img, pitch, PaddingSource(h0, j)),
                        static_cast<size_t>(w16) * sizeof(YCPixel));
        }
        if (mpegOn) {
            MpegJob job{kernels, img, fieldCount, animation};
            services->RunOnWorkerThreads(&MpegWorker, &job, frame);
            img = frame->editImage;
        }
        if (mosquitoOn) {
            YCPixel* previous = img;
            YCPixel* next = img;
            if (t - 1 >= 0) {
                YCPixel* p = services->FetchCachedFrame(filter, frame->editHandle, t - 1, nullptr, nullptr);
                if (p != nullptr) previous = p;
            }
            if (t + 1 < frameCount) {
                YCPixel* q = services->FetchCachedFrame(filter, frame->editHandle, t + 1, nullptr, nullptr);
                if (q != nullptr) next = q;
            }
            MosquitoJob job{kernels, img, previous, next, fieldCount, animation};
            services->RunOnWorkerThreads(&MosquitoWorker, &job, frame);
            img = frame->tempImage;
        }
        TransformJob job{kernels,
                         geometry,
                         img,
                         slot,
                         b.LumaPlane,
                         {b.ChromaRing1A, b.ChromaRing1B, b.ChromaRing2A, b.ChromaRing2B},
                         b.LumaRingA,
                         b.LumaRingB,
                         Module.thresholds,
                         perField,
                         animation};
        services->RunOnWorkerThreads(&ForwardWorker, &job, frame);
        services->RunOnWorkerThreads(&LumaRowWorker, &job, frame);
        Module.FrameRing[slot] = t;
    }

    const RingSlots slots{SlotOf(n + 2), SlotOf(n), SlotOf(n + 1)};
    TemporalJob temporal{kernels,
                         geometry,
                         slots,
                         b.LumaPlane,
                         b.LumaRingA,
                         b.LumaRingB,
                         {b.ChromaRing1A, b.ChromaRing2A},
                         {b.ChromaRing1B, b.ChromaRing2B},
                         {b.ChromaOut1, b.ChromaOut2}};
    OutputJob output{kernels, geometry, b.LumaPlane, b.ChromaOut1, b.ChromaOut2, perField};

    services->RunOnWorkerThreads(&LumaTemporalWorker, filter, &temporal);
    services->RunOnWorkerThreads(&ChromaTemporalWorkerCb, filter, &temporal);
    services->RunOnWorkerThreads(&ChromaTemporalWorkerCr, filter, &temporal);
    services->RunOnWorkerThreads(&ColumnWorker, &temporal, frame);
    services->RunOnWorkerThreads(&OutputWorker, &output, frame);

    const int32_t rounding = filter->trackValues[kTrackRounding];
    if (rounding == 2) {
        services->RunOnWorkerThreads(&RoundingWorkerMode2, filter, frame);
    } else if (rounding == 1) {
        services->RunOnWorkerThreads(&RoundingWorkerMode1, filter, frame);
    }
    return 1;
}

void EnableLargeFrames(bool on) { Module.largeFrames = on; }

bool LargeFramesEnabled() { return Module.largeFrames; }

bool WorkingBuffersReady() { return Module.initialized && Module.AllocOk; }
