// The command's two conversions, payload to pixels and back, at every level the processor
// offers, for every sampling and depth at 1920x1080 and 3840x2160. Names
// `ToPixels/<level>/<size>/<format>` and `ToPayload/...`; bytes per second count what a
// conversion reads and writes (the payload and the pixels, 6 bytes each).
#include <benchmark/benchmark.h>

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
    explicit Frame(const StreamFormat& format) : f(format), payload(format.FrameBytes()) {
        uint32_t s = 1;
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

void ToPixels(benchmark::State& state, ConvertLevel level, StreamFormat f) {
    Frame frame(f);
    for (auto _ : state) {
        PayloadToPixelsAt(level, frame.f, frame.payload.data(), frame.pixels.data(), frame.f.width);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frame.Bytes());
}

void ToPayload(benchmark::State& state, ConvertLevel level, StreamFormat f) {
    Frame frame(f);
    for (auto _ : state) {
        PixelsToPayloadAt(level, frame.f, frame.pixels.data(), frame.f.width, frame.payload.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frame.Bytes());
}

const bool kRegistered = [] {
    struct Size {
        int w, h;
    } sizes[] = {{1920, 1080}, {3840, 2160}};
    for (int l = 0; l <= static_cast<int>(OfferedConvertLevel()); ++l) {
        const ConvertLevel level = static_cast<ConvertLevel>(l);
        for (const Size& size : sizes)
            for (const Format& format : kFormats) {
                char header[96];
                std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d %s", size.w, size.h, format.tags);
                const StreamFormat f = ParseStreamHeader(header);
                const std::string suffix = std::string(ConvertLevelName(level)) + "/" + std::to_string(size.w) + "x" +
                                           std::to_string(size.h) + "/" + format.name;
                benchmark::RegisterBenchmark(("ToPixels/" + suffix).c_str(), ToPixels, level, f)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("ToPayload/" + suffix).c_str(), ToPayload, level, f)
                    ->Unit(benchmark::kMillisecond);
            }
    }
    return true;
}();

}  // namespace
