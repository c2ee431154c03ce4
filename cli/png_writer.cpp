/*
 * Encodes RGB pixels as PNG through stb_image_write and hands the bytes to a callback. EncodePng
 * collects them in a vector, while WritePng sends them to a file it opens itself. Both check the
 * buffer size first, so a wrong size throws before any file at the path is touched.
 */
#include "png_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// The implementation goes into this file only, with internal linkage; the writer never
// opens files itself (stbi_write_png_to_func), so that errors are ours to report.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace ondrel6cli {

namespace {

struct Sink {
    std::FILE* fp;
    bool ok;
};

void WriteBytes(void* context, void* data, int size) {
    Sink& s = *static_cast<Sink*>(context);
    // The callback cannot return an error, so a short write is remembered in ok. Later chunks are
    // then dropped, and WritePng looks at the flag after encoding.
    if (s.ok && std::fwrite(data, 1, static_cast<size_t>(size), s.fp) != static_cast<size_t>(size)) s.ok = false;
}

void AppendBytes(void* context, void* data, int size) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

void CheckImage(int width, int height, const std::vector<uint8_t>& rgb) {
    // The cast comes first so that the product is computed in size_t rather than int. A 2x2 image
    // needs exactly 12 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
        throw std::invalid_argument("PNG image: " + std::to_string(rgb.size()) + " bytes for " + std::to_string(width) +
                                    "x" + std::to_string(height) + " RGB pixels");
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb) {
    CheckImage(width, height, rgb);
    std::vector<uint8_t> bytes;
    if (stbi_write_png_to_func(&AppendBytes, &bytes, width, height, 3, rgb.data(), width * 3) == 0)
        throw std::runtime_error("the PNG encoder failed");
    return bytes;
}

void WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    CheckImage(width, height, rgb);
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    Sink sink{fp, true};
    const bool encoded = stbi_write_png_to_func(&WriteBytes, &sink, width, height, 3, rgb.data(), width * 3) != 0;
    // Taken before fclose and remove, since either may overwrite the errno a failed fwrite left.
    const int writeErrno = errno;
    const bool closed = std::fclose(fp) == 0;
    // fclose flushes what is still buffered, so a full disk may show up only there; its result
    // counts as much as the writes.
    if (!encoded || !sink.ok || !closed) {
        std::remove(path.c_str());
        throw std::runtime_error("cannot write " + path + ": " +
                                 (encoded ? std::strerror(writeErrno) : "the PNG encoder failed"));
    }
}

}  // namespace ondrel6cli
