#include "convert.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ondrel6cli {

namespace {

int DepthIndex(int depth) { return depth == 8 ? 0 : depth == 10 ? 1 : 2; }

// Rounding constants of the coming-out lines, per depth (8, 10, 12 bits). Every one of them
// returns each code the going-in line produces exactly; among those, they are the ones nearest
// to rounding half up, so that the values the filter computes between the codes are not pushed
// one way (a constant near the bottom of the range, such as 383 for 8-bit luma, would take
// about 0.4 of a code off every filtered luma sample and turn a flat 70 into 69).
constexpr int kLumaRound[3] = {2048, 2048, 2672};
constexpr int kChromaRound[3] = {66, 64, 63};

// Look-up tables of the going-in lines, one per depth, indexed by code.
struct InTables {
    std::vector<int16_t> luma[3], chroma[3];
    InTables() {
        for (int d = 0; d < 3; ++d) {
            int depth = 8 + 2 * d;
            int n = 1 << depth;
            luma[d].resize(n);
            chroma[d].resize(n);
            for (int c = 0; c < n; ++c) {
                luma[d][c] = static_cast<int16_t>(LumaIn(c, depth));
                chroma[d][c] = static_cast<int16_t>(ChromaIn(c, depth));
            }
        }
    }
};

const InTables& Tables() {
    static const InTables t;
    return t;
}

// The going-in tables of one depth and its largest code (larger words are taken as it).
struct InLines {
    const int16_t* luma;
    const int16_t* chroma;
    int top;
    explicit InLines(int depth)
        : luma(Tables().luma[DepthIndex(depth)].data()),
          chroma(Tables().chroma[DepthIndex(depth)].data()),
          top((1 << depth) - 1) {}
};

// Rows of luma covered by chroma row j: r0 and r0 + step (4:2:0), or just j.
struct ChromaRows {
    int first, step, count;
};

ChromaRows RowsOf(const StreamFormat& f, int j) {
    if (f.sampling != Sampling::S420) return {j, 0, 1};
    if (f.fieldChroma) return {4 * (j >> 1) + (j & 1), 2, 2};
    return {2 * j, 1, 2};
}

template <class Sample>
void ToPixels(const StreamFormat& f, const Sample* y, const Sample* cb, const Sample* cr, YCPixel* dst, int pitch) {
    const InLines in(f.depth);
    const int16_t* lt = in.luma;
    const int16_t* ct = in.chroma;
    const int top = in.top;
    const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight();
    for (int r = 0; r < f.height; ++r) {
        YCPixel* row = dst + static_cast<size_t>(r) * pitch;
        const Sample* ys = y + static_cast<size_t>(r) * w;
        for (int x = 0; x < w; ++x) row[x].y = lt[std::min<int>(ys[x], top)];
    }
    const bool half = f.sampling != Sampling::S444;
    for (int j = 0; j < ch; ++j) {
        const Sample* bs = cb + static_cast<size_t>(j) * cw;
        const Sample* rs = cr + static_cast<size_t>(j) * cw;
        ChromaRows rows = RowsOf(f, j);
        for (int k = 0; k < rows.count; ++k) {
            YCPixel* row = dst + static_cast<size_t>(rows.first + k * rows.step) * pitch;
            if (half) {
                for (int i = 0; i < cw; ++i) {
                    int16_t b = ct[std::min<int>(bs[i], top)], c = ct[std::min<int>(rs[i], top)];
                    row[2 * i].cb = row[2 * i + 1].cb = b;
                    row[2 * i].cr = row[2 * i + 1].cr = c;
                }
            } else {
                for (int i = 0; i < cw; ++i) {
                    row[i].cb = ct[std::min<int>(bs[i], top)];
                    row[i].cr = ct[std::min<int>(rs[i], top)];
                }
            }
        }
    }
}

template <class Sample>
void ToPayload(const StreamFormat& f, const YCPixel* src, int pitch, Sample* y, Sample* cb, Sample* cr) {
    const int depth = f.depth;
    const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight();
    for (int r = 0; r < f.height; ++r) {
        const YCPixel* row = src + static_cast<size_t>(r) * pitch;
        Sample* ys = y + static_cast<size_t>(r) * w;
        for (int x = 0; x < w; ++x) ys[x] = static_cast<Sample>(LumaOut(row[x].y, depth));
    }
    const int bw = f.sampling == Sampling::S444 ? 1 : 2;
    for (int j = 0; j < ch; ++j) {
        Sample* bs = cb + static_cast<size_t>(j) * cw;
        Sample* rs = cr + static_cast<size_t>(j) * cw;
        ChromaRows rows = RowsOf(f, j);
        const int n = rows.count * bw;         // 1, 2 or 4 pixels
        const int shift = n == 4 ? 2 : n == 2 ? 1 : 0;
        for (int i = 0; i < cw; ++i) {
            int sb = 0, sr = 0;
            for (int k = 0; k < rows.count; ++k) {
                const YCPixel* p = src + static_cast<size_t>(rows.first + k * rows.step) * pitch + i * bw;
                for (int m = 0; m < bw; ++m) {
                    sb += p[m].cb;
                    sr += p[m].cr;
                }
            }
            // Rounded to nearest; the shift of a negative sum rounds toward minus infinity.
            bs[i] = static_cast<Sample>(ChromaOut((sb + (n >> 1)) >> shift, depth));
            rs[i] = static_cast<Sample>(ChromaOut((sr + (n >> 1)) >> shift, depth));
        }
    }
}

// Whether the chroma rows cover every image row exactly once, none beyond the frame: then
// a chroma row and the image rows it belongs to can be converted together, in one pass
// over those rows while they are in the cache (the general loops above walk the image
// twice, once for luma and once for chroma).
bool ChromaRowsTileTheFrame(const StreamFormat& f) {
    if (f.sampling != Sampling::S420) return true;
    return f.fieldChroma ? f.height % 4 == 0 : f.height % 2 == 0;
}

// LumaOut and ChromaOut for one depth, their constants worked out once.
struct OutLines {
    int s, lumaRound, chromaRound, top;
    explicit OutLines(int depth)
        : s(1 << (depth - 8)),
          lumaRound(kLumaRound[DepthIndex(depth)]),
          chromaRound(kChromaRound[DepthIndex(depth)]),
          top((1 << depth) - 1) {}
    int Luma(int value) const { return std::clamp(((value * 219 * s + lumaRound) >> 12) + 16 * s, 0, top); }
    int Chroma(int value) const {
        return std::clamp(((((value + 2048) * 7 * s) + chromaRound) >> 7) + 16 * s, 0, top);
    }
};

// 8-bit samples with chroma shared by pixel pairs (4:2:0 and 4:2:2), eight pixels per
// step with 16-bit vector arithmetic; the same values as the lines above (LumaIn, ChromaIn,
// LumaOut, ChromaOut at 8 bits), the last pixels of a row one at a time.
//
// Eight pixels are four pairs, 12 bytes each: as 32-bit words, pair k is A(k) C(k) D(k)
// with A = Y(2k) | Cb(2k) << 16, C = Cr(2k) | Y(2k+1) << 16, D = Cb(2k+1) | Cr(2k+1) << 16,
// and the three 16-byte stores hold A0 C0 D0 A1, C1 D1 A2 C2, D2 A3 C3 D3.

// (c * 1197) >> 6 - 299 for the eight 8-bit codes in the low bytes of the 16-bit lanes:
// the high half of (c << 8) * 4788 is exactly (c * 1197) >> 6.
inline __m128i LumaIn8(__m128i codes) {
    return _mm_sub_epi16(_mm_mulhi_epu16(_mm_slli_epi16(codes, 8), _mm_set1_epi16(4788)), _mm_set1_epi16(299));
}

// ((c - 128) * 4681 + 164) >> 8 for four codes, as 32-bit values.
inline __m128i ChromaIn8(__m128i codes32) {
    const __m128i v = _mm_sub_epi32(codes32, _mm_set1_epi32(128));  // -128..127, low halves
    const __m128i v16 = _mm_packs_epi32(v, v);
    const __m128i k = _mm_set1_epi16(4681);
    const __m128i product = _mm_unpacklo_epi16(_mm_mullo_epi16(v16, k), _mm_mulhi_epi16(v16, k));
    return _mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(164)), 8);
}

