// Loads ondrel6a.auf and binds the host kit to it; see plugin_file.h.
#include "plugin_file.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foreign_calls.h"
#include "plugin_binding.h"

namespace hostkit::win {
namespace {

// A local static is built on first use, so the path can be set even from another file's static
// initializer. Empty means that DefaultPath applies.
std::string& PathSetting() {
    static std::string path;
    return path;
}

// Null before the first load and again after UnloadPlugin; Load takes a non-null value to mean
// loaded and patched.
HMODULE g_module = nullptr;
std::vector<std::string> g_patched;

// Guards the list in Calls(): Record, UiCalls and ClearUiCalls each hold it while they touch the
// list.
std::mutex& CallsMutex() {
    static std::mutex m;
    return m;
}
std::vector<UiCall>& Calls() {
    static std::vector<UiCall> calls;
    return calls;
}

// Appends one call under the lock, so calls from several threads are kept whole and in the order
// they got the lock.
void Record(const char* function, std::vector<uintptr_t> args, std::vector<std::string> texts = {}) {
    std::lock_guard<std::mutex> lock(CallsMutex());
    Calls().push_back(UiCall{function, std::move(args), std::move(texts)});
}

// Copies the bytes at once, because the caller's buffer may be gone when a test reads the record.
// Null becomes a marker, since a std::string must not be built from a null pointer.
std::string Text(const char* s) { return s ? std::string(s) : std::string("(null)"); }
uintptr_t Word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The recorders, with the signatures (and the calling convention) of the real functions.
int WINAPI RecordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Record("MessageBoxA", {Word(owner), Word(text), Word(caption), type}, {Text(text), Text(caption)});
    // Answers as if the user had pressed OK, so the caller goes on without waiting.
    return IDOK;
}
int WINAPI RecordMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // The wide strings are kept only as pointer words; Text copies narrow strings, so texts stays
    // empty here.
    Record("MessageBoxW", {Word(owner), Word(text), Word(caption), type});
    return IDOK;
}
int WINAPI RecordMessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language) {
    Record("MessageBoxExA", {Word(owner), Word(text), Word(caption), type, language}, {Text(text), Text(caption)});
    return IDOK;
}
HWND WINAPI RecordGetDesktopWindow() {
    Record("GetDesktopWindow", {});
    // A made-up constant that a test can recognise among later arguments. It names no real window,
    // so it must only reach functions that are recorded too.
    return reinterpret_cast<HWND>(kDesktopWindow);
}
HWND WINAPI RecordCreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // The class may be an atom (a small integer) rather than a string.
    std::string cls = (Word(className) >> 16) ? Text(className) : std::string("#atom");
    // An atom has zero in its upper 16 bits: 0x8002 >> 16 is 0, so cls becomes "#atom" and the
    // value is never read as a string address.
    Record("CreateWindowExA",
           {exStyle, Word(className), Word(windowName), style, static_cast<uintptr_t>(x), static_cast<uintptr_t>(y),
            static_cast<uintptr_t>(width), static_cast<uintptr_t>(height), Word(parent), Word(menu), Word(instance),
            Word(param)},
           {cls, Text(windowName)});
    return reinterpret_cast<HWND>(kButtonWindow);
}
HFONT WINAPI RecordCreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                               DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                               DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    // Signed sizes are stored as unsigned words: a height of -12 reads back as 0xFFFFFFF4 in a
    // 32-bit build.
    Record("CreateFontA",
           {static_cast<uintptr_t>(height), static_cast<uintptr_t>(width), static_cast<uintptr_t>(escapement),
            static_cast<uintptr_t>(orientation), static_cast<uintptr_t>(weight), italic, underline, strikeOut, charSet,
            outPrecision, clipPrecision, quality, pitchAndFamily, Word(face)},
           {Text(face)});
    return reinterpret_cast<HFONT>(kFont);
}
LRESULT WINAPI RecordSendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Record("SendMessageA", {Word(window), message, wparam, static_cast<uintptr_t>(lparam)});
    // The message is not passed on to any window; the sender just sees a result of 0.
    return 0;
}
HWND WINAPI RecordGetWindow(HWND window, UINT command) {
    Record("GetWindow", {Word(window), command});
    return reinterpret_cast<HWND>(kOwnerWindow);
}
BOOL WINAPI RecordDeleteObject(HGDIOBJ object) {
    Record("DeleteObject", {Word(object)});
    // Reports success without freeing anything, as the font handed out by RecordCreateFontA is a
    // constant and not a GDI object.
    return TRUE;
}

