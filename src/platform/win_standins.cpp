// Stand-ins for the Windows user-interface functions on non-Windows builds.
#if !defined(_WIN32)

#include "platform/win_standins.h"

#include <cstdio>
#include <mutex>

#include "platform/win_api.h"

namespace winstandins {
namespace {

// Guards the log, the echo flag and both handle counters. It is not recursive, so nothing may call
// Record or NextHandle while holding it.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::vector<Call>& Log() {
    static std::vector<Call> log;
    return log;
}
bool g_echo = true;
intptr_t g_nextWindow = kFirstCreatedWindow;
intptr_t g_nextFont = kFirstFont;

// Takes Lock() itself. The result stays 0 unless the caller passes a handle it has just created.
void Record(const char* function, std::vector<intptr_t> args, std::vector<std::string> strings,
            intptr_t result = 0) {
    std::lock_guard<std::mutex> l(Lock());
    Log().push_back(Call{function, std::move(args), std::move(strings), result});
}

// Counts up before returning, so the first window is 0x20001 and the first font 0x30001. The
// counters are not set back, not even by ClearCalls.
intptr_t NextHandle(intptr_t& counter) {
    std::lock_guard<std::mutex> l(Lock());
    return ++counter;
}

// A null pointer is logged as an empty string, since std::string must not be built from null; the
// log cannot tell the two apart.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Double-byte Shift_JIS code -> UTF-8 bytes, for every character of the plug-in's texts.
struct SjisEntry {
    uint16_t code;
    const char* utf8;
};
// Rows are in order of their UTF-8 bytes, not of code, so the lookup scans them. A character new
// to the texts needs a row here, or it prints as U+FFFD.
const SjisEntry kSjisTable[] = {
    {0x83BF, "\xCE\xB1"},  // α
    {0x8141, "\xE3\x80\x81"},  // 、
    {0x8175, "\xE3\x80\x8C"},  // 「
    {0x8176, "\xE3\x80\x8D"},  // 」
    {0x82A2, "\xE3\x81\x84"},  // い
    {0x82AD, "\xE3\x81\x8F"},  // く
    {0x82B3, "\xE3\x81\x95"},  // さ
    {0x82B5, "\xE3\x81\x97"},  // し
    {0x82BE, "\xE3\x81\xA0"},  // だ
    {0x82C4, "\xE3\x81\xA6"},  // て
    {0x82C9, "\xE3\x81\xAB"},  // に
    {0x82CC, "\xE3\x81\xAE"},  // の
    {0x82DF, "\xE3\x82\x81"},  // め
    {0x82F0, "\xE3\x82\x92"},  // を
    {0x8341, "\xE3\x82\xA2"},  // ア
    {0x8342, "\xE3\x82\xA3"},  // ィ
    {0x8343, "\xE3\x82\xA4"},  // イ
    {0x834C, "\xE3\x82\xAD"},  // キ
    {0x834E, "\xE3\x82\xAF"},  // ク
    {0x8353, "\xE3\x82\xB4"},  // ゴ
    {0x8354, "\xE3\x82\xB5"},  // サ
    {0x8356, "\xE3\x82\xB7"},  // シ
    {0x8358, "\xE3\x82\xB9"},  // ス
    {0x8359, "\xE3\x82\xBA"},  // ズ
    {0x8362, "\xE3\x83\x83"},  // ッ
    {0x8365, "\xE3\x83\x86"},  // テ
    {0x8367, "\xE3\x83\x88"},  // ト
    {0x8368, "\xE3\x83\x89"},  // ド
    {0x836A, "\xE3\x83\x8B"},  // ニ
    {0x8374, "\xE3\x83\x95"},  // フ
    {0x8380, "\xE3\x83\xA0"},  // ム
    {0x8381, "\xE3\x83\xA1"},  // メ
    {0x8382, "\xE3\x83\xA2"},  // モ
    {0x838B, "\xE3\x83\xAB"},  // ル
    {0x815B, "\xE3\x83\xBC"},  // ー
    {0x8FE3, "\xE4\xB8\x8A"},  // 上
    {0x8ADB, "\xE4\xB8\xB8"},  // 丸
    {0x88C8, "\xE4\xBB\xA5"},  // 以
    {0x919C, "\xE5\x83\x8F"},  // 像
    {0x8DC4, "\xE5\x86\x8D"},  // 再
    {0x8F88, "\xE5\x87\xA6"},  // 処
    {0x95CA, "\xE5\x88\xA5"},  // 別
    {0x93AE, "\xE5\x8B\x95"},  // 動
    {0x91E5, "\xE5\xA4\xA7"},  // 大
    {0x92E8, "\xE5\xAE\x9A"},  // 定
    {0x959D, "\xE5\xB9\x85"},  // 幅
    {0x8DC5, "\xE6\x9C\x80"},  // 最
    {0x90B3, "\xE6\xAD\xA3"},  // 正
    {0x979D, "\xE7\x90\x86"},  // 理
    {0x89E6, "\xE7\x94\xBB"},  // 画
    {0x95E2, "\xE8\xA3\x9C"},  // 補
    {0x90DD, "\xE8\xA8\xAD"},  // 設
    {0x8B4E, "\xE8\xB5\xB7"},  // 起
    {0x8D82, "\xE9\xAB\x98"},  // 高
    {0x8260, "\xEF\xBC\xA1"},  // Ａ
    {0x826A, "\xEF\xBC\xAB"},  // Ｋ
    {0x826C, "\xEF\xBC\xAD"},  // Ｍ
    {0x826F, "\xEF\xBC\xB0"},  // Ｐ
    {0x8271, "\xEF\xBC\xB2"},  // Ｒ
    {0x8272, "\xEF\xBC\xB3"},  // Ｓ
};

}  // namespace

