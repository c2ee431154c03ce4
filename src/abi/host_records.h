// The records shared between the host and the filter: the filter table, the per-frame
// record, the host's service table and the pixel format. The plug-in and every host of
// ours include this one header.
//
// On the 32-bit host every slot is four bytes and the byte offsets below are pinned by
// static assertions. In 64-bit builds the records keep their field order with natural
// sizes; nothing outside this header may depend on the offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define ONDREL_CDECL __cdecl
#define ONDREL_STDCALL __stdcall
#else
#define ONDREL_CDECL
#define ONDREL_STDCALL
#endif

extern "C" {

// One pixel of the host's images: signed 16-bit Y, Cb, Cr.
struct YCPixel {
    int16_t y;
    int16_t cb;
    int16_t cr;
};

struct FilterTable;
struct FrameInfo;

// Worker callback of RunOnWorkerThreads: (thread index, thread count, p1, p2).
typedef void(ONDREL_CDECL* WorkerFunc)(int32_t threadIndex, int32_t threadCount, void* p1, void* p2);

typedef int32_t(ONDREL_CDECL* ProcessFrameFunc)(FilterTable* filter, FrameInfo* info);
typedef int32_t(ONDREL_CDECL* FilterLifecycleFunc)(FilterTable* filter);
typedef int32_t(ONDREL_CDECL* FilterWindowProcFunc)(void* window, uint32_t message, uintptr_t wparam,
                                                     intptr_t lparam, void* editHandle, FilterTable* filter);
typedef int32_t(ONDREL_CDECL* SaveStartFunc)(FilterTable* filter, void* editHandle);

// The host's services, reached through FilterTable::services. Only the slots the filter
// uses are named; the others are kept as opaque pointers so that the named ones sit at
// their byte offsets on the 32-bit host.
struct HostServices {
    void* unused0[21];                                                           // 0 .. 80
    int32_t(ONDREL_CDECL* RefreshFilterView)(FilterTable* filter);               // 84
    void* unused22[3];                                                           // 88 .. 96
    int32_t(ONDREL_CDECL* QueryFilterEnabled)(FilterTable* filter);              // 100
    void* unused26[2];                                                           // 104 .. 108
    int32_t(ONDREL_CDECL* QuerySelection)(void* editHandle, int32_t* first, int32_t* last);  // 112
    void* unused29[15];                                                          // 116 .. 172
    int32_t(ONDREL_CDECL* ReserveFrameCache)(FilterTable* filter, int32_t width, int32_t height,
                                             int32_t frames, int32_t flags);     // 176
    void* unused45[5];                                                           // 180 .. 196
    YCPixel*(ONDREL_CDECL* FetchCachedFrame)(FilterTable* filter, void* editHandle, int32_t frame,
                                             int32_t* outWidth, int32_t* outHeight);  // 200
    int32_t(ONDREL_CDECL* RunOnWorkerThreads)(WorkerFunc worker, void* p1, void* p2);  // 204
    void* unused52[12];                                                          // 208 .. 252
};

// Indices of the four trackbars and the four checkboxes in trackValues and checkValues.
enum TrackIndex : int32_t { kTrackTempra = 0, kTrackSpatL = 1, kTrackSpatH = 2, kTrackRounding = 3 };
enum CheckIndex : int32_t { kCheckPerField = 0, kCheckAnimation = 1, kCheckMpegNr = 2, kCheckMosquitoNr = 3 };

// The filter's description handed to the host by GetFilterTable. The host later passes a
// record laid out like it to every entry point, with the four host-filled slots set.
struct FilterTable {
    int32_t flags;                          // 0
    int32_t hostValue4;                     // 4
    int32_t hostValue8;                     // 8
    const char* name;                       // 12
    int32_t trackCount;                     // 16
    const char* const* trackLabels;         // 20
    const int32_t* trackDefaults;           // 24
    const int32_t* trackMinimums;           // 28
    const int32_t* trackMaximums;           // 32
    int32_t checkCount;                     // 36
    const char* const* checkLabels;         // 40
    const int32_t* checkDefaults;           // 44
    ProcessFrameFunc processFrame;          // 48
    FilterLifecycleFunc initFilter;         // 52
    FilterLifecycleFunc exitFilter;         // 56
    FilterLifecycleFunc updateSettings;     // 60
    FilterWindowProcFunc filterWindowProc;  // 64
    int32_t* trackValues;                   // 68, host-filled
    int32_t* checkValues;                   // 72, host-filled
    void* empty76;                          // 76
    void* empty80;                          // 80
    const char* information;                // 84
    SaveStartFunc saveStart;                // 88
    void* empty92;                          // 92
    HostServices* services;                 // 96, host-filled
    void* empty100;                         // 100
    void* instance;                         // 104, host-filled (module instance handle)
    void* empty108[8];                      // 108 .. 136
};

// The per-frame record passed to ProcessFrame.
struct FrameInfo {
    int32_t flags;        // 0
    YCPixel* editImage;   // 4: the image to return
    YCPixel* tempImage;   // 8: scratch image of the same geometry
    int32_t width;        // 12
    int32_t height;       // 16
    int32_t maxWidth;     // 20: also the row pitch, in pixels, of every image
    int32_t maxHeight;    // 24
    int32_t frame;        // 28
    int32_t frameCount;   // 32
    int32_t unused36[6];  // 36 .. 56
    void* editHandle;     // 60
    int32_t unused64[16]; // 64 ..: further host fields the filter never reads
};

typedef FilterTable*(ONDREL_STDCALL* GetFilterTableFunc)();

// The module's only export.
FilterTable* ONDREL_STDCALL GetFilterTable();

}  // extern "C"

