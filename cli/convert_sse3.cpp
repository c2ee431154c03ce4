// The conversions' row kernels eight pixels per step with SSE2 (the build's floor): the
// same values as the lines of convert.cpp, the last pixels of a row by the scalar twins.
//
// Eight pixels are four pairs, 12 bytes each: as 32-bit words, pair k is A(k) C(k) D(k)
// with A = Y(2k) | Cb(2k) << 16, C = Cr(2k) | Y(2k+1) << 16, D = Cb(2k+1) | Cr(2k+1) << 16,
// and the three 16-byte vectors of the eight pixels hold A0 C0 D0 A1, C1 D1 A2 C2,
// D2 A3 C3 D3.
#include <emmintrin.h>

#include <cstring>

#include "convert.h"

namespace ondrel6cli {

namespace {

template <int D>
struct Depth {
    static constexpr int s = 1 << (D - 8);
    static constexpr int top = (1 << D) - 1;
    static constexpr int bytes = D > 8 ? 2 : 1;
};

// Words above the depth's largest code become it (v - max(v - top, 0), unsigned).
template <int D>
inline __m128i AtMostTop(__m128i v) {
    if constexpr (D == 8) return v;
    return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(Depth<D>::top)));
}

// Eight samples as 16-bit lanes; four samples in the low four lanes.
template <int D>
inline __m128i Load8(const uint8_t* p) {
    if constexpr (D == 8) return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    return AtMostTop<D>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
template <int D>
inline __m128i Load4(const uint8_t* p) {
    if constexpr (D == 8) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
    }
    return AtMostTop<D>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// ((y * 1197) >> (D - 2)) - 299 for codes y: the high half of (y << (16 - D)) * 4788 is
// exactly (y * 1197) >> (D - 2).
template <int D>
inline __m128i LumaIn(__m128i codes) {
    return _mm_sub_epi16(_mm_mulhi_epu16(_mm_slli_epi16(codes, 16 - D), _mm_set1_epi16(4788)), _mm_set1_epi16(299));
}

// ((c - 128s) * 4681 + 164s) >> D for codes c. At 8 bits in 16-bit lanes: with v = c - 128,
// v * 4681 = 18v * 256 + 73v, so the line is 18v + ((73v + 164) >> 8), 73v + 164 within
// -9180 .. 9435. Deeper, v * 4681 + 164s as 32-bit pairs (v, 1) . (4681, 164s).
template <int D>
inline __m128i ChromaIn(__m128i codes) {
    if constexpr (D == 8) {
        const __m128i v = _mm_sub_epi16(codes, _mm_set1_epi16(128));
        const __m128i low = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(73)), _mm_set1_epi16(164)), 8);
        return _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(18)), low);
    } else {
        const __m128i v = _mm_sub_epi16(codes, _mm_set1_epi16(128 * Depth<D>::s));
        const __m128i one = _mm_set1_epi16(1);
        const __m128i k = _mm_set1_epi32((164 * Depth<D>::s) << 16 | 4681);
        const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), k), D);
        const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), k), D);
        return _mm_packs_epi32(lo, hi);
    }
}

// clamp(((v * 219s + KY) >> 12) + 16s, 0, top) for 16-bit values, as (v, 1) . (219s, KY).
template <int D>
inline __m128i LumaOut(__m128i v) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i k = _mm_set1_epi32(LumaOutRound(D) << 16 | (219 * Depth<D>::s));
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), k), 12);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), k), 12);
    // |v * 219s| >> 12 < 2^15 - 16s: exact in 16 bits.
    return _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(16 * Depth<D>::s));
}

