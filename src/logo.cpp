#include "logo.h"

std::optional<std::uint64_t> prepare_logo(const std::optional<std::filesystem::path>&, const std::filesystem::path&) {
    return std::nullopt;
}

bool write_texture_file(const std::filesystem::path&, std::uint64_t) {
    return false;
}
