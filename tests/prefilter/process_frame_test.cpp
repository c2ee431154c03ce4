// The pre-filters seen through ProcessFrame: which image the transform reads and which
// images the mosquito filter gets. The filter with a pre-filter on must give exactly what
// it gives with the pre-filters off on a clip whose frames we pre-filtered ourselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "hostkit.h"
#include "kernel_compare.h"
#include "platform/kernel_level.h"
#include "prefilter/prefilter_kernels.h"

namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 5;
constexpr int kPitch = 128, kMaxHeight = 80;
constexpr int kPerField = 0, kAnimation = 1, kMpeg = 2, kMosquito = 3;  // checkboxes
constexpr int kRoundingTrack = 3;

using Image = std::vector<YCPixel>;  // kPitch x kMaxHeight

uint32_t Hash(uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352dU;
    a ^= a >> 15;
    a *= 0x846ca68bU;
    a ^= a >> 16;
    return a;
}
int Noise(int t, int x, int y, int c, int amplitude) {
    const uint32_t h = Hash(uint32_t(t * 7919 + c) * 1000003U + uint32_t(y) * 4099U + uint32_t(x));
    return int(h % uint32_t(2 * amplitude + 1)) - amplitude;
}

// A moving picture with edges, noise and a few spikes, in the video range.
Image SourceFrame(int t) {
    Image img(size_t(kPitch) * kMaxHeight, YCPixel{0, 0, 0});
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double wave = std::sin((x + 2 * t) / 7.0) * 600 + std::cos(y / 5.0) * 300;
            const int edge = (x + y / 2 + t) % 40 < 20 ? 700 : 0;
            const bool spike = Hash(uint32_t(t * 131 + y * 97 + x)) % 61 == 0;
            YCPixel& p = img[size_t(y) * kPitch + x];
            p.y = int16_t(1600 + wave + edge + Noise(t, x, y, 0, 25) + (spike ? 300 : 0));
            p.cb = int16_t(-200 + wave / 3 + Noise(t, x, y, 1, 15));
            p.cr = int16_t(300 - edge / 2 + Noise(t, x, y, 2, 15));
        }
    }
    return img;
}

// The pre-filters of the level the filter itself uses (InitFilter's choice), so that our
// own pre-filtering gives the same bits as the filter's.
const PrefilterKernels& Kernels() {
    static const PrefilterKernels table = [] {
        PrefilterKernels t{};
        FillPrefilterKernels(platform::CappedKernelLevel(platform::OfferedKernelLevel(),
                                                         platform::KernelLevelCapFromEnvironment()),
                             &t);
        return t;
    }();
    return table;
}

const int16_t* Words(const Image& img) { return reinterpret_cast<const int16_t*>(img.data()); }
int16_t* Words(Image& img) { return reinterpret_cast<int16_t*>(img.data()); }

Image Mpeg(const Image& src, int fieldCount, uint8_t animation) {
    Image out(src.size(), YCPixel{0, 0, 0});
    struct alignas(16) Scratch {
        uint8_t bytes[400];
    };
    auto scratch = std::make_unique<Scratch>();
    Kernels().MpegNoiseFilter(Words(src), Words(out), kPitch, kWidth, kHeight, fieldCount, animation, 0, kHeight,
                              scratch->bytes);
    return out;
}

Image Mosquito(const Image& current, const Image& previous, const Image& next, int fieldCount, uint8_t animation) {
    Image out(current.size(), YCPixel{0, 0, 0});
    Kernels().MosquitoNoiseFilter(Words(current), Words(previous), Words(next), Words(out), kPitch, kWidth, kHeight,
                                  fieldCount, animation, 0, kHeight);
    return out;
}

struct Settings {
    int perField, animation;
    int rounding = 1;  // trackbar "rounding correction"
};

