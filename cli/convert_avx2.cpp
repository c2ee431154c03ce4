// The conversions' row kernels sixteen pixels per step with AVX2: the same values as the
// lines of convert.cpp, the last pixels of a row by the scalar twins. Compiled for AVX2
// (never FMA) and called only when the processor offers it; everything here but the four
// entries has internal linkage, so that no copy compiled for AVX2 can stand in for code of
// the other levels.
//
// Sixteen pixels are 48 words: Y Cb Cr of pixel 0, of pixel 1, and so on. Each 128-bit
// lane of a vector holds the values of eight pixels (pixels 0 to 7 in the low lane, 8 to
// 15 in the high one), as the shuffles and blends stay within a lane: a lane's 24 words
// are its three thirds, words 8k .. 8k + 7 for k = 0, 1, 2.
#include <immintrin.h>

#include <cstdint>

#include "convert.h"

namespace ondrel6cli {

namespace {

template <int D>
struct Depth {
    static constexpr int s = 1 << (D - 8);
    static constexpr int top = (1 << D) - 1;
    static constexpr int bytes = D > 8 ? 2 : 1;
};

// Word i of third k of a lane is word 8k + i of its eight pixels: component (8k + i) % 3
// (Y, Cb, Cr) of pixel (8k + i) / 3. As 8 leaves 2 modulo 3, each position i holds each
// component in exactly one of the three thirds, so that a component's eight words fit one
// vector of positions, [Y0 Y3 Y6 Y1 Y4 Y7 Y2 Y5] for luma, from which word blends make
// or take the thirds; one byte shuffle per component puts them in pixel order or back.

// The positions of third k that hold component c, as a word blend's mask.
constexpr int Positions(int k, int c) {
    int m = 0;
    for (int i = 0; i < 8; ++i)
        if ((8 * k + i) % 3 == c) m |= 1 << i;
    return m;
}

// The pixel whose component c sits at position i.
constexpr int PixelAt(int i, int c) {
    for (int k = 0; k < 3; ++k)
        if ((8 * k + i) % 3 == c) return (8 * k + i) / 3;
    return -1;
}

// A byte shuffle that puts word w[i] of a lane at word i, in both lanes.
struct Mask {
    uint8_t b[32];
};
constexpr Mask WordShuffle(const int (&w)[8]) {
    Mask m{};
    for (int i = 0; i < 16; ++i) m.b[i] = m.b[i + 16] = static_cast<uint8_t>(2 * w[i / 2] + i % 2);
    return m;
}

// Pixel-ordered words of component c to its positions; with `paired`, from the Cb and Cr
// of a lane's four pairs interleaved, Cb0 Cr0 Cb1 Cr1 ... (c = 1 or 2).
constexpr Mask ToPositions(int c, bool paired) {
    int w[8] = {};
    for (int i = 0; i < 8; ++i) {
        const int p = PixelAt(i, c);
        w[i] = paired ? 2 * (p / 2) + c - 1 : p;
    }
    return WordShuffle(w);
}
// The positions of component c to pixel order.
constexpr Mask ToPixelOrder(int c) {
    int w[8] = {};
    for (int p = 0; p < 8; ++p) w[p] = (3 * p + c) % 8;
    return WordShuffle(w);
}

constexpr Mask kToPositions[3] = {ToPositions(0, false), ToPositions(1, false), ToPositions(2, false)};
constexpr Mask kPairsToPositions[3] = {ToPositions(0, false), ToPositions(1, true), ToPositions(2, true)};
constexpr Mask kToPixelOrder[3] = {ToPixelOrder(0), ToPixelOrder(1), ToPixelOrder(2)};

inline __m256i Shuffle(__m256i v, const Mask& m) {
    return _mm256_shuffle_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.b)));
}

// The 96 bytes of sixteen pixels from the three thirds t0, t1, t2 (each: the low lane for
// pixels 0 to 7, the high lane for pixels 8 to 15), and back.
inline void StoreThirds(YCPixel* dst, __m256i t0, __m256i t1, __m256i t2) {
    __m256i* out = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(t0, t1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_blend_epi32(t2, t0, 0xF0));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(t1, t2, 0x31));
}
inline void LoadThirds(const YCPixel* src, __m256i& t0, __m256i& t1, __m256i& t2) {
    const __m256i* in = reinterpret_cast<const __m256i*>(src);
    const __m256i i0 = _mm256_loadu_si256(in), i1 = _mm256_loadu_si256(in + 1), i2 = _mm256_loadu_si256(in + 2);
    t0 = _mm256_blend_epi32(i0, i1, 0xF0);
    t1 = _mm256_permute2x128_si256(i0, i2, 0x21);
    t2 = _mm256_blend_epi32(i1, i2, 0xF0);
}