// The coming-out chroma line before its clamp, in 16-bit lanes. Values beyond +-4096
// come out as 0 or as the top code whatever they are, so c is taken to that range first
// and 7c fits 16 bits. Then (((c + 2048) * 7s + KC) >> 7) + 16s is ((7c + 66) >> 7) + 128
// at 8 bits, ((7c + 16) >> 5) + 512 at 10 bits (28c + 64 = 4(7c + 16)) and
// ((7c + 3) >> 3) + 2048 at 12 bits (112c + 63 = 16(7c + 3) + 15, and the 15 never
// reaches the next multiple of 128), as 14336s = 128 * 112s.
template <int D>
inline __m128i ChromaOut(__m128i c) {
    static_assert(ChromaOutRound(D) == (D == 8 ? 66 : D == 10 ? 64 : 63));
    c = _mm_min_epi16(_mm_max_epi16(c, _mm_set1_epi16(-4096)), _mm_set1_epi16(4096));
    const __m128i t = _mm_mullo_epi16(c, _mm_set1_epi16(7));
    __m128i v;
    if constexpr (D == 8) v = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(66)), 7);
    if constexpr (D == 10) v = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(16)), 5);
    if constexpr (D == 12) v = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(3)), 3);
    return _mm_add_epi16(v, _mm_set1_epi16(128 * Depth<D>::s));
}

// Clamps 16-bit values to 0 .. top and stores eight of them.
template <int D>
inline void Store8(uint8_t* p, __m128i v) {
    if constexpr (D == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    } else {
        v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(Depth<D>::top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}
// The same for two rows of four: the low four lanes to p, the high four to q.
template <int D>
inline void Store4And4(uint8_t* p, uint8_t* q, __m128i v) {
    if constexpr (D == 8) {
        const __m128i b = _mm_packus_epi16(v, v);
        const int32_t lo = _mm_cvtsi128_si32(b), hi = _mm_cvtsi128_si32(_mm_srli_si128(b, 4));
        std::memcpy(p, &lo, 4);
        std::memcpy(q, &hi, 4);
    } else {
        v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(Depth<D>::top));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_srli_si128(v, 8));
    }
}

// Eight pixels from their A, C and D words.
inline void StorePixels(YCPixel* dst, __m128i a, __m128i c, __m128i d) {
    const __m128 acLow = _mm_castsi128_ps(_mm_unpacklo_epi32(a, c));   // A0 C0 A1 C1
    const __m128 acHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(a, c));  // A2 C2 A3 C3
    const __m128 cdLow = _mm_castsi128_ps(_mm_unpacklo_epi32(c, d));   // C0 D0 C1 D1
    const __m128 cdHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(c, d));  // C2 D2 C3 D3
    const __m128 da01 = _mm_shuffle_ps(_mm_castsi128_ps(d), _mm_castsi128_ps(a), _MM_SHUFFLE(1, 0, 0, 0));  // D0 D0 A0 A1
    const __m128 da23 = _mm_shuffle_ps(_mm_castsi128_ps(d), _mm_castsi128_ps(a), _MM_SHUFFLE(3, 3, 2, 2));  // D2 D2 A3 A3
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out, _mm_castps_si128(_mm_shuffle_ps(acLow, da01, _MM_SHUFFLE(3, 0, 1, 0))));       // A0 C0 D0 A1
    _mm_storeu_si128(out + 1, _mm_castps_si128(_mm_shuffle_ps(cdLow, acHigh, _MM_SHUFFLE(1, 0, 3, 2))));  // C1 D1 A2 C2
    _mm_storeu_si128(out + 2, _mm_castps_si128(_mm_shuffle_ps(da23, cdHigh, _MM_SHUFFLE(3, 2, 2, 0))));   // D2 A3 C3 D3
}

