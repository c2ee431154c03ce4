// The synthesis level's taps, for every kernel level that synthesises (internal linkage, as
// everything the files of several kernel levels include).
#pragma once

namespace {

// Taps on A[m-2] .. A[m+2] and C[m-2] .. C[m+2] for x[2m] (even) and x[2m+1] (odd).
constexpr float kEvenA[5] = {-0.0140089914f, 0.0958957449f, 0.397747576f, 0.257657647f, -0.0301851816f};
constexpr float kOddA[5] = {0.00808809511f, -0.125075132f, 0.397747576f, 0.478628516f, -0.05228227f};
constexpr float kEvenC[5] = {-0.05228227f, -0.00433439715f, 0.173603699f, -0.125075132f, 0.00808809511f};
constexpr float kOddC[5] = {0.0301851816f, -0.257657647f, 0.438768744f, -0.225305259f, 0.0140089914f};
// Taps on H[m-1] and H[m].
constexpr float kEvenH[2] = {0.836516321f, -0.129409522f};
constexpr float kOddH[2] = {-0.482962906f, -0.224143863f};

}  // namespace
