#pragma once
// The resampler to 48 kHz (libsoxr, high quality): two channels, fed in fixed
// input blocks. It removes its own latency: the first block gives fewer frames
// (about 889 of 1024 at 44.1 kHz), later ones about 1114 or 1115.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

inline constexpr std::size_t RESAMPLE_BLOCK_FRAMES = 1024;
// Below this rate one input block would give more than 49152 output frames.
inline constexpr std::uint32_t MIN_SOURCE_RATE = 1000;

struct soxr;
struct ResamplerClose {
    void operator()(soxr* resampler) const;
};

struct Resampler {
    std::unique_ptr<soxr, ResamplerClose> handle;
    std::uint32_t source_rate = 0;
};

// None when the resampler cannot be made for the rate.
std::optional<Resampler> make_resampler(std::uint32_t source_rate);

// Resamples one block of RESAMPLE_BLOCK_FRAMES frames per channel into
// `out_left` and `out_right` (replacing what they held); false when the
// resampler failed.
bool resample_block(Resampler& resampler, const float* left, const float* right, std::vector<float>& out_left,
                    std::vector<float>& out_right);
