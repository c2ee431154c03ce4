// InitFilter, ExitFilter, UpdateSettings, SaveStart and the settings window.
#include "host/entry_points.h"

#include "driver/module_state.h"
#include "platform/cpu.h"
#include "platform/kernel_level.h"
#include "platform/win_api.h"
#include "host/texts.h"

namespace {

float Single(double x) { return static_cast<float>(x); }

constexpr double kTemporalFactor = 3.2009999752044678;  // the single-precision value nearest 3.201
constexpr double kNonAnimationScale = 0.671875;        // 43/64
constexpr float kTemporalFloor = 0.0099999998f;        // the single nearest 0.01
constexpr float kZeroThreshold = 9.99999975e-05f;      // the single nearest 0.0001

constexpr uint32_t kKeyDown = 0x100;
constexpr uint32_t kKeyUp = 0x101;
constexpr uint32_t kMouseWheel = 0x20A;
constexpr uint32_t kCommand = 0x111;
constexpr uint32_t kWindowBuilt = 1127;
constexpr uint32_t kWindowGone = 1128;

}  // namespace

extern "C" {

int32_t ONDREL_CDECL InitFilter(FilterTable*) {
    Module.CpuLevel = platform::DetectCpuLevel();
    // The kernels of the highest level the processor offers, or of a lower one when
    // ONDREL6_CPU asks for it (for tests and bug reports; the output bits are the same).
    Module.kernels = KernelTablesAt(
        platform::CappedKernelLevel(platform::OfferedKernelLevel(), platform::KernelLevelCapFromEnvironment()));
    Module.AllocOk = Allocate(2048, 1280);
    // The buffers now fit the largest size class, whatever an earlier session used.
    Module.rememberedWidth = 1920;
    Module.rememberedHeight = 1088;
    Module.initialized = true;
    return 1;
}

int32_t ONDREL_CDECL ExitFilter(FilterTable*) {
    Release();
    // From here on ProcessFrame hands back black frames and touches no buffer.
    Module.initialized = false;
    Module.AllocOk = false;
    return 1;
}

int32_t ONDREL_CDECL UpdateSettings(FilterTable* filter) {
    const int32_t Tt = filter->trackValues[kTrackTempra];
    const int32_t L = filter->trackValues[kTrackSpatL];
    const int32_t H = filter->trackValues[kTrackSpatH];

    // Zeroing thresholds step from SpatH at level 1 to SpatL at level 4 in thirds.
    const float d = Single(static_cast<double>(static_cast<float>(L - H)) / 3.0);
    const float h = static_cast<float>(H);
    float zero[4];
    zero[0] = h;
    zero[1] = Single(static_cast<double>(h) + static_cast<double>(d));
    zero[2] = Single(static_cast<double>(h) + 2.0 * static_cast<double>(d));
    zero[3] = static_cast<float>(L);

    float* t = Module.thresholds;
    for (int group = 0; group < 2; ++group) {
        for (int level = 0; level < 4; ++level) {
            t[group * 8 + level] = zero[level];
            t[group * 8 + 4 + level] = Single(4.0 * static_cast<double>(zero[level]));
        }
    }
    float temporal = Tt > 0 ? Single(static_cast<double>(static_cast<float>(Tt)) * kTemporalFactor)
                            : kTemporalFloor;

    if (filter->checkValues[kCheckAnimation] != 1) {
        for (int i = 0; i < kThresholdCount; ++i) t[i] = Single(static_cast<double>(t[i]) * kNonAnimationScale);
        temporal = Single(static_cast<double>(temporal) * kNonAnimationScale);
    }
    // A zeroing threshold of exactly zero becomes a tiny positive one; the structure
    // limits and the temporal threshold keep their values.
    for (int group = 0; group < 2; ++group) {
        for (int level = 0; level < 4; ++level) {
            float& z = t[group * 8 + level];
            if (z == 0.0f) z = kZeroThreshold;
        }
    }
    Module.temporalThreshold = temporal;

    EmptyRing();
    const float chroma = Single(2.0 * static_cast<double>(temporal));
    for (int lane = 0; lane < 4; ++lane) {
        Module.TemporalVectors[0][lane] = temporal;
        Module.TemporalVectors[1][lane] = chroma;
    }
    return 1;
}

int32_t ONDREL_CDECL SaveStart(FilterTable*, void*) {
    EmptyRing();
    return 1;
}

int32_t ONDREL_CDECL FilterWindowProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam, void*,
                                      FilterTable* filter) {
    HWND hwnd = static_cast<HWND>(window);
    switch (message) {
        case kKeyDown:
        case kKeyUp:
        case kMouseWheel:
            // Keys and the wheel belong to the host's main window.
            SendMessageA(GetWindow(hwnd, GW_OWNER), message, static_cast<WPARAM>(wparam),
                         static_cast<LPARAM>(lparam));
            return 0;
        case kCommand: {
            if ((wparam & 0xFFFF) != kCacheResetCommand) return 0;
            SendMessageA(static_cast<HWND>(Module.button), WM_KILLFOCUS, 0, 0);
            HostServices* services = filter->services;
            if (services->QueryFilterEnabled(filter) == 1) EmptyRing();
            services->RefreshFilterView(filter);
            return services->QueryFilterEnabled(filter);
        }
        case kWindowBuilt: {
            Module.button = CreateWindowExA(0, texts::kButtonClass, texts::kButtonText, WS_CHILD | WS_VISIBLE, 230,
                                            117, 80, 18, hwnd,
                                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(kCacheResetCommand)),
                                            static_cast<HINSTANCE>(filter->instance), nullptr);
            Module.font = CreateFontA(12, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN,
                                      texts::kFontFace);
            SendMessageA(static_cast<HWND>(Module.button), WM_SETFONT,
                         reinterpret_cast<WPARAM>(Module.font), 0);
            return 0;
        }
        case kWindowGone:
            // The button is a child window and goes with its parent.
            DeleteObject(static_cast<HGDIOBJ>(Module.font));
            Module.font = nullptr;
            return 0;
        default:
            return 0;
    }
}

}  // extern "C"