// Four pairs of pixels from the Y of eight pixels (16-bit lanes) and four Cb and Cr values
// (32-bit lanes), stored at dst.
inline void StorePairs(YCPixel* dst, __m128i y, __m128i cb, __m128i cr) {
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const __m128i a = _mm_or_si128(_mm_and_si128(y, low), _mm_slli_epi32(cb, 16));
    const __m128i c = _mm_or_si128(_mm_and_si128(cr, low), _mm_andnot_si128(low, y));
    const __m128i d = _mm_or_si128(_mm_and_si128(cb, low), _mm_slli_epi32(cr, 16));
    const __m128 ac = _mm_castsi128_ps(_mm_unpacklo_epi32(a, c));                     // A0 C0 A1 C1
    const __m128 acHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(a, c));                 // A2 C2 A3 C3
    const __m128 da = _mm_castsi128_ps(_mm_unpacklo_epi32(d, _mm_srli_si128(a, 4)));  // D0 A1 D1 A2
    const __m128 cd = _mm_castsi128_ps(_mm_unpacklo_epi32(_mm_srli_si128(c, 4), _mm_srli_si128(d, 4)));  // C1 D1 C2 D2
    const __m128 daHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(d, _mm_srli_si128(a, 4)));  // D2 A3 D3 0
    const __m128 cdHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(c, d));                     // C2 D2 C3 D3
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out, _mm_castps_si128(_mm_shuffle_ps(ac, da, _MM_SHUFFLE(1, 0, 1, 0))));          // A0 C0 D0 A1
    _mm_storeu_si128(out + 1, _mm_castps_si128(_mm_shuffle_ps(cd, acHigh, _MM_SHUFFLE(1, 0, 1, 0))));  // C1 D1 A2 C2
    _mm_storeu_si128(out + 2, _mm_castps_si128(_mm_shuffle_ps(daHigh, cdHigh, _MM_SHUFFLE(3, 2, 1, 0))));  // D2 A3 C3 D3
}

