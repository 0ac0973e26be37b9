#include "logo.h"

std::optional<std::uint64_t> prepare_logo(const std::optional<std::filesystem::path>&, const std::filesystem::path&) {
    return std::nullopt;
}

bool write_texture_file(const std::filesystem::path&, std::uint64_t) {
    return false;
}

bool accept_shared_logo(std::uint64_t, std::string_view, const std::filesystem::path&) {
    return false;
}
