/*
 * Converts whole frames between planar Y, Cb, Cr payloads and interleaved YCPixel rows, and picks
 * the instruction set that does it. The four integer formulas at the top define the mapping for
 * one sample, and the scalar row kernels apply them along a row. A frame conversion first checks
 * that the geometry fits, then takes a kernel set for the level, and walks the chroma rows,
 * handling each with the luma rows that share it. The level comes from the processor, and an
 * environment variable can lower it.
 */
#include "convert.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/kernel_level.h"

namespace ondrel6cli {

// Maps video-range luma to 0 for black and 4096 for white. At 8 bits, code 16 gives (19152 >> 6) -
// 299 = 0 and code 235 gives 4395 - 299 = 4096. Nothing is clamped, so code 0 gives -299.
int LumaIn(int code, int depth) { return ((code * 1197) >> (depth - 2)) - 299; }

// Centres chroma on 0, with the video range spanning -2048 to 2048. At 8 bits, code 128 gives 164
// >> 8 = 0, code 240 gives 524436 >> 8 = 2048, and code 16 gives -524108 >> 8 = -2048, because the
// shift rounds down.
int ChromaIn(int code, int depth) {
    const int s = 1 << (depth - 8);
    return ((code - 128 * s) * 4681 + 164 * s) >> depth;
}

int LumaOut(int value, int depth) {
    const int s = 1 << (depth - 8);
    // The inverse scale: 4096 >> 12 is one, so at 8 bits a value of 4096 becomes 219 + 16 = 235.
    // Values outside the video range survive as far as the depth's codes reach, and the clamp
    // stops them there.
    int v = ((value * 219 * s + LumaOutRound(depth)) >> 12) + 16 * s;
    return std::clamp(v, 0, (1 << depth) - 1);
}

int ChromaOut(int value, int depth) {
    const int s = 1 << (depth - 8);
    // Adding 2048 moves the lowest nominal value to 0 before scaling by 7/128, which is 224/4096.
    // At 8 bits, value 0 gives 14336 >> 7 = 112, plus 16 = 128.
    int v = ((((value + 2048) * 7 * s) + ChromaOutRound(depth)) >> 7) + 16 * s;
    return std::clamp(v, 0, (1 << depth) - 1);
}

// The plain twins of the row kernels: the lines above, one sample at a time.
namespace {

// Sample i of a row: a byte at 8 bits, a little-endian word above, larger words read as
// the depth's largest code.
int Sample(const uint8_t* row, int i, int depth) {
    if (depth == 8) return row[i];
    const int word = row[2 * i] | (row[2 * i + 1] << 8);
    return std::min(word, (1 << depth) - 1);
}

// The code must already fit the depth, since the casts would drop higher bits; LumaOut and
// ChromaOut clamp to guarantee it.
void Store(uint8_t* row, int i, int depth, int code) {
    if (depth == 8) {
        row[i] = static_cast<uint8_t>(code);
    } else {
        row[2 * i] = static_cast<uint8_t>(code & 0xFF);
        row[2 * i + 1] = static_cast<uint8_t>(code >> 8);
    }
}

int16_t Luma(const uint8_t* row, int i, int depth) { return static_cast<int16_t>(LumaIn(Sample(row, i, depth), depth)); }
int16_t Chroma(const uint8_t* row, int i, int depth) {
    return static_cast<int16_t>(ChromaIn(Sample(row, i, depth), depth));
}

}  // namespace

// Pixels 2i and 2i + 1 both take chroma sample i, repeated without interpolation.
void PairedRowInScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst) {
    for (int x = 0; x < width; ++x) dst[x] = YCPixel{Luma(y, x, depth), Chroma(cb, x / 2, depth), Chroma(cr, x / 2, depth)};
}

void FullRowInScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst) {
    for (int x = 0; x < width; ++x) dst[x] = YCPixel{Luma(y, x, depth), Chroma(cb, x, depth), Chroma(cr, x, depth)};
}

