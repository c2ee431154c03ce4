// The filter's entry points, as the filter table lists them.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

extern "C" {
int32_t ONDREL_CDECL ProcessFrame(FilterTable* filter, FrameInfo* frame);
int32_t ONDREL_CDECL InitFilter(FilterTable* filter);
int32_t ONDREL_CDECL ExitFilter(FilterTable* filter);
int32_t ONDREL_CDECL UpdateSettings(FilterTable* filter);
int32_t ONDREL_CDECL FilterWindowProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                      void* editHandle, FilterTable* filter);
int32_t ONDREL_CDECL SaveStart(FilterTable* filter, void* editHandle);
}

// The command identifier of the Cache Reset button.
constexpr uint32_t kCacheResetCommand = 40001;
