// Writes an 8-bit RGB image as a PNG file (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel6cli {

// rgb: width*height*3 bytes, rows top to bottom. Throws std::runtime_error on failure.
void WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace ondrel6cli