// Writes one or two luma rows and a single chroma row averaged over them. With rows == 1, p1 and
// y1 are not touched.
void PairedRowsOutScalar(const YCPixel* p0, const YCPixel* p1, int rows, int width, int depth, uint8_t* y0,
                         uint8_t* y1, uint8_t* cb, uint8_t* cr) {
    for (int x = 0; x < width; ++x) Store(y0, x, depth, LumaOut(p0[x].y, depth));
    if (rows == 2)
        for (int x = 0; x < width; ++x) Store(y1, x, depth, LumaOut(p1[x].y, depth));
    // The number of pixels averaged and its log2: 4 and 2 for two rows, 2 and 1 for one. Adding
    // half of n makes ties go up: a sum of 6 over four gives 8 >> 2 = 2, and -6 gives -4 >> 2 =
    // -1.
    const int n = 2 * rows, shift = rows == 2 ? 2 : 1;
    for (int i = 0; i < width / 2; ++i) {
        int sb = p0[2 * i].cb + p0[2 * i + 1].cb, sr = p0[2 * i].cr + p0[2 * i + 1].cr;
        if (rows == 2) {
            sb += p1[2 * i].cb + p1[2 * i + 1].cb;
            sr += p1[2 * i].cr + p1[2 * i + 1].cr;
        }
        // Rounded to nearest; the shift of a negative sum rounds toward minus infinity.
        Store(cb, i, depth, ChromaOut((sb + (n >> 1)) >> shift, depth));
        Store(cr, i, depth, ChromaOut((sr + (n >> 1)) >> shift, depth));
    }
}

void FullRowOutScalar(const YCPixel* p, int width, int depth, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    for (int x = 0; x < width; ++x) {
        Store(y, x, depth, LumaOut(p[x].y, depth));
        Store(cb, x, depth, ChromaOut(p[x].cb, depth));
        Store(cr, x, depth, ChromaOut(p[x].cr, depth));
    }
}

namespace {

struct RowKernels {
    RowIn* pairedIn;
    RowIn* fullIn;
    PairedRowsOut* pairedOut;
    FullRowOut* fullOut;
};

// The level is compared by number, so the enumerators must stay ordered from scalar to the most
// demanding.
const RowKernels& KernelsOf(ConvertLevel level) {
    static const RowKernels kScalar{PairedRowInScalar, FullRowInScalar, PairedRowsOutScalar, FullRowOutScalar};
    static const RowKernels kSse3{PairedRowInSse3, FullRowInSse3, PairedRowsOutSse3, FullRowOutSse3};
    static const RowKernels kAvx2{PairedRowInAvx2, FullRowInAvx2, PairedRowsOutAvx2, FullRowOutAvx2};
    // Never above what the processor runs.
    if (static_cast<int32_t>(level) > static_cast<int32_t>(OfferedConvertLevel())) level = OfferedConvertLevel();
    switch (level) {
        case ConvertLevel::Avx2:
            return kAvx2;
        case ConvertLevel::Sse3:
            return kSse3;
        default:
            return kScalar;
    }
}

// Rows of luma covered by chroma row j: first and first + step (4:2:0), or just j.
struct ChromaRows {
    int first, step, count;
};

ChromaRows RowsOf(const StreamFormat& f, int j) {
    if (f.sampling != Sampling::S420) return {j, 0, 1};
    // Field chroma alternates between the fields: chroma rows 0 and 1 cover luma rows 0, 2 and 1,
    // 3, and chroma rows 2 and 3 cover 4, 6 and 5, 7.
    if (f.fieldChroma) return {4 * (j >> 1) + (j & 1), 2, 2};
    return {2 * j, 1, 2};
}

// Whether the chroma rows cover every image row exactly once, none beyond the frame: then
// each chroma row is converted together with the image rows it belongs to, in one pass
// over the frame.
void CheckChromaRowsTileTheFrame(const StreamFormat& f) {
    // Field chroma repeats every four luma rows: at height 6, chroma row 2 would pair row 4 with
    // row 6, which is past the end.
    const bool tiles = f.sampling != Sampling::S420 || (f.fieldChroma ? f.height % 4 == 0 : f.height % 2 == 0);
    if (!tiles || (f.sampling != Sampling::S444 && f.width % 2 != 0))
        throw std::invalid_argument("the conversions take no " + std::to_string(f.width) + "x" +
                                    std::to_string(f.height) + " frame of this sampling");
}

// The planes of a payload and their row strides in bytes.
template <class Byte>
struct Planes {
    Byte *y, *cb, *cr;
    size_t lumaStride, chromaStride;
    // The planes lie back to back without row padding, and strides count bytes, so they double
    // above 8 bits.
    Planes(const StreamFormat& f, Byte* payload) {
        const size_t bps = static_cast<size_t>(f.BytesPerSample());
        lumaStride = static_cast<size_t>(f.width) * bps;
        chromaStride = static_cast<size_t>(f.ChromaWidth()) * bps;
        y = payload;
        cb = y + lumaStride * f.height;
        cr = cb + chromaStride * f.ChromaHeight();
    }
};

}  // namespace