// Sixteen pixels from the positions of their Y, Cb and Cr.
inline void StorePixels(YCPixel* dst, __m256i y, __m256i b, __m256i r) {
    const __m256i t0 = _mm256_blend_epi16(_mm256_blend_epi16(y, b, Positions(0, 1)), r, Positions(0, 2));
    const __m256i t1 = _mm256_blend_epi16(_mm256_blend_epi16(y, b, Positions(1, 1)), r, Positions(1, 2));
    const __m256i t2 = _mm256_blend_epi16(_mm256_blend_epi16(y, b, Positions(2, 1)), r, Positions(2, 2));
    StoreThirds(dst, t0, t1, t2);
}
// Component c of sixteen pixels, in pixel order.
template <int C>
inline __m256i Component(__m256i t0, __m256i t1, __m256i t2) {
    const __m256i v = _mm256_blend_epi16(_mm256_blend_epi16(t0, t1, Positions(1, C)), t2, Positions(2, C));
    return Shuffle(v, kToPixelOrder[C]);
}

// Sixteen samples as 16-bit lanes, larger words read as the depth's largest code.
template <int D>
inline __m256i Load16(const uint8_t* p) {
    if constexpr (D == 8) return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi16(Depth<D>::top));
}
// Eight samples of each of two rows, interleaved: b0 r0 b1 r1 b2 r2 b3 r3 in the low lane,
// b4 r4 .. b7 r7 in the high one.
template <int D>
inline __m256i Load8And8(const uint8_t* b, const uint8_t* r) {
    if constexpr (D == 8) {
        const __m128i bv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
        const __m128i rv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r));
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(bv, rv));
    } else {
        const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        const __m256i v = _mm256_setr_m128i(_mm_unpacklo_epi16(bv, rv), _mm_unpackhi_epi16(bv, rv));
        return _mm256_min_epu16(v, _mm256_set1_epi16(Depth<D>::top));
    }
}

// ((y * 1197) >> (D - 2)) - 299: the high half of (y << (16 - D)) * 4788 is exactly
// (y * 1197) >> (D - 2).
template <int D>
inline __m256i LumaIn(__m256i codes) {
    return _mm256_sub_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(codes, 16 - D), _mm256_set1_epi16(4788)),
                            _mm256_set1_epi16(299));
}

// ((c - 128s) * 4681 + 164s) >> D. At 8 bits with v = c - 128: 18v + ((73v + 164) >> 8),
// as v * 4681 = 18v * 256 + 73v (73v + 164 within -9180 .. 9435). Deeper, as 32-bit pairs
// (v, 1) . (4681, 164s).
template <int D>
inline __m256i ChromaIn(__m256i codes) {
    if constexpr (D == 8) {
        const __m256i v = _mm256_sub_epi16(codes, _mm256_set1_epi16(128));
        const __m256i low =
            _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(73)), _mm256_set1_epi16(164)), 8);
        return _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(18)), low);
    } else {
        const __m256i v = _mm256_sub_epi16(codes, _mm256_set1_epi16(128 * Depth<D>::s));
        const __m256i one = _mm256_set1_epi16(1);
        const __m256i k = _mm256_set1_epi32((164 * Depth<D>::s) << 16 | 4681);
        const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, one), k), D);
        const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v, one), k), D);
        return _mm256_packs_epi32(lo, hi);
    }
}

// ((v * 219s + KY) >> 12) + 16s before the clamp. At 8 and 10 bits KY is 2048, and
// (v * 219s + 2048) >> 12 = (v * 1752s + 2^14) >> 15: the rounded high half that pmulhrsw
// gives. At 12 bits KY = 2672 = 16 * 167: (v * 219 + 167) >> 8, as (v, 1) . (219, 167).
template <int D>
inline __m256i LumaOut(__m256i v) {
    __m256i t;
    if constexpr (D < 12) {
        static_assert(LumaOutRound(D) == 2048);
        t = _mm256_mulhrs_epi16(v, _mm256_set1_epi16(1752 * Depth<D>::s));
    } else {
        static_assert(LumaOutRound(D) == 16 * 167);
        const __m256i one = _mm256_set1_epi16(1), k = _mm256_set1_epi32(167 << 16 | 219);
        const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, one), k), 8);
        const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v, one), k), 8);
        t = _mm256_packs_epi32(lo, hi);
    }
    // |v * 219s| >> 12 < 2^15 - 16s: exact in 16 bits.
    return _mm256_add_epi16(t, _mm256_set1_epi16(16 * Depth<D>::s));
}