// One image row of 8-bit samples with its chroma row (one sample per pixel pair).
void PairedRowIn8(const uint8_t* ys, const uint8_t* bs, const uint8_t* rs, int width, YCPixel* row) {
    const int16_t* lt = Tables().luma[0].data();
    const int16_t* ct = Tables().chroma[0].data();
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i y = LumaIn8(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + x)), zero));
        int32_t b4, r4;
        std::memcpy(&b4, bs + x / 2, 4);
        std::memcpy(&r4, rs + x / 2, 4);
        const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(b4), zero), zero);
        const __m128i r = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(r4), zero), zero);
        StorePairs(row + x, y, ChromaIn8(b), ChromaIn8(r));
    }
    for (; x < width; x += 2) {
        const int16_t b = ct[bs[x / 2]], c = ct[rs[x / 2]];
        row[x] = YCPixel{lt[ys[x]], b, c};
        row[x + 1] = YCPixel{lt[ys[x + 1]], b, c};
    }
}

// The inverse of StorePairs: the Y of eight pixels (16-bit lanes), and the Cb and Cr of
// each pair's two pixels added (32-bit lanes).
inline void LoadPairs(const YCPixel* src, __m128i& y, __m128i& cbSum, __m128i& crSum) {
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
    const __m128i a = _mm_castps_si128(_mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i c = _mm_castps_si128(_mm_shuffle_ps(c01, c23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i d = _mm_castps_si128(_mm_shuffle_ps(d01, d23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i low = _mm_set1_epi32(0xFFFF);
    y = _mm_or_si128(_mm_and_si128(a, low), _mm_andnot_si128(low, c));
    // Signed 16-bit halves as 32-bit values.
    cbSum = _mm_add_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(_mm_slli_epi32(d, 16), 16));
    crSum = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(c, 16), 16), _mm_srai_epi32(d, 16));
}

// clamp(((v * 219 + 2048) >> 12) + 16, 0, 255) for eight 16-bit values, in the low bytes.
inline __m128i LumaOut8(__m128i v) {
    const __m128i k = _mm_set1_epi16(219);
    const __m128i lo = _mm_mullo_epi16(v, k), hi = _mm_mulhi_epi16(v, k);
    const __m128i round = _mm_set1_epi32(2048), base = _mm_set1_epi32(16);
    const __m128i p0 = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 12), base);
    const __m128i p1 = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 12), base);
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_setzero_si128());  // |p| < 2^11: exact, then 0..255
}

