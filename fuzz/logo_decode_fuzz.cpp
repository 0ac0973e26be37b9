// decode_rgba over arbitrary bytes (PNG, JPEG, BMP, ICO): no crash, no
// overread, memory within the decoder's limit, and a consistent image.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logo_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<Image> image = decode_rgba(bytes);
    if (!image) return 0;
    if (image->width == 0 || image->height == 0 || image->width > MAX_LOGO_DIMENSION ||
        image->height > MAX_LOGO_DIMENSION || image->pixels.size() != std::size_t{image->width} * image->height * 4)
        std::abort();
    return 0;
}
