/*
 * Asks the system whether the stream is a console and picks the wide or the byte path by the
 * answer.
 */
#include "console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace ondrel6cli {

void PrintText(std::FILE* stream, const std::string& utf8) {
#ifdef _WIN32
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
        // WriteConsoleW bypasses the stdio buffer, so text still waiting there must go out first
        // or it would appear after this one.
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fputs(utf8.c_str(), stream);
}

}  // namespace ondrel6cli
