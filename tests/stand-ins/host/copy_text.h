#pragma once
// Hands a text to a C caller: copied into its buffer, truncated and always
// terminated; the result is the full length, -1 for no text.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

namespace palvohook {

inline int copy_text(const std::optional<std::string>& text, char* buffer, std::size_t capacity) {
    if (!text) return -1;
    if (buffer != nullptr && capacity > 0) {
        const std::size_t n = text->size() < capacity - 1 ? text->size() : capacity - 1;
        std::memcpy(buffer, text->data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text->size());
}

} // namespace palvohook