// clamp(((((v + 2048) * 7) + 66) >> 7) + 16, 0, 255) for four 32-bit values v of 16 bits.
inline __m128i ChromaOut8(__m128i v) {
    const __m128i t = _mm_add_epi32(v, _mm_set1_epi32(2048));  // -30720 .. 34815
    const __m128i t7 = _mm_sub_epi32(_mm_slli_epi32(t, 3), t);  // times 7, no overflow
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(t7, _mm_set1_epi32(66)), 7), _mm_set1_epi32(16));
}

// Four 32-bit values to four bytes with saturation to 0..255.
inline int32_t Bytes4(__m128i v) {
    const __m128i w = _mm_packs_epi32(v, v);
    return _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
}

// One or two image rows of 8-bit output with their chroma row: rows = 2 averages the
// pair's four pixels, rows = 1 its two.
void PairedRowsOut8(const YCPixel* p0, const YCPixel* p1, int rows, int width, uint8_t* y0, uint8_t* y1,
                    uint8_t* bs, uint8_t* rs) {
    const OutLines out(8);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i ya, ba, ra;
        LoadPairs(p0 + x, ya, ba, ra);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), LumaOut8(ya));
        __m128i b, r;
        if (rows == 2) {
            __m128i yb, bb, rb;
            LoadPairs(p1 + x, yb, bb, rb);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), LumaOut8(yb));
            // Sums of four 16-bit values, rounded to nearest: (s + 2) >> 2.
            b = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(ba, bb), _mm_set1_epi32(2)), 2);
            r = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(ra, rb), _mm_set1_epi32(2)), 2);
        } else {
            b = _mm_srai_epi32(_mm_add_epi32(ba, _mm_set1_epi32(1)), 1);
            r = _mm_srai_epi32(_mm_add_epi32(ra, _mm_set1_epi32(1)), 1);
        }
        const int32_t b4 = Bytes4(ChromaOut8(b)), r4 = Bytes4(ChromaOut8(r));
        std::memcpy(bs + x / 2, &b4, 4);
        std::memcpy(rs + x / 2, &r4, 4);
    }
    for (; x < width; x += 2) {
        int sb = p0[x].cb + p0[x + 1].cb, sr = p0[x].cr + p0[x + 1].cr;
        y0[x] = static_cast<uint8_t>(out.Luma(p0[x].y));
        y0[x + 1] = static_cast<uint8_t>(out.Luma(p0[x + 1].y));
        if (rows == 2) {
            sb += p1[x].cb + p1[x + 1].cb;
            sr += p1[x].cr + p1[x + 1].cr;
            y1[x] = static_cast<uint8_t>(out.Luma(p1[x].y));
            y1[x + 1] = static_cast<uint8_t>(out.Luma(p1[x + 1].y));
        }
        const int n = 2 * rows, shift = rows == 2 ? 2 : 1;
        bs[x / 2] = static_cast<uint8_t>(out.Chroma((sb + (n >> 1)) >> shift));
        rs[x / 2] = static_cast<uint8_t>(out.Chroma((sr + (n >> 1)) >> shift));
    }
}

