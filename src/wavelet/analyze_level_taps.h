// The taps of one three-band analysis level and the order in which one output adds its
// products, for the kernels of every level (see analyze_level_scalar.cpp). Internal
// linkage: the files of every level include it, and none of their copies may be a symbol
// the linker could pick for another level.
#pragma once

namespace {

// Taps for offsets -4 .. +5 from 2k.
constexpr float kApprox[10] = {-0.0301851816f, -0.05228227f,   0.257657647f, 0.478628516f,  0.397747576f,
                               0.397747576f,   0.0958957449f, -0.125075132f, -0.0140089914f, 0.00808809511f};
constexpr float kCompanion[10] = {0.00808809511f, 0.0140089914f,  -0.125075132f, -0.225305259f, 0.173603699f,
                                  0.438768744f,   -0.00433439715f, -0.257657647f, -0.05228227f,  0.0301851816f};
// D4 high filter on s[2k] .. s[2k+3].
constexpr float kDetail[4] = {-0.129409522f, -0.224143863f, 0.836516321f, -0.482962906f};

// The order used at the two outputs of each end of the band.
inline float EndSum(const float* t) {
    return (((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]))) + ((t[8] + t[9]) + (0.0f + 0.0f));
}

// The order used everywhere else; t[0] is the product at offset -4.
inline float InteriorSum(const float* t) {
    const float p0 = (t[0] + t[4]) + t[8];
    const float p1 = (t[1] + t[5]) + t[9];
    const float p2 = (t[2] + t[6]) + 0.0f;
    const float p3 = (t[3] + t[7]) + 0.0f;
    return (p0 + p1) + (p2 + p3);
}

inline float DetailSum(const float* s) {
    return (kDetail[0] * s[0] + kDetail[1] * s[1]) + (kDetail[2] * s[2] + kDetail[3] * s[3]);
}

// One output of all three bands from its ten input samples x[0 .. 9] = s[2k-4 .. 2k+5].
inline void Output(const float* x, bool end, float* a, float* c, float* h) {
    float ta[10], tc[10];
    for (int j = 0; j < 10; ++j) {
        ta[j] = kApprox[j] * x[j];
        tc[j] = kCompanion[j] * x[j];
    }
    *a = end ? EndSum(ta) : InteriorSum(ta);
    *c = end ? EndSum(tc) : InteriorSum(tc);
    *h = DetailSum(x + 4);
}

}  // namespace