// The coming-out chroma line before its clamp, in 16-bit lanes. Values beyond +-4096
// come out as 0 or as the top code whatever they are, so c is taken to that range first
// and 7c fits 16 bits. Then (((c + 2048) * 7s + KC) >> 7) + 16s is ((7c + 66) >> 7) + 128
// at 8 bits, ((7c + 16) >> 5) + 512 at 10 bits (28c + 64 = 4(7c + 16)) and
// ((7c + 3) >> 3) + 2048 at 12 bits (112c + 63 = 16(7c + 3) + 15, and the 15 never
// reaches the next multiple of 128), as 14336s = 128 * 112s.
template <int D>
inline __m256i ChromaOut(__m256i c) {
    static_assert(ChromaOutRound(D) == (D == 8 ? 66 : D == 10 ? 64 : 63));
    c = _mm256_min_epi16(_mm256_max_epi16(c, _mm256_set1_epi16(-4096)), _mm256_set1_epi16(4096));
    const __m256i t = _mm256_mullo_epi16(c, _mm256_set1_epi16(7));
    __m256i v;
    if constexpr (D == 8) v = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(66)), 7);
    if constexpr (D == 10) v = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5);
    if constexpr (D == 12) v = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(3)), 3);
    return _mm256_add_epi16(v, _mm256_set1_epi16(128 * Depth<D>::s));
}

template <int D>
inline __m256i Clamp(__m256i v) {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(Depth<D>::top));
}

// Sixteen values of one row (lanes in pixel order), clamped to 0 .. top; and two rows of
// sixteen at once.
template <int D>
inline void Store16(uint8_t* p, __m256i v) {
    if constexpr (D == 8) {
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(b));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Clamp<D>(v));
    }
}
template <int D>
inline void Store16And16(uint8_t* p, uint8_t* q, __m256i v, __m256i w) {
    if constexpr (D == 8) {
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, w), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(b, 1));
    } else {
        Store16<D>(p, v);
        Store16<D>(q, w);
    }
}
// Eight values for each of two rows: b0 .. b3 r0 .. r3 in the low lane, b4 .. b7 r4 .. r7
// in the high one.
template <int D>
inline void Store8And8(uint8_t* b, uint8_t* r, __m256i v) {
    const __m256i planes = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));  // b0 .. b7 | r0 .. r7
    if constexpr (D == 8) {
        const __m256i bytes = _mm256_packus_epi16(planes, planes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r), _mm256_extracti128_si256(bytes, 1));
    } else {
        const __m256i c = Clamp<D>(planes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_castsi256_si128(c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm256_extracti128_si256(c, 1));
    }
}

template <int D>
void InPaired(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, YCPixel* dst) {
    constexpr int b = Depth<D>::bytes;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i luma = LumaIn<D>(Load16<D>(y + x * b));
        const __m256i chroma = ChromaIn<D>(Load8And8<D>(cb + x / 2 * b, cr + x / 2 * b));
        StorePixels(dst + x, Shuffle(luma, kPairsToPositions[0]), Shuffle(chroma, kPairsToPositions[1]),
                    Shuffle(chroma, kPairsToPositions[2]));
    }
    if (x < width) PairedRowInScalar(y + x * b, cb + x / 2 * b, cr + x / 2 * b, width - x, D, dst + x);
}

template <int D>
void InFull(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, YCPixel* dst) {
    constexpr int b = Depth<D>::bytes;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i luma = LumaIn<D>(Load16<D>(y + x * b));
        const __m256i blue = ChromaIn<D>(Load16<D>(cb + x * b));
        const __m256i red = ChromaIn<D>(Load16<D>(cr + x * b));
        StorePixels(dst + x, Shuffle(luma, kToPositions[0]), Shuffle(blue, kToPositions[1]),
                    Shuffle(red, kToPositions[2]));
    }
    if (x < width) FullRowInScalar(y + x * b, cb + x * b, cr + x * b, width - x, D, dst + x);
}

