// The limits of the spatial noise decision for the kernels of every level: the floor
// below which a coefficient is left alone, and the structure limits u that switch the
// decision on. Internal linkage, as everything the files of several levels include.
#pragma once

namespace {

constexpr float kFloor = 0.565674007f;
constexpr float kAnimationFloor = 0.282837003f;

// A level is shrunk only where its structure limit is above 0.1.
inline bool Active(float u) { return static_cast<double>(u) > 0.1; }

}  // namespace