// Our own pre-filtering of frame t, as the frame driver is to do it: MPEG on the fetched
// frame, then the mosquito filter with the neighbouring source frames as delivered (the
// frame itself in their place at the ends of the clip).
std::vector<Image> Prefiltered(const std::vector<Image>& src, bool mpeg, bool mosquito, Settings s) {
    const int F = s.perField == 1 ? 2 : 1;
    const uint8_t anim = s.animation == 1 ? 1 : 0;
    std::vector<Image> out;
    for (int t = 0; t < kFrames; ++t) {
        Image img = mpeg ? Mpeg(src[t], F, anim) : src[t];
        if (mosquito) {
            const Image& previous = t - 1 >= 0 ? src[t - 1] : img;
            const Image& next = t + 1 < kFrames ? src[t + 1] : img;
            img = Mosquito(img, previous, next, F, anim);
        }
        out.push_back(std::move(img));
    }
    return out;
}

// Renders every frame of the clip, in order, and returns the outputs (first kWidth
// pixels of the first kHeight rows).
std::vector<Image> Render(const std::vector<Image>& clip, bool mpeg, bool mosquito, Settings s, int workers = 8) {
    hostkit::HostOptions options;
    options.workers = workers;
    options.maxWidth = kPitch;
    options.maxHeight = kMaxHeight;
    hostkit::Host host(options);
    host.SetCheck(kPerField, s.perField);
    host.SetCheck(kAnimation, s.animation);
    host.SetCheck(kMpeg, mpeg ? 1 : 0);
    host.SetCheck(kMosquito, mosquito ? 1 : 0);
    host.SetTrack(kRoundingTrack, s.rounding);
    host.UpdateSettings();
    host.SetClip(kFrames, kWidth, kHeight, [&clip](int frame, YCPixel* dst, int pitch) {
        if (frame < 0 || frame >= kFrames) return false;
        for (int y = 0; y < kMaxHeight; ++y)
            std::memcpy(dst + size_t(y) * pitch, clip[frame].data() + size_t(y) * kPitch,
                        size_t(std::min(pitch, kPitch)) * sizeof(YCPixel));
        return true;
    });
    std::vector<Image> outputs;
    for (int n = 0; n < kFrames; ++n) {
        EXPECT_EQ(host.ProcessFrame(n), 1);
        Image out(size_t(kPitch) * kHeight, YCPixel{0, 0, 0});
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(out.data() + size_t(y) * kPitch, host.EditImage() + size_t(y) * host.Pitch(),
                        kWidth * sizeof(YCPixel));
        outputs.push_back(std::move(out));
    }
    return outputs;
}

::testing::AssertionResult SameOutputs(const std::vector<Image>& a, const std::vector<Image>& b) {
    for (int n = 0; n < kFrames; ++n) {
        auto r = testsupport::SameImage(a[n].data(), b[n].data(), kWidth, kHeight, kPitch);
        if (!r) return r << " (frame " << n << ")";
    }
    return ::testing::AssertionSuccess();
}
bool AnyDifference(const std::vector<Image>& a, const std::vector<Image>& b) { return !SameOutputs(a, b); }

std::string Describe(Settings s) {
    std::ostringstream os;
    os << "per-field " << s.perField << ", animation " << s.animation << ", rounding " << s.rounding;
    return os.str();
}

constexpr Settings kSettings[] = {{0, 1, 1}, {1, 0, 0}};

class PrefilterThroughProcessFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        source_ = new std::vector<Image>();
        for (int t = 0; t < kFrames; ++t) source_->push_back(SourceFrame(t));
    }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }
    static const std::vector<Image>& Source() { return *source_; }

    // Output with the given pre-filters on, and the output with both off on the clip that
    // we pre-filtered ourselves.
    static void ExpectSameAsOwnPrefiltering(bool mpeg, bool mosquito) {
        for (Settings s : kSettings) {
            SCOPED_TRACE(Describe(s));
            const auto filtered = Render(Source(), mpeg, mosquito, s);
            const auto own = Render(Prefiltered(Source(), mpeg, mosquito, s), false, false, s);
            EXPECT_TRUE(SameOutputs(filtered, own));
            // The pre-filter did something: without it the output differs.
            EXPECT_TRUE(AnyDifference(filtered, Render(Source(), false, false, s)));
        }
    }

