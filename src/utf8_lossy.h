#pragma once
// Text from outside (a peer, a caller of the exports) as valid UTF-8.
#include <string>
#include <string_view>

// Each maximal invalid subsequence becomes one U+FFFD, as the Unicode standard
// recommends; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// Decodes the scalar value at bytes[i] and moves i past it; an invalid
// subsequence gives U+FFFD and moves past that subsequence.
char32_t next_scalar_lossy(std::string_view bytes, std::size_t& i);