static_assert(sizeof(YCPixel) == 6, "YCPixel is three 16-bit components");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FilterTable) == 140, "the filter table is 35 four-byte slots");
static_assert(offsetof(FilterTable, flags) == 0);
static_assert(offsetof(FilterTable, hostValue4) == 4);
static_assert(offsetof(FilterTable, hostValue8) == 8);
static_assert(offsetof(FilterTable, name) == 12);
static_assert(offsetof(FilterTable, trackCount) == 16);
static_assert(offsetof(FilterTable, trackLabels) == 20);
static_assert(offsetof(FilterTable, trackDefaults) == 24);
static_assert(offsetof(FilterTable, trackMinimums) == 28);
static_assert(offsetof(FilterTable, trackMaximums) == 32);
static_assert(offsetof(FilterTable, checkCount) == 36);
static_assert(offsetof(FilterTable, checkLabels) == 40);
static_assert(offsetof(FilterTable, checkDefaults) == 44);
static_assert(offsetof(FilterTable, processFrame) == 48);
static_assert(offsetof(FilterTable, initFilter) == 52);
static_assert(offsetof(FilterTable, exitFilter) == 56);
static_assert(offsetof(FilterTable, updateSettings) == 60);
static_assert(offsetof(FilterTable, filterWindowProc) == 64);
static_assert(offsetof(FilterTable, trackValues) == 68);
static_assert(offsetof(FilterTable, checkValues) == 72);
static_assert(offsetof(FilterTable, empty76) == 76);
static_assert(offsetof(FilterTable, empty80) == 80);
static_assert(offsetof(FilterTable, information) == 84);
static_assert(offsetof(FilterTable, saveStart) == 88);
static_assert(offsetof(FilterTable, empty92) == 92);
static_assert(offsetof(FilterTable, services) == 96);
static_assert(offsetof(FilterTable, empty100) == 100);
static_assert(offsetof(FilterTable, instance) == 104);
static_assert(offsetof(FilterTable, empty108) == 108);

static_assert(offsetof(FrameInfo, editImage) == 4);
static_assert(offsetof(FrameInfo, tempImage) == 8);
static_assert(offsetof(FrameInfo, width) == 12);
static_assert(offsetof(FrameInfo, height) == 16);
static_assert(offsetof(FrameInfo, maxWidth) == 20);
static_assert(offsetof(FrameInfo, maxHeight) == 24);
static_assert(offsetof(FrameInfo, frame) == 28);
static_assert(offsetof(FrameInfo, frameCount) == 32);
static_assert(offsetof(FrameInfo, editHandle) == 60);

static_assert(offsetof(HostServices, RefreshFilterView) == 84);
static_assert(offsetof(HostServices, QueryFilterEnabled) == 100);
static_assert(offsetof(HostServices, QuerySelection) == 112);
static_assert(offsetof(HostServices, ReserveFrameCache) == 176);
static_assert(offsetof(HostServices, FetchCachedFrame) == 200);
static_assert(offsetof(HostServices, RunOnWorkerThreads) == 204);
#endif
