// Writes an 8-bit RGB image as a PNG file (stb_image_write, from Debian's libstb-dev).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel6cli {

// rgb: width*height*3 bytes, rows top to bottom. Throws std::runtime_error on failure and
// leaves no file behind.
void WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// The same image as the bytes of a PNG file, for a caller that writes them itself. Throws
// std::runtime_error when the encoder fails.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace ondrel6cli