// The inverse: the A, C and D words of eight pixels.
inline void LoadPixels(const YCPixel* src, __m128i& a, __m128i& c, __m128i& d) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src);
    const __m128 i0 = _mm_castsi128_ps(_mm_loadu_si128(in));      // A0 C0 D0 A1
    const __m128 i1 = _mm_castsi128_ps(_mm_loadu_si128(in + 1));  // C1 D1 A2 C2
    const __m128 i2 = _mm_castsi128_ps(_mm_loadu_si128(in + 2));  // D2 A3 C3 D3
    const __m128 a01 = _mm_shuffle_ps(i0, i0, _MM_SHUFFLE(3, 3, 3, 0));  // A0 . A1 .
    const __m128 a23 = _mm_shuffle_ps(i1, i2, _MM_SHUFFLE(1, 1, 2, 2));  // A2 . A3 .
    const __m128 c01 = _mm_shuffle_ps(i0, i1, _MM_SHUFFLE(0, 0, 1, 1));  // C0 . C1 .
    const __m128 c23 = _mm_shuffle_ps(i1, i2, _MM_SHUFFLE(2, 2, 3, 3));  // C2 . C3 .
    const __m128 d01 = _mm_shuffle_ps(i0, i1, _MM_SHUFFLE(1, 1, 2, 2));  // D0 . D1 .
    const __m128 d23 = _mm_shuffle_ps(i2, i2, _MM_SHUFFLE(3, 3, 0, 0));  // D2 . D3 .
    a = _mm_castps_si128(_mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0)));
    c = _mm_castps_si128(_mm_shuffle_ps(c01, c23, _MM_SHUFFLE(2, 0, 2, 0)));
    d = _mm_castps_si128(_mm_shuffle_ps(d01, d23, _MM_SHUFFLE(2, 0, 2, 0)));
}

inline __m128i Low16() { return _mm_set1_epi32(0xFFFF); }
// The low and the high 16-bit halves of 32-bit lanes as signed 32-bit values.
inline __m128i LowHalf(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
inline __m128i HighHalf(__m128i v) { return _mm_srai_epi32(v, 16); }

template <int D>
void InPaired(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, YCPixel* dst) {
    constexpr int b = Depth<D>::bytes;
    const __m128i low = Low16();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i luma = LumaIn<D>(Load8<D>(y + x * b));
        // Cb0 .. Cb3 Cr0 .. Cr3 of the four pairs; D(k) = Cb(k) | Cr(k) << 16 for both pixels.
        const __m128i c = ChromaIn<D>(_mm_unpacklo_epi64(Load4<D>(cb + x / 2 * b), Load4<D>(cr + x / 2 * b)));
        const __m128i d = _mm_unpacklo_epi16(c, _mm_srli_si128(c, 8));
        const __m128i a = _mm_or_si128(_mm_and_si128(luma, low), _mm_slli_epi32(d, 16));
        const __m128i cc = _mm_or_si128(_mm_srli_epi32(d, 16), _mm_andnot_si128(low, luma));
        StorePixels(dst + x, a, cc, d);
    }
    if (x < width) PairedRowInScalar(y + x * b, cb + x / 2 * b, cr + x / 2 * b, width - x, D, dst + x);
}

template <int D>
void InFull(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, YCPixel* dst) {
    constexpr int b = Depth<D>::bytes;
    const __m128i low = Low16();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i luma = LumaIn<D>(Load8<D>(y + x * b));
        const __m128i blue = ChromaIn<D>(Load8<D>(cb + x * b));
        const __m128i red = ChromaIn<D>(Load8<D>(cr + x * b));
        const __m128i a = _mm_or_si128(_mm_and_si128(luma, low), _mm_slli_epi32(blue, 16));
        const __m128i c = _mm_or_si128(_mm_and_si128(red, low), _mm_andnot_si128(low, luma));
        const __m128i d = _mm_or_si128(_mm_srli_epi32(blue, 16), _mm_andnot_si128(low, red));
        StorePixels(dst + x, a, c, d);
    }
    if (x < width) FullRowInScalar(y + x * b, cb + x * b, cr + x * b, width - x, D, dst + x);
}

