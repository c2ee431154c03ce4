// The host kit over the plug-in file (32-bit Windows): ondrel6a.auf is loaded with
// LoadLibraryA and its table obtained with GetProcAddress("GetFilterTable"), as the real
// host does. The user-interface functions the plug-in imports (message boxes, the settings
// window's button and font) are replaced in its import table by recorders, so that nothing
// waits for a click or needs a display, and tests can read what the plug-in asked for.
// The host kit calls the plug-in through foreign_calls.h: on stacks aligned to 4 bytes only,
// as a host built by another compiler may.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostkit::win {

// The file to load; default: ondrel6a.auf next to the running program. Set it before the
// first Host is made (the module is loaded once per process and never unloaded).
void SetPluginPath(const std::string& path);
const std::string& PluginPath();

// The loaded module (an HMODULE), or null before the first load.
void* PluginModule();
// Unloads the module, as the host does when it closes (no Host may exist then); the next
// Host loads it again. Returns false when FreeLibrary fails.
bool UnloadPlugin();

// Imports that are replaced by recorders: (dll, function).
struct RecordedImport {
    const char* dll;
    const char* function;
};
const std::vector<RecordedImport>& RecordedImports();
// Which of them the plug-in actually imports (names of the functions patched).
const std::vector<std::string>& PatchedImports();

// One call of a recorded function, in call order: its arguments as 32-bit words, and for
// the text arguments (message text and caption, window class and text, font face) copies
// of the bytes.
struct UiCall {
    std::string function;
    std::vector<uintptr_t> args;
    std::vector<std::string> texts;
};
std::vector<UiCall> UiCalls();
void ClearUiCalls();

// The handles the recorders hand out.
constexpr uintptr_t kDesktopWindow = 0xD35C0;
constexpr uintptr_t kButtonWindow = 0xB0770;
constexpr uintptr_t kFont = 0xF0470;
constexpr uintptr_t kOwnerWindow = 0x0A3E0;

}  // namespace hostkit::win
