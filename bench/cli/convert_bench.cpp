// The command's two conversions, payload to pixels and back, at every level the processor
// offers, for every sampling and depth at 1920x1080 and 3840x2160. Names
// `ToPixels/<level>/<size>/<format>` and `ToPayload/...`; bytes per second count what a
// conversion reads and writes (the payload and the pixels, 6 bytes each). One frame of
// 1920x1080 (15.6 MB at 8-bit 4:2:0) stays in this machine's 32 MB of L3 from one
// iteration to the next; `1920x1080x4` converts four frames in turn, as the command's
// frame buffers take turns, so that the pixels come from or go to memory, as do those of
// one frame of 3840x2160. `Traffic/in/...` and `Traffic/out/...` only read and write the
// same bytes in one pass (16-byte loads and stores, the two in proportion): what the
// memory allows a conversion of that frame.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert.h"
#include "y4m.h"

using namespace ondrel6cli;

namespace {

struct Format {
    const char* name;
    const char* tags;
};

constexpr Format kFormats[] = {
    {"420p8", "Ip C420jpeg"},     {"420i8", "It C420mpeg2"}, {"422p8", "Ip C422"},     {"444p8", "Ip C444"},
    {"420p10", "Ip C420p10"},     {"420i10", "It C420p10"},  {"422p10", "Ip C422p10"}, {"444p10", "Ip C444p10"},
    {"420p12", "Ip C420p12"},     {"420i12", "It C420p12"},  {"422p12", "Ip C422p12"}, {"444p12", "Ip C444p12"},
};

// A frame of legal codes and its pixels; the pixels are varied a little, as the filter's
// output is, so that chroma means and clamps are not all of one kind.
struct Frame {
    StreamFormat f;
    std::vector<uint8_t> payload;
    std::vector<YCPixel> pixels;
    Frame(const StreamFormat& format, uint32_t seed) : f(format), payload(format.FrameBytes()) {
        uint32_t s = seed;
        const int top = (1 << f.depth) - 1;
        for (size_t i = 0; i < payload.size() / f.BytesPerSample(); ++i) {
            s = s * 1103515245u + 12345u;
            const int code = static_cast<int>((s >> 8) % static_cast<uint32_t>(top + 1));
            if (f.depth == 8) {
                payload[i] = static_cast<uint8_t>(code);
            } else {
                payload[2 * i] = static_cast<uint8_t>(code & 0xFF);
                payload[2 * i + 1] = static_cast<uint8_t>(code >> 8);
            }
        }
        pixels.resize(static_cast<size_t>(f.width) * f.height);
        PayloadToPixelsAt(ConvertLevel::Scalar, f, payload.data(), pixels.data(), f.width);
        for (size_t i = 0; i < pixels.size(); ++i) {
            s = s * 1103515245u + 12345u;
            pixels[i].y = static_cast<int16_t>(pixels[i].y + static_cast<int>((s >> 20) % 17) - 8);
            pixels[i].cb = static_cast<int16_t>(pixels[i].cb + static_cast<int>((s >> 12) % 17) - 8);
        }
    }
    int64_t Bytes() const { return static_cast<int64_t>(payload.size() + pixels.size() * sizeof(YCPixel)); }
};

std::vector<Frame> Frames(const StreamFormat& f, int count) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.emplace_back(f, static_cast<uint32_t>(i + 1));
    return frames;
}

void ToPixels(benchmark::State& state, ConvertLevel level, StreamFormat f, int count) {
    std::vector<Frame> frames = Frames(f, count);
    size_t i = 0;
    for (auto _ : state) {
        Frame& frame = frames[i++ % frames.size()];
        PayloadToPixelsAt(level, frame.f, frame.payload.data(), frame.pixels.data(), frame.f.width);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frames[0].Bytes());
}

void ToPayload(benchmark::State& state, ConvertLevel level, StreamFormat f, int count) {
    std::vector<Frame> frames = Frames(f, count);
    size_t i = 0;
    for (auto _ : state) {
        Frame& frame = frames[i++ % frames.size()];
        PixelsToPayloadAt(level, frame.f, frame.pixels.data(), frame.f.width, frame.payload.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frames[0].Bytes());
}

// Reads n bytes of src and writes m bytes of dst in one pass, 16 at a time, a kilobyte
// of dst and the src due for it in turn (counted without division).
void Move(const uint8_t* src, size_t n, uint8_t* dst, size_t m) {
    constexpr size_t kChunk = 64;  // blocks of 16 bytes
    const size_t readBlocks = n / 16, writeBlocks = m / 16;
    __m128i acc = _mm_setzero_si128();
    size_t credit = 0;
    const uint8_t* s = src;
    for (size_t i = 0; i < writeBlocks; i += kChunk) {
        const size_t end = i + kChunk < writeBlocks ? i + kChunk : writeBlocks;
        for (credit += (end - i) * readBlocks; credit >= writeBlocks; credit -= writeBlocks, s += 16)
            acc = _mm_add_epi8(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        for (size_t k = i; k < end; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), acc);
    }
}

void Traffic(benchmark::State& state, bool in, StreamFormat f, int count) {
    std::vector<Frame> frames = Frames(f, count);
    size_t i = 0;
    for (auto _ : state) {
        Frame& frame = frames[i++ % frames.size()];
        uint8_t* pixels = reinterpret_cast<uint8_t*>(frame.pixels.data());
        const size_t pixelBytes = frame.pixels.size() * sizeof(YCPixel);
        if (in)
            Move(frame.payload.data(), frame.payload.size(), pixels, pixelBytes);
        else
            Move(pixels, pixelBytes, frame.payload.data(), frame.payload.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frames[0].Bytes());
}

const bool kRegistered = [] {
    struct Size {
        int w, h, frames;
    } sizes[] = {{1920, 1080, 1}, {1920, 1080, 4}, {3840, 2160, 1}};  // frames: 1 or 4
    for (int l = -1; l <= static_cast<int>(OfferedConvertLevel()); ++l) {
        const ConvertLevel level = static_cast<ConvertLevel>(l);
        for (const Size& size : sizes)
            for (const Format& format : kFormats) {
                char header[96];
                std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d %s", size.w, size.h, format.tags);
                const StreamFormat f = ParseStreamHeader(header);
                char suffix[96];
                std::snprintf(suffix, sizeof suffix, "%s/%dx%d%s/%s", l < 0 ? "" : ConvertLevelName(level), size.w,
                              size.h, size.frames > 1 ? "x4" : "", format.name);
                if (l < 0) {
                    benchmark::RegisterBenchmark((std::string("Traffic/in") + suffix).c_str(), Traffic, true, f,
                                                 size.frames)
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark((std::string("Traffic/out") + suffix).c_str(), Traffic, false, f,
                                                 size.frames)
                        ->Unit(benchmark::kMillisecond);
                    continue;
                }
                benchmark::RegisterBenchmark((std::string("ToPixels/") + suffix).c_str(), ToPixels, level, f, size.frames)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark((std::string("ToPayload/") + suffix).c_str(), ToPayload, level, f, size.frames)
                    ->Unit(benchmark::kMillisecond);
            }
    }
    return true;
}();

}  // namespace
