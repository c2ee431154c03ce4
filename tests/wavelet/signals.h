// Input signals shared by the wavelet kernel tests: random values and the shapes whose
// outputs are easy to reason about (constants, ramps, single impulses).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "kernel_compare.h"

namespace wavelettest {

struct Signal {
    std::string name;
    std::vector<float> values;
};

// Random, constant, ramp, impulses at the start, the middle and the wrapped end, signed
// zeros and large magnitudes, all of `length` samples.
inline std::vector<Signal> EdgeSignals(int length, uint32_t seed) {
    testsupport::Rng rng(seed);
    std::vector<Signal> out;
    auto add = [&](std::string name, auto f) {
        Signal s{std::move(name), std::vector<float>(length)};
        for (int i = 0; i < length; ++i) s.values[i] = f(i);
        out.push_back(std::move(s));
    };
    add("random", [&](int) { return rng.Uniform(-300.0f, 300.0f); });
    add("random pixels", [&](int) { return float(rng.Int(-32768, 32767)); });
    add("constant", [](int) { return 77.25f; });
    add("ramp", [](int i) { return 3.5f * float(i) - 100.0f; });
    add("impulse at start", [](int i) { return i == 0 ? 1000.0f : 0.0f; });
    add("impulse in middle", [&](int i) { return i == length / 2 + 1 ? -512.0f : 0.0f; });
    add("impulse at end", [&](int i) { return i == length - 1 ? 4096.0f : 0.0f; });
    add("signed zeros", [&](int) { return rng.Int(0, 1) ? -0.0f : 0.0f; });
    add("zeros and values", [&](int) { return rng.Int(0, 2) == 0 ? -0.0f : rng.Uniform(-1e-3f, 1e-3f); });
    add("huge", [&](int) { return rng.Uniform(-3e37f, 3e37f); });
    // Zero products must stay exact zeros: a stray 0 * inf would turn into NaN.
    add("one infinite sample", [&](int i) { return i == length / 2 + 2 ? INFINITY : 1.0f; });
    add("tiny", [&](int) { return rng.Uniform(-1e-38f, 1e-38f); });
    return out;
}

inline float MaxAbs(const float* v, int count) {
    float m = 0.0f;
    for (int i = 0; i < count; ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

}  // namespace wavelettest