// Pairs an import with the function that takes its place. The void* drops the signature, so the
// compiler cannot check that the two agree.
struct Replacement {
    RecordedImport import;
    void* recorder;
};

// The one list behind both PatchImports and RecordedImports. A recorder added here must have the
// exact parameters and WINAPI convention of its import: on 32-bit x86 the callee pops the
// arguments, so a difference would shift the caller's stack.
const std::vector<Replacement>& Replacements() {
    static const std::vector<Replacement> list = {
        {{"USER32.dll", "MessageBoxA"}, reinterpret_cast<void*>(&RecordMessageBoxA)},
        {{"USER32.dll", "MessageBoxW"}, reinterpret_cast<void*>(&RecordMessageBoxW)},
        {{"USER32.dll", "MessageBoxExA"}, reinterpret_cast<void*>(&RecordMessageBoxExA)},
        {{"USER32.dll", "GetDesktopWindow"}, reinterpret_cast<void*>(&RecordGetDesktopWindow)},
        {{"USER32.dll", "CreateWindowExA"}, reinterpret_cast<void*>(&RecordCreateWindowExA)},
        {{"USER32.dll", "SendMessageA"}, reinterpret_cast<void*>(&RecordSendMessageA)},
        {{"USER32.dll", "GetWindow"}, reinterpret_cast<void*>(&RecordGetWindow)},
        {{"GDI32.dll", "CreateFontA"}, reinterpret_cast<void*>(&RecordCreateFontA)},
        {{"GDI32.dll", "DeleteObject"}, reinterpret_cast<void*>(&RecordDeleteObject)},
    };
    return list;
}

// Ends the process with code 3 after flushing the message. It never returns, so callers use the
// checked pointer without a further test.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "host kit: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(3);
}

// Overwrites the import-address-table entries of the module for the functions above.
void PatchImports(HMODULE module) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory has nothing to patch. Otherwise the descriptors end
    // with one whose Name is 0.
    if (dir.VirtualAddress == 0) return;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0; ++desc) {
        const char* dll = reinterpret_cast<const char*>(base + desc->Name);
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        // Names come from the lookup table; without one, entries are matched by address.
        auto* names = desc->OriginalFirstThunk ? reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk)
                                               : nullptr;
        HMODULE target = GetModuleHandleA(dll);
        // The address table and the lookup table run in parallel, so index i means the same import
        // in both; a zero entry ends the table.
        for (size_t i = 0; iat[i].u1.Function != 0; ++i) {
            for (const Replacement& r : Replacements()) {
                // DLL names are compared without regard to case, as a linker may write user32.dll;
                // function names are case-sensitive and go through strcmp.
                if (lstrcmpiA(dll, r.import.dll) != 0) continue;
                bool match = false;
                if (names) {
                    // An import by ordinal carries no name, so it matches nothing here and keeps
                    // its real function.
                    if (!IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
                        auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
                        match = std::strcmp(reinterpret_cast<const char*>(byName->Name), r.import.function) == 0;
                    }
                } else if (target) {
                    FARPROC real = GetProcAddress(target, r.import.function);
                    // Without names, the loader's resolved address is compared with the export's
                    // address, which works only while the entry is still unpatched.
                    match = real && reinterpret_cast<uintptr_t>(real) == static_cast<uintptr_t>(iat[i].u1.Function);
                }
                if (!match) continue;
                DWORD old = 0;
                // The import table may be read-only after loading, so the entry's page is made
                // writable for the store and then gets its former protection back.
                if (!VirtualProtect(&iat[i], sizeof(iat[i]), PAGE_READWRITE, &old))
                    Fail(std::string("cannot unprotect the import of ") + r.import.function);
                iat[i].u1.Function = reinterpret_cast<uintptr_t>(r.recorder);
                VirtualProtect(&iat[i], sizeof(iat[i]), old, &old);
                g_patched.push_back(r.import.function);
            }
        }
    }
}

