// The texture file of one 256 by 256 logo: the BC3 encoding of its payload,
// the zlib level-9 step on that payload, and the whole write_texture_file
// (PNG read and decode, premultiply, encode, deflate, part file, rename),
// and the PNG decode on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "hash.h"
#include "logo.h"
#include "platform/platform.h"
#include "text.h"

namespace {

// Something like a real logo: a disc over transparency, gradients, some noise.
Image photo_like_logo() {
    Image image;
    image.width = LOGO_SIZE;
    image.height = LOGO_SIZE;
    image.pixels.resize(std::size_t{LOGO_SIZE} * LOGO_SIZE * 4);
    std::mt19937 random(1);
    for (std::uint32_t y = 0; y < LOGO_SIZE; ++y)
        for (std::uint32_t x = 0; x < LOGO_SIZE; ++x) {
            const double d = std::hypot(x - 127.5, y - 127.5);
            const int noise = static_cast<int>(random() % 24) - 12;
            const auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            std::uint8_t* const p = &image.pixels[(std::size_t{y} * LOGO_SIZE + x) * 4];
            p[0] = clamp(static_cast<int>(x) + noise);
            p[1] = clamp(static_cast<int>(y) / 2 + 60 + noise);
            p[2] = clamp(static_cast<int>(255 - x / 2 - y / 3) + noise);
            p[3] = clamp(static_cast<int>(std::lround((124.0 - d) * 128.0)));
        }
    return image;
}

// Argument 0: the noisy logo above (the encoder's worst case: no flat
// block); 1: the built-in logo (flat areas and smooth edges, as most logos).
std::string logo_png_for(std::int64_t kind) {
    if (kind == 1) return std::string(BUILTIN_LOGO_PNG);
    return encode_png(photo_like_logo()).value_or(std::string());
}

Image premultiplied_logo(std::int64_t kind) {
    return decode_rgba_premultiplied(logo_png_for(kind)).value_or(Image{});
}

void BM_Bc3Encoding(benchmark::State& state) {
    const Image image = premultiplied_logo(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(texture_payload(image));
}
BENCHMARK(BM_Bc3Encoding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State& state) {
    const std::string png = logo_png_for(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(decode_rgba_premultiplied(png));
}
BENCHMARK(BM_DecodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel9OnPayload(benchmark::State& state) {
    const std::vector<std::uint8_t> payload = texture_payload(premultiplied_logo(state.range(0)));
    std::size_t length = 0;
    for (auto _ : state) {
        const auto stream = deflate_payload(payload);
        length = stream ? stream->size() : 0;
        benchmark::DoNotOptimize(length);
    }
    state.counters["stream_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_ZlibLevel9OnPayload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteTextureFile(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        path_from_utf8("palvoradio-logo-bench-" + std::to_string(platform::current_process_id()));
    std::filesystem::create_directories(folder);
    const std::optional<std::uint64_t> hash = store_png(logo_png_for(state.range(0)), folder);
    if (!hash) {
        state.SkipWithError("cannot cache the logo");
        return;
    }
    const std::filesystem::path texture = folder / path_from_utf8(hex16(*hash) + ".ttpf");
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(texture);
        state.ResumeTiming();
        if (!write_texture_file(folder, *hash, stop)) state.SkipWithError("write_texture_file failed");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteTextureFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
