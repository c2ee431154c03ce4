// Stand-ins for the Windows functions of win_api.h on non-Windows builds. Every call is
// recorded (function name, integer and handle arguments in order, text arguments as the
// raw bytes passed) so that tests can check what the plug-in asked of Windows.
// MessageBoxA also prints its caption and text to stderr, converted from Shift_JIS.
#pragma once

#if !defined(_WIN32)

#include <cstdint>
#include <string>
#include <vector>

namespace winstandins {

struct Call {
    std::string function;
    std::vector<intptr_t> args;        // integers and handles, in argument order
    std::vector<std::string> strings;  // text arguments, in argument order (raw bytes)
    intptr_t result = 0;               // the handle a function that creates one handed out
};

// The handles the stand-ins hand out.
constexpr intptr_t kDesktopWindow = 0x10010;
constexpr intptr_t kOwnerWindow = 0x10020;  // what GetWindow(_, GW_OWNER) answers
constexpr intptr_t kFirstCreatedWindow = 0x20000;
constexpr intptr_t kFirstFont = 0x30000;

std::vector<Call> Calls();
void ClearCalls();
// When false, MessageBoxA records but prints nothing (for tests that show many boxes).
void SetMessageBoxEcho(bool echo);

// Shift_JIS (code page 932) to UTF-8 for the characters the plug-in's texts use; ASCII
// passes through, any other double-byte character becomes U+FFFD.
std::string ShiftJisToUtf8(const std::string& sjis);

}  // namespace winstandins

#endif
