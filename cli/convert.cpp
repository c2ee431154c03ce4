#include "convert.h"

#include <algorithm>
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
    const InTables& t = Tables();
    const int d = DepthIndex(f.depth);
    const int16_t* lt = t.luma[d].data();
    const int16_t* ct = t.chroma[d].data();
    const int top = (1 << f.depth) - 1;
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

// The same conversion as ToPixels, chroma row by chroma row.
template <class Sample>
void ToPixelsByRows(const StreamFormat& f, const Sample* y, const Sample* cb, const Sample* cr, YCPixel* dst,
                    int pitch) {
    const InTables& t = Tables();
    const int d = DepthIndex(f.depth);
    const int16_t* lt = t.luma[d].data();
    const int16_t* ct = t.chroma[d].data();
    const int top = (1 << f.depth) - 1;
    const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight();
    const bool half = f.sampling != Sampling::S444;
    for (int j = 0; j < ch; ++j) {
        const Sample* bs = cb + static_cast<size_t>(j) * cw;
        const Sample* rs = cr + static_cast<size_t>(j) * cw;
        const ChromaRows rows = RowsOf(f, j);
        for (int k = 0; k < rows.count; ++k) {
            const int r = rows.first + k * rows.step;
            YCPixel* row = dst + static_cast<size_t>(r) * pitch;
            const Sample* ys = y + static_cast<size_t>(r) * w;
            if (half) {
                for (int i = 0; i < cw; ++i) {
                    const int16_t b = ct[std::min<int>(bs[i], top)], c = ct[std::min<int>(rs[i], top)];
                    row[2 * i] = YCPixel{lt[std::min<int>(ys[2 * i], top)], b, c};
                    row[2 * i + 1] = YCPixel{lt[std::min<int>(ys[2 * i + 1], top)], b, c};
                }
            } else {
                for (int i = 0; i < cw; ++i)
                    row[i] = YCPixel{lt[std::min<int>(ys[i], top)], ct[std::min<int>(bs[i], top)],
                                     ct[std::min<int>(rs[i], top)]};
            }
        }
    }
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

// The same conversion as ToPayload, chroma row by chroma row.
template <class Sample>
void ToPayloadByRows(const StreamFormat& f, const YCPixel* src, int pitch, Sample* y, Sample* cb, Sample* cr) {
    const OutLines out(f.depth);
    const int w = f.width, cw = f.ChromaWidth(), ch = f.ChromaHeight();
    const int bw = f.sampling == Sampling::S444 ? 1 : 2;
    for (int j = 0; j < ch; ++j) {
        const ChromaRows rows = RowsOf(f, j);
        for (int k = 0; k < rows.count; ++k) {
            const int r = rows.first + k * rows.step;
            const YCPixel* row = src + static_cast<size_t>(r) * pitch;
            Sample* ys = y + static_cast<size_t>(r) * w;
            for (int x = 0; x < w; ++x) ys[x] = static_cast<Sample>(out.Luma(row[x].y));
        }
        Sample* bs = cb + static_cast<size_t>(j) * cw;
        Sample* rs = cr + static_cast<size_t>(j) * cw;
        const YCPixel* p0 = src + static_cast<size_t>(rows.first) * pitch;
        const YCPixel* p1 = src + static_cast<size_t>(rows.first + rows.step) * pitch;
        // The sums of ToPayload (integers: their order does not matter), rounded to nearest.
        if (rows.count == 2 && bw == 2) {
            for (int i = 0; i < cw; ++i) {
                const int sb = p0[2 * i].cb + p0[2 * i + 1].cb + p1[2 * i].cb + p1[2 * i + 1].cb;
                const int sr = p0[2 * i].cr + p0[2 * i + 1].cr + p1[2 * i].cr + p1[2 * i + 1].cr;
                bs[i] = static_cast<Sample>(out.Chroma((sb + 2) >> 2));
                rs[i] = static_cast<Sample>(out.Chroma((sr + 2) >> 2));
            }
        } else if (bw == 2) {
            for (int i = 0; i < cw; ++i) {
                bs[i] = static_cast<Sample>(out.Chroma((p0[2 * i].cb + p0[2 * i + 1].cb + 1) >> 1));
                rs[i] = static_cast<Sample>(out.Chroma((p0[2 * i].cr + p0[2 * i + 1].cr + 1) >> 1));
            }
        } else {
            for (int i = 0; i < cw; ++i) {
                bs[i] = static_cast<Sample>(out.Chroma(p0[i].cb));
                rs[i] = static_cast<Sample>(out.Chroma(p0[i].cr));
            }
        }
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
        if (ChromaRowsTileTheFrame(f))
            ToPixelsByRows<uint8_t>(f, payload, payload + ny, payload + ny + nc, dst, pitch);
        else
            ToPixels<uint8_t>(f, payload, payload + ny, payload + ny + nc, dst, pitch);
        return;
    }
    thread_local std::vector<uint16_t> words;
    words.resize(ny + 2 * nc);
    LoadWords(payload, words.data(), words.size());
    if (ChromaRowsTileTheFrame(f))
        ToPixelsByRows<uint16_t>(f, words.data(), words.data() + ny, words.data() + ny + nc, dst, pitch);
    else
        ToPixels<uint16_t>(f, words.data(), words.data() + ny, words.data() + ny + nc, dst, pitch);
}

void PixelsToPayload(const StreamFormat& f, const YCPixel* src, int pitch, uint8_t* payload) {
    const size_t ny = static_cast<size_t>(f.width) * f.height;
    const size_t nc = static_cast<size_t>(f.ChromaWidth()) * f.ChromaHeight();
    if (f.depth == 8) {
        if (ChromaRowsTileTheFrame(f))
            ToPayloadByRows<uint8_t>(f, src, pitch, payload, payload + ny, payload + ny + nc);
        else
            ToPayload<uint8_t>(f, src, pitch, payload, payload + ny, payload + ny + nc);
        return;
    }
    thread_local std::vector<uint16_t> words;
    words.resize(ny + 2 * nc);
    if (ChromaRowsTileTheFrame(f))
        ToPayloadByRows<uint16_t>(f, src, pitch, words.data(), words.data() + ny, words.data() + ny + nc);
    else
        ToPayload<uint16_t>(f, src, pitch, words.data(), words.data() + ny, words.data() + ny + nc);
    StoreWords(words.data(), payload, words.size());
}

}  // namespace ondrel6cli
