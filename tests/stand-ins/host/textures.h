#pragma once
// createTexture: ids 0, 1, 2... over distinct paths, paths a test makes fail.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palvohook {

std::int32_t create_texture(std::string_view path);
void make_texture_fail(std::string_view path);
std::optional<std::int32_t> texture_id(std::string_view path);
std::optional<std::string> texture_path(std::int32_t id);

struct TextureCall {
    std::string path;
    std::int32_t result = -1;
};
std::size_t texture_call_count();
std::optional<TextureCall> texture_call(std::size_t index);

void reset_textures();

} // namespace palvohook