void ToPixelsPaired8(const StreamFormat& f, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, YCPixel* dst,
                     int pitch) {
    const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight();
    for (int j = 0; j < ch; ++j) {
        const ChromaRows rows = RowsOf(f, j);
        for (int k = 0; k < rows.count; ++k) {
            const int r = rows.first + k * rows.step;
            PairedRowIn8(y + static_cast<size_t>(r) * w, cb + static_cast<size_t>(j) * cw,
                         cr + static_cast<size_t>(j) * cw, w, dst + static_cast<size_t>(r) * pitch);
        }
    }
}

void ToPayloadPaired8(const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight();
    for (int j = 0; j < ch; ++j) {
        const ChromaRows rows = RowsOf(f, j);
        const int r0 = rows.first, r1 = rows.first + rows.step;
        PairedRowsOut8(src + static_cast<size_t>(r0) * pitch, src + static_cast<size_t>(r1) * pitch, rows.count, w,
                       y + static_cast<size_t>(r0) * w, y + static_cast<size_t>(r1) * w,
                       cb + static_cast<size_t>(j) * cw, cr + static_cast<size_t>(j) * cw);
    }
}

// Y4M stores samples above 8 bits as little-endian 16-bit words.
void LoadWords(const uint8_t* src, uint16_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
}
void StoreWords(const uint16_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
    }
}


}  // namespace

int LumaIn(int code, int depth) { return ((code * 1197) >> (depth - 2)) - 299; }

int ChromaIn(int code, int depth) {
    const int s = 1 << (depth - 8);
    return ((code - 128 * s) * 4681 + 164 * s) >> depth;
}

int LumaOut(int value, int depth) {
    const int s = 1 << (depth - 8);
    int v = ((value * 219 * s + kLumaRound[DepthIndex(depth)]) >> 12) + 16 * s;
    return std::clamp(v, 0, (1 << depth) - 1);
}

int ChromaOut(int value, int depth) {
    const int s = 1 << (depth - 8);
    int v = ((((value + 2048) * 7 * s) + kChromaRound[DepthIndex(depth)]) >> 7) + 16 * s;
    return std::clamp(v, 0, (1 << depth) - 1);
}

void PayloadToPixels(const StreamFormat& f, const uint8_t* payload, YCPixel* dst, int pitch) {
    const size_t ny = static_cast<size_t>(f.width) * f.height;
    const size_t nc = static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight();
    if (f.depth == 8) {
        if (ChromaRowsTileTheFrame(f) && f.sampling != Sampling::S444)
            ToPixelsPaired8(f, payload, payload + ny, payload + ny + nc, dst, pitch);
        else
            ToPixels<uint8_t>(f, payload, payload + ny, payload + ny + nc, dst, pitch);
        return;
    }
    thread_local std::vector<uint16_t> words;
    words.resize(ny + 2 * nc);
    LoadWords(payload, words.data(), words.size());
    ToPixels<uint16_t>(f, words.data(), words.data() + ny, words.data() + ny + nc, dst, pitch);
}

void PixelsToPayload(const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* payload) {
    const size_t ny = static_cast<size_t>(f.width) * f.height;
    const size_t nc = static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight();
    if (f.depth == 8) {
        if (ChromaRowsTileTheFrame(f) && f.sampling != Sampling::S444)
            ToPayloadPaired8(f, src, pitch, payload, payload + ny, payload + ny + nc);
        else
            ToPayload<uint8_t>(f, src, pitch, payload, payload + ny, payload + ny + nc);
        return;
    }
    thread_local std::vector<uint16_t> words;
    words.resize(ny + 2 * nc);
    ToPayload<uint16_t>(f, src, pitch, words.data(), words.data() + ny, words.data() + ny + nc);
    StoreWords(words.data(), payload, words.size());
}

}  // namespace ondrel6cli