// The Y of sixteen pixels and the sums of Cb and of Cr over each of their eight pairs
// (32-bit; pairs 0 to 3 in the low lane, 4 to 7 in the high one).
inline void LoadPairs(const YCPixel* src, __m256i& luma, __m256i& sb, __m256i& sr) {
    __m256i t0, t1, t2;
    LoadThirds(src, t0, t1, t2);
    const __m256i one = _mm256_set1_epi16(1);
    luma = Component<0>(t0, t1, t2);
    sb = _mm256_madd_epi16(Component<1>(t0, t1, t2), one);
    sr = _mm256_madd_epi16(Component<2>(t0, t1, t2), one);
}

template <int D>
void OutPaired(const YCPixel* p0, const YCPixel* p1, int rows, int width, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                   uint8_t* cr) {
    constexpr int b = Depth<D>::bytes;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i luma0, sb, sr;
        LoadPairs(p0 + x, luma0, sb, sr);
        if (rows == 2) {
            __m256i luma1, sb1, sr1;
            LoadPairs(p1 + x, luma1, sb1, sr1);
            Store16And16<D>(y0 + x * b, y1 + x * b, LumaOut<D>(luma0), LumaOut<D>(luma1));
            // The means rounded to nearest: (sum + 2) >> 2.
            sb = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(sb, sb1), _mm256_set1_epi32(2)), 2);
            sr = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(sr, sr1), _mm256_set1_epi32(2)), 2);
        } else {
            Store16<D>(y0 + x * b, LumaOut<D>(luma0));
            sb = _mm256_srai_epi32(_mm256_add_epi32(sb, _mm256_set1_epi32(1)), 1);
            sr = _mm256_srai_epi32(_mm256_add_epi32(sr, _mm256_set1_epi32(1)), 1);
        }
        const __m256i chroma = ChromaOut<D>(_mm256_packs_epi32(sb, sr));
        Store8And8<D>(cb + x / 2 * b, cr + x / 2 * b, chroma);
    }
    if (x < width)
        PairedRowsOutScalar(p0 + x, p1 + x, rows, width - x, D, y0 + x * b, y1 + x * b, cb + x / 2 * b, cr + x / 2 * b);
}

template <int D>
void OutFull(const YCPixel* p, int width, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    constexpr int b = Depth<D>::bytes;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i t0, t1, t2;
        LoadThirds(p + x, t0, t1, t2);
        const __m256i luma = LumaOut<D>(Component<0>(t0, t1, t2));
        const __m256i blue = ChromaOut<D>(Component<1>(t0, t1, t2));
        const __m256i red = ChromaOut<D>(Component<2>(t0, t1, t2));
        Store16And16<D>(y + x * b, cb + x * b, luma, blue);
        Store16<D>(cr + x * b, red);
    }
    if (x < width) FullRowOutScalar(p + x, width - x, D, y + x * b, cb + x * b, cr + x * b);
}

}  // namespace

void PairedRowInAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst) {
    if (depth == 8) return InPaired<8>(y, cb, cr, width, dst);
    if (depth == 10) return InPaired<10>(y, cb, cr, width, dst);
    InPaired<12>(y, cb, cr, width, dst);
}

void FullRowInAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst) {
    if (depth == 8) return InFull<8>(y, cb, cr, width, dst);
    if (depth == 10) return InFull<10>(y, cb, cr, width, dst);
    InFull<12>(y, cb, cr, width, dst);
}

void PairedRowsOutAvx2(const YCPixel* p0, const YCPixel* p1, int rows, int width, int depth, uint8_t* y0, uint8_t* y1,
                       uint8_t* cb, uint8_t* cr) {
    if (depth == 8) return OutPaired<8>(p0, p1, rows, width, y0, y1, cb, cr);
    if (depth == 10) return OutPaired<10>(p0, p1, rows, width, y0, y1, cb, cr);
    OutPaired<12>(p0, p1, rows, width, y0, y1, cb, cr);
}

void FullRowOutAvx2(const YCPixel* p, int width, int depth, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    if (depth == 8) return OutFull<8>(p, width, y, cb, cr);
    if (depth == 10) return OutFull<10>(p, width, y, cb, cr);
    OutFull<12>(p, width, y, cb, cr);
}

}  // namespace ondrel6cli