private:
    static std::vector<Image>* source_;
};
std::vector<Image>* PrefilterThroughProcessFrame::source_ = nullptr;

// MpegNR alone: the transform reads editImage, the MPEG filter's output.
TEST_F(PrefilterThroughProcessFrame, MpegOnlyTransformReadsEditImage) { ExpectSameAsOwnPrefiltering(true, false); }

// The mosquito filter alone: it filters the fetched frame itself with the neighbouring
// source frames, and the transform reads tempImage.
TEST_F(PrefilterThroughProcessFrame, MosquitoOnlyTransformReadsTempImage) {
    ExpectSameAsOwnPrefiltering(false, true);
}

// Both: the mosquito filter gets the MPEG output as its current image and the unfiltered
// neighbours; the transform reads tempImage.
TEST_F(PrefilterThroughProcessFrame, BothTransformReadsTempImage) { ExpectSameAsOwnPrefiltering(true, true); }

// Neither: the transform reads the host's image; what editImage and tempImage held
// before the call does not matter.
TEST_F(PrefilterThroughProcessFrame, NeitherTransformReadsHostImage) {
    for (Settings s : kSettings) {
        SCOPED_TRACE(Describe(s));
        const auto plain = Render(Source(), false, false, s);
        // The same with tempImage full of noise before every frame.
        hostkit::HostOptions options;
        options.maxWidth = kPitch;
        options.maxHeight = kMaxHeight;
        hostkit::Host host(options);
        host.SetCheck(kPerField, s.perField);
        host.SetCheck(kAnimation, s.animation);
        host.SetCheck(kMpeg, 0);
        host.SetCheck(kMosquito, 0);
        host.SetTrack(kRoundingTrack, s.rounding);
        host.UpdateSettings();
        const auto& clip = Source();
        host.SetClip(kFrames, kWidth, kHeight, [&clip](int frame, YCPixel* dst, int pitch) {
            if (frame < 0 || frame >= kFrames) return false;
            for (int y = 0; y < kMaxHeight; ++y)
                std::memcpy(dst + size_t(y) * pitch, clip[frame].data() + size_t(y) * kPitch,
                            size_t(std::min(pitch, kPitch)) * sizeof(YCPixel));
            return true;
        });
        for (int n = 0; n < kFrames; ++n) {
            YCPixel* temp = const_cast<YCPixel*>(host.TempImage());
            if (temp != nullptr)
                for (int i = 0; i < kPitch * kMaxHeight; ++i) temp[i] = YCPixel{int16_t(i * 37), int16_t(-i), 999};
            host.ProcessFrame(n);
            EXPECT_TRUE(testsupport::SameImage(plain[n].data(), host.EditImage(), kWidth, kHeight, kPitch))
                << "frame " << n;
        }
    }
}

// The result does not depend on how many worker threads share the work. (The rounding
// correction is off here: its dither pattern restarts with every share.)
TEST_F(PrefilterThroughProcessFrame, SameResultForOneThreeAndEightWorkers) {
    for (Settings s : {Settings{1, 1, 0}, Settings{0, 0, 0}}) {
        SCOPED_TRACE(Describe(s));
        const auto eight = Render(Source(), true, true, s, 8);
        EXPECT_TRUE(SameOutputs(Render(Source(), true, true, s, 1), eight)) << "1 worker";
        EXPECT_TRUE(SameOutputs(Render(Source(), true, true, s, 3), eight)) << "3 workers";
        EXPECT_TRUE(SameOutputs(Render(Source(), true, false, s, 3), Render(Source(), true, false, s, 8)))
            << "MpegNR alone, 3 workers";
    }
}

}  // namespace
