// clean_name over arbitrary bytes: the result is valid UTF-8 of at most 40
// characters, without control characters, brackets or white space at its ends,
// and cleaning it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clean_name.h"
#include "config_text.h"
#include "text.h"
#include "utf8_lossy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = clean_name(text);
    if (!is_valid_utf8(cleaned)) __builtin_trap();
    std::size_t count = 0;
    for (std::size_t i = 0; i < cleaned.size(); ++count)
        if (!passes_name_filter(next_scalar_lossy(cleaned, i))) __builtin_trap();
    if (count > MAX_NAME_CHARS) __builtin_trap();
    if (trim(cleaned) != cleaned) __builtin_trap();
    if (clean_name(cleaned) != cleaned) __builtin_trap();
    std::string typed;
    push_clean_name(typed, text, MAX_NAME_CHARS);
    if (trim(typed) != cleaned) __builtin_trap();
    return 0;
}
