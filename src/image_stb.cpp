// The image library's decoders, limited to PNG, JPEG and BMP, to
// MAX_LOGO_DIMENSION pixels a side and to MAX_DECODE_ALLOC bytes held at once
// for one image: a small file that claims a huge image fails instead of
// exhausting memory.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image_codecs.h"

namespace {

// Bytes the decoder holds on this thread; decodes on different threads are
// counted apart.
thread_local std::size_t DECODE_HELD = 0;

// Every block carries its size in front, so that free and realloc can count.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

std::size_t block_size(void* pointer) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(pointer) - BLOCK_HEADER, sizeof size);
    return size;
}

void* limited_malloc(std::size_t size) {
    if (size > MAX_DECODE_ALLOC - DECODE_HELD) return nullptr;
    auto* const block = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    DECODE_HELD += size;
    return block + BLOCK_HEADER;
}

void limited_free(void* pointer) {
    if (pointer == nullptr) return;
    const std::size_t size = block_size(pointer);
    DECODE_HELD -= size < DECODE_HELD ? size : DECODE_HELD;
    std::free(static_cast<unsigned char*>(pointer) - BLOCK_HEADER);
}

void* limited_realloc(void* pointer, std::size_t size) {
    if (pointer == nullptr) return limited_malloc(size);
    const std::size_t old = block_size(pointer);
    if (size > old && size - old > MAX_DECODE_ALLOC - DECODE_HELD) return nullptr;
    auto* const block =
        static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(pointer) - BLOCK_HEADER, size + BLOCK_HEADER));
    if (block == nullptr) return nullptr; // the old block stays valid and counted
    std::memcpy(block, &size, sizeof size);
    DECODE_HELD = DECODE_HELD - old + size;
    return block + BLOCK_HEADER;
}

} // namespace

#define STBI_MALLOC(size) limited_malloc(size)
#define STBI_REALLOC(pointer, size) limited_realloc(pointer, size)
#define STBI_FREE(pointer) limited_free(pointer)
#define STBI_MAX_DIMENSIONS 12000
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

static_assert(STBI_MAX_DIMENSIONS == MAX_LOGO_DIMENSION);

std::optional<Image> decode_with_stb(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    DECODE_HELD = 0; // whatever an earlier failed decode left behind does not count here
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* const pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    std::optional<Image> image;
    if (width > 0 && height > 0 && static_cast<std::uint32_t>(width) <= MAX_LOGO_DIMENSION &&
        static_cast<std::uint32_t>(height) <= MAX_LOGO_DIMENSION) {
        image.emplace();
        image->width = static_cast<std::uint32_t>(width);
        image->height = static_cast<std::uint32_t>(height);
        const std::size_t size = std::size_t{image->width} * image->height * 4;
        try {
            image->pixels.assign(pixels, pixels + size);
        } catch (const std::bad_alloc&) {
            image.reset();
        }
    }
    stbi_image_free(pixels);
    return image;
}
