// The few Windows types, constants and functions the plug-in uses. On Windows this is
// <windows.h>; elsewhere the functions are stand-ins that record every call (see
// win_standins.h), so that the plug-in builds and runs unchanged on a development machine.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else

#include <cstdint>

typedef void* HWND;
typedef void* HMENU;
typedef void* HINSTANCE;
typedef void* HFONT;
typedef void* HGDIOBJ;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

constexpr UINT MB_OK = 0x00000000u;
constexpr int IDOK = 1;
constexpr UINT GW_OWNER = 4;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETFONT = 0x0030;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr int FW_MEDIUM = 500;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD PROOF_QUALITY = 2;
constexpr DWORD FF_MODERN = 0x30;
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HWND GetDesktopWindow();
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HWND GetWindow(HWND window, UINT command);
BOOL DeleteObject(HGDIOBJ object);

#endif
