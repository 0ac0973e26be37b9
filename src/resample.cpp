/*
 * Converts audio from its own sample rate to the player's rate through libsoxr, one fixed block
 * per call. make_resampler ties a soxr handle to the source rate it was made for, and
 * resample_block feeds that handle and sizes its output by the same rate. The handle keeps filter
 * state between calls, so the blocks of one stream must pass through the same Resampler in order.
 */
#include "resample.h"

#include <soxr.h>

#include "clock.h"

void ResamplerClose::operator()(soxr* resampler) const {
    soxr_delete(resampler);
}

std::optional<Resampler> make_resampler(std::uint32_t source_rate) {
    if (source_rate < MIN_SOURCE_RATE) return std::nullopt;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the player decodes its stations in turn on its own thread.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(source_rate, SAMPLE_RATE, 2, &error, &io, &quality, &runtime);
    if (error != nullptr || handle == nullptr) {
        soxr_delete(handle);
        return std::nullopt;
    }
    return Resampler{std::unique_ptr<soxr, ResamplerClose>(handle), source_rate};
}

bool resample_block(Resampler& resampler, const float* left, const float* right, std::vector<float>& out_left,
                    std::vector<float>& out_right) {
    // Room for the block's share of output and some that soxr held back before.
    const std::size_t share = RESAMPLE_BLOCK_FRAMES * SAMPLE_RATE / resampler.source_rate + 1;
    std::size_t produced = 0;
    std::size_t consumed = 0;
    while (consumed < RESAMPLE_BLOCK_FRAMES) {
        // soxr may take only part of the input, so each pass makes room behind what is already
        // produced. At 44100 Hz the share is 1115 frames, which gives a pass room for 1371.
        out_left.resize(produced + share + 256);
        out_right.resize(produced + share + 256);
        const void* const in[2] = {left + consumed, right + consumed};
        void* out[2] = {out_left.data() + produced, out_right.data() + produced};
        std::size_t used = 0;
        std::size_t done = 0;
        const soxr_error_t error = soxr_process(resampler.handle.get(), in, RESAMPLE_BLOCK_FRAMES - consumed, &used,
                                                out, out_left.size() - produced, &done);
        // A pass that neither takes nor gives anything would repeat forever, so it counts as a
        // failure.
        if (error != nullptr || (used == 0 && done == 0)) {
            out_left.clear();
            out_right.clear();
            return false;
        }
        consumed += used;
        produced += done;
    }
    out_left.resize(produced);
    out_right.resize(produced);
    return true;
}