const char* ConvertLevelName(ConvertLevel level) {
    switch (level) {
        case ConvertLevel::Scalar:
            return "scalar";
        case ConvertLevel::Sse3:
            return "sse3";
        case ConvertLevel::Avx2:
            return "avx2";
    }
    return "unknown";
}

ConvertLevel OfferedConvertLevel() {
    // Detected once, on the first call, and kept for the life of the process.
    static const ConvertLevel offered = [] {
        __builtin_cpu_init();
        // AVX2 as reported here includes the operating system's saving of the AVX state.
        if (__builtin_cpu_supports("avx2")) return ConvertLevel::Avx2;
        if (__builtin_cpu_supports("sse3")) return ConvertLevel::Sse3;
        return ConvertLevel::Scalar;
    }();
    return offered;
}

// The variable can only lower the level: asking for SSE3 on a scalar-only processor still gives
// scalar, and an unset or unparsable name leaves the offered level.
ConvertLevel ConvertLevelInUse() {
    const ConvertLevel offered = OfferedConvertLevel();
    const char* name = std::getenv("ONDREL6_CPU");
    platform::KernelLevel cap;
    if (name == nullptr || !platform::ParseKernelLevel(name, &cap)) return offered;
    if (cap == platform::KernelLevel::Scalar) return ConvertLevel::Scalar;
    if (cap == platform::KernelLevel::Sse3 && offered != ConvertLevel::Scalar) return ConvertLevel::Sse3;
    return offered;
}

// The pitch counts pixels, not bytes. The geometry check comes first, so a rejected frame throws
// before dst is written.
void PayloadToPixelsAt(ConvertLevel level, const StreamFormat& f, const uint8_t* payload, YCPixel* dst, int pitch) {
    CheckChromaRowsTileTheFrame(f);
    const RowKernels& k = KernelsOf(level);
    RowIn* in = f.sampling == Sampling::S444 ? k.fullIn : k.pairedIn;
    const Planes<const uint8_t> p(f, payload);
    for (int j = 0; j < f.ChromaHeight(); ++j) {
        const ChromaRows rows = RowsOf(f, j);
        const uint8_t* cb = p.cb + j * p.chromaStride;
        const uint8_t* cr = p.cr + j * p.chromaStride;
        for (int i = 0; i < rows.count; ++i) {
            const int r = rows.first + i * rows.step;
            in(p.y + r * p.lumaStride, cb, cr, f.width, f.depth, dst + static_cast<size_t>(r) * pitch);
        }
    }
}

void PixelsToPayloadAt(ConvertLevel level, const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* payload) {
    CheckChromaRowsTileTheFrame(f);
    const RowKernels& k = KernelsOf(level);
    const Planes<uint8_t> p(f, payload);
    for (int j = 0; j < f.ChromaHeight(); ++j) {
        const ChromaRows rows = RowsOf(f, j);
        // With a single luma row, r1 repeats r0, so the second pointers passed to the kernel still
        // lie inside the frame.
        const int r0 = rows.first, r1 = rows.count == 2 ? rows.first + rows.step : r0;
        const YCPixel* p0 = src + static_cast<size_t>(r0) * pitch;
        uint8_t* cb = p.cb + j * p.chromaStride;
        uint8_t* cr = p.cr + j * p.chromaStride;
        if (f.sampling == Sampling::S444)
            k.fullOut(p0, f.width, f.depth, p.y + r0 * p.lumaStride, cb, cr);
        else
            k.pairedOut(p0, src + static_cast<size_t>(r1) * pitch, rows.count, f.width, f.depth,
                        p.y + r0 * p.lumaStride, p.y + r1 * p.lumaStride, cb, cr);
    }
}

void PayloadToPixels(const StreamFormat& f, const uint8_t* payload, YCPixel* dst, int pitch) {
    PayloadToPixelsAt(ConvertLevelInUse(), f, payload, dst, pitch);
}

void PixelsToPayload(const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* payload) {
    PixelsToPayloadAt(ConvertLevelInUse(), f, src, pitch, payload);
}

}  // namespace ondrel6cli