template <int D>
void OutPaired(const YCPixel* p0, const YCPixel* p1, int rows, int width, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                   uint8_t* cr) {
    constexpr int b = Depth<D>::bytes;
    const __m128i low = Low16();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i a, c, d;
        LoadPixels(p0 + x, a, c, d);
        Store8<D>(y0 + x * b, LumaOut<D>(_mm_or_si128(_mm_and_si128(a, low), _mm_andnot_si128(low, c))));
        // The pairs' sums of Cb and of Cr.
        __m128i sb = _mm_add_epi32(HighHalf(a), LowHalf(d)), sr = _mm_add_epi32(LowHalf(c), HighHalf(d));
        if (rows == 2) {
            LoadPixels(p1 + x, a, c, d);
            Store8<D>(y1 + x * b, LumaOut<D>(_mm_or_si128(_mm_and_si128(a, low), _mm_andnot_si128(low, c))));
            sb = _mm_add_epi32(sb, _mm_add_epi32(HighHalf(a), LowHalf(d)));
            sr = _mm_add_epi32(sr, _mm_add_epi32(LowHalf(c), HighHalf(d)));
            // The means rounded to nearest: (sum + 2) >> 2.
            sb = _mm_srai_epi32(_mm_add_epi32(sb, _mm_set1_epi32(2)), 2);
            sr = _mm_srai_epi32(_mm_add_epi32(sr, _mm_set1_epi32(2)), 2);
        } else {
            sb = _mm_srai_epi32(_mm_add_epi32(sb, _mm_set1_epi32(1)), 1);
            sr = _mm_srai_epi32(_mm_add_epi32(sr, _mm_set1_epi32(1)), 1);
        }
        const __m128i chroma = ChromaOut<D>(_mm_packs_epi32(sb, sr));
        Store4And4<D>(cb + x / 2 * b, cr + x / 2 * b, chroma);
    }
    if (x < width)
        PairedRowsOutScalar(p0 + x, p1 + x, rows, width - x, D, y0 + x * b, y1 + x * b, cb + x / 2 * b, cr + x / 2 * b);
}

template <int D>
void OutFull(const YCPixel* p, int width, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    constexpr int b = Depth<D>::bytes;
    const __m128i low = Low16();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i a, c, d;
        LoadPixels(p + x, a, c, d);
        const __m128i luma = _mm_or_si128(_mm_and_si128(a, low), _mm_andnot_si128(low, c));
        const __m128i blue = _mm_or_si128(_mm_srli_epi32(a, 16), _mm_slli_epi32(d, 16));
        const __m128i red = _mm_or_si128(_mm_and_si128(c, low), _mm_andnot_si128(low, d));
        Store8<D>(y + x * b, LumaOut<D>(luma));
        Store8<D>(cb + x * b, ChromaOut<D>(blue));
        Store8<D>(cr + x * b, ChromaOut<D>(red));
    }
    if (x < width) FullRowOutScalar(p + x, width - x, D, y + x * b, cb + x * b, cr + x * b);
}

}  // namespace

void PairedRowInSse3(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst) {
    if (depth == 8) return InPaired<8>(y, cb, cr, width, dst);
    if (depth == 10) return InPaired<10>(y, cb, cr, width, dst);
    InPaired<12>(y, cb, cr, width, dst);
}

void FullRowInSse3(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int depth, YCPixel* dst) {
    if (depth == 8) return InFull<8>(y, cb, cr, width, dst);
    if (depth == 10) return InFull<10>(y, cb, cr, width, dst);
    InFull<12>(y, cb, cr, width, dst);
}

void PairedRowsOutSse3(const YCPixel* p0, const YCPixel* p1, int rows, int width, int depth, uint8_t* y0, uint8_t* y1,
                       uint8_t* cb, uint8_t* cr) {
    if (depth == 8) return OutPaired<8>(p0, p1, rows, width, y0, y1, cb, cr);
    if (depth == 10) return OutPaired<10>(p0, p1, rows, width, y0, y1, cb, cr);
    OutPaired<12>(p0, p1, rows, width, y0, y1, cb, cr);
}

void FullRowOutSse3(const YCPixel* p, int width, int depth, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    if (depth == 8) return OutFull<8>(p, width, y, cb, cr);
    if (depth == 10) return OutFull<10>(p, width, y, cb, cr);
    OutFull<12>(p, width, y, cb, cr);
}

}  // namespace ondrel6cli