// Keeps the separator at the end of the directory: for C:\t\run.exe, cut is 4 and the first 5
// characters, C:\t\, remain. With no separator the bare file name is returned, and LoadLibraryA
// searches for it.
std::string DefaultPath() {
    char exe[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe, n);
    size_t cut = dir.find_last_of("\\/");
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    return dir + "ondrel6a.auf";
}

// Loads and patches once, then returns the cached handle. LoadLibraryA has already run the
// module's own start-up code when PatchImports begins, so only calls made after that reach the
// recorders.
HMODULE Load() {
    if (g_module) return g_module;
    std::string path = PathSetting().empty() ? DefaultPath() : PathSetting();
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) Fail("cannot load the plug-in file " + path + " (error " + std::to_string(GetLastError()) + ")");
    PatchImports(module);
    g_module = module;
    return module;
}

}  // namespace

// Only stores the path; Load reads it when no module is loaded, so a change after loading waits
// for UnloadPlugin. An empty string brings back the default.
void SetPluginPath(const std::string& path) {
    // A Unix path (as the build hands it over under wine) names the same file on drive Z:.
    std::string p = path;
    // For example, /tmp/a.auf becomes Z:\tmp\a.auf; a path that does not begin with a slash is
    // stored unchanged.
    if (!p.empty() && p[0] == '/') {
        p = "Z:" + p;
        for (char& c : p)
            if (c == '/') c = '\\';
    }
    PathSetting() = p;
}

// Returns the setting as stored, thus empty while the default file is in use.
const std::string& PluginPath() { return PathSetting(); }

void* PluginModule() { return g_module; }

// With nothing loaded this counts as success. The handle and the patched names are dropped
// whatever FreeLibrary says, so the next Load patches afresh and lists no name twice.
bool UnloadPlugin() {
    if (!g_module) return true;
    const bool ok = FreeLibrary(g_module) != 0;
    g_module = nullptr;
    g_patched.clear();
    return ok;
}

// Built once from Replacements(), so it cannot drift from what PatchImports looks for.
const std::vector<RecordedImport>& RecordedImports() {
    static const std::vector<RecordedImport> list = [] {
        std::vector<RecordedImport> l;
        for (const Replacement& r : Replacements()) l.push_back(r.import);
        return l;
    }();
    return list;
}

const std::vector<std::string>& PatchedImports() { return g_patched; }

// Returns a copy made under the lock, so a test can walk through it while other threads go on
// recording.
std::vector<UiCall> UiCalls() {
    std::lock_guard<std::mutex> lock(CallsMutex());
    return Calls();
}

void ClearUiCalls() {
    std::lock_guard<std::mutex> lock(CallsMutex());
    Calls().clear();
}

}  // namespace hostkit::win

namespace hostkit {

// Load comes first because the export is looked up in its module. Every failure here ends the
// process through Fail, so this binding does not return null. The caller gets the wrapped table
// from ForeignCallTable, not the plug-in's own.
FilterTable* LoadPluginTable() {
    HMODULE module = win::Load();
    auto get = reinterpret_cast<GetFilterTableFunc>(reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
    if (!get) win::Fail("the plug-in file " + win::PluginPath() + " has no export GetFilterTable");
    FilterTable* table = get();
    if (!table) win::Fail("GetFilterTable of " + win::PluginPath() + " returned null");
    return win::ForeignCallTable(table, module);
}

}  // namespace hostkit