std::string ShiftJisToUtf8(const std::string& sjis) {
    std::string out;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(sjis[i]);
        // Bytes 0xA0 to 0xDF lie between the two lead ranges and stand alone, so they must not
        // swallow the byte after them.
        const bool doubleByte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        if (!doubleByte) {
            if (lead < 0x80) {
                out += static_cast<char>(lead);
            } else {
                out += "\xEF\xBF\xBD";  // half-width katakana and stray bytes are not used
            }
            continue;
        }
        if (i + 1 >= sjis.size()) {
            out += "\xEF\xBF\xBD";
            break;
        }
        // The cast keeps a trail byte of 0x80 or more from being sign-extended where char is
        // signed: 0x83 0xBF gives 0x83BF, not 0xFFBF.
        const uint16_t code = static_cast<uint16_t>(lead << 8 | static_cast<unsigned char>(sjis[i + 1]));
        // The trail byte is consumed even when the code is unknown, because it may look like
        // ASCII: in 0x815B it is 0x5B, which would otherwise print as a stray bracket.
        ++i;
        const char* utf8 = "\xEF\xBF\xBD";
        for (const SjisEntry& e : kSjisTable) {
            if (e.code == code) {
                utf8 = e.utf8;
                break;
            }
        }
        out += utf8;
    }
    return out;
}

// The copy is made before the lock is released, so the caller can read it while other threads go
// on recording.
std::vector<Call> Calls() {
    std::lock_guard<std::mutex> l(Lock());
    return Log();
}

void ClearCalls() {
    std::lock_guard<std::mutex> l(Lock());
    Log().clear();
}

void SetMessageBoxEcho(bool echo) {
    std::lock_guard<std::mutex> l(Lock());
    g_echo = echo;
}

}  // namespace winstandins

using winstandins::Record;
using winstandins::Text;

// Returns at once, as if OK had been pressed. The log keeps the raw bytes, text before caption;
// only the stderr line is converted.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Record("MessageBoxA", {reinterpret_cast<intptr_t>(owner), static_cast<intptr_t>(type)}, {Text(text), Text(caption)});
    bool echo;
    {
        // The flag is copied in a scope of its own so that the lock is not held during the
        // conversion and the write to stderr.
        std::lock_guard<std::mutex> l(winstandins::Lock());
        echo = winstandins::g_echo;
    }
    if (echo) {
        std::fprintf(stderr, "[%s] %s\n", winstandins::ShiftJisToUtf8(Text(caption)).c_str(),
                     winstandins::ShiftJisToUtf8(Text(text)).c_str());
    }
    return IDOK;
}

HWND GetDesktopWindow() {
    Record("GetDesktopWindow", {}, {});
    return reinterpret_cast<HWND>(winstandins::kDesktopWindow);
}

// Numbers and names are logged apart, so positions in args skip the two names: style is args[1], x
// is args[2] and parent is args[6].
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // The handle is drawn first so that the record can carry it as its result. The lock is taken
    // twice, so with several threads the log may not follow the order of the handles.
    const intptr_t window = winstandins::NextHandle(winstandins::g_nextWindow);
    Record("CreateWindowExA",
           {static_cast<intptr_t>(exStyle), static_cast<intptr_t>(style), x, y, width, height,
            reinterpret_cast<intptr_t>(parent), reinterpret_cast<intptr_t>(menu),
            reinterpret_cast<intptr_t>(instance), reinterpret_cast<intptr_t>(param)},
           {Text(className), Text(windowName)}, window);
    return reinterpret_cast<HWND>(window);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    const intptr_t font = winstandins::NextHandle(winstandins::g_nextFont);
    Record("CreateFontA",
           {height, width, escapement, orientation, weight, static_cast<intptr_t>(italic),
            static_cast<intptr_t>(underline), static_cast<intptr_t>(strikeOut), static_cast<intptr_t>(charSet),
            static_cast<intptr_t>(outPrecision), static_cast<intptr_t>(clipPrecision),
            static_cast<intptr_t>(quality), static_cast<intptr_t>(pitchAndFamily)},
           {Text(face)}, font);
    return reinterpret_cast<HFONT>(font);
}

// Every message is answered with 0 and delivered nowhere, so a font sent with WM_SETFONT shows
// only in the log, as args[2].
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Record("SendMessageA",
           {reinterpret_cast<intptr_t>(window), static_cast<intptr_t>(message), static_cast<intptr_t>(wparam),
            static_cast<intptr_t>(lparam)},
           {});
    return 0;
}

HWND GetWindow(HWND window, UINT command) {
    Record("GetWindow", {reinterpret_cast<intptr_t>(window), static_cast<intptr_t>(command)}, {});
    return command == GW_OWNER ? reinterpret_cast<HWND>(winstandins::kOwnerWindow) : nullptr;
}

// No live objects are tracked: any non-null handle gives TRUE, even one already deleted.
BOOL DeleteObject(HGDIOBJ object) {
    Record("DeleteObject", {reinterpret_cast<intptr_t>(object)}, {});
    return object != nullptr ? TRUE : FALSE;
}

#endif
