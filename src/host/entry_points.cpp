// The entry points: thin calls into the frame driver, the size messages of ProcessFrame,
// and the settings window.
#include "host/entry_points.h"

#include <cstdio>

#include "driver/driver.h"
#include "host/texts.h"
#include "platform/cpu.h"
#include "platform/kernel_level.h"
#include "platform/win_api.h"

namespace {

constexpr uint32_t kKeyDown = 0x100;
constexpr uint32_t kKeyUp = 0x101;
constexpr uint32_t kMouseWheel = 0x20A;
constexpr uint32_t kCommand = 0x111;
constexpr uint32_t kWindowBuilt = 1127;
constexpr uint32_t kWindowGone = 1128;

// The settings window's Cache Reset button and its font. The host has one settings window
// for the filter.
void* g_button = nullptr;
void* g_font = nullptr;

void ShowSizeMessage(const char* format, int32_t value) {
    char text[200];
    std::snprintf(text, sizeof text, format, value);
    MessageBoxA(GetDesktopWindow(), text, texts::kMessageCaption, MB_OK);
}

}  // namespace

extern "C" {

int32_t ONDREL_CDECL ProcessFrame(FilterTable* filter, FrameInfo* frame) {
    platform::ScopedVectorControl vectorControl(platform::kProcessingVectorControl);
    // The host's images must hold the frame rounded up to multiples of 16: the height
    // message first, then the width; the frame then comes back black.
    const driver::ImageShortfall shortfall = driver::HostImageShortfall(*frame);
    if (shortfall.height != 0) ShowSizeMessage(texts::kHeightMessage, shortfall.height);
    if (shortfall.width != 0) ShowSizeMessage(texts::kWidthMessage, shortfall.width);
    driver::ProcessFrame(filter, frame);
    return 1;
}

int32_t ONDREL_CDECL InitFilter(FilterTable* filter) {
    // The kernels of the highest level the processor offers, or of a lower one when
    // ONDREL6_CPU asks for it (for tests and bug reports; the output bits are the same).
    driver::Initialize(filter, platform::DetectCpuLevel(),
                       platform::CappedKernelLevel(platform::OfferedKernelLevel(),
                                                   platform::KernelLevelCapFromEnvironment()));
    return 1;
}

int32_t ONDREL_CDECL ExitFilter(FilterTable* filter) {
    // From here on ProcessFrame hands back black frames for this record and touches no buffer.
    driver::Release(filter);
    return 1;
}

int32_t ONDREL_CDECL UpdateSettings(FilterTable* filter) {
    driver::ApplySettings(filter);
    return 1;
}

int32_t ONDREL_CDECL SaveStart(FilterTable* filter, void*) {
    driver::EmptyRing(filter);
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
            SendMessageA(static_cast<HWND>(g_button), WM_KILLFOCUS, 0, 0);
            HostServices* services = filter->services;
            if (services->QueryFilterEnabled(filter) == 1) driver::EmptyRing(filter);
            services->RefreshFilterView(filter);
            return services->QueryFilterEnabled(filter);
        }
        case kWindowBuilt: {
            g_button = CreateWindowExA(0, texts::kButtonClass, texts::kButtonText, WS_CHILD | WS_VISIBLE, 230, 117,
                                       80, 18, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kCacheResetCommand)),
                                       static_cast<HINSTANCE>(filter->instance), nullptr);
            g_font = CreateFontA(12, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN, texts::kFontFace);
            SendMessageA(static_cast<HWND>(g_button), WM_SETFONT, reinterpret_cast<WPARAM>(g_font), 0);
            return 0;
        }
        case kWindowGone:
            // The button is a child window and goes with its parent.
            DeleteObject(static_cast<HGDIOBJ>(g_font));
            g_font = nullptr;
            return 0;
        default:
            return 0;
    }
}

}  // extern "C"
